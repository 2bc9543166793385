// Stored settings over 30 minutes of play: 60 writes a second (the balance every frame,
// experience and counters on catches, the time now and then), Poll every frame and a scene
// load every two minutes. A frame lasts the benchmark's argument in microseconds instead of
// 16,667 (1000: the half hour in under two minutes, with 16 times less time between writes for
// the log to be emptied than in real play; 0: writes back to back, a stress the game never
// makes). Reports the write-ahead log's peak size,
// what each write cost the main thread (median, 99th percentile, worst; max_own_us leaves out
// writes during which the thread lost the processor to another program), and how long the
// next start takes from the files a kill at the end would leave.
//
// Two ways of keeping the log short are compared: the worker thread on its own connection
// (the game's) and small passive checkpoints on the main thread.
// The store lives in a fresh folder under TMPDIR (/tmp by default): point TMPDIR at the disk
// to measure.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "store/settings.h"
#include "temp_store.h"

using namespace engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWritesPerSecond = 60;
constexpr int kSeconds = 30 * 60;
constexpr int kWrites = kWritesPerSecond * kSeconds;
constexpr int kSceneLoadEvery = 120 * kWritesPerSecond;

double fileSize(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

void soak(benchmark::State& state, bool worker) {
    BenchContext context;
    const auto frame = std::chrono::microseconds(state.range(0));
    Log::SetEcho(false);
    std::string tmpl = (fs::temp_directory_path() / "settings-soak-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return state.SkipWithError("no temporary folder");
    fs::path dir = tmpl;
    std::string path = (dir / "settings.db").string();
    store::Settings::UseLogWorker(worker);
    for (auto _ : state) {
        if (!store::Settings::Open(path)) return state.SkipWithError("cannot open a store");
        std::vector<double> us;
        us.reserve(kWrites);
        double maxOwn = 0, peakLog = 0;
        int preempted = 0, waited = 0;
        auto nextFrame = Clock::now();
        for (int i = 1; i <= kWrites; ++i) {
            nextFrame += frame;
            if (frame.count() > 0) std::this_thread::sleep_until(nextFrame);
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            auto t0 = Clock::now();
            store::Settings::SetInt("gold", 100000 - i % 5000);
            if (i % 3 == 0) store::Settings::SetFloat("EXP", float(i % 1950));
            if (i % 7 == 0) store::Settings::SetInt("itembom", i % 5);
            if (i % 600 == 0) store::Settings::SetInt("level", i / 600);
            if (i % 3600 == 0) store::Settings::SetString("datetime", "Mon 03 Feb 9:05 PM 2025");
            store::Settings::Poll(double(i) / kWritesPerSecond);
            if (i % kSceneLoadEvery == 0) store::Settings::Idle();
            double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            getrusage(RUSAGE_THREAD, &after);
            us.push_back(t);
            bool lostCpu = after.ru_nivcsw != before.ru_nivcsw;
            bool slept = after.ru_nvcsw != before.ru_nvcsw;
            preempted += lostCpu;
            waited += slept;
            if (!lostCpu) maxOwn = std::max(maxOwn, t);
            peakLog = std::max(peakLog, fileSize(path + "-wal"));
        }
        // The files as a kill now would leave them, and the start that follows.
        fs::path killed = dir / "killed";
        fs::create_directories(killed);
        // The worker may be cutting the log back under the copy (which then fails as an I/O
        // error): copy again, as a kill a moment later would leave it.
        auto copyAgain = [](const fs::path& from, const fs::path& to) {
            std::error_code ec;
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        };
        if (!copyAgain(path, killed / "settings.db") || !copyAgain(path + "-wal", killed / "settings.db-wal"))
            return state.SkipWithError("cannot copy the store as a kill would leave it");
        double logAtKill = fileSize(path + "-wal");
        store::Settings::Close();
        auto t0 = Clock::now();
        store::Settings::Open((killed / "settings.db").string());
        double reopenMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        store::Settings::Close();
        store::Settings::DeleteAll();

        std::sort(us.begin(), us.end());
        auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
        state.counters["median_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = us.back();
        state.counters["max_own_us"] = maxOwn;
        state.counters["over_1ms"] = double(std::count_if(us.begin(), us.end(), [](double t) { return t > 1000; }));
        state.counters["waited"] = waited;
        state.counters["preempted"] = preempted;
        state.counters["log_peak_MB"] = peakLog / 1e6;
        state.counters["log_at_kill_MB"] = logAtKill / 1e6;
        state.counters["reopen_ms"] = reopenMs;
    }
    store::Settings::UseLogWorker(true);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_SoakWorkerThread(benchmark::State& state) { soak(state, true); }
BENCHMARK(BM_SoakWorkerThread)->Arg(1000)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SoakMainThreadSteps(benchmark::State& state) { soak(state, false); }
BENCHMARK(BM_SoakMainThreadSteps)->Arg(1000)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
