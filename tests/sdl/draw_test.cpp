// What the front end draws, read back from screenshots: placement through the camera with y
// up, pivots and flips, rotation, fills, sorting, tint, UI nodes and canvases, 9-slices and
// re-uploads of changed images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/sdl/frontend.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "test_image.h"

using namespace engine;
using sdltest::Rgb;

namespace {

const Rgb kBg{8, 40, 80};  // the camera's default background
const Rgb kRed{230, 20, 20}, kBlue{20, 20, 230}, kGreen{20, 200, 20}, kWhite{255, 255, 255};

struct Probe {
    int x, y;  // logical pixels from the lower left
    Rgb expect;
};

struct DrawCase {
    const char* name;
    std::function<void()> build;
    std::vector<Probe> probes;
};

SpriteRenderer* sprite(const char* name, Vec3 pos, std::string_view layer = "Default", int order = 0) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->setSprite(name);
    sr->setSortingLayer(layer);
    sr->sortingOrder = order;
    return sr;
}

void camera() {
    GameObject* cam = CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<Camera>();
}

GameObject* canvas(int order) {
    GameObject* c = CreateGameObject("Canvas");
    c->AddComponent<Canvas>()->sortingOrder = order;
    return c;
}

void registerArt() {
    sdltest::SolidSprite("red", 100, 50, kRed);
    sdltest::SolidSprite("blue", 100, 50, kBlue);
    sdltest::SolidSprite("red_left", 100, 50, kRed, {0.0f, 0.5f});
    sdltest::SolidSprite("red_bar", 200, 20, kRed);
    sdltest::SolidSprite("red_wide", 200, 50, kRed);
    sdltest::SolidSprite("red_tall", 50, 200, kRed);
    sdltest::SolidSprite("red_square", 200, 200, kRed);
    sdltest::SolidSprite("white", 100, 100, kWhite);
    // 30 x 30: a 10 pixel red frame round a blue middle.
    Image framed(30, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            bool edge = x < 10 || y < 10 || x >= 20 || y >= 20;
            uint8_t* p = framed.at(x, y);
            Rgb c = edge ? kRed : kBlue;
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
        }
    Assets::AddSpriteFromImage("framed", std::move(framed));
    // 30 x 30: red above row 15, blue below (a title band over a body).
    Image banded(30, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            Rgb c = y < 15 ? kRed : kBlue;
            uint8_t* p = banded.at(x, y);
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
        }
    Assets::AddSpriteFromImage("banded", std::move(banded));
}

// A game's context with the test art registered in it.
struct ArtHarness : engine::testing::Harness {
    ArtHarness() { registerArt(); }
};

class FrontendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fe_) return;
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
    sdltest::Picture shoot(const std::string& name) {
        std::string path = dir_ + "/" + name + ".png";
        fe_->Draw();
        std::string why;
        EXPECT_TRUE(fe_->SaveScreenshot(path, &why)) << why;
        fe_->Present();
        return sdltest::Picture(path);
    }
    static sdl::Frontend* fe_;
    static std::string dir_;
};
sdl::Frontend* FrontendTest::fe_ = nullptr;
std::string FrontendTest::dir_;

class Draw : public FrontendTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(Draw, Probes) {
    ArtHarness h;
    h.Build([&] {
        camera();
        GetParam().build();
    });
    h.Step();
    sdltest::Picture pic = shoot(GetParam().name);
    ASSERT_TRUE(pic.ok());
    ASSERT_EQ(pic.width(), 1920);
    ASSERT_EQ(pic.height(), 1080);
    for (const Probe& p : GetParam().probes) {
        Rgb c = pic.at(p.x, p.y);
        EXPECT_TRUE(c.near(p.expect)) << "at (" << p.x << ", " << p.y << "): " << c.r << "," << c.g << "," << c.b
                                      << " expected " << p.expect.r << "," << p.expect.g << "," << p.expect.b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frame, Draw,
    ::testing::Values(
        // World (2, 1) is 200 px right of and 100 px above the centre (960, 540).
        DrawCase{"WorldToScreenWithYUp", [] { sprite("red", {2, 1, 0}); },
                 {{1160, 640, kRed}, {1160 - 70, 640, kBg}, {1160, 640 - 40, kBg}, {1160, 440, kBg}}},
        DrawCase{"PivotAtTheLeftEdge", [] { sprite("red_left", {0, 0, 0}); },
                 {{1010, 540, kRed}, {910, 540, kBg}}},
        DrawCase{"FlipMirrorsAboutThePivot", [] { sprite("red_left", {0, 0, 0})->flipX = true; },
                 {{910, 540, kRed}, {1010, 540, kBg}}},
        DrawCase{"NegativeScaleMirrorsToo",
                 [] { sprite("red_left", {0, 0, 0})->transform()->setLocalScale({-1, 1, 1}); },
                 {{910, 540, kRed}, {1010, 540, kBg}}},
        DrawCase{"RotationIsCounterClockwise",
                 [] { sprite("red_left", {0, 0, 0})->transform()->setRotationZ(90); },  // now points up
                 {{960, 590, kRed}, {960, 490, kBg}, {1010, 540, kBg}}},
        DrawCase{"ScaleGrows", [] { sprite("red", {0, 0, 0})->transform()->setLocalScale({2, 2, 1}); },
                 {{960 + 90, 540 + 40, kRed}, {960 + 110, 540, kBg}}},
        DrawCase{"HorizontalFillKeepsTheLeft",
                 [] {
                     auto* s = sprite("red_wide", {0, 0, 0});
                     s->fillMethod = FillMethod::Horizontal;
                     s->fillAmount = 0.5f;
                 },
                 {{900, 540, kRed}, {1020, 540, kBg}}},
        DrawCase{"HorizontalFillFromTheEnd",
                 [] {
                     auto* s = sprite("red_wide", {0, 0, 0});
                     s->fillMethod = FillMethod::Horizontal;
                     s->fillAmount = 0.5f;
                     s->fillFromEnd = true;
                 },
                 {{900, 540, kBg}, {1020, 540, kRed}}},
        DrawCase{"VerticalFillRisesFromTheBottom",
                 [] {
                     auto* s = sprite("red_tall", {0, 0, 0});
                     s->fillMethod = FillMethod::Vertical;
                     s->fillAmount = 0.25f;
                 },
                 {{960, 460, kRed}, {960, 560, kBg}, {960, 620, kBg}}},
        DrawCase{"VerticalFillFromTheEndHangsFromTheTop",
                 [] {
                     auto* s = sprite("red_tall", {0, 0, 0});
                     s->fillMethod = FillMethod::Vertical;
                     s->fillAmount = 0.25f;
                     s->fillFromEnd = true;
                 },
                 {{960, 620, kRed}, {960, 520, kBg}, {960, 460, kBg}}},
        DrawCase{"RadialFillStartsAtTheTopCounterClockwise",
                 [] {
                     auto* s = sprite("red_square", {0, 0, 0});
                     s->fillMethod = FillMethod::Radial360;
                     s->fillAmount = 0.25f;
                 },
                 {{920, 600, kRed}, {1000, 600, kBg}, {920, 480, kBg}, {1000, 480, kBg}}},
        DrawCase{"RadialFillClockwiseFromTheEnd",
                 [] {
                     auto* s = sprite("red_square", {0, 0, 0});
                     s->fillMethod = FillMethod::Radial360;
                     s->fillAmount = 0.75f;
                     s->fillFromEnd = true;
                 },
                 {{1000, 600, kRed}, {1000, 480, kRed}, {920, 480, kRed}, {920, 600, kBg}}},
        DrawCase{"LayerBeatsOrder",
                 [] {
                     sprite("red", {0, 0, 0}, "fx", -5);
                     sprite("blue", {0, 0, 0}, "fish", 100);
                 },
                 {{960, 540, kRed}}},
        DrawCase{"OrderWithinALayer",
                 [] {
                     sprite("red", {0, 0, 0}, "fish", 2);
                     sprite("blue", {0, 0, 0}, "fish", 1);
                 },
                 {{960, 540, kRed}}},
        DrawCase{"LaterCreatedOnTopOfEquals",
                 [] {
                     sprite("red", {0, 0, 0}, "fish");
                     sprite("blue", {0, 0, 0}, "fish");
                 },
                 {{960, 540, kBlue}}},
        DrawCase{"TintAndAlpha", [] { sprite("white", {0, 0, 0})->color = Color(0, 1, 0, 0.5f); },
                 {{960, 540, Rgb{4, 148, 40}}}},
        DrawCase{"InactiveAndDisabledAreNotDrawn",
                 [] {
                     sprite("red", {0, 0, 0});
                     sprite("blue", {0, 0, 0})->gameObject()->SetActive(false);
                     sprite("blue", {3, 0, 0})->setEnabled(false);
                 },
                 {{960, 540, kRed}, {1260, 540, kBg}}},
        DrawCase{"UiOverTheWorldFromTheLowerLeft",
                 [] {
                     sprite("red", {-8.6f, -4.4f, 0}, "UI", 1000);  // world pixel (100, 100)
                     GameObject* c = canvas(0);
                     UI::AddImage(UI::CreateNode("plain", c, {100, 100}, {40, 40}), "", Color::rgba8(20, 200, 20));
                 },
                 {{100, 100, kGreen}, {100 + 40, 100, kRed}}},
        DrawCase{"CanvasOrder",
                 [] {
                     GameObject* top = canvas(1);
                     GameObject* under = canvas(0);
                     UI::AddImage(UI::CreateNode("top", top, {300, 300}, {40, 40}), "red");
                     UI::AddImage(UI::CreateNode("under", under, {300, 300}, {80, 80}), "blue");
                 },
                 {{300, 300, kRed}, {300 + 30, 300, kBlue}}},
        DrawCase{"NineSliceKeepsTheBorder",
                 [] {
                     GameObject* c = canvas(0);
                     UiImage* img = UI::AddImage(UI::CreateNode("panel", c, {600, 300}, {300, 100}), "framed");
                     img->sliceBorder = 10;
                 },
                 // Left edge at x = 450: 10 px of frame, then the middle.
                 {{454, 300, kRed}, {470, 300, kBlue}, {600, 300, kBlue}, {600, 254, kRed}}},
        DrawCase{"NineSliceWithATallerTopKeepsTheBand",
                 [] {
                     GameObject* c = canvas(0);
                     UiImage* img = UI::AddImage(UI::CreateNode("panel", c, {600, 300}, {300, 100}), "banded");
                     img->sliceBorder = 5;
                     img->sliceTop = 15;
                 },
                 // Top edge at y = 350: the band's 15 px unstretched, then the body. With the
                 // top edge as thin as the others the band would reach down to y = 300.
                 {{600, 340, kRed}, {600, 330, kBlue}, {600, 300, kBlue}, {454, 252, kBlue}}},
        DrawCase{"UiHorizontalFill",
                 [] {
                     GameObject* c = canvas(0);
                     UiImage* img = UI::AddImage(UI::CreateNode("bar", c, {600, 300}, {200, 40}), "red_wide");
                     img->fillMethod = FillMethod::Horizontal;
                     img->fillAmount = 0.25f;
                 },
                 {{520, 300, kRed}, {600, 300, kBg}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontendTest, TextIsDrawnInsideItsRect) {
    ArtHarness h;
    h.Build([&] {
        camera();
        GameObject* c = canvas(0);
        UI::AddText(UI::CreateNode("label", c, {960, 300}, {400, 80}), "WWWW", 60, Color::white())->bold = true;
    });
    h.Step();
    sdltest::Picture pic = shoot("text");
    int inside = 0, outside = 0;
    for (int y = 240; y < 360; y += 2)
        for (int x = 700; x < 1220; x += 2) {
            bool bright = pic.at(x, y).near(kWhite, 30);
            bool inRect = x >= 760 && x < 1160 && y >= 260 && y < 340;
            (inRect ? inside : outside) += bright;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(FrontendTest, ALineWiderThanItsBoxIsDrawnSmallerToItsWidth) {
    struct Case {
        const char* name;
        const char* text;
        float boxWidth;
        bool fit;
        bool shrunk;
    } cases[] = {
        {"fits", "2000000000", 600, true, false},
        {"too-wide", "2000000000", 200, true, true},
        {"too-wide-rich", "<b>2000</b>000000", 200, true, true},
        {"too-wide-two-lines", "20\n2000000000", 200, true, true},
        {"too-wide-unfitted", "2000000000", 200, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArtHarness h;
        h.Build([&] {
            camera();
            GameObject* canvasNode = canvas(0);
            UiText* t = UI::AddText(UI::CreateNode("label", canvasNode, {960, 300}, {c.boxWidth, 160}), c.text, 60,
                                    Color::white());
            t->bold = true;
            t->fitWidth = c.fit;
        });
        h.Step();
        sdltest::Picture pic = shoot(std::string("fit-") + c.name);
        int left = 1920, right = 0;
        for (int y = 200; y < 400; ++y)
            for (int x = 500; x < 1420; ++x)
                if (pic.at(x, y).near(kWhite, 30)) left = std::min(left, x), right = std::max(right, x);
        ASSERT_LT(left, right);
        const int inked = right - left + 1;
        if (c.shrunk) {
            EXPECT_GE(left, 960 - 100);
            EXPECT_LE(right, 960 + 100);
            EXPECT_GT(inked, 180) << "drawn smaller than its box";
        } else {
            EXPECT_GT(inked, 300) << "a ten-digit line at 60 px is about 330 px wide";
        }
    }
}

TEST_F(FrontendTest, RichTextTagsAreDrawnStyledNotAsText) {
    // The mean x of bright pixels in the upper and in the lower half of the label: an italic
    // stroke leans right, so its top sits right of its bottom.
    auto lean = [&](const char* text, const char* name, Rgb ink, int* inked) {
        ArtHarness h;
        h.Build([&] {
            camera();
            GameObject* c = canvas(0);
            UI::AddText(UI::CreateNode("label", c, {960, 300}, {600, 120}), text, 90, Color::white())->bold = true;
        });
        h.Step();
        sdltest::Picture pic = shoot(name);
        double sum[2] = {0, 0};
        int n[2] = {0, 0};
        *inked = 0;
        for (int y = 240; y < 360; ++y)
            for (int x = 600; x < 1320; ++x) {
                if (!pic.at(x, y).near(ink, 40)) continue;
                int half = y >= 300 ? 1 : 0;
                sum[half] += x;
                ++n[half];
                ++*inked;
            }
        return n[0] && n[1] ? sum[1] / n[1] - sum[0] / n[0] : 0.0;
    };
    int plainInk = 0, italicInk = 0, redInk = 0, whiteInRed = 0;
    double plain = lean("IIII", "upright", kWhite, &plainInk);
    double italic = lean("<i>IIII</i>", "italic", kWhite, &italicInk);
    EXPECT_GT(plainInk, 500);
    EXPECT_GT(italicInk, 500) << "the tags were drawn instead of the text";
    EXPECT_LT(std::abs(plain), 1.5);
    EXPECT_GT(italic, 4) << "the italic text does not lean";
    lean("<color=#ff0000>IIII</color>", "red", Rgb{255, 0, 0}, &redInk);
    lean("<color=#ff0000>IIII</color>", "red2", kWhite, &whiteInRed);
    EXPECT_GT(redInk, 500);
    EXPECT_EQ(whiteInRed, 0);
}

TEST_F(FrontendTest, ChangedImageIsUploadedAgain) {
    ArtHarness h;
    sdltest::SolidSprite("changing", 100, 100, kRed);
    h.Build([&] {
        camera();
        sprite("changing", {0, 0, 0});
    });
    h.Step();
    EXPECT_TRUE(shoot("before").at(960, 540).near(kRed));
    sdltest::SolidSprite("changing", 100, 100, kBlue);  // same name: same id, new revision
    EXPECT_TRUE(shoot("after").at(960, 540).near(kBlue));
}

// One window, two games in turn: the second's picture under the first's name and id is its own.
TEST_F(FrontendTest, AnotherGamesPictureIsDrawnNotTheLastOnes) {
    for (Rgb colour : {kRed, kBlue}) {
        engine::testing::Harness h;
        sdltest::SolidSprite("game_picture", 100, 100, colour);
        h.Build([&] {
            camera();
            sprite("game_picture", {0, 0, 0});
        });
        h.Step();
        EXPECT_TRUE(shoot("game").at(960, 540).near(colour));
    }
}

TEST_F(FrontendTest, NoCameraDrawsOnlyTheUi) {
    ArtHarness h;
    h.Build([&] {
        sprite("red", {0, 0, 0});
        UI::AddImage(UI::CreateNode("plain", canvas(0), {100, 100}, {40, 40}), "blue");
    });
    h.Step();
    sdltest::Picture pic = shoot("nocamera");
    EXPECT_TRUE(pic.at(960, 540).near({0, 0, 0}));
    EXPECT_TRUE(pic.at(100, 100).near(kBlue));
}

}  // namespace
