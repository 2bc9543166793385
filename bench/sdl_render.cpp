// Drawing cost of the SDL front end in a 1280 x 720 offscreen window (the logical 1920 x 1080
// screen scaled down): a play-like frame of 500 rotated fish over the background with UI
// labels, beside a frame of the background alone, with SDL's software renderer and with
// OpenGL on Mesa's CPU rasteriser (skipped when there is no EGL). Texture uploads happen before
// timing; each iteration draws and waits for the pixels (no present).
//
// Prints Google Benchmark's table, then "sdl_render <renderer> full/background=R" (the ratio
// holds on a noisy machine where the absolute times do not).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/sdl/frontend.h"
#include "engine/sdl/painter.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace {

constexpr int kFish = 500;

sdl::Frontend* open(bool openGL) {
    sdl::FrontendConfig cfg;
    cfg.headless = true;
    cfg.openGL = openGL;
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

void drawLoop(benchmark::State& state, bool openGL, bool full) {
    sdl::Frontend* fe = open(openGL);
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
        drawFrame(*fe);  // uploads textures and rasterises the text
        for (auto _ : state) drawFrame(*fe);
        state.counters["sprites"] = double(fe->painter().stats().sprites);
    }
    delete fe;
}

void BM_Software_Background(benchmark::State& s) { drawLoop(s, false, false); }
void BM_Software_Full(benchmark::State& s) { drawLoop(s, false, true); }
void BM_OpenGL_Background(benchmark::State& s) { drawLoop(s, true, false); }
void BM_OpenGL_Full(benchmark::State& s) { drawLoop(s, true, true); }
BENCHMARK(BM_Software_Background)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Software_Full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGL_Background)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGL_Full)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTime;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) realTime[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    content::RegisterArt();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* r : {"Software", "OpenGL"}) {
        auto bg = reporter.realTime.find(std::string("BM_") + r + "_Background/real_time");
        auto full = reporter.realTime.find(std::string("BM_") + r + "_Full/real_time");
        if (bg != reporter.realTime.end() && full != reporter.realTime.end() && bg->second > 0)
            std::printf("sdl_render %s full/background=%.2f\n", r, full->second / bg->second);
    }
    benchmark::Shutdown();
    return 0;
}
