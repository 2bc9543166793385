// fish-sandbox: a local stand-in for the game server and the pay center (see --help).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sandbox.h"
#include "wire.h"

namespace {

const char* kHelp =
    "usage: fish-sandbox [options]\n"
    "\n"
    "A local game server (under /api) and pay center (under /api/v1) with payment pages,\n"
    "test cards and fault switches, on one port of 127.0.0.1.\n"
    "\n"
    "  --port N             port to listen on; 0 (the default) picks a free one\n"
    "  --host H             127.0.0.1 (the default) or localhost; nothing else is served\n"
    "  --db FILE            keep the orders in this SQLite file (default: in memory)\n"
    "  --log FILE           append the JSON-lines request log here (default: stderr; - for none)\n"
    "  --auth-key K         game-server signing key (default: the game's test key)\n"
    "  --message-key K      game-server envelope key, 16, 24 or 32 bytes (default: the test key)\n"
    "  --app-key K          pay-center application key (default: the test key)\n"
    "  --app-secret S       pay-center secret, 16, 24 or 32 bytes (default: the test secret)\n"
    "  --window S           accepted timestamp skew in seconds, both ways (default 300)\n"
    "  --clock T            start the sandbox clock at Unix second T (tests)\n"
    "  --threads N          workers serving connections (default 64)\n"
    "  --request-deadline S seconds a client has to send a whole request (default 10); a slower\n"
    "                       one is cut off, so clients sending a byte now and then cannot hold\n"
    "                       every worker\n"
    "  --paypal-step STEP   webview (default) or complete: how a pay-center PayPal launch goes\n"
    "  --parent PID         stop when the process PID ends (a test that dies leaves no sandbox)\n"
    "  --fault PATH=KIND    a fault on an API path (or *): delay:MS, close, drop, http500, notjson,\n"
    "                       slow, endless, hang, badsig, signerror; KIND*N hits the next N only\n"
    "  --help               this text\n"
    "\n"
    "When it is ready it prints one line: fish-sandbox listening on http://127.0.0.1:PORT\n"
    "Test cards: 4111111111111111 paid, 4000000000003220 secure page (code 1234),\n"
    "4000000000000002 declined, 4000000000001091 browser, 4000000000000077 wait_form;\n"
    "any other number that passes Luhn goes through the secure page.\n"
    "Controls: GET /sandbox/health, GET|POST|DELETE /sandbox/faults (path, kind),\n"
    "POST /sandbox/settings (paypal_step, clock), POST /sandbox/reset, GET /sandbox/stats,\n"
    "GET /sandbox/orders, GET|POST /sandbox/orders/ORDER_NO (status).\n";

// Returns the exit code 2, so that main can report and leave in one statement. A server that fails
// to start exits with 1 instead.
int Usage(const std::string& why) {
    std::fprintf(stderr, "fish-sandbox: %s\n(fish-sandbox --help lists the options)\n", why.c_str());
    return 2;
}

// Counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice.
bool KeyLengthOk(const std::string& k) { return k.size() == 16 || k.size() == 24 || k.size() == 32; }

}  // namespace

int main(int argc, char** argv) {
    sandbox::Config cfg;
    pid_t parent = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::string value;
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return Usage("option " + a + " needs a value");
        }
        if (a == "--port") {
            auto p = sandbox::ParseInteger(value);
            if (!p || *p < 0 || *p > 65535) return Usage("bad port " + value);
            cfg.port = static_cast<int>(*p);
        } else if (a == "--host") {
            if (value != "127.0.0.1" && value != "localhost") return Usage("the sandbox serves 127.0.0.1 only, not " + value);
            cfg.host = "127.0.0.1";
        } else if (a == "--db") {
            cfg.db = value;
        } else if (a == "--log") {
            cfg.log = value;
        } else if (a == "--auth-key") {
            cfg.authKey = value;
        } else if (a == "--message-key") {
            cfg.messageKey = value;
        } else if (a == "--app-key") {
            cfg.appKey = value;
        } else if (a == "--app-secret") {
            cfg.appSecret = value;
        } else if (a == "--window") {
            auto w = sandbox::ParseInteger(value);
            if (!w || *w < 0 || *w > (1LL << 40)) return Usage("bad window " + value);
            cfg.window = *w;
        } else if (a == "--clock") {
            auto t = sandbox::ParseInteger(value);
            if (!t || *t < 0 || *t > (1LL << 40)) return Usage("bad clock " + value);
            cfg.clock = *t;
        } else if (a == "--threads") {
            auto n = sandbox::ParseInteger(value);
            if (!n || *n < 1 || *n > 1024) return Usage("bad thread count " + value + " (1 to 1024)");
            cfg.threads = static_cast<int>(*n);
        } else if (a == "--request-deadline") {
            auto d = sandbox::ParseInteger(value);
            if (!d || *d < 1 || *d > 3600) return Usage("bad request deadline " + value + " (1 to 3600 seconds)");
            cfg.requestDeadline = *d;
        } else if (a == "--paypal-step") {
            if (value != "webview" && value != "complete") return Usage("--paypal-step is webview or complete");
            cfg.paypalStep = value;
        } else if (a == "--parent") {
            auto p = sandbox::ParseInteger(value);
            if (!p || *p < 1 || *p > (1LL << 31)) return Usage("bad parent process " + value);
            parent = static_cast<pid_t>(*p);
        } else if (a == "--fault") {
            auto eq = value.rfind('=');
            if (eq == std::string::npos || eq == 0) return Usage("--fault wants PATH=KIND");
            std::string error;
            auto f = sandbox::ParseFault(value.substr(eq + 1), error);
            if (!f) return Usage(error);
            cfg.faults.emplace_back(value.substr(0, eq), *f);
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (!KeyLengthOk(cfg.messageKey)) return Usage("--message-key must be 16, 24 or 32 bytes");
    if (!KeyLengthOk(cfg.appSecret)) return Usage("--app-secret must be 16, 24 or 32 bytes (it is the script key too)");

    // Signals go to one watcher thread, which stops the server; handlers see a closed peer
    // as an error, not as a signal.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    sandbox::Sandbox box(cfg);
    std::string error;
    if (!box.Start(error)) {
        std::fprintf(stderr, "fish-sandbox: %s\n", error.c_str());
        return 1;
    }
    std::thread watcher([&box, set] {
        int sig = 0;
        sigwait(&set, &sig);
        box.Stop();
    });
    if (parent) {
        // An orphan is handed to another parent: then the one that started it is gone.
        std::thread([parent] {
            while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(getpid(), SIGTERM);
        }).detach();
    }
    std::printf("fish-sandbox listening on %s\n", box.url().c_str());
    std::fflush(stdout);
    box.Run();
    // Run also returns when the listening socket fails; wake the watcher in that case.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return 0;
}
