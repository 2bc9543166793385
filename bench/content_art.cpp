// Start-up cost of the generated art and sound: everything must be ready in well under 200 ms
// on one core. Each group is timed alone, then the whole of RegisterArt and RegisterSounds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

// The game's start: art groups on several threads and sounds on one more, without the cache
// (cold), drawing it and starting its write (first run; the write runs on), and read from it.
void BM_StartCold(benchmark::State& state) {
    content::ArtOptions o;
    o.sounds = true;
    o.threads = int(state.range(0));
    for (auto _ : state) {
        engine::Assets::Clear();
        content::RegisterArt(o);
    }
}
BENCHMARK(BM_StartCold)->Name("start/drawn_threads")->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string benchCacheDir() {
    char tmpl[] = "/tmp/fishgame-bench-art-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

void BM_StartWritingCache(benchmark::State& state) {
    content::ArtOptions o;
    o.sounds = true;
    o.cacheDir = benchCacheDir();
    for (auto _ : state) {
        state.PauseTiming();
        content::FinishArtCacheWrites();
        std::filesystem::remove(o.cacheDir + "/art.bin");
        engine::Assets::Clear();
        state.ResumeTiming();
        if (content::RegisterArt(o).fromCache) state.SkipWithError("the cache was not removed");
    }
    content::FinishArtCacheWrites();
    std::filesystem::remove_all(o.cacheDir);
}
BENCHMARK(BM_StartWritingCache)->Name("start/drawn_and_cached")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartFromCache(benchmark::State& state) {
    content::ArtOptions o;
    o.sounds = true;
    o.cacheDir = benchCacheDir();
    engine::Assets::Clear();
    content::RegisterArt(o);
    content::FinishArtCacheWrites();
    for (auto _ : state) {
        engine::Assets::Clear();
        if (!content::RegisterArt(o).fromCache) state.SkipWithError("not read from the cache");
    }
    state.counters["cache_MB"] = double(std::filesystem::file_size(o.cacheDir + "/art.bin")) / 1e6;
    std::filesystem::remove_all(o.cacheDir);
}
BENCHMARK(BM_StartFromCache)->Name("start/from_cache")->Unit(benchmark::kMillisecond)->UseRealTime();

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
