#include "engine/testing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/http.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/time.h"

namespace engine::testing {

Harness::Harness(double frameTime, uint64_t seed) : dt_(frameTime) {
    context_ = std::make_unique<Context>();
    scope_ = std::make_unique<Context::Scope>(*context_);
    log_ = std::make_unique<LogCapture>();
    Log::SetEcho(std::getenv("FISHGAME_TEST_LOG") != nullptr);
    sound_ = std::make_shared<RecordingSound>();
    Audio::SetSink(sound_);
    Random::InitState(seed);
    Screen::SetSize(1920, 1080);
    world_ = std::make_unique<World>(*context_);
}

Harness::~Harness() {
    world_.reset();
    Log::SetEcho(true);
}

void Harness::Step(int frames) {
    for (int i = 0; i < frames; ++i) world_->Frame(dt_);
}

void Harness::RunFor(double seconds) {
    // The slack absorbs rounding: five 0.02 steps summing to just under 0.1 would otherwise cost a
    // sixth frame.
    double end = Time::timeAsDouble() + seconds - 1e-9;
    while (Time::timeAsDouble() < end) world_->Frame(dt_);
}

bool Harness::RunUntil(const std::function<bool()>& pred, double maxSeconds) {
    double end = Time::timeAsDouble() + maxSeconds;
    // Tested before the deadline, so success on the last frame counts and an already true
    // predicate runs no frame.
    while (!pred()) {
        if (Time::timeAsDouble() >= end) return false;
        world_->Frame(dt_);
    }
    return true;
}

bool Harness::PumpUntil(const std::function<bool()>& pred, double wallSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (http::InFlight() > 0) {
            http::WaitForActivity(2);
        } else {
            // Waiting on a peer that is not HTTP (a browser): frames keep their pace.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Step();
    }
    return true;
}

void Harness::PointerDown(Vec2 s) {
    InputFeed::PointerMove(s);
    InputFeed::PointerDown(s);
}
void Harness::PointerUp(Vec2 s) { InputFeed::PointerUp(s); }

void Harness::TapScreen(Vec2 s) {
    PointerDown(s);
    Step();
    PointerUp(s);
    Step();
}

void Harness::TapWorld(Vec2 w) {
    Camera* cam = Camera::main();
    Vec3 s = cam ? cam->WorldToScreenPoint({w.x, w.y, 0}) : Vec3{w.x, w.y, 0};
    TapScreen({s.x, s.y});
}

// No frame runs after the release; that is left to the caller's next Step, as in PressKeyWith.
void Harness::PressKey(Key k) {
    InputFeed::KeyDown(k);
    Step();
    InputFeed::KeyUp(k);
}

void Harness::PressKeyWith(Key modifier, Key k) {
    InputFeed::KeyDown(modifier);
    Step();
    PressKey(k);
    InputFeed::KeyUp(modifier);
    Step();
}

void Harness::TypeText(const std::string& utf8) {
    InputFeed::Text(utf8);
    Step();
}

void Harness::TypeEach(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        // UTF-8 continuation bytes are 10xxxxxx, so C3 A9 gives n = 2 and goes in as one
        // character.
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        InputFeed::Text(utf8.substr(i, n));
        Step();
        i += n;
    }
}

void Harness::Wheel(Vec2 s, Vec2 notches) {
    InputFeed::PointerMove(s);
    InputFeed::Wheel(notches);
    Step();
}

void Harness::Drag(Vec2 from, Vec2 to, int frames) {
    PointerDown(from);
    Step();
    // Zero or less becomes a single jump; 0 to 100 in 4 frames moves to 25, 50, 75, 100.
    frames = std::max(1, frames);
    for (int i = 1; i <= frames; ++i) {
        float t = float(i) / float(frames);
        InputFeed::PointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        Step();
    }
    PointerUp(to);
    Step();
}

}  // namespace engine::testing
