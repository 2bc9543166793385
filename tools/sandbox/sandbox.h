#pragma once
// The sandbox back end: the game server under "/api", the pay center under "/api/v1", the
// payment pages under "/pages" and the test controls under "/sandbox", on one loopback port.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

enum class FaultKind {
    None,
    Delay,      // wait `ms`, then answer normally
    Close,      // close the connection before doing anything
    Drop,       // do the work, then close the connection without answering
    Http500,    // HTTP 500, nothing done
    NotJson,    // HTTP 200 with a body that is not JSON, nothing done
    Slow,       // do the work, send the answer one byte a second
    Endless,    // HTTP 200 with a body that never ends, nothing done
    Hang,       // never answer (until the client hangs up or the sandbox stops)
    BadSig,     // do the work, answer with a wrong answer signature
    SignError,  // answer as for a request whose signature is wrong, nothing done
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int ms = 0;      // Delay
    int times = -1;  // how many requests it hits; -1 every one
};

// "delay:250", "close", "drop", "http500", "notjson", "slow", "endless", "hang", "badsig",
// "signerror", each optionally followed by "*N" (only the next N requests).
std::optional<Fault> ParseFault(const std::string& text, std::string& error);
const char* FaultName(FaultKind kind);

struct Config {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string db;   // empty: in memory
    std::string log;  // empty: stderr; "-": nowhere
    // The test values the game uses without a settings file.
    std::string authKey = "test-auth-key-0001";
    std::string messageKey = "0123456789abcdef";
    std::string appKey = "test-app-key-0001";
    std::string appSecret = "test-secret-0001";
    long long window = 300;           // seconds on both sides of the sandbox clock
    std::optional<long long> clock;   // start the clock at this Unix second (tests)
    std::string paypalStep = "webview";
    std::vector<std::pair<std::string, Fault>> faults;  // API path (or "*") and fault
    // Workers: a slow client holds one until the request deadline, so there are enough for a
    // few dozen of them besides the game and its browser.
    int threads = 64;
    long long requestDeadline = 10;  // seconds a client has to send a whole request
};

class Sandbox {
public:
    explicit Sandbox(Config config);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Opens the store and the log; Start does it too.
    bool Open(std::string& error);
    // Opens the store and the log and binds the port; false with a reason.
    bool Start(std::string& error);
    int port() const;
    std::string url() const;
    // Serves until Stop (from another thread or a signal watcher).
    void Run();
    void Stop();

    // One request answered without a socket (the fuzz target); the faults that act on the
    // connection do nothing here.
    void Handle(const httplib::Request& req, httplib::Response& res);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
