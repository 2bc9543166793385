// A window's painter skips a frame that would show what the last one shows. Whatever changes
// pixels must be drawn: after each change the frame on the target equals one drawn from
// scratch, and the change did show. Also the renderer names that count as drawing on the CPU.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/sdl/frontend.h"
#include "engine/sdl/painter.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "test_image.h"

using namespace engine;
using sdltest::Rgb;

namespace {

const Rgb kRed{230, 20, 20}, kBlue{20, 20, 230}, kWhite{255, 255, 255};

std::vector<uint8_t> pixels(SDL_Renderer* r) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4), 0) << SDL_GetError();
    return px;
}

struct Scene {
    SpriteRenderer* fish = nullptr;
    SpriteRenderer* gauge = nullptr;
    TextRenderer* label = nullptr;
    UiImage* panel = nullptr;
    UiText* gold = nullptr;
    Camera* cam = nullptr;
    SpriteRenderer* hidden = nullptr;     // inactive from the start
    SpriteRenderer* offscreen = nullptr;  // beyond the camera's view
    GameObject* mask = nullptr;           // clips the white square under it to its rectangle
};

SpriteRenderer* sprite(const char* name, Vec3 pos) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->setSprite(name);
    return sr;
}

void build(Scene& s) {
    GameObject* cam = CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform()->setPosition({0, 0, -10});
    s.cam = cam->AddComponent<Camera>();
    s.fish = sprite("skip_red", {-2, 1, 0});
    s.gauge = sprite("skip_square", {3, -1, 0});
    s.gauge->fillMethod = FillMethod::Radial360;
    s.gauge->fillAmount = 0.4f;
    GameObject* words = CreateGameObject("words");
    words->transform()->setPosition({0, -3, 0});
    s.label = words->AddComponent<TextRenderer>();
    s.label->text = "LEVEL 1";
    GameObject* c = CreateGameObject("Canvas");
    c->AddComponent<Canvas>();
    s.panel = UI::AddImage(UI::CreateNode("panel", c, {300, 900}, {200, 80}), "skip_blue");
    s.gold = UI::AddText(UI::CreateNode("gold", c, {1500, 900}, {300, 80}), "1000", 48, Color::white());
    s.mask = UI::CreateNode("mask", c, {960, 500}, {120, 60});
    s.mask->AddComponent<RectMask>();
    UI::AddImage(UI::CreateNode("masked", s.mask, {0, 0}, {300, 300}), "skip_square");
    s.hidden = sprite("skip_blue", {0, 0, 0});
    s.hidden->gameObject()->SetActive(false);
    s.offscreen = sprite("skip_blue", {40, 0, 0});
}

struct Change {
    const char* name;
    std::function<void(Scene&)> apply;
    bool shows = true;  // false: nothing on the screen changes, and the frame is skipped
};

// A game's context with the test art registered in it (afresh: a case may replace a picture).
struct ArtHarness : engine::testing::Harness {
    ArtHarness() {
        sdltest::SolidSprite("skip_red", 100, 50, kRed);
        sdltest::SolidSprite("skip_blue", 100, 50, kBlue);
        sdltest::SolidSprite("skip_square", 200, 200, kWhite);
    }
};

class SkipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fe_) return;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string why;
        sdl::FrontendConfig cfg;
        cfg.headless = true;
        fe_ = sdl::Frontend::Open(cfg, &why).release();
        ASSERT_NE(fe_, nullptr) << why;
    }
    static void TearDownTestSuite() {
        delete fe_;
        fe_ = nullptr;
    }
    static sdl::Frontend* fe_;
};
sdl::Frontend* SkipTest::fe_ = nullptr;

class FrameSkip : public SkipTest, public ::testing::WithParamInterface<Change> {};

TEST_P(FrameSkip, WhatChangesPixelsIsDrawn) {
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct path" : "through SDL");
        sdl::Painter& painter = fe_->painter();
        painter.SetDirectDrawing(direct);
        painter.SetSkipUnchanged(true);
        painter.Invalidate();
        ArtHarness h;
        Scene s;
        h.Build([&] { build(s); });
        h.Step();
        ASSERT_TRUE(painter.DrawFrame());
        const std::vector<uint8_t> before = pixels(fe_->renderer());
        h.Step();
        EXPECT_FALSE(painter.DrawFrame()) << "nothing moved";
        EXPECT_EQ(pixels(fe_->renderer()), before);

        GetParam().apply(s);
        h.Step();
        EXPECT_EQ(painter.DrawFrame(), GetParam().shows);
        const std::vector<uint8_t> shown = pixels(fe_->renderer());
        painter.Invalidate();
        ASSERT_TRUE(painter.DrawFrame());
        EXPECT_EQ(shown, pixels(fe_->renderer())) << "the frame on the target is not the frame drawn afresh";
        EXPECT_EQ(shown != before, GetParam().shows);
        painter.SetSkipUnchanged(false);
        painter.SetDirectDrawing(true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FrameSkip,
    ::testing::Values(
        Change{"AMove", [](Scene& s) { s.fish->transform()->setPosition({-1.5f, 1, 0}); }},
        Change{"ATurn", [](Scene& s) { s.fish->transform()->setRotationZ(30); }},
        Change{"AScale", [](Scene& s) { s.fish->transform()->setLocalScale({1.5f, 1, 1}); }},
        Change{"AFlip", [](Scene& s) { s.gauge->flipX = true; }},
        Change{"ATint", [](Scene& s) { s.fish->color = Color(0.5f, 1, 1, 1); }},
        Change{"AFade", [](Scene& s) { s.panel->color.a = 0.5f; }},
        Change{"AnotherSprite", [](Scene& s) { s.fish->setSprite("skip_blue"); }},
        Change{"AFill", [](Scene& s) { s.gauge->fillAmount = 0.6f; }},
        Change{"ATextChange", [](Scene& s) { s.gold->text = "1010"; }},
        Change{"AWorldTextChange", [](Scene& s) { s.label->text = "LEVEL 2"; }},
        Change{"AHiddenObject", [](Scene& s) { s.panel->gameObject()->SetActive(false); }},
        Change{"ADisabledRenderer", [](Scene& s) { s.fish->setEnabled(false); }},
        Change{"TheBackground", [](Scene& s) { s.cam->backgroundColor = Color(0.2f, 0.3f, 0.1f, 1); }},
        Change{"TheSortingOrder", [](Scene& s) {
                   s.fish->transform()->setPosition({2.5f, -0.8f, 0});
                   s.fish->sortingOrder = 5;
               }},
        Change{"ThePictureReplaced", [](Scene&) { sdltest::SolidSprite("skip_red", 100, 50, kBlue); }},
        Change{"AMaskResized", [](Scene& s) { s.mask->GetComponent<UiRect>()->size = {200, 60}; }},
        Change{"AMoveOffTheScreen", [](Scene& s) { s.fish->transform()->setPosition({40, 1, 0}); }},
        Change{"AHiddenObjectMoves", [](Scene& s) { s.hidden->transform()->setPosition({1, 1, 0}); }, false},
        Change{"AnObjectOffTheScreenMoves", [](Scene& s) { s.offscreen->transform()->setPosition({-40, 2, 0}); },
               false},
        Change{"AnotherPictureReplaced", [](Scene&) { sdltest::SolidSprite("skip_unused", 10, 10, kRed); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each time a change is made and undone: the frame after undoing is drawn again.
TEST_F(SkipTest, UndoneChangeIsDrawnAgain) {
    sdl::Painter& painter = fe_->painter();
    painter.SetSkipUnchanged(true);
    painter.Invalidate();
    ArtHarness h;
    Scene s;
    h.Build([&] { build(s); });
    h.Step();
    ASSERT_TRUE(painter.DrawFrame());
    const std::vector<uint8_t> before = pixels(fe_->renderer());
    s.fish->color.a = 0;  // nothing of it drawn
    h.Step();
    EXPECT_TRUE(painter.DrawFrame());
    s.fish->color.a = 1;
    h.Step();
    EXPECT_TRUE(painter.DrawFrame());
    EXPECT_EQ(pixels(fe_->renderer()), before);
    h.Step();
    EXPECT_FALSE(painter.DrawFrame());
    painter.SetSkipUnchanged(false);
}

TEST(CpuRasteriser, KnownDriverNames) {
    struct Case {
        const char* renderer;
        bool cpu;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"SVGA3D; build: RELEASE; LLVM;", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sdl::IsCpuRasteriser(c.renderer), c.cpu) << c.renderer;
}

}  // namespace
