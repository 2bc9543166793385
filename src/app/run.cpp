#include "app/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "app/script.h"
#include "engine/log.h"
#include "engine/platform_hooks.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/chromium/chromium_webview.h"
#include "engine/sdl/frontend.h"
#include "store/settings.h"
#include "engine/world.h"

namespace app {

namespace {
constexpr double kFixedDt = 1.0 / 60.0;
constexpr double kDefaultHeadlessSeconds = 10.0;
constexpr double kMaxDt = 0.25;  // a stall plays as a long frame, not as a jump
constexpr double kEps = 1e-9;
// Lets headless runs without --seed start from the same random state.
constexpr uint64_t kHeadlessSeed = 1;

// A windowed game without a sound device: cues go nowhere (recording them would grow forever).
class SilentSound : public engine::SoundSink {
public:
    void Play(std::string_view) override {}
    void Stop(std::string_view) override {}
};

double msSince(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Puts line breaks between messages and none after the last, so the caller adds its own.
void addError(RunResult& r, const std::string& e) {
    if (!r.error.empty()) r.error += '\n';
    r.error += e;
}

// Screenshots at frames or times, and those at the end; and when the run ends.
class Schedule {
public:
    Schedule(const Options& o, bool scripted) {
        for (auto& s : o.screenshots) (s.when == ScreenshotRequest::When::End ? atEnd_ : timed_).push_back(s);
        // Runs parallel to timed_: taken_[i] belongs to timed_[i], so the two must keep the same
        // order and length.
        taken_.assign(timed_.size(), false);
        for (auto& s : timed_) {
            // The maxima give the first frame count and clock at which no timed screenshot is
            // still waiting.
            if (s.when == ScreenshotRequest::When::Frame)
                minFrames_ = std::max(minFrames_, s.frame);
            else
                minSeconds_ = std::max(minSeconds_, s.seconds);
        }
        const bool limited = o.frames > 0 || o.seconds > 0;
        // A limit switches off both default endings. A windowed run has neither, so it lasts until
        // a quit or a limit.
        endWithScript_ = o.headless && !limited && scripted;
        endByDefault_ = o.headless && !limited && !scripted;
        frames_ = o.frames;
        seconds_ = o.seconds;
    }

    // Expects the frame just played to be counted already. Pending screenshots hold back the two
    // default endings but not a quit or a limit: with a screenshot at 12 s, a headless run without
    // a script ends at 12 s and not 10, while "--frames 10" ends at frame 10 even if a screenshot
    // waits for frame 20.
    bool isLast(long frame, double clockS, bool quit, long scriptEndFrame) const {
        bool pastShots = frame >= minFrames_ && clockS + kEps >= minSeconds_;
        return quit || (frames_ > 0 && frame >= frames_) || (seconds_ > 0 && clockS + kEps >= seconds_) ||
               (endWithScript_ && scriptEndFrame >= 0 && frame >= scriptEndFrame && pastShots) ||
               (endByDefault_ && clockS + kEps >= kDefaultHeadlessSeconds && pastShots);
    }

    // Adds the paths due in this frame to `shots`.
    void due(long frame, double clockS, bool last, std::vector<std::string>& shots) {
        for (size_t i = 0; i < timed_.size(); ++i) {
            if (taken_[i]) continue;
            const auto& s = timed_[i];
            // Compares with ">=" because a time can fall between frames: in fixed steps, 0.02 s is
            // reached at frame 2, when the clock is about 0.033. The condition stays true
            // afterwards, so taken_ is what prevents a second capture.
            bool now = s.when == ScreenshotRequest::When::Frame ? frame >= s.frame : clockS + kEps >= s.seconds;
            if (now) {
                taken_[i] = true;
                shots.push_back(s.path);
            }
        }
        if (last) {
            for (auto& s : atEnd_) shots.push_back(s.path);
            // Tells owedAtEnd that these were handed out, so they are not saved again after the
            // loop.
            endShotsTaken_ = true;
        }
    }

    // The end-of-run screenshots still owed (the loop ended before its last frame).
    std::vector<std::string> owedAtEnd() const {
        std::vector<std::string> out;
        if (!endShotsTaken_)
            for (auto& s : atEnd_) out.push_back(s.path);
        return out;
    }
    // Timed screenshots whose moment did not come, for example because a limit ended the run
    // first; Run reports them as errors.
    std::vector<std::string> missed() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < timed_.size(); ++i)
            if (!taken_[i]) out.push_back(timed_[i].path);
        return out;
    }

private:
    std::vector<ScreenshotRequest> timed_, atEnd_;
    std::vector<bool> taken_;
    long minFrames_ = 0, frames_ = 0;
    double minSeconds_ = 0, seconds_ = 0;
    bool endWithScript_ = false, endByDefault_ = false, endShotsTaken_ = false;
};

// Headless runs record their cues; a window plays them, or drops them without a device.
std::shared_ptr<engine::RecordingSound> connectSound(bool headless, engine::sdl::Frontend& fe) {
    // The recorder is shared with the caller, which reads its events when the run is over. A
    // windowed run returns null, and Run uses that to skip the step.
    if (headless) {
        auto recorder = std::make_shared<engine::RecordingSound>();
        engine::Audio::SetSink(recorder);
        return recorder;
    }
    if (auto mixer = fe.sound())
        engine::Audio::SetSink(mixer);
    else
        engine::Audio::SetSink(std::make_shared<SilentSound>());
    return nullptr;
}

void seedRandom(const Options& o) {
    // The seed is optional, so "--seed 0" counts as given. Without one, a windowed run puts
    // random_device's value in the upper half and mixes in the clock.
    if (o.seed)
        engine::Random::InitState(*o.seed);
    else if (o.headless)
        engine::Random::InitState(kHeadlessSeed);
    else
        engine::Random::InitState((uint64_t(std::random_device{}()) << 32) ^
                                  uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace

std::string DefaultScene() { return engine::World::HasScene("Splash") ? "Splash" : "Gallery"; }

RunResult Run(const Options& o, const RunEnvironment& env) {
    using clock = std::chrono::steady_clock;
    RunResult res;
    auto fail = [&](int code, const std::string& why) {
        res.exitCode = code;
        addError(res, why);
        return res;
    };

    ScriptPlayer player;
    if (!o.scriptPath.empty()) {
        ScriptResult s = LoadScript(o.scriptPath);
        if (!s.ok) return fail(2, s.error);
        player = ScriptPlayer(std::move(s.commands));
    }
    std::string scene = o.scene.empty() ? DefaultScene() : o.scene;
    if (!engine::World::HasScene(scene)) return fail(2, "unknown scene \"" + scene + "\"");

    engine::Screen::SetSize(1920, 1080);
    auto t0 = clock::now();
    engine::sdl::FrontendConfig fc;
    fc.headless = o.headless;
    std::string why;
    std::unique_ptr<engine::sdl::Frontend> fe = engine::sdl::Frontend::Open(fc, &why);
    if (!fe) return fail(2, why);
    auto tFrontend = clock::now();

    // Payment pages open in a browser of their own over the game window (headless with the game).
    if (auto& make = engine::Hooks().makeWebView; !make) make = engine::chromium::Factory(engine::chromium::DefaultOptions(o.headless));

    store::Settings::Open(env.settingsPath.empty() ? store::Settings::DefaultPath() : env.settingsPath);
    std::shared_ptr<engine::RecordingSound> recorder = connectSound(o.headless, *fe);

    auto world = std::make_unique<engine::World>();
    seedRandom(o);
    world->LoadSceneNow(scene);
    auto tScene = clock::now();

    Schedule schedule(o, !player.empty());
    long scriptEndFrame = -1;
    double clockS = 0;
    long frame = 0;
    bool firstShown = false;
    auto lastTick = clock::now();

    auto save = [&](const std::string& path) {
        std::string e;
        if (!fe->SaveScreenshot(path, &e)) {
            addError(res, e);
            res.exitCode = 1;
        }
    };
    // Screenshots taken off the loop's own drawing (at a quit, or owed at the end).
    auto drawAndSave = [&](const std::vector<std::string>& paths) {
        if (paths.empty()) return;
        fe->Draw();
        for (auto& p : paths) save(p);
    };
    auto reportFirstFrame = [&] {
        auto t = clock::now();
        res.firstFrameMs = msSince(env.started, t);
        if (o.timing)
            std::fprintf(stderr,
                         "timing: first frame shown %.1f ms after start (content %.1f, front end %.1f, "
                         "scene %.1f, first frame %.1f)\n",
                         res.firstFrameMs, msSince(env.started, env.contentReady), msSince(t0, tFrontend),
                         msSince(tFrontend, tScene), msSince(tScene, t));
    };

    while (true) {
        fe->PumpEvents(*world);
        if (world->quitRequested()) break;
        ScriptPlayer::Due due = player.Advance(clockS);
        if (due.quit) {
            // "screenshot" right before "quit" shows the frame the game ends on.
            drawAndSave(due.screenshots);
            world->Quit();
            break;
        }
        if (!player.empty() && player.done() && scriptEndFrame < 0) scriptEndFrame = frame + 2;

        // A window plays in wall-clock time; headless runs in fixed steps.
        double dt = kFixedDt;
        double realDt = kFixedDt;
        if (!o.headless) {
            auto now = clock::now();
            realDt = frame == 0 ? kFixedDt : std::max(0.0, std::chrono::duration<double>(now - lastTick).count());
            dt = std::min(realDt, kMaxDt);
            lastTick = now;
        }
        world->Frame(dt, realDt);
        ++frame;
        clockS += dt;

        bool last = schedule.isLast(frame, clockS, world->quitRequested(), scriptEndFrame);
        std::vector<std::string> shots = std::move(due.screenshots);
        schedule.due(frame, clockS, last, shots);
        if (!o.headless || !shots.empty() || !firstShown) {
            fe->Draw();
            for (auto& p : shots) save(p);
            fe->Present();
            if (!firstShown) {
                firstShown = true;
                reportFirstFrame();
            }
        }
        if (last) break;
        fe->Pace();
    }

    drawAndSave(schedule.owedAtEnd());
    for (const std::string& path : schedule.missed()) {
        res.exitCode = 1;
        addError(res, "screenshot " + path + " was not taken: the run ended after " + std::to_string(frame) + " frames");
    }

    if (o.timing && frame > 0) {
        double wall = std::chrono::duration<double>(clock::now() - tScene).count();
        std::fprintf(stderr, "timing: %ld frames in %.2f s of game time, %.2f s of wall time (%.1f a second, %s, %s)\n",
                     frame, clockS, wall, double(frame) / wall, fe->rendererName(),
                     fe->vsync() ? "vsync" : "capped");
    }
    world->Quit();
    world.reset();
    store::Settings::Close();
    if (recorder) {
        res.sounds = recorder->events;
        engine::Audio::SetSink(std::make_shared<engine::NullSound>());
    }
    res.frames = frame;
    res.seconds = clockS;
    return res;
}

}  // namespace app
