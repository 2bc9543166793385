#pragma once
// The SDL2 front end: a window (or an offscreen one) showing the logical screen scaled with
// letterboxing, the drawing of the world, input, pause and quit events, frame pacing,
// screenshots and the sound device.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sdl/events.h"

struct SDL_Window;
struct SDL_Renderer;

namespace engine {
class Context;
class World;
class SoundSink;
}  // namespace engine

namespace engine::sdl {

class Painter;
class MixerSound;
class TextCache;

// Which SDL renderer a window draws with. Auto: OpenGL, unless its driver rasterises on the
// CPU (Mesa's llvmpipe, softpipe, swrast), where SDL's software renderer with the direct path
// is quicker; FISHGAME_RENDERER=software or gpu overrides it.
enum class RendererChoice { Auto, Software, Gpu };

// True for the GL_RENDERER names of drivers that draw on the CPU.
bool IsCpuRasteriser(std::string_view glRenderer);

inline constexpr int kMinWindowWidth = 640, kMinWindowHeight = 360;

struct FrontendConfig {
    // Offscreen video driver and the software renderer; no sound device.
    bool headless = false;
    // Window size in pixels; 0 picks one (headless: the logical size, else most of the display).
    int width = 0, height = 0;
    std::string title = "Fish Game";  // as the logo names it
    bool sound = true;  // open the sound device (never when headless)
    // Headless only: OpenGL through EGL (Mesa's CPU rasteriser when there is no GPU) instead of
    // SDL's software renderer; falls back to the software renderer.
    bool openGL = false;
    // With SDL's software renderer: threads drawing sprites in horizontal bands of the frame
    // (1: the main thread alone; 0: one a core, up to 4; never more than the cores; -1: a
    // window takes as many as pay, measured when it opens, and headless runs one).
    int drawThreads = -1;
    // Windows only (headless uses `openGL`).
    RendererChoice renderer = RendererChoice::Auto;
};

class Frontend {
public:
    // Null and a reason when no window can be made (for the windowed front end, no display).
    // The current context, if any, is connected.
    static std::unique_ptr<Frontend> Open(const FrontendConfig& cfg, std::string* error);
    // Fills a context's platform hooks with this window's: text measuring and the keyboard, and
    // for a real window the clipboard, its place on the desktop and its mode. The window takes
    // them back when it closes; a context that ends first is forgotten. One window a context:
    // connecting another lets go of this one.
    void Connect(Context& ctx);
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Feeds every pending SDL event to the engine.
    void PumpEvents(World& world);
    EventRouter& events() { return events_; }

    // Draws the world and UI into the back buffer; Present shows it.
    void Draw();
    // Writes the frame drawn last (call before Present) as a PNG of the logical size.
    bool SaveScreenshot(const std::string& path, std::string* error);
    void Present();
    // Ends batched drawing without presenting (timing).
    void Flush();
    // Waits until the next frame is due when vsync is not doing it; nothing when headless.
    void Pace();

    bool headless() const { return headless_; }
    bool vsync() const { return vsync_; }
    // The last Draw drew (it was not like the frame before); Present shows only such frames.
    bool drawn() const { return drawn_; }
    // OpenGL was passed over because its driver draws on the CPU.
    bool passedOverCpuOpenGL() const { return cpuGpu_; }
    const char* rendererName() const;
    // The mixer when a sound device opened, else null.
    std::shared_ptr<SoundSink> sound() const;
    Painter& painter() { return *painter_; }
    SDL_Renderer* renderer() const { return renderer_; }

private:
    struct Link;
    Frontend() = default;
    bool headless_ = false;
    bool vsync_ = false;
    bool ownsVideo_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<Painter> painter_;
    std::unique_ptr<TextCache> metrics_;  // measures text for the UI's text inputs
    std::shared_ptr<MixerSound> mixer_;
    EventRouter events_;
    uint64_t nextFrameDue_ = 0;  // performance counter ticks
    int quickFrames_ = 0;         // frames that vsync did not hold back
    uint64_t lastVsync_ = 0;      // when the last present held by vsync returned
    bool drawn_ = false, presented_ = false;
    bool cpuGpu_ = false;
    std::vector<Link*> links_;  // the contexts whose hooks point here
};

}  // namespace engine::sdl
