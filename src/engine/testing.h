#pragma once
// A headless world for tests: fixed frame time, scripted pointer and keys, captured log
// lines and sound cues.
// A harness makes its own context, current from its construction to its end (the previous one
// is current again after it), so what a test does between frames reaches the harness's world.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/sound.h"
#include "engine/world.h"

namespace engine::testing {

class Harness {
public:
    explicit Harness(double frameTime = 1.0 / 60.0, uint64_t seed = 1);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    World& world() { return *world_; }
    Context& context() { return *context_; }
    double frameTime() const { return dt_; }
    void setFrameTime(double dt) { dt_ = dt; }

    // Builds objects with hooks deferred until fn returns, as a scene builder would.
    void Build(const std::function<void()>& fn) { world_->Build(fn); }
    void LoadScene(const std::string& name) { world_->LoadSceneNow(name); }

    void Step(int frames = 1);
    // Steps whole frames until at least `seconds` of game time have passed.
    void RunFor(double seconds);
    // Steps until pred() is true or maxSeconds pass; returns pred().
    bool RunUntil(const std::function<bool()>& pred, double maxSeconds);
    // For flows that wait on real peers (HTTP, a browser): steps frames, sleeping up to 2 ms on
    // network activity between them, until pred() is true or wallSeconds of real time pass.
    bool PumpUntil(const std::function<bool()>& pred, double wallSeconds);

    // A tap: press in one frame, release in the next (two frames are stepped).
    void TapScreen(Vec2 screen);
    void TapWorld(Vec2 world);  // through the main camera
    void PointerDown(Vec2 screen);
    void PointerUp(Vec2 screen);
    void PressKey(Key k);  // down and up, stepping one frame
    void PressKeyWith(Key modifier, Key k);  // k pressed while modifier is held (Control, V)
    // Text events as the front end delivers them: the whole string in one event and one frame,
    // or one event and one frame per character (typing one key at a time).
    void TypeText(const std::string& utf8);
    void TypeEach(const std::string& utf8);
    // Wheel notches over a screen point, one frame.
    void Wheel(Vec2 screen, Vec2 notches);
    // Press at `from`, move to `to` in `frames` even steps, release there.
    void Drag(Vec2 from, Vec2 to, int frames = 10);

    const LogCapture& log() const { return *log_; }
    LogCapture& log() { return *log_; }
    RecordingSound& sound() { return *sound_; }
    std::vector<std::string> cues() const { return sound_->played(); }

private:
    std::unique_ptr<Context> context_;
    std::unique_ptr<Context::Scope> scope_;
    std::unique_ptr<LogCapture> log_;
    std::shared_ptr<RecordingSound> sound_;
    std::unique_ptr<World> world_;
    double dt_;
};

}  // namespace engine::testing
