/*
 * Known colours go in as sprites and come back as pixels. SolidSprite registers an opaque image
 * under a name; once a drawn frame is saved as a PNG, Picture loads it and hands out Rgb values
 * for near to compare. A failed load leaves Picture empty, so ok() must hold before at() is
 * called.
 */
#pragma once
// Helpers for tests that look at rendered frames: solid-colour sprites and pixel probes of a
// PNG read back with SDL2_image.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "engine/assets.h"

namespace sdltest {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool near(Rgb o, int tol = 12) const {
        return std::abs(r - o.r) <= tol && std::abs(g - o.g) <= tol && std::abs(b - o.b) <= tol;
    }
};

inline engine::SpriteId SolidSprite(const std::string& name, int w, int h, Rgb c, engine::Vec2 pivot = {0.5f, 0.5f}) {
    engine::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
        }
    return engine::Assets::AddSpriteFromImage(name, std::move(img), pivot, 100.0f);
}

// A PNG read back; pixels addressed from the lower left like the engine's screen.
class Picture {
public:
    explicit Picture(const std::string& path) {
        SDL_Surface* s = IMG_Load(path.c_str());
        if (s) {
            // RGB24 fixes three bytes a pixel in red, green, blue order whatever the PNG held;
            // at() relies on that for its x * 3.
            surf_.reset(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0));
            SDL_FreeSurface(s);
        }
    }
    bool ok() const { return surf_ != nullptr; }
    int width() const { return surf_ ? surf_->w : 0; }
    int height() const { return surf_ ? surf_->h : 0; }
    Rgb at(int x, int yUp) const {
        // Surface rows run from the top, so at height 1080 a yUp of 0 reads row 1079. Neither
        // coordinate is range checked.
        int y = surf_->h - 1 - yUp;
        const uint8_t* p = static_cast<const uint8_t*>(surf_->pixels) + y * surf_->pitch + x * 3;
        return {p[0], p[1], p[2]};
    }
    // Counts colours on a grid, so details smaller than step can be missed. An empty picture gives
    // 0; step must be positive.
    size_t distinctColours(int step = 7) const {
        std::set<int> seen;
        for (int y = 0; y < height(); y += step)
            for (int x = 0; x < width(); x += step) {
                Rgb c = at(x, y);
                seen.insert((c.r << 16) | (c.g << 8) | c.b);
            }
        return seen.size();
    }

private:
    struct Free {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };
    std::unique_ptr<SDL_Surface, Free> surf_;
};

inline std::string TempDir() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/fishgame-sdl-XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

}  // namespace sdltest
