// Stored settings: what a Set costs the main thread. Each write is timed on its own, so the
// median tells the usual cost and the worst single write whether one can ever stall a frame.
// Context switches are counted per write too: "waited" writes slept in the kernel (a sync,
// a lock: the stalls to rule out), "preempted" ones lost the processor to another program,
// which says something about the machine, not the store; max_own_us leaves those out.
// The store lives in a fresh folder under TMPDIR (/tmp by default): point TMPDIR at the disk
// to measure.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/settings.h"
#include "temp_store.h"

using namespace engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Enough writes to pass twenty of the checkpoints SQLite would otherwise start on its own
// (one per 1000 log pages by default).
constexpr int kWrites = 20000;

class Samples {
public:
    Samples() { us_.reserve(kWrites); }
    template <typename F>
    void time(F&& f) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        auto t0 = Clock::now();
        f();
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        getrusage(RUSAGE_THREAD, &after);
        us_.push_back(us);
        bool waited = after.ru_nvcsw != before.ru_nvcsw;
        bool preempted = after.ru_nivcsw != before.ru_nivcsw;
        waited_ += waited;
        preempted_ += preempted;
        if (!waited && !preempted) maxOwn_ = std::max(maxOwn_, us);
    }
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (us_.empty()) return;
        std::sort(us_.begin(), us_.end());
        auto at = [&](double q) { return us_[std::min(us_.size() - 1, static_cast<size_t>(q * us_.size()))]; };
        state.counters[prefix + "median_us"] = at(0.5);
        state.counters[prefix + "p99_us"] = at(0.99);
        state.counters[prefix + "max_us"] = us_.back();
        state.counters[prefix + "max_own_us"] = maxOwn_;
        state.counters[prefix + "waited"] = waited_;
        state.counters[prefix + "preempted"] = preempted_;
    }

private:
    std::vector<double> us_;
    double maxOwn_ = 0;
    int waited_ = 0;
    int preempted_ = 0;
};

// The play scene's writes: the balance on every shot, experience and a counter on catches,
// now and then the time text.
void gameWrite(int i) {
    Settings::SetInt("gold", 100000 - i);
    if (i % 3 == 0) Settings::SetFloat("EXP", static_cast<float>(i) * 0.25f);
    if (i % 7 == 0) Settings::SetInt("itembom", i % 5);
    if (i % 500 == 0) Settings::SetString("datetime", "Mon 03 Feb 9:05 PM 2025");
}

void BM_SettingsSetInt(benchmark::State& state) {
    TempStore store("settings-bench");
    if (!store.ok()) return state.SkipWithError("cannot open a store");
    Samples set;
    int i = 0;
    for (auto _ : state) set.time([&] { Settings::SetInt("gold", ++i); });
    set.report(state);
}
BENCHMARK(BM_SettingsSetInt)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

void BM_SettingsSetString(benchmark::State& state) {
    TempStore store("settings-bench");
    if (!store.ok()) return state.SkipWithError("cannot open a store");
    Samples set;
    std::string text = "Mon 03 Feb 9:05 PM 2025 #";
    int i = 0;
    for (auto _ : state) {
        text.back() = static_cast<char>('a' + ++i % 26);
        set.time([&] { Settings::SetString("datetime", text); });
    }
    set.report(state);
}
BENCHMARK(BM_SettingsSetString)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// One iteration is one game moment: one to four Sets of the keys the play scene writes.
void BM_SettingsGameWrites(benchmark::State& state) {
    TempStore store("settings-bench");
    if (!store.ok()) return state.SkipWithError("cannot open a store");
    Samples moment;
    int i = 0;
    for (auto _ : state) moment.time([&] { gameWrite(++i); });
    moment.report(state);
}
BENCHMARK(BM_SettingsGameWrites)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// A scene load every 2000 writes: Idle does the checkpoint there. The Sets right after an
// Idle must stay as cheap as the others; Idle itself is timed apart.
void BM_SettingsSetWithIdle(benchmark::State& state) {
    TempStore store("settings-bench");
    if (!store.ok()) return state.SkipWithError("cannot open a store");
    Samples set, idle;
    int i = 0;
    for (auto _ : state) {
        set.time([&] { Settings::SetInt("gold", ++i); });
        if (i % 2000 == 0) idle.time([] { Settings::Idle(); });
    }
    set.report(state);
    idle.report(state, "idle_");
}
BENCHMARK(BM_SettingsSetWithIdle)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

void BM_SettingsSetNoStore(benchmark::State& state) {
    Samples set;
    int i = 0;
    for (auto _ : state) set.time([&] { Settings::SetInt("gold", ++i); });
    set.report(state);
    Settings::DeleteAll();
}
BENCHMARK(BM_SettingsSetNoStore)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// The labels read the balance every frame.
void BM_SettingsGetInt(benchmark::State& state) {
    Settings::SetInt("gold", 1000);
    for (auto _ : state) benchmark::DoNotOptimize(Settings::GetInt("gold", 1000));
    Settings::DeleteAll();
}
BENCHMARK(BM_SettingsGetInt);

// Opening the store at start-up, checks of the file included: a player's few dozen keys, and a
// store grown to thousands of rows.
void BM_SettingsOpen(benchmark::State& state) {
    TempStore store("settings-bench");
    if (!store.ok()) return state.SkipWithError("cannot open a store");
    for (int i = 0; i < state.range(0); ++i) Settings::SetString("key" + std::to_string(i), "Mon 03 Feb 9:05 PM 2025");
    Settings::Close();
    std::string path = (store.dir() / "settings.db").string();
    for (auto _ : state) {
        if (!Settings::Open(path)) return state.SkipWithError("cannot open the store again");
        state.PauseTiming();
        Settings::Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsOpen)->Arg(40)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
