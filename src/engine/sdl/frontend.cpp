#include "engine/sdl/frontend.h"

#include <SDL.h>
#include <SDL_image.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/platform_hooks.h"
#include "engine/render.h"
#include "engine/sdl/mixer_sound.h"
#include "engine/sdl/painter.h"
#include "engine/sdl/soft_blit.h"
#include "engine/sdl/text_cache.h"
#include "engine/sdl/window_mode.h"
#include "engine/sound.h"
#include "engine/ui_input.h"
#include "engine/world.h"

namespace engine::sdl {

namespace {
constexpr double kCapFps = 60.0;
constexpr double kMinimizedFps = 30.0;

struct LogicalSize {
    int w, h;
};
// The current game's logical screen; before any, the one a game starts with.
LogicalSize logicalSize() {
    if (Context::currentOrNull()) return {Screen::width(), Screen::height()};
    Context fresh;
    Context::Scope in(fresh);
    return {Screen::width(), Screen::height()};
}

void windowSize(const FrontendConfig& cfg, LogicalSize logical, int* w, int* h) {
    *w = cfg.width;
    *h = cfg.height;
    if (*w > 0 && *h > 0) return;
    if (cfg.headless) {
        *w = logical.w;
        *h = logical.h;
        return;
    }
    // Most of the usable display at the logical shape.
    *w = 1280;
    *h = 720;
    SDL_Rect b;
    if (SDL_GetDisplayUsableBounds(0, &b) == 0 && b.w > 0 && b.h > 0) {
        double aspect = double(logical.w) / double(logical.h);
        double hh = std::min(b.h * 0.85, b.w * 0.85 / aspect);
        *h = std::max(360, int(hh));
        *w = int(*h * aspect);
    }
}
// What the OpenGL driver calls the renderer (GL_RENDERER) while its context is current; empty
// for renderers that are not OpenGL.
std::string glRendererName(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::string_view(info.name).rfind("opengl", 0) != 0)
        return {};
    if (!SDL_GL_GetCurrentContext()) return {};
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return {};
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    return name ? reinterpret_cast<const char*>(name) : "";
}

// Asks a short-lived child process what OpenGL would draw with, so that a driver passed over
// never loads here (Mesa's CPU rasteriser keeps tens of megabytes and a thread a core once
// started). Call before SDL's video starts in this process. False when the child could not tell.
bool probeGlRenderer(std::string* name) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
            using GetString = const unsigned char* (*)(unsigned);
            auto getString = c ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")) : nullptr;
            const unsigned char* n = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
            if (n) out = std::string("gl:") + reinterpret_cast<const char*>(n);
        }
        for (size_t done = 0; done < out.size();) {
            ssize_t k = write(fds[1], out.data() + done, out.size() - done);
            if (k <= 0) break;
            done += size_t(k);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[256];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) {
            kill(pid, SIGKILL);  // hung on the display: decide without it
            break;
        }
        ssize_t k = read(fds[0], buf, sizeof buf);
        if (k <= 0) break;
        got.append(buf, size_t(k));
    }
    close(fds[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got.rfind("gl:", 0) != 0) return false;
    *name = got.substr(3);
    return true;
}

RendererChoice rendererChoice(const FrontendConfig& cfg) {
    if (cfg.renderer != RendererChoice::Auto) return cfg.renderer;
    const char* v = std::getenv("FISHGAME_RENDERER");
    std::string_view s = v ? v : "";
    if (s == "software") return RendererChoice::Software;
    if (s == "gpu" || s == "opengl") return RendererChoice::Gpu;
    if (!s.empty() && s != "auto") Log::Warning("FISHGAME_RENDERER: expected auto, software or gpu, not \"" + std::string(s) + "\"");
    return RendererChoice::Auto;
}
}  // namespace

bool IsCpuRasteriser(std::string_view glRenderer) {
    std::string s(glRenderer);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (s.find(cpu) != std::string::npos) return true;
    return false;
}

std::unique_ptr<Frontend> Frontend::Open(const FrontendConfig& cfg, std::string* error) {
    std::unique_ptr<Frontend> fe(new Frontend());
    fe->headless_ = cfg.headless;
    const RendererChoice choice = rendererChoice(cfg);
    bool software = cfg.headless ? !cfg.openGL : choice == RendererChoice::Software;
    bool probed = false;
    if (!cfg.headless && choice == RendererChoice::Auto) {
        std::string gl;
        probed = probeGlRenderer(&gl);
        if (probed && IsCpuRasteriser(gl)) {
            // Without a GPU driver OpenGL is drawn by Mesa on the CPU: slower than the software
            // renderer with the direct path, and several cores busier.
            Log::Info("draw: OpenGL would render on the CPU (" + gl + "); drawing in software instead");
            software = true;
            fe->cpuGpu_ = true;
        }
    }
    if (cfg.headless) {
        // Explicitly: the default driver list would try a display first.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    if (software) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        // The window's pixels as a plain surface: otherwise SDL presents them through an
        // OpenGL texture, which starts a GL driver (tens of milliseconds) for nothing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = cfg.headless ? std::string("offscreen video failed: ") + SDL_GetError()
                                         : std::string("no display found; run with --headless");
        return nullptr;
    }
    fe->ownsVideo_ = true;
    if (!cfg.headless) {
        // With no display SDL falls back to drivers that show nothing; only take them when asked.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        std::string d = driver ? driver : "";
        if ((d == "offscreen" || d == "dummy" || d == "evdev") && !(asked && *asked)) {
            if (error) *error = "no display found; run with --headless";
            return nullptr;
        }
    }
    const LogicalSize logical = logicalSize();
    int w, h;
    windowSize(cfg, logical, &w, &h);
    Uint32 flags = cfg.headless ? (software ? 0 : SDL_WINDOW_OPENGL) : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    fe->window_ = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!fe->window_) {
        if (error) *error = cfg.headless ? std::string("offscreen window failed: ") + SDL_GetError()
                                         : std::string("no display found; run with --headless");
        return nullptr;
    }
    if (!software)
        fe->renderer_ = SDL_CreateRenderer(fe->window_, -1,
                                           SDL_RENDERER_ACCELERATED | (cfg.headless ? 0 : SDL_RENDERER_PRESENTVSYNC));
    if (fe->renderer_ && !cfg.headless && choice == RendererChoice::Auto && !probed) {
        // The child could not tell: the same check on the renderer made here.
        std::string gl = glRendererName(fe->renderer_);
        if (IsCpuRasteriser(gl)) {
            Log::Info("draw: OpenGL renders on the CPU (" + gl + "); drawing in software instead");
            SDL_DestroyRenderer(fe->renderer_);
            fe->renderer_ = nullptr;
            fe->cpuGpu_ = true;
            // A new window without OpenGL: the last OpenGL window gone, SDL unloads the driver
            // and its threads and memory go with it.
            SDL_DestroyWindow(fe->window_);
            fe->window_ = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
            if (!fe->window_) {
                if (error) *error = std::string("window failed: ") + SDL_GetError();
                return nullptr;
            }
        }
    }
    // Below a third of the logical screen the interface's texts are no longer readable.
    if (!cfg.headless) SDL_SetWindowMinimumSize(fe->window_, kMinWindowWidth, kMinWindowHeight);
    if (!fe->renderer_) {
        // The window's pixels as a plain surface, not through an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        fe->renderer_ = SDL_CreateRenderer(fe->window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!fe->renderer_) {
        if (error) *error = std::string("no renderer: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(fe->renderer_, &info) == 0)
        fe->vsync_ = !cfg.headless && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
                     (info.flags & SDL_RENDERER_SOFTWARE) == 0;  // the software renderer never waits
    SDL_RenderSetLogicalSize(fe->renderer_, logical.w, logical.h);
    IMG_Init(IMG_INIT_PNG);
    std::function<SDL_Surface*()> softTarget;
    if (SDL_GetRendererInfo(fe->renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
        // SDL's software renderer draws into the window's surface; while a texture is the target
        // (screenshots of another size) there is nothing to write to directly.
        Frontend* self = fe.get();
        softTarget = [self]() -> SDL_Surface* {
            return SDL_GetRenderTarget(self->renderer_) ? nullptr : SDL_GetWindowSurface(self->window_);
        };
    }
    int threads = cfg.drawThreads;
    if (threads < 0) {
        threads = 1;
        if (const char* v = std::getenv("FISHGAME_DRAW_THREADS"); v && *v) {
            threads = std::atoi(v);  // for measuring a window with a given count
        } else if (softTarget && !cfg.headless) {
            threads = MeasureBandThreads();
            Log::Info("draw: " + std::to_string(threads) + " band thread" + (threads == 1 ? "" : "s"));
        }
    }
    fe->painter_ = std::make_unique<Painter>(fe->renderer_, std::move(softTarget), threads);
    // Headless too: tests plug in virtual controllers.
    if (const char* why = nullptr; !fe->events_.EnableGamepads(&why))
        Log::Warning(std::string("no controllers: ") + (why ? why : "?"));
    // A window keeps what it shows; a frame like the last is neither drawn nor shown again.
    fe->painter_->SetSkipUnchanged(!cfg.headless);

    fe->metrics_ = std::make_unique<TextCache>(fe->renderer_);
    // Text events (and the on-screen keyboard) only while a text input has the focus.
    SDL_StopTextInput();
    if (Context* c = Context::currentOrNull()) fe->Connect(*c);

    if (!cfg.headless) {
        if (cfg.sound) {
            std::string why;
            fe->mixer_ = MixerSound::Open(&why);
            if (!fe->mixer_) Log::Warning("no sound device (" + why + "); the game runs silent");
        }
    }
    return fe;
}

// A context's tie to the window its hooks point into: each forgets the other as it goes.
struct Frontend::Link {
    Frontend* frontend = nullptr;
    Context* context = nullptr;
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        if (!frontend) return;
        auto& v = frontend->links_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
};

Frontend::~Frontend() {
    if (mixer_) {
        if (Context::currentOrNull() && Audio::sink() == mixer_.get()) Audio::SetSink(std::make_shared<NullSound>());
        mixer_.reset();
    }
    // The contexts still connected take their hooks back from a window that goes.
    while (!links_.empty()) {
        Link* l = links_.back();
        links_.pop_back();
        l->frontend = nullptr;
        Context* c = l->context;
        PlatformHooks& h = Hooks(*c);
        h.clipboardGet = nullptr;
        h.clipboardSet = nullptr;
        h.screenKeyboard = nullptr;
        h.measureText = nullptr;
        h.windowGeometry = nullptr;
        h.setFullscreen = nullptr;
        c->erase<Link>();
    }
    metrics_.reset();
    painter_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    IMG_Quit();
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void Frontend::Connect(Context& ctx) {
    if (Link* l = ctx.find<Link>(); l && l->frontend == this) return;
    auto link = std::make_unique<Link>();
    link->frontend = this;
    link->context = &ctx;
    links_.push_back(link.get());
    ctx.put<Link>(std::move(link));  // a window connected before lets go of this context

    PlatformHooks& h = Hooks(ctx);
    TextCache* metrics = metrics_.get();
    h.measureText = [metrics](const std::string& text, float size, bool bold) {
        // The painter draws a size's nearest whole pixel size, scaled.
        int px = std::max(1, int(std::lround(size)));
        return float(metrics->Width(text, px, bold)) * size / float(px);
    };
    SDL_Renderer* ren = renderer_;
    h.screenKeyboard = [ren](bool show, Rect r) {
        if (!show) {
            SDL_StopTextInput();
            return;
        }
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        SDL_RenderLogicalToWindow(ren, r.x, float(Screen::height()) - (r.y + r.h), &x0, &y0);
        SDL_RenderLogicalToWindow(ren, r.x + r.w, float(Screen::height()) - r.y, &x1, &y1);
        SDL_Rect sr{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
        SDL_SetTextInputRect(&sr);
        SDL_StartTextInput();
    };
    if (!headless_) {
        h.clipboardGet = [] {
            char* t = SDL_GetClipboardText();
            std::string s = t ? t : "";
            SDL_free(t);
            return s;
        };
        h.clipboardSet = [](const std::string& s) { SDL_SetClipboardText(s.c_str()); };
        // A web view's browser window is placed over the game window.
        SDL_Window* win = window_;
        h.windowGeometry = [win] {
            WindowGeometry g;
            g.valid = true;
            SDL_GetWindowPosition(win, &g.x, &g.y);
            SDL_GetWindowSize(win, &g.width, &g.height);
            return g;
        };
        h.setFullscreen = WindowModeSwitch(win);
    }
    // An input focused before the window came shows its keyboard now.
    Context::Scope in(ctx);
    if (ScreenKeyboard::visible()) h.screenKeyboard(true, ScreenKeyboard::inputRect());
}

std::shared_ptr<SoundSink> Frontend::sound() const { return mixer_; }

const char* Frontend::rendererName() const {
    // The name is SDL's own string for the driver, not a copy in the info.
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer_, &info) == 0 ? info.name : "none";
}

void Frontend::PumpEvents(World& world) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The window's pixels were lost or moved: the next frame is drawn and shown.
        if ((e.type == SDL_WINDOWEVENT &&
             (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED ||
              e.window.event == SDL_WINDOWEVENT_MAXIMIZED)) ||
            e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET)
            painter_->Invalidate();
        events_.Handle(e, world);
    }
}

void Frontend::Draw() {
    drawn_ = false;
    if (!headless_ && events_.minimized()) return;
    drawn_ = painter_->DrawFrame();
}

void Frontend::Flush() { SDL_RenderFlush(renderer_); }

void Frontend::Present() {
    presented_ = false;
    if (!drawn_) return;
    SDL_RenderPresent(renderer_);
    presented_ = true;
}

bool Frontend::SaveScreenshot(const std::string& path, std::string* error) {
    const int W = Screen::width(), H = Screen::height();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, W, H, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) {
        if (error) *error = std::string("screenshot: ") + SDL_GetError();
        return false;
    }
    // A window of another size (or one not drawn while minimised) gets the frame drawn again
    // into a picture of the logical size.
    SDL_Texture* target = nullptr;
    if (!drawn_ && !(!headless_ && events_.minimized())) {
        // The frame was not drawn again (it is like the last): after a present the back
        // buffer need not hold it.
        painter_->Invalidate();
        drawn_ = painter_->DrawFrame();
    }
    if (ow != W || oh != H || (!headless_ && events_.minimized())) {
        target = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, W, H);
        if (target && SDL_SetRenderTarget(renderer_, target) == 0) {
            painter_->DrawFrame();
        } else {
            if (target) SDL_DestroyTexture(target);
            target = nullptr;
        }
    }
    int rc = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, s->pixels, s->pitch);
    std::string why = rc != 0 ? SDL_GetError() : "";
    if (target) {
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_DestroyTexture(target);
    }
    bool ok = rc == 0;
    if (ok && IMG_SavePNG(s, path.c_str()) != 0) {
        ok = false;
        why = IMG_GetError();
    }
    SDL_FreeSurface(s);
    if (!ok && error) *error = "cannot write screenshot " + path + ": " + why;
    return ok;
}

void Frontend::Pace() {
    if (headless_) return;
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t now = SDL_GetPerformanceCounter();
    bool minimized = events_.minimized();
    const double capFps = minimized ? kMinimizedFps : kCapFps;
    if (vsync_ && !minimized && presented_) {
        // Some drivers claim vsync and do not wait; after a run of frames far quicker than the
        // display's refresh, fall back to the cap.
        int hz = 60;
        SDL_DisplayMode mode;
        if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
        bool quick = lastVsync_ != 0 && now - lastVsync_ < freq / uint64_t(hz * 2);
        quickFrames_ = quick ? quickFrames_ + 1 : 0;
        lastVsync_ = now;
        // A frame that is not shown waits here instead, one refresh after this one.
        nextFrameDue_ = now + uint64_t(double(freq) / double(hz));
        if (quickFrames_ < 30) return;
        vsync_ = false;
        nextFrameDue_ = 0;
        Log::Info("frame pacing: the display does not hold frames back; capping at 60 frames a second");
    }
    if (vsync_ && !presented_) lastVsync_ = 0;  // the next present is not measured against an old one
    const uint64_t period = uint64_t(double(freq) / capFps);
    if (nextFrameDue_ == 0 || now > nextFrameDue_ + period) {
        nextFrameDue_ = now + period;  // first frame, or fell behind: start the schedule again
        return;
    }
    if (now < nextFrameDue_) {
        // Sleep only, never spin: waking up to the timer slack late (tens of microseconds) costs
        // nothing a player sees, spinning costs a core's share on every frame, idle ones too.
        const uint64_t micros = (nextFrameDue_ - now) * 1000000 / freq;
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
    nextFrameDue_ += period;
}

}  // namespace engine::sdl
