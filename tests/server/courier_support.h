#pragma once
// A game-server stand-in on 127.0.0.1 for the dispatcher tests: it records every request and
// answers by path, and can check signatures and open the encrypted envelope with code of its
// own (written from the wire format, not with the client's request classes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/compress.h"
#include "engine/crypto.h"
#include "engine/http.h"
#include "engine/testing.h"
#include "engine/world.h"
#include "server/courier_manager.h"
#include "server/server_links.h"
#include "server/server_time_tool.h"
#include "support/http_test_server.h"

namespace couriertest {

inline constexpr const char* kAuthKey = "test-auth-key-0001";
inline constexpr const char* kMessageKey = "0123456789abcdef";

struct Seen {
    std::string method;
    std::string path;
    std::string target;  // the raw request target, query included
    std::multimap<std::string, std::string> params;  // query or URL-encoded form
    std::map<std::string, std::string> parts;        // multipart parts by name
    std::map<std::string, std::string> partFiles;    // multipart part name -> file name
    std::map<std::string, std::string> headers;
    std::string contentType;
    std::string body;
    double gameTime = 0;
};

struct Answer {
    int status = 200;
    std::string body = R"({"code":0})";
    std::string contentType = "application/json";
};

inline std::string Sha1Hex(const std::string& s) { return engine::crypto::ToHex(engine::crypto::Sha1(s)); }

// The signature a server expects for these (key, value) entries: sorted by key, "file" and
// "signature" left out, key=value joined with "&", the signing key appended.
inline std::string ExpectedSignature(std::vector<std::pair<std::string, std::string>> entries,
                                     const std::string& key = kAuthKey) {
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string base;
    for (auto& [k, v] : entries) {
        if (k == "file" || k == "signature") continue;
        if (!base.empty()) base += "&";
        base += k + "=" + v;
    }
    return Sha1Hex(base + key);
}

// Opens an encrypted envelope's "encrypted" text: Base64 of zlib of Base64 of IV + AES-CBC.
inline std::optional<std::string> OpenEnvelope(const std::string& encrypted, const std::string& key = kMessageKey) {
    auto zipped = engine::crypto::Base64Decode(encrypted);
    if (!zipped) return std::nullopt;
    auto inner = engine::compress::Inflate(zipped.bytes);
    if (!inner) return std::nullopt;
    auto sealed = engine::crypto::Base64Decode(inner.bytes);
    if (!sealed || sealed.bytes.size() < 32) return std::nullopt;
    auto plain = engine::crypto::AesCbcDecrypt(key, sealed.bytes.substr(0, 16), sealed.bytes.substr(16));
    if (!plain) return std::nullopt;
    return plain.bytes;
}

// Checks a request as an honest back end would; "" when it passes, else what failed.
inline std::string CheckSigned(const Seen& s) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string sig;
    auto take = [&](const std::string& k, const std::string& v) {
        if (k == "signature")
            sig = v;
        else
            entries.emplace_back(k, v);
    };
    if (s.method == "GET" || s.contentType.find("x-www-form-urlencoded") != std::string::npos) {
        for (auto& [k, v] : s.params) take(k, v);
    } else if (s.contentType.find("multipart/form-data") != std::string::npos) {
        for (auto& [k, v] : s.parts) take(k, v);
    } else {
        auto j = nlohmann::json::parse(s.body, nullptr, false);
        if (!j.is_object()) return "body is not a JSON object";
        if (j.contains("encrypted")) {
            if (!j["timestamp"].is_number_integer() || !j["encrypted"].is_string()) return "bad envelope";
            std::string base = "encrypted=" + j["encrypted"].get<std::string>() +
                               "&timestamp=" + std::to_string(j["timestamp"].get<long long>());
            if (Sha1Hex(base + kAuthKey) != j.value("signature", "")) return "envelope signature";
            auto plain = OpenEnvelope(j["encrypted"].get<std::string>());
            if (!plain) return "envelope does not open";
            j = nlohmann::json::parse(*plain, nullptr, false);
            if (!j.is_object()) return "envelope holds no JSON object";
        }
        for (auto& [k, v] : j.items()) {
            if (!v.is_string()) return "member " + k + " is not a string";
            take(k, v.get<std::string>());
        }
    }
    if (sig.size() != 40) return "no 40-digit signature";
    if (ExpectedSignature(entries) != sig) return "signature";
    bool hasTs = false;
    for (auto& [k, v] : entries) hasTs = hasTs || k == "timestamp";
    if (!hasTs) return "no timestamp";
    return "";
}

class StubServer {
public:
    using Handler = std::function<Answer(const Seen&)>;
    StubServer() {
        auto handle = [this](const httplib::Request& rq, httplib::Response& rs) {
            Seen s;
            s.method = rq.method;
            s.path = rq.path;
            s.target = rq.target;
            for (auto& [k, v] : rq.params) s.params.emplace(k, v);
            for (auto& [k, f] : rq.files) {
                s.parts[k] = f.content;
                s.partFiles[k] = f.filename;
            }
            for (auto& [k, v] : rq.headers) s.headers[k] = v;
            s.contentType = rq.get_header_value("Content-Type");
            s.body = rq.is_multipart_form_data() ? std::string() : rq.body;
            Handler h;
            {
                std::lock_guard<std::mutex> lock(mu_);
                seen_.push_back(s);
                auto it = handlers_.find(rq.path);
                h = it != handlers_.end() ? it->second : fallback_;
            }
            Answer a = h ? h(s) : Answer{};
            rs.status = a.status;
            rs.set_content(a.body, a.contentType.c_str());
        };
        server_.server().Get(".*", handle);
        server_.server().Post(".*", handle);
        server_.Start();
    }
    void On(const std::string& path, Handler h) {
        std::lock_guard<std::mutex> lock(mu_);
        handlers_[path] = std::move(h);
    }
    void OnAny(Handler h) {
        std::lock_guard<std::mutex> lock(mu_);
        fallback_ = std::move(h);
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_.size();
    }
    std::string base() const { return server_.base(); }

private:
    testsupport::HttpServer server_;
    std::mutex mu_;
    std::vector<Seen> seen_;
    std::map<std::string, Handler> handlers_;
    Handler fallback_;
};

// A context of its own, current for the test, for tests that need no world.
class ContextTest : public ::testing::Test {
protected:
    engine::Context ctx_;
    engine::Context::Scope scope_{ctx_};
};

// A world with a dispatcher whose settings point at `base`.
class CourierWorld {
public:
    explicit CourierWorld(const std::string& base, bool encrypt = true) {
        settings_.payCenterUrl = base;
        settings_.authKey = kAuthKey;
        settings_.isOpenMessageEncrypt = encrypt;
        settings_.messageEncryptKey = kMessageKey;
        NetWork::ServerLinks& links = NetWork::ServerLinks::Of(h_.context());
        links.settings = [this] { return &settings_; };
        links.showWaitting = [this](const std::string& name, engine::GameObject*, const std::string& desc) {
            waits.push_back("show " + name + (desc.empty() ? "" : " " + desc));
        };
        links.hideWaitting = [this](const std::string& name) { waits.push_back("hide " + name); };
        // The server clock from the device clock, as the payment configuration seeds it.
        NetWork::ServerTimeTool::Set(double(std::time(nullptr)));
        h_.Build([&] { courier_ = engine::CreateGameObject("CourierManager")->AddComponent<NetWork::CourierManager>(); });
        h_.Step();  // Start: the API root
    }
    // The world ends after the settings the links point at.
    ~CourierWorld() { NetWork::ServerLinks::Of(h_.context()) = {}; }
    engine::testing::Harness& harness() { return h_; }
    NetWork::GameServerSettings& settings() { return settings_; }
    NetWork::CourierManager* courier() { return courier_; }

    // Steps frames (waiting briefly on the network between them) until pred() holds or
    // `realSeconds` pass. A frame is 1/60 s of game time, and none while an exchange is on the
    // wire: how long the local server takes to answer on a busy machine must not move the game
    // clock, or the time stamps and retry spacing the tests check would depend on it.
    bool RunUntil(const std::function<bool()>& pred, double realSeconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        const double frame = h_.frameTime();
        bool ok = true;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) {
                ok = false;
                break;
            }
            engine::http::WaitForActivity(2);
            h_.setFrameTime(engine::http::InFlight() > 0 ? 0.0 : frame);
            h_.Step();
        }
        h_.setFrameTime(frame);
        return ok;
    }
    // Steps until no call is in flight or waiting for a retry.
    bool Settle(double realSeconds = 10) {
        return RunUntil([] { return NetWork::CourierManager::uniqueAPIs.empty() && engine::http::InFlight() == 0; },
                        realSeconds);
    }

    std::vector<std::string> waits;

private:
    engine::testing::Harness h_;
    NetWork::GameServerSettings settings_;
    NetWork::CourierManager* courier_ = nullptr;
};

}  // namespace couriertest
