// Main-thread cost of game-server calls through the dispatcher against a loopback server:
// build, sign, hand over, complete, parse (1 KB body, plain and encrypted), as a median and a
// 99th percentile, beside a floor measured in the same run, call for call: a minimal libcurl
// program doing the same POST on a reused easy handle. Reading an answer beside a bare parse
// of the same text. And the frame times of a loop that keeps 100 calls to different paths in
// flight. Time spent waiting for the network between frames is not counted.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/context.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/world.h"
#include "server/api_requests.h"
#include "server/charge_mall_response.h"
#include "server/courier_manager.h"
#include "server/server_links.h"
#include "server/server_time_tool.h"

namespace {

using Clock = std::chrono::steady_clock;

// An entry is added only while 120 bytes remain, more than one entry and the closing text take at
// these sizes, so the body ends just under the size asked for. For 1024, the opening is 44 bytes
// and nine entries bring it to 910; 910 + 120 is past 1024, so the loop stops and the answer is
// 913 bytes.
std::string MallAnswer(size_t size) {
    std::string body = R"({"code":0,"time":1709812800,"data":{"list":[)";
    for (int i = 0; body.size() + 120 < size; ++i) {
        if (i) body += ',';
        body += R"({"id":)" + std::to_string(i) + R"(,"type":"gold","amount":)" + std::to_string(i) +
                R"(.99,"posision":)" + std::to_string(i) + R"(,"productId":"gold_)" + std::to_string(i * 50) +
                R"(","extra_items":{"2":)" + std::to_string(i * 50) + "}}";
    }
    return body + "]}}";
}

// Answers GET and POST on every path with the same body, from its own threads in this process.
// That is why the benchmarks measure the CPU time of the calling thread and not of the process.
class Loopback {
public:
    // Returns only once the server is running, so the first call cannot arrive too early. The
    // answer and the handlers are in place before the thread starts.
    Loopback() {
        answer_ = MallAnswer(1024);
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& rs) { rs.set_content(answer_, "application/json"); });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& rs) { rs.set_content(answer_, "application/json"); });
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.set_tcp_nodelay(true);  // headers and body go in separate writes
        // A server closes a kept-alive connection after this many requests; the high limit keeps
        // reconnecting out of the measured calls.
        server_.set_keep_alive_max_count(1000000);
        // The system picks a free port. It is stored before the listening thread starts, so base()
        // is valid as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // stop() makes listen_after_bind() return; without it join() would wait for ever.
    ~Loopback() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::string answer_;
    int port_ = 0;
    std::thread thread_;
};

struct Setup {
    Loopback server;
    NetWork::GameServerSettings settings;
    engine::Context context;
    engine::Context::Scope scope{context};
    std::unique_ptr<engine::World> world;
    Setup() {
        engine::Log::SetEcho(false);
        settings.payCenterUrl = server.base();
        settings.authKey = "test-auth-key-0001";
        settings.isOpenMessageEncrypt = true;
        settings.messageEncryptKey = "0123456789abcdef";
        NetWork::ServerLinks::Of(context).settings = [this] { return &settings; };
        NetWork::ServerTimeTool::Set(1709812800);
        world = std::make_unique<engine::World>(context);
        world->Build([] { engine::CreateGameObject("CourierManager")->AddComponent<NetWork::CourierManager>(); });
        world->Frame(1.0 / 60);
    }
    ~Setup() { world.reset(); }
};

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// CPU time of the calling thread: what the main thread spends, without the time the machine
// gives to other processes meanwhile (this one is shared).
double ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Nearest rank over the indices 0 to n - 1. With 2000 samples, p = 0.99 gives 0.99 * 1999 + 0.5 =
// 1979.51, so index 1979 of the sorted values. The vector is taken by value because sorting must
// not disturb the caller's order, which HundredInFlight uses to tell which frame was slowest. No
// samples give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// A request of about 1 KB of parameters.
using MallCall = NetWork::ApiRequest<NetWork::ChargeMallResponse>;

std::shared_ptr<NetWork::HttpRequest> OneKbRequest(const std::string& api, bool encrypt, bool* done) {
    auto r = std::make_shared<MallCall>([done](const NetWork::ChargeMallResponse& resp) {
        benchmark::DoNotOptimize(resp.code);
        *done = true;
    });
    r->api = api;
    r->useRawData = true;
    for (int i = 0; i < 12; ++i) r->AddParam("field_" + std::to_string(i), std::string(72, char('a' + i)));
    if (encrypt) r->UseEncrypt();
    return r;
}

// The floor: the same POST (body, headers, keep-alive) on one reused easy handle, blocking.
class CurlFloor {
public:
    CurlFloor(const std::string& url, const std::string& body) : body_(body) {
        easy_ = curl_easy_init();
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        for (const char* h : {"Content-Type: application/json", "Expect:", "LoomVer: 1", "AppVer: 1", "AppPlatform: x"})
            headers_ = curl_slist_append(headers_, h);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, +[](char* d, size_t sz, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, sz * n);
            return sz * n;
        });
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
    }
    ~CurlFloor() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(easy_);
    }
    // CPU microseconds of the calling thread for one exchange.
    double Call() {
        answer_.clear();
        double c0 = ThreadCpuUs();
        curl_easy_perform(easy_);
        double c = ThreadCpuUs() - c0;
        benchmark::DoNotOptimize(answer_.data());
        return c;
    }

private:
    std::string body_, answer_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
};

void CallCost(benchmark::State& state) {
    const bool encrypt = state.range(0) != 0;
    Setup s;
    std::vector<double> wall, cpu, posts, floor;
    bool unused = false;
    auto sample = OneKbRequest("charge/mall", encrypt, &unused);
    CurlFloor bare(s.server.base() + "/api/charge/mall", NetWork::CourierManager::CheckUseEncryptData(*sample).value);
    bare.Call();  // its connection, as ours is opened by the first call
    for (auto _ : state) {
        floor.push_back(bare.Call());
        bool done = false;
        auto r = OneKbRequest("charge/mall", encrypt, &done);
        Clock::duration busy{};
        double c0 = ThreadCpuUs();
        auto t0 = Clock::now();
        r->Post();
        busy += Clock::now() - t0;
        double cpuUs = ThreadCpuUs() - c0;
        posts.push_back(cpuUs);
        while (!done) {
            engine::http::WaitForActivity(5);  // waiting for the network: not counted
            double c1 = ThreadCpuUs();
            auto t1 = Clock::now();
            engine::http::Poll();
            busy += Clock::now() - t1;
            cpuUs += ThreadCpuUs() - c1;
        }
        wall.push_back(Us(busy));
        cpu.push_back(cpuUs);
    }
    state.counters["cpu_median_us"] = Percentile(cpu, 0.5);
    state.counters["cpu_p99_us"] = Percentile(cpu, 0.99);
    state.counters["wall_median_us"] = Percentile(wall, 0.5);
    state.counters["wall_p99_us"] = Percentile(wall, 0.99);
    state.counters["post_cpu_median_us"] = Percentile(posts, 0.5);
    state.counters["floor_cpu_median_us"] = Percentile(floor, 0.5);
    state.counters["cpu_over_floor"] = Percentile(cpu, 0.5) / Percentile(floor, 0.5);
}
BENCHMARK(CallCost)->Arg(0)->Arg(1)->ArgName("encrypted")->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The parts of a call that are the game's own work, without the transfer: building and
// signing the body (plain or in the envelope), and reading, classifying and parsing the answer.
void BuildAndSign(benchmark::State& state) {
    // The request is made anew in each round, so filling in its parameters is part of the time. It
    // is never posted.
    const bool encrypt = state.range(0) != 0;
    Setup s;
    for (auto _ : state) {
        bool done = false;
        auto r = OneKbRequest("charge/mall", encrypt, &done);
        auto body = NetWork::CourierManager::CheckUseEncryptData(*r);
        benchmark::DoNotOptimize(body.value.data());
    }
}
BENCHMARK(BuildAndSign)->Arg(0)->Arg(1)->ArgName("encrypted")->Unit(benchmark::kMicrosecond);

// Reading, classifying and delivering an answer, against a bare DOM parse of the same text,
// interleaved call for call.
void ReadAnswer(benchmark::State& state) {
    Setup s;
    engine::http::Response resp;
    resp.state = engine::http::State::Finished;
    resp.status = 200;
    resp.body = MallAnswer(1024);
    auto* courier = NetWork::CourierManager::Instance.get();
    std::vector<double> ours, bare;
    for (auto _ : state) {
        bool done = false;
        auto r = OneKbRequest("charge/mall", false, &done);
        double c0 = ThreadCpuUs();
        NetWork::CourierManager::uniqueAPIs.insert("charge/mall");
        courier->OnRequestFinished(r, resp);
        double c1 = ThreadCpuUs();
        auto doc = nlohmann::json::parse(resp.body);
        double c2 = ThreadCpuUs();
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(doc.size());
        ours.push_back(c1 - c0);
        bare.push_back(c2 - c1);
    }
    state.counters["read_cpu_median_us"] = Percentile(ours, 0.5);
    state.counters["bare_parse_cpu_median_us"] = Percentile(bare, 0.5);
    state.counters["read_over_bare_parse"] = Percentile(ours, 0.5) / Percentile(bare, 0.5);
}
BENCHMARK(ReadAnswer)->Unit(benchmark::kMicrosecond);

// 100 calls to different paths in flight: each finished call is replaced in the same frame.
void HundredInFlight(benchmark::State& state) {
    Setup s;
    constexpr int kPaths = 100;
    std::vector<char> busy(kPaths, 0);
    std::vector<bool> done(kPaths, false);
    std::vector<double> frames, cpuFrames;
    long completed = 0;
    auto post = [&](int i) {
        bool* flag = reinterpret_cast<bool*>(&busy[size_t(i)]);
        *flag = true;
        auto r = std::make_shared<MallCall>([flag, &completed](const NetWork::ChargeMallResponse&) {
            *flag = false;
            ++completed;
        });
        r->api = "bench/p" + std::to_string(i);
        r->AddParam("n", int32_t(i));
        r->Post();
    };
    for (int i = 0; i < kPaths; ++i) post(i);
    for (auto _ : state) {
        engine::http::WaitForActivity(1);  // the frame's idle time: not counted
        double c0 = ThreadCpuUs();
        auto t0 = Clock::now();
        s.world->Frame(1.0 / 60);  // the poller completes calls
        for (int i = 0; i < kPaths; ++i)
            if (!busy[size_t(i)]) post(i);
        frames.push_back(Us(Clock::now() - t0));
        cpuFrames.push_back(ThreadCpuUs() - c0);
    }
    state.counters["cpu_frame_median_us"] = Percentile(cpuFrames, 0.5);
    state.counters["cpu_frame_p99_us"] = Percentile(cpuFrames, 0.99);
    auto worst = std::max_element(cpuFrames.begin(), cpuFrames.end());
    state.counters["cpu_frame_worst_us"] = *worst;
    state.counters["cpu_frame_worst_at"] = double(worst - cpuFrames.begin());
    // After the first 10 frames, which open the 100 connections.
    state.counters["cpu_frame_worst_after10_us"] = *std::max_element(cpuFrames.begin() + 10, cpuFrames.end());
    state.counters["frames_over_1ms_cpu"] = double(std::count_if(cpuFrames.begin(), cpuFrames.end(), [](double f) { return f > 1000; }));
    state.counters["frame_median_us"] = Percentile(frames, 0.5);
    state.counters["frame_p99_us"] = Percentile(frames, 0.99);
    state.counters["frame_worst_us"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["calls_per_frame"] = frames.empty() ? 0 : double(completed) / double(frames.size());
}
BENCHMARK(HundredInFlight)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
