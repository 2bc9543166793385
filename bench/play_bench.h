#pragma once
// What the play-scene benchmarks share: a sound sink that plays nothing, the nets they keep
// opening, a reporter keeping the best time per fish count, and their `main` up to the
// printing (`--no-art` leaves the art out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cannon/web_control.h"
#include "content/art.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/world.h"

namespace play_bench {

class SilentSound : public engine::SoundSink {
public:
    void Play(std::string_view) override {}
    void Stop(std::string_view) override {}
};

// One net at a random point and level, as a player tapping all over the field would open.
inline void OpenNet() {
    engine::Vec3 at{engine::Random::Range(-8.5f, 8.5f), engine::Random::Range(-4.5f, 4.5f), 0};
    if (engine::GameObject* net = engine::Instantiate("Web", at, 0))
        net->GetComponent<WebControl>()->InitWeb(engine::Random::Range(1, 10));
}

// Keeps the best time of each N over the repetitions: a busy machine only ever adds time.
class BestOf : public benchmark::ConsoleReporter {
public:
    std::map<int, double> best;  // fish -> ms per frame
    std::map<int, std::map<std::string, double>> mix;  // fish -> the counters of the best run
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            int n = int(r.counters.at("fish").value);
            double ms = r.GetAdjustedRealTime();
            auto it = best.find(n);
            if (it == best.end() || ms < it->second) {
                best[n] = ms;
                for (auto& [k, v] : r.counters) mix[n][k] = v.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// What each benchmark's harness registers, from the command line (Run sets it).
struct Setup {
    bool art = true;
    void (*registerRooms)() = nullptr;
};
inline Setup& TheSetup() {
    static Setup s;
    return s;
}

// Registers the art (unless `--no-art`) and the room content into the current context: a
// benchmark calls it right after making its harness (each harness is a game of its own; the
// art is drawn once for the process and shared).
inline void Prepare() {
    if (TheSetup().art) content::RegisterArt();
    if (TheSetup().registerRooms) TheSetup().registerRooms();
}

// Takes `--no-art` off the command line, keeps what Prepare registers and runs the benchmarks
// into `reporter`.
inline void Run(int argc, char** argv, void (*registerRooms)(), BestOf& reporter) {
    bool art = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-art") == 0)
            art = false;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    TheSetup() = {art, registerRooms};
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

// cost(1000)/cost(500), when both counts were run.
inline void PrintRatio(BestOf& reporter) {
    if (reporter.best.count(500) && reporter.best.count(1000))
        std::printf("ratio cost(1000)/cost(500) = %.2f\n", reporter.best[1000] / reporter.best[500]);
}

}  // namespace play_bench
