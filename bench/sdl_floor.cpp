// The floors the front end's figures are held against: what SDL alone costs for the same job.
//
//   sdl_floor first-frame      an offscreen window with the software renderer, one frame
//                              cleared and presented; prints "first frame shown X ms after start"
//                              (from main, as the game's --timing counts it)
//   sdl_floor window [SECONDS] a window (1920 x 1080 display: the game's size on it) whose every
//                              pixel is written and presented 60 times a second, for its cores and
//                              resident memory under Xvfb beside the game's (default 10 s)
//   sdl_floor idle [SECONDS]   the same window on a 60 Hz loop that draws nothing
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

double msSinceStart() { return std::chrono::duration<double, std::milli>(Clock::now() - kStart).count(); }

int firstFrame() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError()), 1;
    SDL_Window* w = SDL_CreateWindow("floor", 0, 0, 1920, 1080, 0);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!r) return std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError()), 1;
    SDL_SetRenderDrawColor(r, 10, 40, 80, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    std::printf("first frame shown %.1f ms after start\n", msSinceStart());
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

int window(double seconds, bool draw) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError()), 1;
    // The size the game takes on the display: most of it, at 16:9.
    int ww = 1280, wh = 720;
    SDL_Rect b;
    if (SDL_GetDisplayUsableBounds(0, &b) == 0 && b.w > 0 && b.h > 0) {
        const double hh = std::min(b.h * 0.85, b.w * 0.85 * 9.0 / 16.0);
        wh = int(hh), ww = int(wh * 16.0 / 9.0);
    }
    SDL_Window* w = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh, 0);
    if (!w) return std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError()), 1;
    const auto period = std::chrono::microseconds(16667);
    auto due = Clock::now();
    const auto end = due + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    uint32_t frame = 0;
    for (; Clock::now() < end; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        if (draw) {
            SDL_Surface* s = SDL_GetWindowSurface(w);
            if (s && s->pixels) {
                for (int y = 0; y < s->h; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
                    const uint32_t c = 0xff000000u | ((frame + uint32_t(y)) & 0xffu) << 8;
                    for (int x = 0; x < s->w; ++x) row[x] = c;
                }
                SDL_UpdateWindowSurface(w);
            }
        }
        due += period;
        std::this_thread::sleep_until(due);
    }
    std::printf("%u frames\n", frame);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (mode == "first-frame") return firstFrame();
    if (mode == "window") return window(seconds, true);
    if (mode == "idle") return window(seconds, false);
    std::fprintf(stderr, "usage: sdl_floor first-frame | window [SECONDS] | idle [SECONDS]\n");
    return 2;
}
