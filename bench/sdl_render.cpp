// Drawing cost of the SDL front end in a 1280 x 720 offscreen window (the logical 1920 x 1080
// screen scaled down): a play-like frame of 500 rotated fish over the background with UI
// labels, beside a frame of the background alone, with SDL's software renderer (the painter's
// direct path; "SdlOnly" with everything through SDL's own drawing; "Sse2" and "Scalar" with
// the direct path's narrower kernels; "Threads" with the direct path in bands on up to four
// threads; "Unchanged" with a frame like the last, which a window does not draw again) and with
// OpenGL on Mesa's CPU rasteriser (skipped when there is no EGL). Texture
// uploads happen before timing; each iteration draws and waits for the pixels (no present).
//
// The floor, measured in the same run: "Floor_FrameCopy" copies a whole frame from RAM into the
// same window's surface by rows and reads a pixel back, what any drawn frame costs at least.
//
// Prints Google Benchmark's table, then "sdl_render <renderer> full/background=R" (the ratio
// holds on a noisy machine where the absolute times do not), each software figure beside the
// floor with their ratio, and, for the direct path, the cost of the fish per covered pixel and
// the speed-up over SDL's own drawing.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/context.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/sdl/frontend.h"
#include "engine/sdl/painter.h"
#include "engine/sdl/soft_blit.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace {

constexpr int kFish = 500;

std::map<std::string, double> pixelsPerFrame;

int bandThreads() { return std::min(sdl::SoftCores(), 4); }

sdl::Frontend* open(bool openGL, int threads = 1) {
    sdl::FrontendConfig cfg;
    cfg.headless = true;
    cfg.openGL = openGL;
    cfg.drawThreads = threads;
    cfg.width = 1280;
    cfg.height = 720;
    std::string why;
    auto fe = sdl::Frontend::Open(cfg, &why);
    if (!fe) std::fprintf(stderr, "sdl_render: %s\n", why.c_str());
    return fe.release();
}

void buildScene(bool full) {
    GameObject* cam = CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<Camera>();
    GameObject* bg = CreateGameObject("bg");
    auto* bgr = bg->AddComponent<SpriteRenderer>();
    bgr->setSprite("bg_0");
    bgr->setSortingLayer("bg");
    if (!full) return;

    Random::InitState(7);
    for (int i = 0; i < kFish; ++i) {
        GameObject* f = CreateGameObject("fish");
        f->transform()->setPosition({Random::Range(-9.0f, 9.0f), Random::Range(-5.0f, 5.0f), 0});
        f->transform()->setRotationZ(Random::Range(0.0f, 360.0f));
        auto* sr = f->AddComponent<SpriteRenderer>();
        std::string clip = "Fish" + std::to_string(i % content::kFishKinds + 1) + "_swim";
        if (const AnimClip* c = Assets::GetClip(Assets::FindClip(clip)); c && !c->frames.empty())
            sr->sprite = c->frames[size_t(i) % c->frames.size()];
        sr->setSortingLayer("fish");
    }
    GameObject* canvas = CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>();
    const char* labels[] = {"Gold 123456", "Level 12", "x2", "x3", "Bet 9", "EXP 4500 / 6450"};
    for (int i = 0; i < 6; ++i) {
        GameObject* n = UI::CreateNode(labels[i], canvas, {200.0f + 300.0f * float(i), 1040}, {280, 50});
        UiText* t = UI::AddText(n, labels[i], 34, Color::white());
        t->bold = true;
        t->outline = Color(0, 0, 0, 0.8f);
    }
}

// Draws, and reads a pixel back so that a renderer that works behind the caller's back
// (OpenGL) has finished.
void drawFrame(sdl::Frontend& fe) {
    fe.Draw();
    fe.Flush();
    SDL_Rect one{0, 0, 1, 1};
    uint32_t px = 0;
    SDL_RenderReadPixels(fe.renderer(), &one, SDL_PIXELFORMAT_ARGB8888, &px, 4);
    benchmark::DoNotOptimize(px);
}

void drawLoop(benchmark::State& state, const char* name, bool openGL, bool full, bool direct = true, int threads = 1,
              bool skipUnchanged = false) {
    // Each run a game of its own: the front end, the art and the world in one context.
    Context context;
    Context::Scope scope(context);
    content::RegisterArt();
    sdl::Frontend* fe = open(openGL, threads);
    if (!fe) {
        state.SkipWithError("no front end");
        return;
    }
    if (openGL && std::string(fe->rendererName()) == "software") {
        delete fe;
        state.SkipWithError("no OpenGL");
        return;
    }
    {
        World world;
        world.Build([&] { buildScene(full); });
        world.Frame(1.0 / 60.0);
        fe->painter().SetDirectDrawing(direct);
        fe->painter().SetSkipUnchanged(skipUnchanged);
        drawFrame(*fe);  // uploads textures and rasterises the text
        int64_t drawn = 0;
        for (auto _ : state) {
            drawFrame(*fe);
            drawn += fe->drawn();
        }
        state.counters["drawn"] = double(drawn) / double(std::max<int64_t>(1, int64_t(state.iterations())));
        const auto& st = fe->painter().stats();
        state.counters["sprites"] = double(st.sprites);
        state.counters["pixels"] = double(st.directPixels);
        pixelsPerFrame[name] = double(st.directPixels);
    }
    delete fe;
}

void BM_Software_Background(benchmark::State& s) { drawLoop(s, "bg", false, false); }
void BM_Software_Full(benchmark::State& s) { drawLoop(s, "full", false, true); }
void BM_Software_Full_SdlOnly(benchmark::State& s) { drawLoop(s, "sdl", false, true, false); }
// The direct path held to SSE2 (4 pixels a group) and to one pixel at a time, as on processors
// without AVX2 or SSE2.
void BM_Software_Full_Sse2(benchmark::State& s) {
    sdl::SetSoftGroupLimit(4);
    drawLoop(s, "sse2", false, true);
    sdl::SetSoftGroupLimit(8);
}
void BM_Software_Full_Scalar(benchmark::State& s) {
    sdl::SetSoftGroupLimit(1);
    drawLoop(s, "scalar", false, true);
    sdl::SetSoftGroupLimit(8);
}
void BM_Software_Full_Threads(benchmark::State& s) {
    if (bandThreads() < 2) {
        s.SkipWithError("one core");
        return;
    }
    drawLoop(s, "threads", false, true, true, bandThreads());
}
// A window's frame when nothing moved: the painter writes the 500 fish down, finds the list
// like the last one, and draws nothing.
void BM_Software_Full_Unchanged(benchmark::State& s) { drawLoop(s, "unchanged", false, true, true, 1, true); }
void BM_Floor_FrameCopy(benchmark::State& state) {
    Context context;
    Context::Scope scope(context);
    sdl::Frontend* fe = open(false);
    SDL_Surface* s = fe ? SDL_GetWindowSurface(SDL_RenderGetWindow(fe->renderer())) : nullptr;
    if (!s || !s->pixels) {
        delete fe;
        state.SkipWithError("no window surface");
        return;
    }
    // Frames taken in turn from more than the processor's caches hold: a copy from RAM.
    const size_t pixels = size_t(s->w) * size_t(s->h);
    const size_t frames = std::max<size_t>(2, (64u << 20) / (pixels * 4));
    std::vector<uint32_t> all(pixels * frames);
    for (size_t i = 0; i < all.size(); ++i) all[i] = 0xff000000u | uint32_t(i * 2654435761u >> 8);
    size_t next = 0;
    for (auto _ : state) {
        const uint32_t* frame = &all[pixels * (next++ % frames)];
        for (int y = 0; y < s->h; ++y)
            std::memcpy(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch), &frame[size_t(y) * size_t(s->w)],
                        size_t(s->w) * 4);
        SDL_Rect one{0, 0, 1, 1};
        uint32_t px = 0;
        SDL_RenderReadPixels(fe->renderer(), &one, SDL_PIXELFORMAT_ARGB8888, &px, 4);
        benchmark::DoNotOptimize(px);
    }
    delete fe;
}
void BM_OpenGL_Background(benchmark::State& s) { drawLoop(s, "gl-bg", true, false); }
void BM_OpenGL_Full(benchmark::State& s) { drawLoop(s, "gl-full", true, true); }
// Best of five: other work on the machine only ever makes a frame slower.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
#define RENDER_BENCH(fn)                                                                                \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly() \
        ->ComputeStatistics("min", fastest)
RENDER_BENCH(BM_Floor_FrameCopy);
RENDER_BENCH(BM_Software_Background);
RENDER_BENCH(BM_Software_Full);
RENDER_BENCH(BM_Software_Full_SdlOnly);
RENDER_BENCH(BM_Software_Full_Sse2);
RENDER_BENCH(BM_Software_Full_Scalar);
RENDER_BENCH(BM_Software_Full_Threads);
RENDER_BENCH(BM_Software_Full_Unchanged);
RENDER_BENCH(BM_OpenGL_Background);
RENDER_BENCH(BM_OpenGL_Full);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTime;  // the fastest repetition, by benchmark
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                realTime[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* r : {"Software", "OpenGL"}) {
        auto bg = reporter.realTime.find(std::string("BM_") + r + "_Background");
        auto full = reporter.realTime.find(std::string("BM_") + r + "_Full");
        if (bg != reporter.realTime.end() && full != reporter.realTime.end() && bg->second > 0)
            std::printf("sdl_render %s full/background=%.2f\n", r, full->second / bg->second);
    }
    auto time = [&](const char* name) {
        auto it = reporter.realTime.find(name);
        return it == reporter.realTime.end() ? -1.0 : it->second;  // milliseconds
    };
    double bg = time("BM_Software_Background"), full = time("BM_Software_Full");
    double sdlOnly = time("BM_Software_Full_SdlOnly"), threads = time("BM_Software_Full_Threads");
    double px = pixelsPerFrame["full"] - pixelsPerFrame["bg"];
    if (bg > 0 && full > 0 && px > 0)
        std::printf("sdl_render Software fish: %.0f pixels, %.2f ns/pixel\n", px, (full - bg) * 1e6 / px);
    if (full > 0 && sdlOnly > 0) std::printf("sdl_render Software sdl-only/direct=%.1f\n", sdlOnly / full);
    if (double unchanged = time("BM_Software_Full_Unchanged"); full > 0 && unchanged > 0)
        std::printf("sdl_render Software unchanged/full=%.3f\n", unchanged / full);
    if (double gl = time("BM_OpenGL_Full"); full > 0 && gl > 0)
        std::printf("sdl_render OpenGL-on-the-CPU/direct=%.2f\n", gl / full);
    if (full > 0 && threads > 0)
        std::printf("sdl_render Software direct/threads(%d)=%.2f\n", bandThreads(), full / threads);
    if (double floor = time("BM_Floor_FrameCopy"); floor > 0)
        for (const auto& [label, ours] : {std::pair<const char*, double>{"background", bg}, {"full, one thread", full},
                                          {"full, threads", threads}})
            if (ours > 0)
                std::printf("sdl_render %s: ours %.3f ms, floor (frame copy) %.3f ms, ratio %.1f\n", label, ours, floor,
                            ours / floor);
    benchmark::Shutdown();
    return 0;
}
