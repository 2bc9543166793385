#pragma once
// Requests built by hand for the sandbox tests: the signatures are computed here from the wire
// format with the engine's digests, not with the sandbox's own functions.
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/compress.h"
#include "engine/crypto.h"
#include "sandbox_process.h"

namespace sandbox_test {

using nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;
namespace crypto = engine::crypto;

inline constexpr const char* kAuthKey = "test-auth-key-0001";
inline constexpr const char* kMessageKey = "0123456789abcdef";
inline constexpr const char* kAppKey = "test-app-key-0001";
inline constexpr const char* kAppSecret = "test-secret-0001";
// The sandbox the suite starts runs its clock from here; an outside back end runs on real time.
inline constexpr long long kClock = 1800000000;

// An id no other test process sends: an outside back end keeps what earlier runs sent.
inline std::string Unique(const std::string& name) {
    static const std::string run = std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr));
    return name + "-" + run;
}

// 16 characters of a-z and 0-9, as the game draws its nonces.
inline std::string RandomNonce() {
    std::string n(16, '\0');
    crypto::RandomBytes(n.data(), n.size());
    for (auto& c : n) c = "abcdefghijklmnopqrstuvwxyz0123456789"[static_cast<unsigned char>(c) % 36];
    return n;
}

inline Fields SortedByKey(Fields f) {
    std::stable_sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return f;
}

// key=value pairs sorted and joined by "&", then the signing key; lower-case SHA-1.
inline std::string GameSign(const Fields& fields, const std::string& key = kAuthKey) {
    std::string base;
    for (const auto& [k, v] : SortedByKey(fields)) {
        if (k == "file" || k == "signature") continue;
        if (!base.empty()) base += '&';
        base += k + "=" + v;
    }
    return crypto::ToHex(crypto::Sha1(base + key));
}

// Base64(key) Base64(value) "&" for each sorted pair, then the secret; lower-case MD5.
inline std::string PaySign(const Fields& fields, const std::string& secret = kAppSecret) {
    std::string base;
    for (const auto& [k, v] : SortedByKey(fields)) base += crypto::Base64Encode(k) + crypto::Base64Encode(v) + "&";
    return crypto::ToHex(crypto::Md5(base + secret));
}

inline std::string UrlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string FormBody(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + UrlEncode(k) + "=" + UrlEncode(v);
    return out;
}

// The game's GET query: "&" in a value becomes "%26", nothing else is escaped.
inline std::string RawQuery(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        std::string value;
        for (char c : v) value += c == '&' ? std::string("%26") : std::string(1, c);
        out += (out.empty() ? "" : "&") + k + "=" + value;
    }
    return out;
}

inline Fields Signed(Fields f, bool game) {
    f.emplace_back("signature", game ? GameSign(f) : PaySign(f));
    return f;
}

inline json JsonOf(const Fields& f) {
    json j = json::object();
    for (const auto& [k, v] : f) j[k] = v;
    return j;
}

// Base64(zlib(Base64(first block + AES-CBC(body)))): with `clearIv` the first block is the IV
// itself; otherwise it is the IV encrypted as the first plaintext block (the older form).
inline std::string Envelope(const std::string& body, bool clearIv, const std::string& key = kMessageKey) {
    std::string iv = "fixed-iv-0000001";
    std::string cipher;
    if (clearIv) {
        cipher = iv + crypto::AesCbcEncrypt(key, iv, body).bytes;
    } else {
        cipher = crypto::AesCbcEncrypt(key, iv, iv + body).bytes;
    }
    return crypto::Base64Encode(engine::compress::Deflate(crypto::Base64Encode(cipher)).bytes);
}

inline std::string Unzip(const std::string& text) {
    auto z = crypto::Base64Decode(text);
    if (!z) return {};
    auto plain = engine::compress::Inflate(z.bytes);
    return plain ? plain.bytes : std::string();
}

inline json Parse(const std::string& text) {
    auto j = json::parse(text, nullptr, false);
    return j.is_discarded() ? json() : j;
}

// One sandbox (or the outside back end) for a whole test suite.
struct Backend {
    std::unique_ptr<fishgame::testing::SandboxProcess> process;
    long long now = kClock;
    std::string logPath;

    void Start(std::vector<std::string> args = {}) {
        char dir[] = "/tmp/fish-sandbox-test-XXXXXX";
        logPath = std::string(mkdtemp(dir)) + "/requests.log";
        std::vector<std::string> all = {"--clock", std::to_string(kClock), "--log", logPath};
        all.insert(all.end(), args.begin(), args.end());
        process = std::make_unique<fishgame::testing::SandboxProcess>(all);
        if (process->external()) now = static_cast<long long>(std::time(nullptr));
    }

    std::unique_ptr<httplib::Client> Client(int readTimeoutMs = 5000) const {
        auto c = std::make_unique<httplib::Client>(process->url());
        c->set_connection_timeout(2, 0);
        c->set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
        c->set_write_timeout(5, 0);
        return c;
    }

    std::string Ts(long long offset = 0) const { return std::to_string(now + offset); }
    // The sandbox itself: its pages, error codes and controls are ours.
    bool Own() const { return !process->external(); }
};

}  // namespace sandbox_test
