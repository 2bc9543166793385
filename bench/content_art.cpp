// Start-up cost of the generated art and sound: everything must be ready in well under 200 ms
// on one core. Each group is timed alone, then the whole of RegisterArt and RegisterSounds.
//
// "start/first_frame" starts the game (`fishgame --headless --frames 1 --timing`, from the art
// cache and without it) and its floor (`sdl_floor first-frame`: SDL's offscreen window, one
// frame) as processes, turn about, and prints the medians and their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// Beside this program: ../src/app/fishgame and sdl_floor.
std::string besideMe(const std::string& rel) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? rel : (self.parent_path() / rel).lexically_normal().string();
}

// The "first frame shown X ms" a program prints; negative when it did not.
double firstFrameMs(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char line[512];
    double ms = -1;
    while (std::fgets(line, sizeof line, p))
        if (const char* at = std::strstr(line, "first frame shown ")) ms = std::atof(at + 18);
    pclose(p);
    return ms;
}

std::vector<double> cachedSamples, coldSamples, floorSamples;

void BM_FirstFrame(benchmark::State& state) {
    const std::string game = besideMe("../src/app/fishgame"), floor = besideMe("sdl_floor");
    const std::string dir = benchCacheDir();
    const std::string env = "SDL_AUDIODRIVER=dummy FISHGAME_CACHE_DIR=" + dir + " FISHGAME_DATA_DIR=" + dir + " ";
    const std::string run = env + game + " --headless --frames 1 --timing";
    firstFrameMs(run);  // writes the cache
    content::FinishArtCacheWrites();
    for (auto _ : state) {
        const double f = firstFrameMs(floor + " first-frame"), c = firstFrameMs(run);
        std::filesystem::remove(dir + "/art.bin");
        const double cold = firstFrameMs(run);
        if (f < 0 || c < 0 || cold < 0) {
            state.SkipWithError("a program did not report its first frame");
            break;
        }
        floorSamples.push_back(f), cachedSamples.push_back(c), coldSamples.push_back(cold);
        state.SetIterationTime(c / 1000);
        // The cold run's cache write may still be under way when it exits: start from a whole one.
        firstFrameMs(run);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FirstFrame)->Name("start/first_frame")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (const double f = median(floorSamples); f > 0) {
        const double c = median(cachedSamples), cold = median(coldSamples);
        std::printf("content_art first frame, cached: ours %.1f ms, floor (SDL offscreen, one frame) %.1f ms, ratio %.1f\n",
                    c, f, c / f);
        std::printf("content_art first frame, cold: ours %.1f ms, floor %.1f ms, ratio %.1f\n", cold, f, cold / f);
    }
    benchmark::Shutdown();
    return 0;
}
