#include "sandbox.h"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include <httplib.h>

#include "bounded_server.h"
#include "engine/crypto.h"
#include "pages.h"
#include "payment/pay_center_response.h"
#include "replay_cache.h"
#include "server/api_responses.h"
#include "store.h"
#include "wire.h"

namespace sandbox {

using nlohmann::json;
namespace crypto = engine::crypto;
// The answers are the client's own answer records, written from their member lists, so each
// shape is described once; the checks of what arrives stay the sandbox's own.
namespace net = NetWork;
namespace payc = NetWorkPayC;
// Records are filled by member name; a member left out keeps its default, as on the client.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

std::optional<Fault> ParseFault(const std::string& text, std::string& error) {
    Fault f;
    std::string kind = text;
    if (auto star = kind.find('*'); star != std::string::npos) {
        auto n = ParseInteger(kind.substr(star + 1));
        if (!n || *n < 1 || *n > 1000000) {
            error = "bad count in fault \"" + text + "\"";
            return std::nullopt;
        }
        f.times = static_cast<int>(*n);
        // The count is cut off before the kind is read, so "delay:250*3" leaves "delay:250" and
        // the number parser below sees just "250".
        kind.resize(star);
    }
    if (kind.rfind("delay:", 0) == 0) {
        auto ms = ParseInteger(kind.substr(6));
        if (!ms || *ms < 0 || *ms > 600000) {
            error = "bad delay in fault \"" + text + "\" (milliseconds, at most 600000)";
            return std::nullopt;
        }
        f.kind = FaultKind::Delay;
        f.ms = static_cast<int>(*ms);
        return f;
    }
    // These names must match those of FaultName, which reports faults in the log and in the
    // control answers. Delay is absent because its name carries a number and is handled above.
    static const std::pair<const char*, FaultKind> kinds[] = {
        {"close", FaultKind::Close},       {"drop", FaultKind::Drop},       {"http500", FaultKind::Http500},
        {"notjson", FaultKind::NotJson},   {"slow", FaultKind::Slow},       {"endless", FaultKind::Endless},
        {"hang", FaultKind::Hang},         {"badsig", FaultKind::BadSig},   {"signerror", FaultKind::SignError},
        {"none", FaultKind::None},
    };
    for (const auto& [name, k] : kinds) {
        if (kind == name) {
            f.kind = k;
            return f;
        }
    }
    error = "unknown fault \"" + text +
            "\" (delay:MS, close, drop, http500, notjson, slow, endless, hang, badsig, signerror; optional *N)";
    return std::nullopt;
}

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::None: return "none";
        case FaultKind::Delay: return "delay";
        case FaultKind::Close: return "close";
        case FaultKind::Drop: return "drop";
        case FaultKind::Http500: return "http500";
        case FaultKind::NotJson: return "notjson";
        case FaultKind::Slow: return "slow";
        case FaultKind::Endless: return "endless";
        case FaultKind::Hang: return "hang";
        case FaultKind::BadSig: return "badsig";
        case FaultKind::SignError: return "signerror";
    }
    // Reached just for a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind lacks a name.
    return "none";
}

namespace {

// The gold packs: charge id (the pack's gold) and price.
struct Pack {
    // The id doubles as the amount of gold, and the price stays text so that it can be copied into
    // an order as it is.
    int id;
    const char* amount;
    const char* productId;
};
constexpr Pack kPacks[] = {
    {50, "5", "com.tidefire.coral24.gold50"},          {100, "10", "com.tidefire.coral24.gold100"},
    {200, "20", "com.tidefire.coral24.gold200"},       {500, "50", "com.tidefire.coral24.gold500"},
    {1000, "100", "com.tidefire.coral24.gold1000"},    {2000, "200", "com.tidefire.coral24.gold2000"},
    {5000, "500", "com.tidefire.coral24.gold5000"},    {10000, "999", "com.tidefire.coral24.gold10000"},
};

// Returns null for an id that is not on sale. The result points into the constant table, so it
// stays valid for the whole run.
const Pack* FindPack(long long id) {
    for (const auto& p : kPacks)
        if (p.id == id) return &p;
    return nullptr;
}

// One exchange as the request log records it: never a key, a signature base string, a full
// card number or a CVC.
struct Exchange {
    std::string method;
    std::string path;
    // One entry for each check in the order they ran. A check skipped because an earlier one
    // failed has no entry.
    json checks = json::array();
    std::string fault;
    // The HTTP status that was answered, or 0 when a fault cut the connection and no answer got
    // through.
    int http = 200;
    std::optional<int> code;    // game-server answer code
    std::optional<int> status;  // pay-center answer status
    std::string order_no;
    std::string card;
    std::string note;

    // Records a check and hands its result back, so a call can sit directly in a condition. The
    // reason is stored on failure alone, which lets callers pass the failure text without testing
    // first.
    bool Check(const char* name, bool ok, const std::string& why = {}) {
        json c = {{"check", name}, {"ok", ok}};
        if (!ok && !why.empty()) c["why"] = why;
        checks.push_back(std::move(c));
        return ok;
    }
};

// Gives two decimals whatever the input looked like: 5 becomes "5.00" and 12.5 becomes "12.50".
std::string Money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Formats Unix seconds as UTC. Zero means the event has not happened, as with the pay time of an
// unpaid order, and gives an empty string.
std::string IsoTime(long long t) {
    if (t <= 0) return "";
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// A safe order-number prefix from a client's channel name.
std::string Prefix(const std::string& name) {
    std::string p;
    for (char c : name) {
        // Characters outside a-z and 0-9 are dropped, not replaced: "credit_card" gives
        // "creditcard". The result has at most 20 characters, and a name with nothing usable gives
        // "order".
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) p += c;
        if (p.size() >= 20) break;
    }
    return p.empty() ? "order" : p;
}

std::string RandomText(std::size_t n) {
    static const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(n, '\0');
    crypto::RandomBytes(bytes.data(), n);
    // The cast matters where char is signed: a byte above 127 would be negative, and so would its
    // remainder, which would index before the start of the alphabet.
    for (auto& c : bytes) c = chars[static_cast<unsigned char>(c) % 36];
    return bytes;
}

// Searches inside the header value, so a type with parameters, such as "application/json;
// charset=utf-8", counts too.
bool IsJsonType(const httplib::Request& req) {
    return req.get_header_value("Content-Type").find("application/json") != std::string::npos;
}

// Takes the query from the request target as it was sent, so ParseUrlEncoded does the decoding for
// GET requests just as it does for form bodies.
std::string RawQuery(const httplib::Request& req) {
    auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

}  // namespace

struct Sandbox::Impl {
    Config cfg;
    OrderStore store;
    BoundedServer svr;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Seconds added to the system time, so a clock that has been set keeps running. Setting it to
    // 1000 when the system says 5000 stores -4000, and ten seconds later Now() gives 1010.
    std::atomic<long long> clockOffset{0};

    std::mutex mutex;  // faults, stats, settings
    std::map<std::string, Fault> faults;
    std::map<std::string, long long> requests;
    std::string paypalStep;
    ReplayCache seenNonces;  // "nonce|timestamp" of the pay center's requests

    std::mutex logMutex;
    std::FILE* log = nullptr;
    // True just for a log file opened by Open. It keeps the destructor from closing stderr.
    bool ownLog = false;
    bool opened = false;

    // One request on its way through its family's checks to its path's handler.
    struct Call {
        const httplib::Request& req;
        httplib::Response& res;
        Exchange& ex;
        Params params;          // the checked fields (game server, pay center)
        std::string signature;  // the game server's request signature
        bool zip = false;       // the game server's answer compressed
        std::optional<Order> order;  // the order a page is about
        Call(const httplib::Request& q, httplib::Response& s, Exchange& e) : req(q), res(s), ex(e) {}
        const std::string* param(const char* k) const { return Find(params, k); }
    };

    // Each family has its checks (signature, timestamp window, envelope, replays, the page's
    // order), run in one place before any of its handlers, and its own answer to a path it
    // does not have.
    enum class Family { Game, Pay, Page, Plain, Control };
    enum class Method { Any, Get, NotGet };
    struct Route {
        Family family;
        Method method;
        std::function<void(Call&)> handle;
    };
    std::unordered_map<std::string, Route> routes;           // by whole path
    std::vector<std::pair<std::string, Route>> prefixRoutes;  // by leading part, after the whole paths

    Impl() { Register(); }

    long long Now() const { return static_cast<long long>(std::time(nullptr)) + clockOffset.load(); }
    std::string Url() const { return "http://" + cfg.host + ":" + std::to_string(port); }

    void Add(Family f, const std::string& path, std::function<void(Call&)> h, Method m = Method::Any) {
        routes.emplace(path, Route{f, m, std::move(h)});
    }
    void AddPrefix(Family f, const std::string& prefix, std::function<void(Call&)> h) {
        prefixRoutes.emplace_back(prefix, Route{f, Method::Any, std::move(h)});
    }

    const Route* RouteOf(const httplib::Request& req) const {
        const Route* r = nullptr;
        if (auto it = routes.find(req.path); it != routes.end()) r = &it->second;
        for (const auto& [prefix, route] : prefixRoutes)
            if (!r && req.path.rfind(prefix, 0) == 0) r = &route;
        if (r && r->method != Method::Any && (r->method == Method::Get) != (req.method == "GET")) return nullptr;
        return r;
    }

    static Family FamilyOf(const std::string& path) {
        if (path.rfind("/sandbox/", 0) == 0) return Family::Control;
        if (path.rfind("/api/v1/", 0) == 0) return Family::Pay;
        if (path.rfind("/api/", 0) == 0) return Family::Game;
        if (path.rfind("/pages/", 0) == 0) return Family::Page;
        return Family::Plain;
    }

    // Counts the request and takes the fault on its path (or on every path), in one lock.
    std::optional<Fault> CountAndTakeFault(const std::string& path) {
        std::lock_guard lock(mutex);
        ++requests[path];
        for (const std::string& key : {path, std::string("*")}) {
            auto it = faults.find(key);
            if (it == faults.end()) continue;
            Fault f = it->second;
            if (f.times > 0 && --it->second.times == 0) faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Writes one JSON object on one line and leaves out optional fields that were not set. With
    // logging switched off, log is null and nothing is written.
    void WriteLog(const Exchange& ex) {
        if (!log) return;
        json line = {{"time", Now()}, {"method", ex.method}, {"path", ex.path}, {"checks", ex.checks}, {"http", ex.http}};
        if (!ex.fault.empty()) line["fault"] = ex.fault;
        if (ex.code) line["code"] = *ex.code;
        if (ex.status) line["status"] = *ex.status;
        if (!ex.order_no.empty()) line["order_no"] = ex.order_no;
        if (!ex.card.empty()) line["card"] = ex.card;
        if (!ex.note.empty()) line["note"] = ex.note;
        // The path comes from the client and may hold bytes that are not UTF-8. With the default
        // handler dump would throw on them; here they are replaced. The text is built before the
        // lock is taken, so threads wait for each other just while writing.
        std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
        std::lock_guard lock(logMutex);
        std::fputs(text.c_str(), log);
        std::fputc('\n', log);
        // Flushed after each line so that a test reading the log while the sandbox runs sees
        // finished exchanges.
        std::fflush(log);
    }

    // Waits in naps of about 20 ms so that Stop is noticed quickly even during a ten-minute delay.
    // Returns false when the sandbox is stopping, which the streaming faults use to break off. The
    // extra millisecond keeps the last nap above zero, since the cast rounds a remainder of 0.4 ms
    // down to 0 and the loop would spin.
    bool Sleep(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::min(std::chrono::milliseconds(20),
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     end - std::chrono::steady_clock::now()) +
                                                     std::chrono::milliseconds(1)));
        return !stopping;
    }

    // The accepted socket of this request, found by its two ports (the server does not hand
    // it to handlers); -1 when it cannot be found.
    int SocketOf(const httplib::Request& req) {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) return -1;
        int found = -1;
        while (dirent* e = readdir(dir)) {
            auto fd = ParseInteger(e->d_name);
            // Skips "." and "..", which the directory lists beside the numbered descriptors.
            if (!fd) continue;
            sockaddr_storage local{}, peer{};
            socklen_t ll = sizeof local, pl = sizeof peer;
            if (getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
            // A listening socket has the same local port but no peer, so this call fails for it
            // and the listener can never be picked and shut down.
            if (getpeername(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
            // Just IPv4 sockets are compared, so a request that came in over IPv6 yields -1.
            if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
            auto* l4 = reinterpret_cast<sockaddr_in*>(&local);
            auto* p4 = reinterpret_cast<sockaddr_in*>(&peer);
            if (ntohs(l4->sin_port) == req.local_port && ntohs(p4->sin_port) == req.remote_port) {
                found = static_cast<int>(*fd);
                break;
            }
        }
        closedir(dir);
        return found;
    }

    // Uses shutdown and not close because the server still owns the descriptor and will close it
    // itself. Closing it here would free the number, and the server's later close could then hit
    // another connection that had been given the same one. Does nothing when the socket was not
    // found.
    void CloseConnection(const httplib::Request& req) {
        int fd = SocketOf(req);
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }

    // Holds the request until the client hangs up or the sandbox stops.
    void HoldUntilGone(const httplib::Request& req) {
        int fd = SocketOf(req);
        // A cap of ten minutes, so a client that never hangs up cannot hold a worker thread for
        // good.
        auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!stopping && std::chrono::steady_clock::now() < limit) {
            if (fd >= 0) {
                pollfd p{fd, POLLIN | POLLRDHUP, 0};
                if (poll(&p, 1, 50) > 0) {
                    char c;
                    // Readable can mean either waiting data or a closed connection. The peek tells
                    // them apart without consuming anything: 0 is an orderly close and a negative
                    // result an error, and both end the wait.
                    if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) || recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
                        return;
                    }
                    // Unread data keeps the socket readable, so poll would return at once on each
                    // round; this pause stops the loop from spinning.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            } else {
                // Without a descriptor a hang-up cannot be seen, so the wait ends just on Stop or
                // at the time limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    // Signs the exact bytes of the body followed by a secret: MD5 with the application secret for
    // the pay center, SHA-1 with the auth key for the game server. It must run after the body is
    // final, since a later change to the body would make the header wrong.
    void SignAnswer(httplib::Response& res, bool payCenter, bool wrong) {
        std::string sig = payCenter ? crypto::ToHex(crypto::Md5(res.body + cfg.appSecret))
                                    : crypto::ToHex(crypto::Sha1(res.body + cfg.authKey));
        // Changes one digit so that the signature is wrong but keeps its length and alphabet:
        // "3f..." becomes "0f..." and "0a..." becomes "1a...". A client has to compare it to
        // notice.
        if (wrong) sig[0] = sig[0] == '0' ? '1' : '0';
        res.set_header("X-Answer-Signature", sig);
    }

    template <class A = net::Response>
    void GameAnswer(Call& c, int code, A a = {}, const std::string& error = {}) {
        a.code = code;
        a.time = static_cast<int32_t>(Now());
        a.message = code == 0 ? "success" : "failed";
        a.error = error;
        std::string text = net::JsonHelper::ToJson(a);
        c.ex.code = code;
        if (c.zip) c.res.set_content(ZipAnswer(text), "text/plain");
        else c.res.set_content(text, "application/json");
    }

    // An answer record of type A carrying `data`.
    template <class A>
    static A With(decltype(A::data) data) {
        A a;
        a.data = std::move(data);
        return a;
    }

    void GameFail(Call& c, int code, const std::string& error) {
        c.ex.note = error;
        GameAnswer(c, code, net::Response{}, error);
    }

    template <class A>
    void PayAnswer(Call& c, decltype(A::data) data) {
        A a = With<A>(std::move(data));
        a.info = "ok";
        a.status = 1;
        c.ex.status = 1;
        c.res.set_content(net::JsonHelper::ToJson(a), "application/json");
    }

    void PayFailure(Call& c, int errorCode, const std::string& msg) {
        payc::PayCenterResponse a;
        a.info = msg;
        a.status = 0;
        a.error = payc::PayCenterResponse::Error{errorCode, msg};
        json j = net::json_map::Write(a);
        j["data"] = json::object();
        c.ex.status = 0;
        c.res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    }

    // Accepts a timestamp at most cfg.window seconds away from the sandbox clock, in either
    // direction and with both ends included. With a window of 300, a skew of -300 passes and -301
    // fails. A null pointer stands for a missing field and is logged as such.
    bool InWindow(Exchange& ex, const char* name, const std::string* ts) {
        if (!ts) return ex.Check(name, false, "missing");
        auto t = ParseInteger(*ts);
        if (!t) return ex.Check(name, false, "not an integer");
        // Bounds the value before the subtraction below, which could overflow for a number near
        // the limits of long long.
        if (*t > (1LL << 40) || *t < -(1LL << 40)) return ex.Check(name, false, "out of range");
        long long skew = *t - Now();
        if (skew > cfg.window || skew < -cfg.window)
            return ex.Check(name, false, "outside the window of " + std::to_string(cfg.window) + " s (off by " +
                                             std::to_string(skew) + " s)");
        return ex.Check(name, true);
    }

    // Fields of a POST body (form, multipart or JSON) or of a GET query.
    ParseResult ReadFields(const httplib::Request& req, bool& json, std::string* file) {
        json = false;
        if (req.method == "GET") return ParseUrlEncoded(RawQuery(req), false);
        if (req.is_multipart_form_data()) {
            ParseResult r;
            r.ok = true;
            for (const auto& [name, part] : req.files) {
                // An uploaded file is kept out of the fields, so it takes no part in the signature
                // and does not count towards the limit below.
                if (name == "file") {
                    if (file) *file = part.content;
                    continue;
                }
                r.params.push_back({name, part.content});
            }
            if (r.params.size() > kMaxParams) return {false, {}, "too many fields"};
            return r;
        }
        if (IsJsonType(req)) {
            json = true;
            return ParseJsonObject(req.body);
        }
        return ParseUrlEncoded(req.body, true);
    }

    // The game server's checks: fields, the envelope (its signature, window and decryption),
    // the request's signature and timestamp window.
    bool GameChecks(Call& c, bool forceSignError) {
        Exchange& ex = c.ex;
        bool isJson = false;
        std::string file;
        ParseResult fields = ReadFields(c.req, isJson, &file);
        if (!fields.ok) {
            ex.Check("body", false, fields.error);
            ex.http = c.res.status = 400;
            GameAnswer(c, 1000, net::Response{}, "bad request: " + fields.error);
            return false;
        }
        c.params = std::move(fields.params);
        if (isJson && c.param("encrypted")) {
            const std::string* enc = c.param("encrypted");
            const std::string* ts = c.param("timestamp");
            const std::string* sig = c.param("signature");
            bool ok = ex.Check("envelope_signature",
                               sig && ts && IsLowerHex(*sig, 40) && *sig == EnvelopeSignature(*enc, *ts, cfg.authKey),
                               sig ? "does not match" : "missing") &&
                      InWindow(ex, "envelope_timestamp", ts);
            if (!ok || forceSignError) return GameAnswer(c, 1099, net::Response{}, "signature check failed"), false;
            OpenResult open = OpenEnvelope(*enc, cfg.messageKey);
            if (!ex.Check("decrypt", open.ok, open.error)) return GameAnswer(c, 1099, net::Response{}, "signature check failed"), false;
            ParseResult inner = ParseJsonObject(open.plain);
            if (!ex.Check("inner_body", inner.ok, inner.error)) {
                ex.http = c.res.status = 400;
                GameAnswer(c, 1000, net::Response{}, "bad request: " + inner.error);
                return false;
            }
            c.params = std::move(inner.params);
        }
        c.zip = c.param("gz_compress") && *c.param("gz_compress") == "1";
        const std::string* sig = c.param("signature");
        bool signedOk = false;
        if (!sig) ex.Check("signature", false, "missing");
        else if (!IsLowerHex(*sig, 40)) ex.Check("signature", false, "not 40 lower-case hexadecimal digits");
        else signedOk = ex.Check("signature", *sig == GameSignature(c.params, c.req.method == "GET", cfg.authKey), "does not match");
        if (!signedOk || !InWindow(ex, "timestamp", c.param("timestamp")) || forceSignError)
            return GameAnswer(c, 1099, net::Response{}, "signature check failed"), false;
        c.signature = *sig;
        return true;
    }

    // The pay center's checks: fields, app key, signature, timestamp window, nonce and replays.
    bool PayChecks(Call& c, bool forceSignError) {
        Exchange& ex = c.ex;
        bool isJson = false;
        ParseResult fields = ReadFields(c.req, isJson, nullptr);
        if (!ex.Check("body", fields.ok, fields.error)) return PayFailure(c, 1006, "bad request: " + fields.error), false;
        c.params = std::move(fields.params);
        const std::string* appKey = c.param("app_key");
        if (!ex.Check("app_key", appKey && *appKey == cfg.appKey, appKey ? "unknown application key" : "missing"))
            return PayFailure(c, 1001, "app_key refused"), false;
        const std::string* sig = c.param("signature");
        bool signedOk = false;
        if (!sig) ex.Check("signature", false, "missing");
        else if (!IsLowerHex(*sig, 32)) ex.Check("signature", false, "not 32 lower-case hexadecimal digits");
        else signedOk = ex.Check("signature", *sig == PayCenterSignature(c.params, cfg.appSecret), "does not match");
        if (!signedOk || forceSignError) return PayFailure(c, 1002, "signature check failed"), false;
        const std::string* ts = c.param("timestamp");
        if (!InWindow(ex, "timestamp", ts)) return PayFailure(c, 1003, "timestamp refused"), false;
        const std::string* nonce = c.param("nonce");
        if (!ex.Check("nonce", nonce && !nonce->empty() && nonce->size() <= 64, "missing or longer than 64"))
            return PayFailure(c, 1004, "nonce refused"), false;
        // The same nonce with the same timestamp is a replay; a retry sends a fresh timestamp.
        // Remembered for twice the window, past which its timestamp is refused anyway.
        const long long now = Now();
        bool fresh = seenNonces.Insert(*nonce + "|" + *ts, now, now + 2 * cfg.window + 1);
        if (!ex.Check("replay", fresh, "nonce and timestamp seen before")) return PayFailure(c, 1004, "replayed request"), false;
        return true;
    }

    // Orders made by payment/order have no page and are treated as unknown here, like numbers that
    // do not exist.
    std::optional<Order> PageOrderOf(const std::string& no) {
        auto o = store.Get(no);
        if (!o || (o->api != "game" && o->api != "pay")) return std::nullopt;
        return o;
    }

    // A page's check: the order it names exists.
    bool PageChecks(Call& c) {
        c.order = PageOrderOf(c.req.get_param_value("order"));
        if (!c.order) return MissingPage(c), false;
        c.ex.order_no = c.order->order_no;
        return true;
    }

    void MissingPage(Call& c) {
        c.ex.http = c.res.status = 404;
        c.res.set_content(MissingOrderPage(), "text/html");
    }

    bool Checks(Family f, Call& c, bool forceSignError) {
        switch (f) {
            case Family::Game: return GameChecks(c, forceSignError);
            case Family::Pay: return PayChecks(c, forceSignError);
            case Family::Page: return PageChecks(c);
            case Family::Plain:
            case Family::Control: return true;
        }
        return true;
    }

    void NotFound(Family f, Call& c) {
        switch (f) {
            case Family::Game:
                c.ex.http = c.res.status = 404;
                return GameFail(c, 1000, "unknown api");
            case Family::Pay:
                c.ex.http = c.res.status = 404;
                return PayFailure(c, 1404, "unknown api");
            case Family::Page: return MissingPage(c);
            case Family::Plain:
                c.ex.http = c.res.status = 404;
                return c.res.set_content("not found\n", "text/plain");
            case Family::Control:
                c.res.status = 404;
                return c.res.set_content(json{{"ok", false}, {"error", "unknown control"}}.dump(), "application/json");
        }
    }

    static net::ChargeMallResponse::Commodity Commodity(const Pack& p) {
        return {.id = p.id, .type = "gold", .amount = std::stod(p.amount), .extra_items = {{"2", static_cast<double>(p.id)}},
                .posision = p.id, .productId = p.productId, .extra_recommend = 0};
    }

    net::ChargeWebviewCommitResponse::Data WebviewCommitData(const Order& o) {
        double amount = std::atof(o.amount.c_str());
        return {.step = "complete",
                .charge_id = o.charge_id,
                .status = o.status,
                .order_id = o.order_no,
                .balance = {},
                .user_id = 0,
                .id = static_cast<int32_t>(o.id),
                .error = o.status == kPaySuccess ? "" : "order not paid",
                .error_handle = 0,
                .charge_amount = {.money = amount, .chips = o.charge_id, .bonus = 0},
                .channel = o.channel,
                .net_amount = Money(amount),
                .adjust = {.amount = amount, .is_push = 0}};
    }

    payc::QueryOrderResponse::Data QueryData(const Order& o) {
        double amount = std::atof(o.amount.c_str());
        return {.request_id = "req-" + o.order_no,
                .order_no = o.order_no,
                .app_order_id = o.app_order_id,
                .currency = o.currency,
                .amount = Money(amount),
                .fee = "0.00",
                .net_amount = Money(amount),
                .status = o.status,
                .created_at = IsoTime(o.created_at),
                .pay_at = IsoTime(o.pay_at)};
    }

    std::string PageUrl(const Order& o) {
        std::string page;
        if (o.step == "webview") page = o.channel == "credit_card" ? "/pages/secure?order=" : "/pages/paypal?order=";
        else if (o.step == "browser") page = "/pages/browser?order=";
        return page.empty() ? "" : Url() + page + o.order_no;
    }

    void LaunchAnswer(Call& c, const Order& o) {
        const payc::Monitor monitor{{std::string(kEndMarker)}};
        if (o.channel != "credit_card") {
            return PayAnswer<payc::LaunchPaypalResponse>(c, {.step = o.step, .order_no = o.order_no, .app_order_id = o.app_order_id,
                                                             .url = PageUrl(o), .status = o.status, .monitor = monitor});
        }
        payc::LaunchCreditCardResponse::Data d{.step = o.step, .order_no = o.order_no, .app_order_id = o.app_order_id,
                                              .url = PageUrl(o), .status = o.status, .monitor = monitor, .fields = {},
                                              .request_id = "req-" + o.order_no, .helpers = std::vector<payc::Helper>{}};
        if (o.step == "wait_form")
            d.fields = {{"phone", "text", "Phone", "+1 555 0100"}, {"zip_code", "text", "Zip code", "12345"}};
        if (o.step == "webview")
            d.helpers->push_back({std::string(kSecureMarker), SealHelperScript(SecurePageScript(), cfg.appSecret, RandomText(16))});
        PayAnswer<payc::LaunchCreditCardResponse>(c, std::move(d));
    }

    static json OrderJson(const Order& o) {
        return {{"order_no", o.order_no}, {"api", o.api},          {"app_order_id", o.app_order_id},
                {"channel", o.channel},   {"step", o.step},        {"amount", o.amount},
                {"currency", o.currency}, {"card", o.card_tail},   {"charge_id", o.charge_id},
                {"status", o.status},     {"commits", o.commits},  {"created_at", o.created_at},
                {"pay_at", o.pay_at}};
    }

    // A game-server order from a pack named by "charge_id"; none (and the failure answered)
    // without a name or a known pack.
    const Pack* PackOf(Call& c) {
        const std::string* name = c.param("name");
        auto id = c.param("charge_id") ? ParseInteger(*c.param("charge_id")) : std::nullopt;
        const Pack* pack = id ? FindPack(*id) : nullptr;
        if (!name || !pack) GameFail(c, 20001, !name ? "missing name" : "unknown charge_id");
        return name ? pack : nullptr;
    }

    void RegisterGame() {
        const auto G = Family::Game;
        Add(G, "/api/charge/mall", [this](Call& c) {
            net::ChargeMallResponse::Data d{.list = {}, .config = {.diamond = "0"}, .season_card_list = {}};
            for (const auto& p : kPacks) d.list.push_back(Commodity(p));
            GameAnswer(c, 0, With<net::ChargeMallResponse>(std::move(d)));
        });
        Add(G, "/api/charge/channel", [this](Call& c) {
            GameAnswer(c, 0,
                       With<net::ChargeChannelResponse>({{"paypal", "", "sandbox-merchant"}, {"credit_card", "credit_card", "sandbox-merchant"}}));
        });
        Add(G, "/api/charge/recommend/channel",
            [this](Call& c) { GameAnswer(c, 0, With<net::ChargeRecommendChannelResponse>({.channel = "paypal", .fields = {}})); });
        auto cardForm = [this](bool commit) {
            return [this, commit](Call& c) {
                net::ChargeCreateCreditResponse::Data d;
                d.step = commit ? "complete" : "wait_form";
                if (!commit) d.fields = {{"card_number", "text", "Card Number", ""}, {"cvc", "text", "CVC", ""}};
                d.channel = "credit_card";
                GameAnswer(c, 0, With<net::ChargeCreateCreditResponse>(std::move(d)));
            };
        };
        Add(G, "/api/charge/create/credit_card", cardForm(false));
        Add(G, "/api/charge/form/commit", cardForm(true));
        AddPrefix(G, "/api/charge/create/", [this](Call& c) {
            const std::string* name = c.param("name");
            if (!name || name->empty()) return GameFail(c, 20001, "missing name");
            const Pack* pack = PackOf(c);
            if (!pack) return;
            Order o;
            o.api = "game";
            o.channel = *name;
            o.step = "webview";
            o.amount = pack->amount;
            o.currency = "USD";
            o.charge_id = pack->id;
            o.status = kPaying;
            o.created_at = Now();
            bool created = false;
            // A retried call carries the same timestamp and so the same signature: same order.
            o = store.Create(o, "game|create|" + c.signature, Prefix(*name) + "_", created);
            c.ex.order_no = o.order_no;
            if (!created) c.ex.note = "repeated creation";
            GameAnswer(c, 0,
                       With<net::ChargeCreateResponse>({.step = o.step,
                                                        .charge_id = o.charge_id,
                                                        .order_id = o.order_no,
                                                        .url = Url() + "/pages/paypal?order=" + o.order_no,
                                                        .risk_charge_end_time = {},
                                                        .monitor = {{std::string(kEndMarker)}}}));
        });
        Add(G, "/api/charge/webview/commit", [this](Call& c) {
            // Without an order id, the order named in the address the view ended on (every
            // sandbox page carries "order=").
            std::string orderId = c.param("order_id") ? *c.param("order_id") : "";
            if (const std::string* end = c.param("end_url"); orderId.empty() && end) {
                if (auto q = end->find('?'); q != std::string::npos) {
                    auto fields = ParseUrlEncoded(std::string_view(*end).substr(q + 1), true);
                    if (const std::string* o = Find(fields.params, "order")) orderId = *o;
                }
            }
            if (orderId.empty()) return GameFail(c, 20001, "missing order_id");
            // A card payment launched at the pay center may be committed here too.
            auto o = store.Get(orderId);
            if (!o || (o->api != "game" && o->api != "pay")) return GameFail(c, 20001, "unknown order");
            c.ex.order_no = o->order_no;
            // The view closed before the page paid: the order ends unpaid.
            o = store.Transition(o->order_no, {kCreat, kPaying}, kPayCancel, Now());
            store.CountCommit(o->order_no);
            GameAnswer(c, 0, With<net::ChargeWebviewCommitResponse>(WebviewCommitData(*o)));
        });
        Add(G, "/api/payment/user/channel", [this](Call& c) {
            GameAnswer(c, 0,
                       With<net::ChargeChannelPayCResponse>(net::ChargeChannelPayCResponse::Data{
                           .white_list = {}, .channel_list = {{"paypal", {"paypal"}}, {"credit_card", {"visa", "mastercard"}}}}));
        });
        Add(G, "/api/payment/order", [this](Call& c) {
            const Pack* pack = PackOf(c);
            if (!pack) return;
            Order o;
            o.api = "order";
            o.channel = *c.param("name");
            o.step = "launch";
            o.amount = pack->amount;
            o.currency = "USD";
            o.charge_id = pack->id;
            o.status = kCreat;
            o.created_at = Now();
            bool created = false;
            o = store.Create(o, "game|order|" + c.signature, "app_", created);
            c.ex.order_no = o.order_no;
            GameAnswer(c, 0,
                       With<net::CraeteOrderPayCResponse>({.app_order_id = o.order_no,
                                                           .amount = std::stod(o.amount),
                                                           .call_back_url = Url() + "/pages/return",
                                                           .currency = o.currency,
                                                           .charge_id = o.charge_id,
                                                           .step = o.step,
                                                           .risk_charge_end_time = {},
                                                           .except_risk_control = false,
                                                           .app_data = "",
                                                           .white_list = {},
                                                           .kyc_info = {.kyc_level = "0"},
                                                           .extra_params = std::map<std::string, json>{}}));
        });
        Add(G, "/api/payment/query", [this](Call& c) {
            const std::string* app = c.param("app_order_id");
            if (!app) return GameFail(c, 20001, "missing app_order_id");
            auto o = store.Get(*app);
            if (!o) o = store.FindByAppOrderId(*app);
            if (!o) return GameFail(c, 20001, "unknown order");
            c.ex.order_no = o->order_no;
            double amount = std::atof(o->amount.c_str());
            net::QueryOrderPayCResponse::Data d{.id = static_cast<int32_t>(o->id),
                                                .order_no = o->order_no,
                                                .app_order_id = o->app_order_id.empty() ? o->order_no : o->app_order_id,
                                                .charge_id = o->charge_id,
                                                .amount = amount,
                                                .status = o->status,
                                                .source_name = o->channel,
                                                .balance = {},
                                                .net_amount = amount,
                                                .recommend_charge = {},
                                                .error_code = 0,
                                                .error_msg = "",
                                                .tips_msg = "",
                                                .kyc_info_optional = {.token = "", .kyc_level = "0"},
                                                .adjust = {.amount = amount, .is_push = 0}};
            if (const Pack* p = FindPack(o->charge_id)) d.recommend_charge = Commodity(*p);
            GameAnswer(c, 0, With<net::QueryOrderPayCResponse>(std::move(d)));
        });
        auto level = [](Call& c) { return c.param("kyc_level") ? *c.param("kyc_level") : std::string(); };
        Add(G, "/api/kyc/token", [this](Call& c) {
            GameAnswer(c, 0, With<net::KYCTokenResponse>({.status = 1, .token = "sandbox-kyc-" + RandomText(12)}));
        });
        Add(G, "/api/kyc/submit", [this](Call& c) { GameAnswer(c, 0, With<net::KYCCompleteResponse>({.status = 1, .kyc_status = 1})); });
        Add(G, "/api/kyc/info", [this, level](Call& c) {
            GameAnswer(c, 0, With<net::KYCOptionalInfoResponse>({.token = "", .kyc_level = level(c)}));
        });
        Add(G, "/api/kyc/reward", [this](Call& c) {
            GameAnswer(c, 0, With<net::KYCOptionalGetRewardResponse>({.status = 1, .reward_bonus = 0}));
        });
        Add(G, "/api/kyc/status", [this, level](Call& c) {
            GameAnswer(c, 0, With<net::KYCStatusResponse>({.status = 0, .kyc_level = level(c)}));
        });
    }

    // The first of `keys` that is missing or empty.
    static const char* Missing(const Call& c, std::initializer_list<const char*> keys) {
        for (const char* k : keys)
            if (!c.param(k) || c.param(k)->empty()) return k;
        return nullptr;
    }

    static bool AmountOf(const Call& c, double& v) {
        const std::string* a = c.param("amount");
        char* end = nullptr;
        v = a ? std::strtod(a->c_str(), &end) : 0;
        return a && end && *end == '\0' && std::isfinite(v) && v > 0 && v <= 1e6;
    }

    // A pay-center order's launch, stored once per user and client order id.
    void Launch(Call& c, Order o, const char* kind) {
        const std::string user = c.param("app_user_id") ? *c.param("app_user_id") : std::string();
        o.api = "pay";
        o.app_order_id = *c.param("app_order_id");
        o.user_id = user;
        o.currency = *c.param("currency");
        bool created = false;
        o = store.Create(o, std::string("pay|") + kind + "|" + user + "|" + o.app_order_id, "PC", created);
        c.ex.order_no = o.order_no;
        if (!created) c.ex.note = "repeated launch";
        LaunchAnswer(c, o);
    }

    void RegisterPay() {
        const auto P = Family::Pay;
        Add(P, "/api/v1/payments/paypal", [this](Call& c) {
            if (const char* k = Missing(c, {"app_order_id", "amount", "currency"}))
                return PayFailure(c, 1005, std::string("missing parameter ") + k);
            double amount = 0;
            if (!AmountOf(c, amount)) return PayFailure(c, 1005, "bad amount");
            std::string step;
            {
                std::lock_guard lock(mutex);
                step = paypalStep;
            }
            Order o;
            o.channel = "paypal";
            o.step = step;
            o.amount = Money(amount);
            o.status = step == "complete" ? kPaySuccess : kPaying;
            o.created_at = Now();
            o.pay_at = o.status == kPaySuccess ? o.created_at : 0;
            Launch(c, o, "paypal");
        });
        Add(P, "/api/v1/payments/credit_card", [this](Call& c) {
            if (const char* k = Missing(c, {"app_order_id", "amount", "currency", "card_number", "cvc", "year", "month",
                                            "first_name", "last_name", "email"}))
                return PayFailure(c, 1005, std::string("missing parameter ") + k);
            const std::string& card = *c.param("card_number");
            c.ex.card = CardTail(card);
            double amount = 0;
            if (!AmountOf(c, amount)) return PayFailure(c, 1005, "bad amount");
            if (!c.ex.Check("card_number", CardNumberValid(card), "not a card number"))
                return PayFailure(c, 2001, "card number refused");
            const std::string& cvc = *c.param("cvc");
            bool cvcOk = (cvc.size() == 3 || cvc.size() == 4) && cvc.find_first_not_of("0123456789") == std::string::npos;
            if (!c.ex.Check("cvc", cvcOk, "not 3 or 4 digits")) return PayFailure(c, 2002, "card security code refused");
            auto year = ParseInteger(*c.param("year"));
            auto month = ParseInteger(*c.param("month"));
            std::time_t now = static_cast<std::time_t>(Now());
            std::tm tm{};
            gmtime_r(&now, &tm);
            bool dateOk = year && month && *month >= 1 && *month <= 12 && *year <= 2099 &&
                          (*year > tm.tm_year + 1900 || (*year == tm.tm_year + 1900 && *month >= tm.tm_mon + 1));
            if (!c.ex.Check("expiry", dateOk, "expired or not a date")) return PayFailure(c, 2003, "card expired");
            Order o;
            o.channel = "credit_card";
            o.amount = Money(amount);
            o.card_tail = c.ex.card;
            o.created_at = Now();
            o.status = kPaying;
            if (card == "4111111111111111") {
                o.step = "complete";
                o.status = kPaySuccess;
                o.pay_at = o.created_at;
            } else if (card == "4000000000000002") {
                o.step = "complete";
                o.status = kPayFailed;
            } else if (card == "4000000000001091") {
                o.step = "browser";
            } else if (card == "4000000000000077") {
                o.step = "wait_form";
            } else {
                o.step = "webview";  // 4000000000003220 and every other good number
            }
            Launch(c, o, "card");
        });
        Add(P, "/api/v1/client/orders/query", [this](Call& c) {
            const std::string* no = c.param("order_no");
            if (!no || no->empty()) return PayFailure(c, 1005, "missing parameter order_no");
            auto o = store.Get(*no);
            const std::string* user = c.param("app_user_id");
            // Another user's order is answered as one that does not exist, so order numbers
            // cannot be probed for other players' payments.
            const bool othersOrder = o && !o->user_id.empty() && (!user || *user != o->user_id);
            if (othersOrder) c.ex.note = "order of another user";
            if (!o || o->api != "pay" || othersOrder) return PayFailure(c, 1404, "order not found");
            c.ex.order_no = o->order_no;
            // The view was closed before the page ended: the order ends unpaid.
            if (const std::string* ps = c.param("pay_status"); ps && *ps == "0")
                o = store.Transition(o->order_no, {kCreat, kPaying}, kPayCancel, Now());
            store.CountCommit(o->order_no);
            PayAnswer<payc::QueryOrderResponse>(c, QueryData(*o));
        });
        Add(P, "/api/v1/pay/merchant", [this](Call& c) {
            const std::string* group = c.param("group");
            PayAnswer<payc::GetMerchantResponse>(
                c, {.id = 1, .merchant_id = "sandbox-merchant", .gateway = "sandbox", .group = group ? *group : ""});
        });
        Add(P, "/api/v1/payments/apple_pay",
            [this](Call& c) { PayFailure(c, 2010, "this payment method is not offered by the sandbox"); });
    }

    static PageOrder ToPage(const Order& o) { return {o.order_no, o.amount, o.currency, o.status}; }

    void RegisterPages() {
        const auto Pg = Family::Page;
        Add(Family::Plain, "/", [this](Call& c) { c.res.set_content(IndexPage(Url()), "text/html"); });
        Add(Family::Plain, "/pages/return", [this](Call& c) {
            auto o = PageOrderOf(c.req.get_param_value("order"));
            c.res.set_content(ReturnPage(o ? o->order_no : "", c.req.get_param_value("result"), o ? o->status : -1), "text/html");
        });
        Add(Pg, "/pages/paypal", [](Call& c) { c.res.set_content(CheckoutPage(ToPage(*c.order)), "text/html"); }, Method::Get);
        Add(Pg, "/pages/browser", [](Call& c) { c.res.set_content(BrowserPage(ToPage(*c.order)), "text/html"); }, Method::Get);
        Add(Pg, "/pages/secure", [](Call& c) { c.res.set_content(SecurePage(ToPage(*c.order)), "text/html"); }, Method::Get);
        auto button = [this](std::function<int(const Call&)> to) {
            return [this, to](Call& c) { EndOrder(c, to(c)); };
        };
        Add(Pg, "/pages/pay", button([](const Call&) { return kPaySuccess; }), Method::NotGet);
        Add(Pg, "/pages/cancel", button([](const Call&) { return kPayCancel; }), Method::NotGet);
        Add(Pg, "/pages/secure/submit",
            button([](const Call& c) { return c.req.get_param_value("code") == kSecureCode ? kPaySuccess : kPayFailed; }),
            Method::NotGet);
    }

    // A page's button: the order moves to `to` if it is still open, and the view is sent to
    // the end address with the result.
    void EndOrder(Call& c, int to) {
        const Order& o = *c.order;
        const bool open = o.status == kCreat || o.status == kPaying;
        auto after = store.Transition(o.order_no, {kCreat, kPaying}, to, Now());
        // A click on an order that has already ended changes nothing.
        std::string result = !open || after->status != to ? "closed"
                           : to == kPaySuccess            ? "paid"
                           : to == kPayCancel             ? "cancelled"
                                                          : "declined";
        c.ex.note = result;
        c.ex.http = c.res.status = 303;
        c.res.set_redirect(std::string(kEndMarker) + "?order=" + o.order_no + "&result=" + result, 303);
    }

    void RegisterControls() {
        const auto C = Family::Control;
        auto ok = [](Call& c, json j) { c.res.set_content(j.dump(), "application/json"); };
        auto bad = [](Call& c, int status, const std::string& why) {
            c.res.status = status;
            c.res.set_content(json{{"ok", false}, {"error", why}}.dump(), "application/json");
        };
        Add(C, "/sandbox/health", [this, ok](Call& c) { ok(c, {{"ok", true}, {"url", Url()}, {"time", Now()}}); });
        Add(C, "/sandbox/faults", [this, ok, bad](Call& c) {
            if (c.req.method == "GET") {
                std::lock_guard lock(mutex);
                json list = json::array();
                for (const auto& [p, f] : faults) list.push_back({{"path", p}, {"kind", FaultName(f.kind)}, {"ms", f.ms}, {"times", f.times}});
                return ok(c, {{"ok", true}, {"faults", list}});
            }
            if (c.req.method == "DELETE") {
                std::lock_guard lock(mutex);
                faults.clear();
                return ok(c, {{"ok", true}});
            }
            std::string p = c.req.get_param_value("path"), kind = c.req.get_param_value("kind"), error;
            if (p.empty() || kind.empty()) return bad(c, 400, "give path and kind");
            auto f = ParseFault(kind, error);
            if (!f) return bad(c, 400, error);
            std::lock_guard lock(mutex);
            if (f->kind == FaultKind::None) faults.erase(p);
            else faults[p] = *f;
            ok(c, {{"ok", true}});
        });
        Add(C, "/sandbox/reset", [this, ok](Call& c) {
            std::lock_guard lock(mutex);
            faults.clear();
            requests.clear();
            paypalStep = cfg.paypalStep;
            ok(c, {{"ok", true}});
        }, Method::NotGet);
        Add(C, "/sandbox/settings", [this, ok, bad](Call& c) {
            if (c.req.has_param("paypal_step")) {
                std::string step = c.req.get_param_value("paypal_step");
                if (step != "webview" && step != "complete") return bad(c, 400, "paypal_step is webview or complete");
                std::lock_guard lock(mutex);
                paypalStep = step;
            }
            if (c.req.has_param("clock")) {
                auto t = ParseInteger(c.req.get_param_value("clock"));
                if (!t || *t < 0 || *t > (1LL << 40)) return bad(c, 400, "clock is a Unix second");
                clockOffset = *t - static_cast<long long>(std::time(nullptr));
            }
            ok(c, {{"ok", true}, {"time", Now()}});
        }, Method::NotGet);
        Add(C, "/sandbox/stats", [this, ok](Call& c) {
            std::lock_guard lock(mutex);
            ok(c, {{"ok", true}, {"requests", requests}});
        });
        Add(C, "/sandbox/orders", [this, ok](Call& c) {
            json list = json::array();
            for (const auto& o : store.All()) list.push_back(OrderJson(o));
            ok(c, {{"ok", true}, {"orders", list}});
        });
        AddPrefix(C, "/sandbox/orders/", [this, ok, bad](Call& c) {
            auto o = store.Get(c.req.path.substr(16));
            if (!o) return bad(c, 404, "no such order");
            if (c.req.method == "POST") {
                // Any state, for tests of the states no page reaches (refunds: 4 and 5).
                auto to = ParseInteger(c.req.get_param_value("status"));
                if (!to || (*to < 0 || (*to > 5 && *to != 9))) return bad(c, 400, "status is 0 to 5 or 9");
                o = store.Transition(o->order_no, {o->status}, static_cast<int>(*to), Now());
            }
            ok(c, {{"ok", true}, {"order", OrderJson(*o)}});
        });
    }

    void Register() {
        RegisterGame();
        RegisterPay();
        RegisterPages();
        RegisterControls();
    }

    void Serve(const httplib::Request& req, httplib::Response& res) {
        const Route* route = RouteOf(req);
        const Family family = route ? route->family : FamilyOf(req.path);
        Exchange ex;
        auto run = [&](bool signError) {
            Call c{req, res, ex};
            if (!Checks(family, c, signError)) return;
            if (route) route->handle(c);
            else NotFound(family, c);
        };
        // The controls are never faulted, counted or logged.
        if (family == Family::Control) return run(false);
        ex.method = req.method;
        ex.path = req.path;
        const bool api = family == Family::Game || family == Family::Pay;
        Fault f = CountAndTakeFault(req.path).value_or(Fault{});
        if (f.kind != FaultKind::None) ex.fault = FaultName(f.kind);
        auto work = [&](bool signError) {
            run(signError);
            if (api) SignAnswer(res, family == Family::Pay, f.kind == FaultKind::BadSig);
        };
        switch (f.kind) {
            case FaultKind::None:
            case FaultKind::BadSig: work(false); break;
            case FaultKind::SignError: work(true); break;
            case FaultKind::Delay:
                Sleep(f.ms);
                work(false);
                break;
            case FaultKind::Close:
                ex.http = 0;
                WriteLog(ex);
                CloseConnection(req);
                return;
            case FaultKind::Drop:
                work(false);
                ex.http = 0;
                WriteLog(ex);
                CloseConnection(req);
                return;
            case FaultKind::Http500:
                ex.http = res.status = 500;
                res.set_content("sandbox fault: internal server error\n", "text/plain");
                break;
            case FaultKind::NotJson:
                res.set_content("<html><body>sandbox fault: this is not JSON</body></html>\n", "text/html");
                break;
            case FaultKind::Slow: {
                work(false);
                auto body = std::make_shared<std::string>(std::move(res.body));
                res.body.clear();
                std::string type = res.get_header_value("Content-Type");
                res.set_content_provider(body->size(), type.empty() ? "application/json" : type,
                                         [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset > 0 && !Sleep(1000)) return false;
                                             return sink.write(body->data() + offset, 1);
                                         });
                break;
            }
            case FaultKind::Endless:
                res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                    static const std::string chunk = "[" + std::string(65535, ' ');
                    if (!Sleep(10)) return false;
                    return sink.write(chunk.data(), chunk.size());
                });
                break;
            case FaultKind::Hang:
                ex.http = 0;
                WriteLog(ex);
                HoldUntilGone(req);
                CloseConnection(req);
                return;
        }
        ex.http = res.status < 0 ? 200 : res.status;
        WriteLog(ex);
    }
};

Sandbox::Sandbox(Config config) : impl_(std::make_unique<Impl>()) {
    // The configuration is moved first, and the lines after it read the stored copy because the
    // parameter is empty by then.
    impl_->cfg = std::move(config);
    impl_->paypalStep = impl_->cfg.paypalStep;
    for (const auto& [path, fault] : impl_->cfg.faults) impl_->faults[path] = fault;
    if (impl_->cfg.clock) impl_->clockOffset = *impl_->cfg.clock - static_cast<long long>(std::time(nullptr));
}

// Stop does not wait for Run to return, so a thread inside Run must have finished before the
// object is destroyed. The log is closed after stopping because requests write to it.
Sandbox::~Sandbox() {
    Stop();
    if (impl_->log && impl_->ownLog) std::fclose(impl_->log);
}

// Opens the order store and the log, once; later calls return true straight away. Start calls it,
// and a caller that uses just Handle must call it first.
bool Sandbox::Open(std::string& error) {
    Impl& m = *impl_;
    if (m.opened) return true;
    if (!m.store.Open(m.cfg.db, error)) return false;
    // An empty name logs to stderr, "-" turns logging off, and another name is opened for
    // appending, so earlier runs are kept.
    if (m.cfg.log.empty()) {
        m.log = stderr;
    } else if (m.cfg.log != "-") {
        m.log = std::fopen(m.cfg.log.c_str(), "a");
        if (!m.log) {
            error = "cannot open the request log " + m.cfg.log;
            return false;
        }
        m.ownLog = true;
    }
    m.opened = true;
    return true;
}

// Serves a request without going through the network. If Start was not called, port is still 0 and
// the addresses in answers end in ":0".
void Sandbox::Handle(const httplib::Request& req, httplib::Response& res) { impl_->Serve(req, res); }

bool Sandbox::Start(std::string& error) {
    Impl& m = *impl_;
    if (!Open(error)) return false;
    m.svr.set_threads(static_cast<size_t>(std::max(4, m.cfg.threads)));
    m.svr.set_request_deadline(std::chrono::seconds(m.cfg.requestDeadline));
    m.svr.set_payload_max_length(1 << 20);
    m.svr.set_keep_alive_timeout(2);
    m.svr.set_tcp_nodelay(true);  // answers are small: no 40 ms wait for an ACK
    m.svr.set_read_timeout(10);
    m.svr.set_write_timeout(10);
    auto serve = [&m](const httplib::Request& req, httplib::Response& res) { m.Serve(req, res); };
    m.svr.ServeAll(serve);
    m.svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"code\":1000,\"error\":\"internal error\"}", "application/json");
    });
    m.port = m.cfg.port == 0 ? m.svr.bind_to_any_port(m.cfg.host) : (m.svr.bind_to_port(m.cfg.host, m.cfg.port) ? m.cfg.port : -1);
    if (m.port <= 0) {
        error = "cannot listen on " + m.cfg.host + ":" + std::to_string(m.cfg.port);
        return false;
    }
    m.svr.WidenBacklog(128);
    return true;
}

int Sandbox::port() const { return impl_->port; }
std::string Sandbox::url() const { return impl_->Url(); }

// Blocks until Stop is called. Start must have succeeded before, as this listens on the port bound
// there.
void Sandbox::Run() { impl_->svr.listen_after_bind(); }

void Sandbox::Stop() {
    // Set before the server is stopped, so that workers in a delay, a hang or a stream wake up and
    // finish; otherwise the server would wait for them while shutting down. The flag is never
    // cleared, so a stopped sandbox is not meant to be started again.
    impl_->stopping = true;
    impl_->svr.stop();
}

}  // namespace sandbox
