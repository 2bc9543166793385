#include "engine/input.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/context.h"
#include "engine/phases.h"

namespace engine {
namespace {
struct Event {
    enum Kind { Move, Down, Up, TDown, TMove, TUp, KDown, KUp, Txt, Whl, PConn, PDown, PUp, PAxis } kind;
    // For Whl this carries the scroll amount instead of a position.
    Vec2 pos;
    // The mouse button for Down and Up, the finger id for the touch kinds.
    int button = 0;
    Key key = Key::None;
    std::string text;
};
Event ev(Event::Kind k, Vec2 p = {}, int b = 0, Key key = Key::None, std::string t = {}) {
    Event e{k, p, b, key, std::move(t)};
    return e;
}
struct State {
    std::vector<Event> queue;
    Vec2 mouse;
    std::array<bool, 3> held{}, down{}, up{};
    std::array<bool, size_t(Key::Count)> keyHeld{}, keyDown{}, keyUp{};
    std::vector<Touch> touches;
    std::string text;
    Vec2 wheel;
    bool anyDown = false;
    int pads = 0;
    std::array<bool, size_t(PadButton::Count)> padHeld{}, padDown{}, padUp{};
    std::array<float, size_t(PadAxis::Count)> axes{};
    bool padActive = false;
};
constexpr float kStickDeadZone = 0.2f;
constexpr float kTriggerPress = 0.5f, kTriggerRelease = 0.35f;
State& st() { return Context::current().module<State>(detail::Module::Input); }
}  // namespace

void InputFeed::PointerMove(Vec2 p) { st().queue.push_back(ev(Event::Move, p)); }
void InputFeed::PointerDown(Vec2 p, int b) { st().queue.push_back(ev(Event::Down, p, b)); }
void InputFeed::PointerUp(Vec2 p, int b) { st().queue.push_back(ev(Event::Up, p, b)); }
void InputFeed::TouchDown(int f, Vec2 p) { st().queue.push_back(ev(Event::TDown, p, f)); }
void InputFeed::TouchMove(int f, Vec2 p) { st().queue.push_back(ev(Event::TMove, p, f)); }
void InputFeed::TouchUp(int f, Vec2 p) { st().queue.push_back(ev(Event::TUp, p, f)); }
void InputFeed::KeyDown(Key k) { st().queue.push_back(ev(Event::KDown, {}, 0, k)); }
void InputFeed::KeyUp(Key k) { st().queue.push_back(ev(Event::KUp, {}, 0, k)); }
void InputFeed::Text(const std::string& t) { st().queue.push_back(ev(Event::Txt, {}, 0, Key::None, t)); }
void InputFeed::Wheel(Vec2 n) { st().queue.push_back(ev(Event::Whl, n)); }
void InputFeed::PadConnected(int count) { st().queue.push_back(ev(Event::PConn, {}, count)); }
void InputFeed::PadButtonDown(PadButton b) { st().queue.push_back(ev(Event::PDown, {}, int(b))); }
void InputFeed::PadButtonUp(PadButton b) { st().queue.push_back(ev(Event::PUp, {}, int(b))); }
void InputFeed::PadAxisMoved(PadAxis a, float v) { st().queue.push_back(ev(Event::PAxis, {v, 0}, int(a))); }

namespace {
// A press and a release of the same button in one frame: the release waits a frame, as keys do.
bool padPress(State& s, size_t b) {
    if (s.padDown[b]) return false;
    s.padHeld[b] = s.padDown[b] = true;
    s.padActive = true;
    return true;
}
bool padRelease(State& s, size_t b) {
    if (s.padDown[b]) return false;
    if (s.padHeld[b]) s.padUp[b] = true;
    s.padHeld[b] = false;
    return true;
}
void triggerButton(State& s, PadAxis a, PadButton b) {
    float v = s.axes[size_t(a)];
    size_t i = size_t(b);
    // Some hysteresis, so a trigger resting near half way does not chatter.
    if (!s.padHeld[i] && v >= kTriggerPress) padPress(s, i);
    else if (s.padHeld[i] && v < kTriggerRelease && !s.padDown[i]) padRelease(s, i);
}
}  // namespace

void detail::InputBeginFrame() {
    State& s = st();
    // A press and release queued for the same frame both count: the release waits a frame,
    // so a quick tap is seen as down in one frame and up in the next.
    std::vector<Event> later;
    bool releasedThisFrame[3] = {false, false, false};
    for (auto& e : s.queue) {
        switch (e.kind) {
            case Event::Move: s.mouse = e.pos; break;
            case Event::Down:
                if (e.button >= 0 && e.button < 3) {
                    if (releasedThisFrame[e.button] || s.down[size_t(e.button)]) { later.push_back(e); break; }
                    s.mouse = e.pos;
                    s.held[size_t(e.button)] = true;
                    s.down[size_t(e.button)] = true;
                }
                break;
            case Event::Up:
                if (e.button >= 0 && e.button < 3) {
                    if (s.down[size_t(e.button)] || releasedThisFrame[e.button]) { later.push_back(e); break; }
                    s.mouse = e.pos;
                    s.held[size_t(e.button)] = false;
                    s.up[size_t(e.button)] = true;
                    releasedThisFrame[e.button] = true;
                }
                break;
            case Event::TDown: s.touches.push_back({e.button, e.pos, TouchPhase::Began}); break;
            case Event::TMove:
                for (auto& t : s.touches)
                    if (t.fingerId == e.button) {
                        t.position = e.pos;
                        if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
                    }
                break;
            case Event::TUp: {
                bool began = false;
                for (auto& t : s.touches)
                    if (t.fingerId == e.button) {
                        if (t.phase == TouchPhase::Began) began = true;
                        else { t.position = e.pos; t.phase = TouchPhase::Ended; }
                    }
                if (began) later.push_back(e);
                break;
            }
            case Event::KDown:
                if (s.keyDown[size_t(e.key)]) { later.push_back(e); break; }
                s.keyHeld[size_t(e.key)] = true;
                s.keyDown[size_t(e.key)] = true;
                s.anyDown = true;
                break;
            case Event::KUp:
                if (s.keyDown[size_t(e.key)]) { later.push_back(e); break; }
                s.keyHeld[size_t(e.key)] = false;
                s.keyUp[size_t(e.key)] = true;
                break;
            case Event::Txt: s.text += e.text; break;
            case Event::Whl: s.wheel += e.pos; break;
            case Event::PConn:
                s.pads = e.button;
                if (s.pads == 0) {
                    // An unplugged controller lets go of everything it held.
                    for (size_t b = 0; b < s.padHeld.size(); ++b)
                        if (s.padHeld[b]) s.padHeld[b] = false, s.padUp[b] = true;
                    s.axes.fill(0);
                }
                break;
            case Event::PDown:
                if (e.button >= 0 && e.button < int(PadButton::Count) && !padPress(s, size_t(e.button))) {
                    later.push_back(e);
                } else if (PadButton(e.button) == PadButton::B && !s.keyDown[size_t(Key::Escape)]) {
                    // B is the back key wherever the back key works.
                    s.keyHeld[size_t(Key::Escape)] = s.keyDown[size_t(Key::Escape)] = true;
                    s.anyDown = true;
                }
                break;
            case Event::PUp:
                if (e.button >= 0 && e.button < int(PadButton::Count) && !padRelease(s, size_t(e.button))) {
                    later.push_back(e);
                } else if (PadButton(e.button) == PadButton::B && s.keyHeld[size_t(Key::Escape)]) {
                    s.keyHeld[size_t(Key::Escape)] = false;
                    s.keyUp[size_t(Key::Escape)] = true;
                }
                break;
            case Event::PAxis:
                if (e.button >= 0 && e.button < int(PadAxis::Count)) {
                    const PadAxis a = PadAxis(e.button);
                    const size_t tb = size_t(a == PadAxis::LeftTrigger ? PadButton::LeftTrigger : PadButton::RightTrigger);
                    if ((a == PadAxis::LeftTrigger || a == PadAxis::RightTrigger) && s.padDown[tb] && e.pos.x < kTriggerRelease) {
                        later.push_back(e);  // pulled and let go in one frame: the release waits a frame
                        break;
                    }
                    s.axes[size_t(e.button)] = std::clamp(e.pos.x, -1.0f, 1.0f);
                    if (std::abs(e.pos.x) > kStickDeadZone) s.padActive = true;
                    triggerButton(s, PadAxis::LeftTrigger, PadButton::LeftTrigger);
                    triggerButton(s, PadAxis::RightTrigger, PadButton::RightTrigger);
                }
                break;
        }
    }
    s.queue.swap(later);
}

void detail::InputEndFrame() {
    State& s = st();
    s.down.fill(false);
    s.up.fill(false);
    s.keyDown.fill(false);
    s.keyUp.fill(false);
    s.anyDown = false;
    s.padDown.fill(false);
    s.padUp.fill(false);
    s.padActive = false;
    s.text.clear();
    s.wheel = {};
    s.touches.erase(std::remove_if(s.touches.begin(), s.touches.end(),
                                   [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
                    s.touches.end());
    for (auto& t : s.touches) t.phase = TouchPhase::Stationary;
}

// The first listed touch stands in for the mouse; with no touches left, the last mouse position
// applies again.
Vec2 Input::mousePosition() {
    State& s = st();
    return s.touches.empty() ? s.mouse : s.touches.front().position;
}
bool Input::GetMouseButtonDown(int b) {
    State& s = st();
    if (b == 0 && !s.touches.empty() && s.touches.front().phase == TouchPhase::Began) return true;
    return b >= 0 && b < 3 && s.down[size_t(b)];
}
bool Input::GetMouseButton(int b) {
    State& s = st();
    if (b == 0 && !s.touches.empty()) return true;
    return b >= 0 && b < 3 && s.held[size_t(b)];
}
bool Input::GetMouseButtonUp(int b) {
    State& s = st();
    if (b == 0 && !s.touches.empty() && s.touches.front().phase == TouchPhase::Ended) return true;
    return b >= 0 && b < 3 && s.up[size_t(b)];
}
int Input::touchCount() { return int(st().touches.size()); }
// An index out of range gives a default Touch, whose phase is Began, so check touchCount first.
Touch Input::GetTouch(int i) {
    auto& t = st().touches;
    return i >= 0 && size_t(i) < t.size() ? t[size_t(i)] : Touch{};
}
bool Input::GetKeyDown(Key k) { return st().keyDown[size_t(k)]; }
bool Input::GetKey(Key k) { return st().keyHeld[size_t(k)]; }
bool Input::GetKeyUp(Key k) { return st().keyUp[size_t(k)]; }
bool Input::anyKeyDown() { return st().anyDown; }
// Refers to the live buffer that InputEndFrame clears; copy the text to keep it longer.
const std::string& Input::inputString() { return st().text; }
Vec2 Input::mouseScrollDelta() { return st().wheel; }

bool Gamepad::connected() { return st().pads > 0; }
bool Gamepad::GetButtonDown(PadButton b) { return b < PadButton::Count && st().padDown[size_t(b)]; }
bool Gamepad::GetButton(PadButton b) { return b < PadButton::Count && st().padHeld[size_t(b)]; }
bool Gamepad::GetButtonUp(PadButton b) { return b < PadButton::Count && st().padUp[size_t(b)]; }
float Gamepad::axis(PadAxis a) {
    if (a >= PadAxis::Count) return 0;
    float v = st().axes[size_t(a)];
    if (a == PadAxis::LeftTrigger || a == PadAxis::RightTrigger) return std::max(0.0f, v);
    return std::abs(v) < kStickDeadZone ? 0.0f : v;
}
Vec2 Gamepad::leftStick() { return {axis(PadAxis::LeftX), axis(PadAxis::LeftY)}; }
bool Gamepad::activeThisFrame() { return st().padActive; }

}  // namespace engine
