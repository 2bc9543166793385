// The room "Play" under load: N fish of the real kinds swimming and turning on screen and 30
// live nets (one opened every other frame at a random point and level), with everything a
// catch brings (death animation, coin, score text, credit, gauge, experience), one
// World::Frame per 1/60 s. Fish that leave or die are replaced at once, inside the timed frame,
// as a spawner would.
//
//   content_playscene [--benchmark_repetitions=5] [--no-art]
//
// After the runs it prints the best ms per frame for each N and the ratio cost(1000)/cost(500).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cannon/web_control.h"
#include "content/fish_kinds.h"
#include "content/play_scene.h"
#include "engine/log.h"
#include "engine/random.h"
#include "store/settings.h"
#include "engine/sound.h"
#include "engine/testing.h"
#include "playfield/fish_control.h"
#include "playfield/swim.h"
#include "play_bench.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kLiveNets = 30;
constexpr int kNetEveryFrames = 2;  // a net lives 0.9 s = 54 frames: 27 to 30 are open at once
constexpr int kWarmupFrames = 120;
constexpr size_t kTurnEveryFrames = 210;

struct Load {
    std::vector<Ref<FishControl>> fish;
    std::vector<std::string> templates;  // by the kinds' weights
    long frame = 0;
    long kills = 0;

    explicit Load(int n) {
        for (const content::FishKind& k : content::FishKinds())
            for (int i = 0; i < k.weight; ++i) templates.push_back(content::FreeSwimmerTemplate(k.kind));
        fish.resize(size_t(n));
    }

    void spawn(Ref<FishControl>& slot) {
        const std::string& t = templates[size_t(Random::Range(0, int(templates.size())))];
        Vec3 at{Random::Range(-9.0f, 9.0f), Random::Range(-5.0f, 5.0f), 0};
        GameObject* go = Instantiate(t, at, Random::Range(0.0f, 360.0f));
        slot = go ? go->GetComponent<FishControl>() : nullptr;
    }

    // The spawner's and the player's share of a frame.
    void feed() {
        for (auto& f : fish) {
            if (f.alive() && !f->dying()) continue;
            if (!f.alive() && f.id().index) ++kills;  // left or caught
            spawn(f);
        }
        if (frame % kNetEveryFrames == 0) play_bench::OpenNet();
        ++frame;
    }

    // Each fish is told to turn every 3.5 s, as the free swimmers of the stand-in spawner are
    // (every 2 to 5 s, up to 25 degrees).
    void turns() {
        for (size_t i = size_t(frame % kTurnEveryFrames); i < fish.size(); i += kTurnEveryFrames)
            if (fish[i].alive())
                if (Swim* s = fish[i]->GetComponent<Swim>(); s && s->enabled()) s->Rotate(Random::Range(-25.0f, 25.0f));
    }
};

void PlayScene(benchmark::State& state) {
    int n = int(state.range(0));
    testing::Harness h(kDt, 12345);
    play_bench::Prepare();
    Audio::SetSink(std::make_shared<play_bench::SilentSound>());
    Log::SetEcho(false);
    store::Settings::SetInt("gold", 100000000);
    h.LoadScene("Play");
    h.Step();
    // The stand-in spawner and the sweep stay out of it: the load holds the count at N.
    FindGameObject("FishManage")->Find("Normal")->SetActive(false);
    store::Settings::SetInt("level", 1000000);  // no level-up, no sweep

    Load load(n);
    for (auto& f : load.fish) load.spawn(f);
    World& w = h.world();
    for (int i = 0; i < kWarmupFrames; ++i) {
        load.feed();
        load.turns();
        w.Frame(kDt);
    }
    long kills0 = load.kills;
    for (auto _ : state) {
        load.feed();
        load.turns();
        w.Frame(kDt);
    }
    state.counters["fish"] = double(n);
    state.counters["replaced_per_frame"] = double(load.kills - kills0) / double(state.iterations());
    state.counters["nets"] = double(FindObjectsOfType<WebControl>().size());
}

BENCHMARK(PlayScene)->Arg(250)->Arg(500)->Arg(1000)->Iterations(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    play_bench::BestOf reporter;
    play_bench::Run(argc, argv, content::RegisterPlay, reporter);
    for (auto& [n, ms] : reporter.best) std::printf("play-scene fish=%d nets=%d ms_per_frame=%.3f\n", n, kLiveNets, ms);
    play_bench::PrintRatio(reporter);
    benchmark::Shutdown();
    return 0;
}
