// Signed requests against the sandbox on loopback: requests per second and the median
// latency, with 1 and 8 clients (each keeps its connection). A pay-center order query (MD5
// signature, replay check, SQLite read) and a game-server order creation (SHA-1 signature,
// SQLite write); the request log is off.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/crypto.h"
#include "sandbox/sandbox.h"
#include "sandbox/wire.h"

namespace {

constexpr const char* kAppKey = "test-app-key-0001";
constexpr const char* kAppSecret = "test-secret-0001";
constexpr const char* kAuthKey = "test-auth-key-0001";

struct Server {
    sandbox::Sandbox box;
    std::thread thread;
    std::string order;

    // The server runs on its own thread, and the loop asks for its health up to 200 times, 5 ms
    // apart, before the setup order is posted. Aborts if the start or that post fails, since the
    // queries need the order number.
    Server() : box(Make()) {
        std::string error;
        if (!box.Start(error)) std::abort();
        thread = std::thread([this] { box.Run(); });
        // One order to query.
        httplib::Client c(box.url());
        for (int i = 0; i < 200 && !c.Get("/sandbox/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sandbox::Params p = {{"nonce", "benchsetup000001"}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"app_order_id", "bench-1"},
                             {"amount", "5"},  {"callback_url", "http://"}, {"currency", "USD"}, {"timestamp", Now()}};
        // The signature is computed from the list as it stands, then appended, so it must come
        // after the other fields.
        p.push_back({"signature", sandbox::PayCenterSignature(p, kAppSecret)});
        auto r = c.Post("/api/v1/payments/paypal", Form(p), "application/x-www-form-urlencoded");
        if (!r) std::abort();
        auto at = r->body.find("\"order_no\":\"");
        // The marker is 12 characters long, so at + 12 is the first character of the value, which
        // runs up to the next quote.
        order = r->body.substr(at + 12, r->body.find('"', at + 12) - at - 12);
    }
    // Stop comes first because join waits for Run to return.
    ~Server() {
        box.Stop();
        thread.join();
    }
    static sandbox::Config Make() {
        sandbox::Config cfg;
        cfg.log = "-";
        return cfg;
    }
    static std::string Now() { return std::to_string(static_cast<long long>(std::time(nullptr))); }
    // Values are joined as they are, without percent-encoding, so they must not hold characters
    // such as & or +.
    static std::string Form(const sandbox::Params& p) {
        std::string out;
        for (const auto& f : p) out += (out.empty() ? "" : "&") + f.key + "=" + f.value;
        return out;
    }
};

// The first caller builds the server while other benchmark threads wait on the static's
// initialization. It is never deleted, so both benchmarks share it and its order.
Server& TheServer() {
    static Server* s = new Server;
    return *s;
}

std::atomic<long long> nonces{0};

// Reorders v. With an even count it returns the upper middle value: 3 for {1, 2, 3, 4}.
double Median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

template <bool Query>
void BM_SignedRequests(benchmark::State& state) {
    Server& s = TheServer();
    httplib::Client c(s.box.url());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(10, 0);
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    long long failed = 0;
    for (auto _ : state) {
        std::string ts = Server::Now();
        sandbox::Params p;
        std::string path;
        if (Query) {
            char nonce[32];
            // Pads to 16 characters, 42 giving bench00000000042. The counter is shared by the
            // threads, so no two queries carry the same nonce.
            std::snprintf(nonce, sizeof nonce, "bench%011lld", nonces++);
            p = {{"nonce", nonce}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"order_no", s.order}, {"timestamp", ts}};
            p.push_back({"signature", sandbox::PayCenterSignature(p, kAppSecret)});
            path = "/api/v1/client/orders/query?" + Server::Form(p);
        } else {
            // The counter in n keeps creations within one second from being identical.
            p = {{"name", "paypal"}, {"charge_id", "50"}, {"timestamp", ts}, {"n", std::to_string(nonces++)}};
            p.push_back({"signature", sandbox::GameSignature(p, false, kAuthKey)});
        }
        // Only the exchange is timed here; signing and building the form still count towards
        // requests_per_s.
        auto t0 = std::chrono::steady_clock::now();
        auto r = Query ? c.Get(path.c_str())
                       : c.Post("/api/charge/create/", Server::Form(p), "application/x-www-form-urlencoded");
        auto t1 = std::chrono::steady_clock::now();
        // A 200 reply must also carry the success marker in its body. Failed requests keep their
        // latency sample.
        if (!r || r->status != 200 || r->body.find(Query ? "\"status\":1" : "\"code\":0") == std::string::npos) ++failed;
        latencies.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Averages the medians of the threads, which is not the median over all samples.
    state.counters["median_us"] = benchmark::Counter(Median(latencies), benchmark::Counter::kAvgThreads);
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed));
}

// Rates use wall time, because a client thread spends much of a request waiting on the socket.
BENCHMARK_TEMPLATE(BM_SignedRequests, true)->Name("PayCenterOrderQuery")->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_SignedRequests, false)->Name("GameServerChargeCreate")->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
