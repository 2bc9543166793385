// The letterbox keeps the 16:9 field at any window size: at 1280 x 800 (a handheld's screen),
// 1024 x 768 and 1920 x 1080 the home menu fills the widest 16:9 rectangle in the middle and
// the rest is black. FISHGAME_SHOT_DIR=folder keeps the window's pictures for a look.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "content/art.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#include "engine/sdl/frontend.h"
#include "engine/testing.h"
#include "support/services.h"

using namespace engine;

namespace {

struct Size {
    int w, h;
};

class Letterbox : public ::testing::TestWithParam<Size> {};

Uint32 pixel(SDL_Surface* s, int x, int y) {
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
    Uint32 p = static_cast<Uint32*>(rgb->pixels)[y * (rgb->pitch / 4) + x] & 0xFFFFFF;
    SDL_FreeSurface(rgb);
    return p;
}

}  // namespace

TEST_P(Letterbox, TheFieldKeepsItsShapeAndTheRestIsBlack) {
    const Size sz = GetParam();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl::FrontendConfig cfg;
    cfg.headless = true;
    cfg.width = sz.w;
    cfg.height = sz.h;
    std::string why;
    auto fe = sdl::Frontend::Open(cfg, &why);
    ASSERT_NE(fe, nullptr) << why;
    {
        engine::testing::Harness h;
        content::RegisterArt();
        content::RegisterPlay();
        testsupport::Register(content::RegisterMenus);
        h.LoadScene("Home");
        h.Step(3);
        fe->Draw();
        fe->Flush();
        SDL_Surface* win = SDL_GetWindowSurface(SDL_RenderGetWindow(fe->renderer()));
        ASSERT_NE(win, nullptr) << SDL_GetError();
        ASSERT_EQ(win->w, sz.w);
        ASSERT_EQ(win->h, sz.h);
        const double scale = std::min(sz.w / 1920.0, sz.h / 1080.0);
        const int fw = int(1920 * scale + 0.5), fh = int(1080 * scale + 0.5);
        const int x0 = (sz.w - fw) / 2, y0 = (sz.h - fh) / 2;
        EXPECT_NEAR(double(fw) / fh, 16.0 / 9.0, 0.01);
        // The bars, where there are any, are black; the field is not.
        if (y0 > 2) {
            EXPECT_EQ(pixel(win, sz.w / 2, y0 / 2), 0u);
            EXPECT_EQ(pixel(win, sz.w / 2, sz.h - 1 - y0 / 2), 0u);
        }
        if (x0 > 2) {
            EXPECT_EQ(pixel(win, x0 / 2, sz.h / 2), 0u);
        }
        int lit = 0;
        for (int i = 1; i < 10; ++i) lit += pixel(win, x0 + fw * i / 10, y0 + 3) != 0;
        EXPECT_GE(lit, 8) << "the field reaches the top of its rectangle";
        if (const char* dir = std::getenv("FISHGAME_SHOT_DIR"); dir && *dir) {
            std::string path = std::string(dir) + "/window_" + std::to_string(sz.w) + "x" + std::to_string(sz.h) + ".png";
            EXPECT_EQ(IMG_SavePNG(win, path.c_str()), 0) << IMG_GetError();
        }
        fe->Present();
    }
    fe.reset();
}

INSTANTIATE_TEST_SUITE_P(Sizes, Letterbox, ::testing::Values(Size{1280, 800}, Size{1024, 768}, Size{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });
