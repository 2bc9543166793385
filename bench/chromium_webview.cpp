// The web view's cost to the game: from opening a payment page with a cold browser (a new
// process with a new profile) to its first page finished, with the room "Play" running one
// frame every 1/60 s meanwhile, and the worst frame of the game while the browser starts and
// loads. The baseline runs the same frames with no browser.
//
//   chromium_webview [--benchmark_repetitions=5]
//
// The sandbox's PayPal page is served on 127.0.0.1 by the benchmark itself. Headless browser.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "content/content.h"
#include "engine/chromium/chromium_webview.h"
#include "engine/log.h"
#include "engine/testing.h"
#include "sandbox/pages.h"

using namespace engine;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kBaselineFrames = 60;

struct Server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    Server() {
        // The sandbox's PayPal page, as the player sees it for an open order.
        sandbox::PageOrder order{"PC100001", "50.00", "USD", 1};
        std::string page = sandbox::CheckoutPage(order);
        http.Get("/pages/paypal", [page](const httplib::Request&, httplib::Response& r) { r.set_content(page, "text/html"); });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::yield();
    }
    ~Server() {
        http.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/pages/paypal?order=PC100001"; }
};

Server& server() {
    static Server s;
    return s;
}

// One game frame, then the rest of the 1/60 s; returns the frame's own time in ms.
double Frame(testing::Harness& h, clock_type::time_point& due) {
    auto t0 = clock_type::now();
    h.Step();
    double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    due += std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(kFrame));
    if (due > clock_type::now())
        std::this_thread::sleep_until(due);
    else
        due = clock_type::now();
    return ms;
}

testing::Harness& PlayRoom() {
    static testing::Harness h;  // the content registers into its context
    static bool registered = [] {
        content::RegisterAll();
        return true;
    }();
    (void)registered;
    static bool loaded = [] {
        Log::SetEcho(false);
        h.LoadScene("Play");
        h.RunFor(3.0);  // fish on screen
        return true;
    }();
    (void)loaded;
    return h;
}

void ShowToFirstPage(benchmark::State& state) {
    testing::Harness& h = PlayRoom();
    std::string url = server().url();
    double worst = 0, total = 0, frames = 0, worstOpen = 0, worstClose = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        auto due = start;
        bool finished = false;
        auto view = std::make_unique<chromium::ChromiumWebView>();
        view->onPageFinished = [&](int, const std::string&) { finished = true; };
        view->Load(url);
        double creation = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        worstOpen = std::max(worstOpen, creation);  // opening the view happens inside a frame
        while (!finished && !view->failed() && clock_type::now() - start < std::chrono::seconds(20)) {
            double ms = Frame(h, due);
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
        }
        double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(seconds);
        if (!finished) state.SkipWithError("the page did not finish");
        auto t0 = clock_type::now();
        view.reset();
        worstClose = std::max(worstClose, std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        chromium::WaitForReaps(10);
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["open_ms"] = worstOpen;    // the worst time to create the view and ask for the page
    state.counters["close_ms"] = worstClose;  // the worst time to destroy it
}
BENCHMARK(ShowToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BaselineFrames(benchmark::State& state) {
    testing::Harness& h = PlayRoom();
    double worst = 0, total = 0;
    for (auto _ : state) {
        auto due = clock_type::now();
        for (int i = 0; i < kBaselineFrames; ++i) {
            double ms = Frame(h, due);
            worst = std::max(worst, ms);
            total += ms;
        }
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / (kBaselineFrames * double(state.iterations()));
}
BENCHMARK(BaselineFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
