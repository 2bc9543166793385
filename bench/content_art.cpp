// Start-up cost of the generated art and sound: everything must be ready in well under 200 ms
// on one core. Each group is timed alone, then the whole of RegisterArt and RegisterSounds.
#include <benchmark/benchmark.h>

#include "content/art.h"
#include "content/art_canvas.h"
#include "content/sound.h"
#include "engine/assets.h"

namespace {

template <void (*Group)()>
void BM_Group(benchmark::State& state) {
    for (auto _ : state) {
        engine::Assets::Clear();
        Group();
    }
}
BENCHMARK(BM_Group<content::art::registerFish>)->Name("art/fish")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group<content::art::registerCannon>)->Name("art/cannon_bullets_nets")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group<content::art::registerEffects>)->Name("art/effects")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group<content::art::registerBackgrounds>)->Name("art/backgrounds")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group<content::art::registerUi>)->Name("art/ui")->Unit(benchmark::kMillisecond);

void BM_RegisterArt(benchmark::State& state) {
    for (auto _ : state) {
        engine::Assets::Clear();
        content::RegisterArt();
    }
}
BENCHMARK(BM_RegisterArt)->Name("art/all")->Unit(benchmark::kMillisecond);

void BM_RegisterSounds(benchmark::State& state) {
    for (auto _ : state) {
        engine::Assets::Clear();
        content::RegisterSounds();
    }
}
BENCHMARK(BM_RegisterSounds)->Name("sound/all")->Unit(benchmark::kMillisecond);

// What start-up pays: every picture and every sound.
void BM_Everything(benchmark::State& state) {
    for (auto _ : state) {
        engine::Assets::Clear();
        content::RegisterArt();
        content::RegisterSounds();
    }
}
BENCHMARK(BM_Everything)->Name("art_and_sound")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
