// The room "Play" filled by its own spawners, chains and flocks: the room's spawner table
// copied and sped up until N fish exist (on screen or swimming in or out), held there by
// switching the `Normal` group off at N and on again below it (each spawner restarts at once;
// the count is taken every 4 frames with the clock stopped), with 30 live nets (one opened
// every other frame at a random point and level) and everything a catch brings. One
// World::Frame per 1/60 s.
//
//   content_playscene_schools [--benchmark_repetitions=5] [--no-art]
//
// After the runs it prints the best ms per frame for each N, the mix of fish it held, and the
// ratio cost(1000)/cost(500).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cannon/web_control.h"
#include "content/rooms.h"
#include "engine/log.h"
#include "store/settings.h"
#include "engine/sound.h"
#include "engine/testing.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/formations.h"
#include "playfield/spawners.h"
#include "play_bench.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kLiveNets = 30;
constexpr int kNetEveryFrames = 2;
constexpr int kCopies = 10;           // of each of the room's spawners
constexpr float kFaster = 20;         // their intervals divided by this
constexpr double kFillSeconds = 30;   // to reach N and settle before timing
constexpr int kCountEveryFrames = 4;

struct Flood {
    int n;
    long frame = 0;
    size_t fish = 0;  // at the last count
    Ref<GameObject> normal;
    Ref<FishManage> manage;

    explicit Flood(int target) : n(target) {
        manage = FishManage::Instance;
        normal = manage->Normal;
        // More of the room's own spawners, faster, starting at once.
        std::vector<FishTypeSpawmControl*> base = normal->GetComponentsInChildren<FishTypeSpawmControl>();
        World::current().Build([&] {
            for (FishTypeSpawmControl* b : base)
                for (int c = 0; c < kCopies; ++c) {
                    auto* s = CreateGameObject(b->gameObject()->name + "Copy", normal.get())->AddComponent<FishTypeSpawmControl>();
                    s->_pre = b->_pre;
                    s->countTime = b->countTime / kFaster;
                    s->StartWaitTime = 0;
                    s->_distance = b->_distance;
                }
        });
        for (FishTypeSpawmControl* b : base) Destroy(b->gameObject());
    }

    bool countDue() const { return frame % kCountEveryFrames == 0; }
    void count() { fish = FindObjectsOfType<FishControl>().size(); }

    // The spawners' and the player's share of a frame.
    void feed() {
        if (fish >= size_t(n) && normal->activeSelf()) normal->SetActive(false);
        if (fish < size_t(n) && !normal->activeSelf()) normal->SetActive(true);
        if (frame % kNetEveryFrames == 0) play_bench::OpenNet();
        ++frame;
    }
};

void PlaySceneSchools(benchmark::State& state) {
    int n = int(state.range(0));
    testing::Harness h(kDt, 12345);
    play_bench::Prepare();
    Audio::SetSink(std::make_shared<play_bench::SilentSound>());
    Log::SetEcho(false);
    store::Settings::SetInt("gold", 100000000);
    store::Settings::SetInt("level", 1000000);  // no level-up, no sweep
    h.LoadScene("Play");
    h.Step();
    Flood flood(n);
    World& w = h.world();
    for (int i = 0; i < int(kFillSeconds / kDt); ++i) {
        if (flood.countDue()) flood.count();
        flood.feed();
        w.Frame(kDt);
    }
    double onScreen = 0, objects = 0, counts = 0;
    for (auto _ : state) {
        if (flood.countDue()) {
            state.PauseTiming();
            flood.count();
            objects += double(flood.fish);
            ++counts;
            state.ResumeTiming();
        }
        flood.feed();
        w.Frame(kDt);
        onScreen += double(flood.manage->_FishMange.size());
    }
    double iters = double(state.iterations());
    state.counters["fish"] = double(n);
    state.counters["on_screen"] = onScreen / iters;
    state.counters["fish_objects"] = counts > 0 ? objects / counts : 0;
    state.counters["followers"] = double(FindObjectsOfType<FishFollowControl>().size());
    state.counters["members"] = double(FindObjectsOfType<FishFlockControl>().size());
    state.counters["guides"] = double(FindObjectsOfType<FishGroupLeader>().size());
    state.counters["nets"] = double(FindObjectsOfType<WebControl>().size());
}

BENCHMARK(PlaySceneSchools)->Arg(500)->Arg(1000)->Iterations(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    play_bench::BestOf reporter;
    play_bench::Run(argc, argv, content::RegisterRooms, reporter);
    for (auto& [n, ms] : reporter.best) {
        auto& m = reporter.mix[n];
        std::printf("play-scene-schools fish=%d on_screen=%.0f objects=%.0f followers=%.0f members=%.0f guides=%.0f "
                    "nets=%.0f ms_per_frame=%.3f\n",
                    n, m["on_screen"], m["fish_objects"], m["followers"], m["members"], m["guides"], m["nets"], ms);
    }
    play_bench::PrintRatio(reporter);
    benchmark::Shutdown();
    return 0;
}
