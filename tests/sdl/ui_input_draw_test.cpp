// Text inputs and scroll views in the SDL front end: masks clip what is drawn (on the direct
// path and through SDL), text is measured with the real font, the caret is drawn where the
// text ends, and focus starts and stops SDL's text input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

const Rgb kBlack{0, 0, 0}, kRed{230, 20, 20}, kWhite{255, 255, 255};

class UiInputFrontend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string why;
        sdl::FrontendConfig cfg;
        cfg.headless = true;
        fe_ = sdl::Frontend::Open(cfg, &why).release();
        ASSERT_NE(fe_, nullptr) << why;
        dir_ = sdltest::TempDir();
    }
    static void TearDownTestSuite() {
        delete fe_;
        fe_ = nullptr;
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    sdltest::Picture shoot(const std::string& name, bool direct = true) {
        fe_->painter().SetDirectDrawing(direct);
        std::string path = dir_ + "/" + name + (direct ? "-direct" : "-sdl") + ".png";
        fe_->Draw();
        std::string why;
        EXPECT_TRUE(fe_->SaveScreenshot(path, &why)) << why;
        fe_->Present();
        fe_->painter().SetDirectDrawing(true);
        return sdltest::Picture(path);
    }
    static sdl::Frontend* fe_;
    static std::string dir_;
};
sdl::Frontend* UiInputFrontend::fe_ = nullptr;
std::string UiInputFrontend::dir_;

// Drawn on the direct path and through SDL alone.
class UiInputDraw : public UiInputFrontend, public ::testing::WithParamInterface<bool> {
protected:
    sdltest::Picture shootBoth(const std::string& name) { return shoot(name, GetParam()); }
};

TEST_P(UiInputDraw, MasksClipImagesAndTextAndNestedMasksIntersect) {
    engine::testing::Harness h;
    fe_->Connect(h.context());  // the window measures and types for this game
    sdltest::SolidSprite("clip_red", 100, 100, kRed);
    h.Build([&] {
        GameObject* c = CreateGameObject("Canvas");
        c->AddComponent<Canvas>();
        // A 200 x 200 mask at (500, 500) over a 600 x 100 red bar and a line of text.
        GameObject* mask = UI::CreateNode("Mask", c, {500, 500}, {200, 200});
        mask->AddComponent<RectMask>();
        UI::AddImage(UI::CreateNode("Bar", mask, {0, 50}, {600, 100}), "clip_red");
        UI::AddText(UI::CreateNode("Text", mask, {0, -50}, {600, 80}), "WWWWWWWWWWWW", 60, Color::white())->bold = true;
        // Inside it, a mask that pokes out to the right: only the overlap shows.
        GameObject* inner = UI::CreateNode("Inner", mask, {150, -150}, {200, 200});
        inner->AddComponent<RectMask>();
        UI::AddImage(UI::CreateNode("Square", inner, {0, 0}, {200, 200}), "clip_red");
        // After the masked nodes, an unmasked image is drawn whole.
        UI::AddImage(UI::CreateNode("After", c, {1500, 500}, {300, 100}), "clip_red");
    });
    h.Step();
    sdltest::Picture pic = shootBoth("masks");
    ASSERT_TRUE(pic.ok());
    struct P {
        int x, y;
        bool red;
    };
    for (P p : {P{410, 550, true}, P{590, 550, true}, P{390, 550, false}, P{610, 550, false}, P{750, 550, false},
                P{250, 550, false}, P{575, 425, true}, P{590, 350, false}, P{1360, 500, true}, P{1640, 500, true}}) {
        Rgb c = pic.at(p.x, p.y);
        EXPECT_EQ(c.near(kRed), p.red) << p.x << "," << p.y << ": " << c.r << "," << c.g << "," << c.b;
    }
    // The text's white stays inside the mask's columns.
    int inside = 0, outside = 0;
    for (int y = 420; y < 480; y += 2)
        for (int x = 100; x < 900; x += 2) (x >= 400 && x < 600 ? inside : outside) += pic.at(x, y).near(kWhite, 40);
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

TEST_P(UiInputDraw, ContentScrolledOutOfTheViewportIsNotDrawn) {
    engine::testing::Harness h;
    fe_->Connect(h.context());  // the window measures and types for this game
    sdltest::SolidSprite("clip_red", 100, 100, kRed);
    ScrollView* view = nullptr;
    h.Build([&] {
        GameObject* c = CreateGameObject("Canvas");
        c->AddComponent<Canvas>();
        GameObject* v = UI::CreateNode("View", c, {960, 540}, {400, 200});
        GameObject* content = UI::CreateNode("Content", v, {0, 100}, {400, 600});
        content->GetComponent<UiRect>()->pivot = {0.5f, 1};
        UI::AddImage(UI::CreateNode("Row", content, {0, -50}, {400, 100}), "clip_red");
        view = v->AddComponent<ScrollView>();
        view->content = content;
    });
    h.Step();
    EXPECT_TRUE(shootBoth("scroll-top").at(960, 590).near(kRed));
    view->setOffset({0, 50});  // the row's upper half above the viewport's top (640)
    h.Step();
    sdltest::Picture pic = shootBoth("scroll-down");
    EXPECT_TRUE(pic.at(960, 665).near(kBlack));
    EXPECT_TRUE(pic.at(960, 615).near(kRed));
}

INSTANTIATE_TEST_SUITE_P(Paths, UiInputDraw, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Direct" : "Sdl"); });

TEST_F(UiInputFrontend, TheFontMeasuresTextAndTheCaretIsDrawnAtItsEnd) {
    engine::testing::Harness h;
    fe_->Connect(h.context());  // the window measures and types for this game
    sdltest::SolidSprite("clip_red", 100, 100, kRed);
    EXPECT_GT(UI::TextWidth("WWWW", 40, false), 1.5f * UI::TextWidth("iiii", 40, false));
    EXPECT_GT(UI::TextWidth("WWWW", 40, true), UI::TextWidth("WWWW", 40, false));
    EXPECT_NEAR(UI::TextWidth("WWWW", 80, false), 2 * UI::TextWidth("WWWW", 40, false), 4);

    TextInput* in = nullptr;
    h.Build([&] {
        GameObject* c = CreateGameObject("Canvas");
        c->AddComponent<Canvas>();
        GameObject* n = UI::CreateNode("Input", c, {960, 540}, {600, 80});
        UI::AddImage(n, "", Color::white());
        UI::AddText(UI::CreateNode("Text", n, {0, 0}, {580, 60}), "", 40, Color::black(), TextAlign::Left);
        in = n->AddComponent<TextInput>();
        in->caretColor = Color(1, 0, 0, 1);
        in->caretWidth = 4;
        in->caretBlinkRate = 0;
    });
    h.Step();
    h.TapScreen({960, 540});
    ASSERT_TRUE(in->isFocused());
    EXPECT_TRUE(SDL_IsTextInputActive());
    h.TypeText("Wide<b>");  // shown as typed, not taken for a tag
    h.Step();
    sdltest::Picture pic = shoot("caret");
    const int x = int(in->CaretX(7));
    EXPECT_GT(x, 720);
    EXPECT_LT(x, 900);
    EXPECT_TRUE(pic.at(x, 540).near(kRed, 40)) << pic.at(x, 540).r;
    EXPECT_FALSE(pic.at(x + 12, 540).near(kRed, 40));
    // Dark text pixels lie left of the caret, none to its right.
    int left = 0, right = 0, rightmost = 0;
    for (int y = 520; y < 560; ++y)
        for (int xx = 672; xx < 960; ++xx)
            if (pic.at(xx, y).near(kBlack, 80)) {
                (xx < x ? left : right) += 1;
                rightmost = std::max(rightmost, xx);
            }
    EXPECT_GT(left, 100);
    EXPECT_EQ(right, 0);
    EXPECT_GT(rightmost, x - 12) << "the text reaches the caret: its \"<b>\" is drawn";

    h.TapScreen({100, 100});
    EXPECT_FALSE(in->isFocused());
    EXPECT_FALSE(SDL_IsTextInputActive());
}

}  // namespace
