// Signed requests against the sandbox on loopback: requests per second and the median
// latency, with 1 and 8 clients (each keeps its connection). A pay-center order query (MD5
// signature, replay check, SQLite read and commit count) and a game-server order creation
// (SHA-1 signature, SQLite write); the request log is off.
//
// Beside them, measured in the same run: the order query against a sandbox whose replay cache
// already holds 100k nonces (as a long run leaves it), and a bare cpp-httplib server that
// parses the same query and answers a body of the same size (the floor). Repetitions run
// interleaved; the end prints the medians of the repetitions and the ratios.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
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
constexpr const char* kQueryPath = "/api/v1/client/orders/query";

std::string Now() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

std::string Form(const sandbox::Params& p) {
    std::string out;
    for (const auto& f : p) out += (out.empty() ? "" : "&") + f.key + "=" + f.value;
    return out;
}

std::atomic<long long> nonces{0};

sandbox::Params QueryFields(const std::string& order) {
    char nonce[32];
    std::snprintf(nonce, sizeof nonce, "bench%011lld", nonces++);
    sandbox::Params p = {{"nonce", nonce}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"order_no", order}, {"timestamp", Now()}};
    p.push_back({"signature", sandbox::PayCenterSignature(p, kAppSecret)});
    return p;
}

void WaitUp(const std::string& url, const char* path) {
    httplib::Client c(url);
    for (int i = 0; i < 400 && !c.Get(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct Target {
    virtual ~Target() = default;
    virtual std::string url() const = 0;
    std::string order;  // the order the queries ask about
};

struct SandboxTarget : Target {
    sandbox::Sandbox box;
    std::thread thread;

    explicit SandboxTarget(long long agedNonces) : box(Make()) {
        std::string error;
        if (!box.Start(error)) std::abort();
        thread = std::thread([this] { box.Run(); });
        WaitUp(box.url(), "/sandbox/health");
        httplib::Client c(box.url());
        sandbox::Params p = {{"nonce", "benchsetup000001"}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"app_order_id", "bench-1"},
                             {"amount", "5"},  {"callback_url", "http://"}, {"currency", "USD"}, {"timestamp", Now()}};
        p.push_back({"signature", sandbox::PayCenterSignature(p, kAppSecret)});
        auto r = c.Post("/api/v1/payments/paypal", Form(p), "application/x-www-form-urlencoded");
        if (!r) std::abort();
        auto at = r->body.find("\"order_no\":\"");
        order = r->body.substr(at + 12, r->body.find('"', at + 12) - at - 12);
        // Signed requests to a path the pay center does not have: each passes the signature
        // and leaves its nonce in the replay cache, without touching the store.
        for (long long i = 0; i < agedNonces; ++i) {
            auto f = QueryFields(order);
            httplib::Request req;
            req.method = "GET";
            req.path = "/api/v1/bench/none";
            req.target = req.path + "?" + Form(f);
            httplib::Response res;
            box.Handle(req, res);
        }
    }
    ~SandboxTarget() override {
        box.Stop();
        thread.join();
    }
    std::string url() const override { return box.url(); }
    static sandbox::Config Make() {
        sandbox::Config cfg;
        cfg.log = "-";
        return cfg;
    }
};

// The floor: the library's own server, the query read into fields as the sandbox reads it,
// and an answer of the sandbox's size.
struct BareTarget : Target {
    httplib::Server svr;
    std::thread thread;
    int port = 0;

    BareTarget() {
        order = "PC100001";
        svr.set_tcp_nodelay(true);
        svr.set_keep_alive_timeout(2);
        svr.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            auto q = req.target.find('?');
            auto fields = sandbox::ParseUrlEncoded(q == std::string::npos ? "" : std::string_view(req.target).substr(q + 1), false);
            static const std::string answer =
                "{\"data\":{\"amount\":\"5.00\",\"app_order_id\":\"bench-1\",\"created_at\":\"2027-01-03 11:29:18\","
                "\"currency\":\"USD\",\"fee\":\"0.00\",\"net_amount\":\"5.00\",\"order_no\":\"PC100001\",\"pay_at\":\"\","
                "\"request_id\":\"req-PC100001\",\"status\":1},\"info\":\"ok\",\"status\":1}";
            res.set_header("X-Answer-Signature", std::string(32, fields.ok ? 'a' : 'b'));
            res.set_content(answer, "application/json");
        });
        port = svr.bind_to_any_port("127.0.0.1");
        if (port <= 0) std::abort();
        thread = std::thread([this] { svr.listen_after_bind(); });
        WaitUp(url(), "/health");
    }
    ~BareTarget() override {
        svr.stop();
        thread.join();
    }
    std::string url() const override { return "http://127.0.0.1:" + std::to_string(port); }
};

std::unique_ptr<Target> target;

void Fresh(const benchmark::State&) { target = std::make_unique<SandboxTarget>(0); }
void Aged(const benchmark::State&) { target = std::make_unique<SandboxTarget>(100000); }
void Bare(const benchmark::State&) { target = std::make_unique<BareTarget>(); }
void Down(const benchmark::State&) { target.reset(); }

// Reorders v. With an even count it returns the upper middle value: 3 for {1, 2, 3, 4}.
double Median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

template <bool Query>
void BM_SignedRequests(benchmark::State& state) {
    Target& s = *target;
    httplib::Client c(s.url());
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(10, 0);
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    long long failed = 0;
    for (auto _ : state) {
        sandbox::Params p;
        std::string path;
        if (Query) {
            path = std::string(kQueryPath) + "?" + Form(QueryFields(s.order));
        } else {
            p = {{"name", "paypal"}, {"charge_id", "50"}, {"timestamp", Now()}, {"n", std::to_string(nonces++)}};
            p.push_back({"signature", sandbox::GameSignature(p, false, kAuthKey)});
        }
        auto t0 = std::chrono::steady_clock::now();
        auto r = Query ? c.Get(path.c_str())
                       : c.Post("/api/charge/create/", Form(p), "application/x-www-form-urlencoded");
        auto t1 = std::chrono::steady_clock::now();
        if (!r || r->status != 200 || r->body.find(Query ? "\"status\":1" : "\"code\":0") == std::string::npos) ++failed;
        latencies.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["median_us"] = benchmark::Counter(Median(latencies), benchmark::Counter::kAvgThreads);
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed));
}

// Fresh server for every run, so one run's nonces and orders do not slow the next.
void Configure(benchmark::internal::Benchmark* b, void (*setup)(const benchmark::State&)) {
    b->Setup(setup)->Teardown(Down)->Threads(1)->Threads(8)->UseRealTime()->MinTime(0.5)->Repetitions(7)->ReportAggregatesOnly(true);
}

// Keeps the median requests per second of every benchmark for the summary.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            auto it = r.counters.find("requests_per_s");
            if (it != r.counters.end()) medians[r.run_name.str()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK_TEMPLATE(BM_SignedRequests, true)->Name("PayCenterOrderQuery")->Apply([](auto* b) { Configure(b, Fresh); });
BENCHMARK_TEMPLATE(BM_SignedRequests, true)->Name("BareHttplibOrderQuery")->Apply([](auto* b) { Configure(b, Bare); });
BENCHMARK_TEMPLATE(BM_SignedRequests, true)->Name("PayCenterOrderQueryAfter100kNonces")->Apply([](auto* b) { Configure(b, Aged); });
BENCHMARK_TEMPLATE(BM_SignedRequests, false)->Name("GameServerChargeCreate")->Apply([](auto* b) { Configure(b, Fresh); });

int main(int argc, char** argv) {
    // Repetitions of ours and of the floor interleaved, so a busy machine weighs on both alike
    // (a later flag on the command line still decides).
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto get = [&](const std::string& name, int threads) {
        auto it = reporter.medians.find(name + "/min_time:0.500/repeats:7/real_time/threads:" + std::to_string(threads));
        return it == reporter.medians.end() ? 0.0 : it->second;
    };
    std::printf("\nmedian requests/s    ours (fresh)  after 100k nonces  bare cpp-httplib  ours/bare  aged/fresh\n");
    for (int threads : {1, 8}) {
        double ours = get("PayCenterOrderQuery", threads), aged = get("PayCenterOrderQueryAfter100kNonces", threads),
               bare = get("BareHttplibOrderQuery", threads);
        std::printf("order query, %d %s  %12.0f  %17.0f  %16.0f  %9.2f  %10.2f\n", threads, threads == 1 ? "client " : "clients",
                    ours, aged, bare, bare > 0 ? ours / bare : 0.0, ours > 0 ? aged / ours : 0.0);
    }
    return 0;
}
