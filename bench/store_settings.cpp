// Stored settings: what a Set costs the main thread. Each write is timed on its own, so the
// median tells the usual cost and the worst single write whether one can ever stall a frame.
// Context switches are counted per write too: "waited" writes slept in the kernel (a sync,
// a lock: the stalls to rule out), "preempted" ones lost the processor to another program,
// which says something about the machine, not the store; max_own_us leaves those out.
// The store lives in a fresh folder under TMPDIR (/tmp by default): point TMPDIR at the disk
// to measure.
//
// BM_SettingsSetIntAgainstFloor puts ours beside its floor in the same run: a bare SQLite
// write loop (one prepared upsert a write, the store's table and pragmas, SQLite's own
// automatic checkpoints), in alternating blocks so that both meet the machine alike, and
// reports each one's statistics and ours over the floor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log.h"
#include "store/settings.h"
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
    double at(double q) {
        std::sort(us_.begin(), us_.end());
        return us_[std::min(us_.size() - 1, static_cast<size_t>(q * us_.size()))];
    }
    double maxOwn() const { return maxOwn_; }
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (us_.empty()) return;
        std::sort(us_.begin(), us_.end());
        auto at = [&](double q) { return this->at(q); };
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
    store::Settings::SetInt("gold", 100000 - i);
    if (i % 3 == 0) store::Settings::SetFloat("EXP", static_cast<float>(i) * 0.25f);
    if (i % 7 == 0) store::Settings::SetInt("itembom", i % 5);
    if (i % 500 == 0) store::Settings::SetString("datetime", "Mon 03 Feb 9:05 PM 2025");
}

void BM_SettingsSetInt(benchmark::State& state) {
    TempStore temp("settings-bench");
    if (!temp.ok()) return state.SkipWithError("cannot open a store");
    Samples set;
    int i = 0;
    for (auto _ : state) set.time([&] { store::Settings::SetInt("gold", ++i); });
    set.report(state);
}
BENCHMARK(BM_SettingsSetInt)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// The floor: what SQLite itself costs for the same write, with nothing of ours around it.
class BareStore {
public:
    explicit BareStore(const fs::path& dir) {
        std::string path = (dir / "bare.db").string();
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return;
        const char* setup[] = {
            "PRAGMA page_size=1024",
            "PRAGMA journal_mode=WAL",
            "PRAGMA synchronous=NORMAL",
            "PRAGMA journal_size_limit=2097152",
            "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
            "value NOT NULL) WITHOUT ROWID",
        };
        for (const char* sql : setup)
            if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return;
        ok_ = sqlite3_prepare_v3(db_,
                                 "INSERT INTO settings(key, type, value) VALUES(?1, ?2, ?3) "
                                 "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                                 -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr) == SQLITE_OK;
    }
    ~BareStore() {
        sqlite3_finalize(upsert_);
        sqlite3_close(db_);
    }
    bool ok() const { return ok_; }
    void setInt(const char* key, int v) {
        sqlite3_bind_text(upsert_, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_int(upsert_, 2, 1);
        sqlite3_bind_int64(upsert_, 3, v);
        sqlite3_step(upsert_);
        sqlite3_reset(upsert_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    bool ok_ = false;
};

void BM_SettingsSetIntAgainstFloor(benchmark::State& state) {
    TempStore temp("settings-bench");
    if (!temp.ok()) return state.SkipWithError("cannot open a store");
    BareStore bare(temp.dir());
    if (!bare.ok()) return state.SkipWithError("cannot open the bare store");
    constexpr int kBlock = 2000;
    Samples ours, floor;
    int i = 0, f = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBlock; ++k) ours.time([&] { store::Settings::SetInt("gold", ++i); });
        for (int k = 0; k < kBlock; ++k) floor.time([&] { bare.setInt("gold", ++f); });
    }
    ours.report(state);
    floor.report(state, "floor_");
    state.counters["p99_ratio"] = ours.at(0.99) / floor.at(0.99);
    state.counters["median_ratio"] = ours.at(0.5) / floor.at(0.5);
    state.counters["max_ratio"] = ours.at(1.0) / floor.at(1.0);
}
BENCHMARK(BM_SettingsSetIntAgainstFloor)->Iterations(kWrites / 2000)->Unit(benchmark::kMillisecond);

void BM_SettingsSetString(benchmark::State& state) {
    TempStore temp("settings-bench");
    if (!temp.ok()) return state.SkipWithError("cannot open a store");
    Samples set;
    std::string text = "Mon 03 Feb 9:05 PM 2025 #";
    int i = 0;
    for (auto _ : state) {
        text.back() = static_cast<char>('a' + ++i % 26);
        set.time([&] { store::Settings::SetString("datetime", text); });
    }
    set.report(state);
}
BENCHMARK(BM_SettingsSetString)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// One iteration is one game moment: one to four Sets of the keys the play scene writes.
void BM_SettingsGameWrites(benchmark::State& state) {
    TempStore temp("settings-bench");
    if (!temp.ok()) return state.SkipWithError("cannot open a store");
    Samples moment;
    int i = 0;
    for (auto _ : state) moment.time([&] { gameWrite(++i); });
    moment.report(state);
}
BENCHMARK(BM_SettingsGameWrites)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// A scene load every 2000 writes: Idle does the checkpoint there. The Sets right after an
// Idle must stay as cheap as the others; Idle itself is timed apart.
void BM_SettingsSetWithIdle(benchmark::State& state) {
    TempStore temp("settings-bench");
    if (!temp.ok()) return state.SkipWithError("cannot open a store");
    Samples set, idle;
    int i = 0;
    for (auto _ : state) {
        set.time([&] { store::Settings::SetInt("gold", ++i); });
        if (i % 2000 == 0) idle.time([] { store::Settings::Idle(); });
    }
    set.report(state);
    idle.report(state, "idle_");
}
BENCHMARK(BM_SettingsSetWithIdle)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

void BM_SettingsSetNoStore(benchmark::State& state) {
    BenchContext context;
    Samples set;
    int i = 0;
    for (auto _ : state) set.time([&] { store::Settings::SetInt("gold", ++i); });
    set.report(state);
    store::Settings::DeleteAll();
}
BENCHMARK(BM_SettingsSetNoStore)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);

// The labels read the balance every frame.
void BM_SettingsGetInt(benchmark::State& state) {
    BenchContext context;
    store::Settings::SetInt("gold", 1000);
    for (auto _ : state) benchmark::DoNotOptimize(store::Settings::GetInt("gold", 1000));
    store::Settings::DeleteAll();
}
BENCHMARK(BM_SettingsGetInt);

// Opening the store at start-up, checks of the file included: a player's few dozen keys, and a
// store grown to thousands of rows.
void BM_SettingsOpen(benchmark::State& state) {
    TempStore temp("settings-bench");
    if (!temp.ok()) return state.SkipWithError("cannot open a store");
    for (int i = 0; i < state.range(0); ++i) store::Settings::SetString("key" + std::to_string(i), "Mon 03 Feb 9:05 PM 2025");
    store::Settings::Close();
    std::string path = (temp.dir() / "settings.db").string();
    for (auto _ : state) {
        if (!store::Settings::Open(path)) return state.SkipWithError("cannot open the store again");
        state.PauseTiming();
        store::Settings::Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsOpen)->Arg(40)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
