// The purchase ledger on the main thread: writing an order before its launch, and the one
// transaction that marks it credited and adds its gold. Each call is timed on its own, so
// the median gives the usual cost and the worst whether a purchase can stall a frame; the
// history read (every order, newest first) is timed with 1000 orders in the table.
// The store lives in a fresh folder under TMPDIR (/tmp by default).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "temp_store.h"

using namespace engine;
namespace fs = std::filesystem;
namespace L = store::PurchaseLedger;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kOrders = 1000;

void report(benchmark::State& state, std::vector<double>& us, const char* prefix) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters[std::string(prefix) + "median_us"] = us[us.size() / 2];
    state.counters[std::string(prefix) + "p99_us"] = us[us.size() * 99 / 100];
    state.counters[std::string(prefix) + "max_us"] = us.back();
}

void BM_RecordAndCredit(benchmark::State& state) {
    Log::SetEcho(false);
    for (auto _ : state) {
        TempStore temp("ledger-bench");
        if (!temp.ok()) {
            state.SkipWithError("no settings file");
            return;
        }
        std::vector<double> record, credit;
        record.reserve(kOrders);
        credit.reserve(kOrders);
        for (int i = 0; i < kOrders; ++i) {
            L::Order o;
            o.app_order_id = "bench-" + std::to_string(i);
            o.product_id = "com.tidefire.coral24.gold500";
            o.channel = "paypal";
            o.price = 50;
            o.gold = 500;
            auto t0 = Clock::now();
            bool ok = L::Record(o);
            auto t1 = Clock::now();
            auto r = L::Credit(o.app_order_id, "gold", 1000);
            auto t2 = Clock::now();
            if (!ok || r != L::CreditResult::Credited) {
                state.SkipWithError("an order was not credited");
                return;
            }
            record.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            credit.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
        auto t0 = Clock::now();
        auto all = L::All();
        state.counters["history_1000_us"] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(all.data());
        if (store::Settings::GetInt("gold", 0) != 1000 + 500 * kOrders) state.SkipWithError("balance is wrong");
        report(state, record, "record_");
        report(state, credit, "credit_");
    }
}
BENCHMARK(BM_RecordAndCredit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
