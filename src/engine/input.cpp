/*
 * Queues pointer, touch, key, text and wheel events and turns them into one frame's state for game
 * code to poll. The feed functions only append; InputBeginFrame applies the queue in order, the
 * getters read the result, and InputEndFrame clears what lasts a single frame. They share one
 * State, so each frame must run begin, game code, end in that order. Events that cannot apply yet
 * stay queued for the next frame.
 */
#include "engine/input.h"

#include <algorithm>
#include <array>

#include "engine/phases.h"

namespace engine {
namespace {
struct Event {
    enum Kind { Move, Down, Up, TDown, TMove, TUp, KDown, KUp, Txt, Whl } kind;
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
    // held lasts from press to release, while down and up mark only the frame of the change.
    std::array<bool, 3> held{}, down{}, up{};
    // Indexed directly by the Key value, so a key must lie below Key::Count.
    std::array<bool, size_t(Key::Count)> keyHeld{}, keyDown{}, keyUp{};
    std::vector<Touch> touches;
    std::string text;
    Vec2 wheel;
    bool anyDown = false;
};
State& st() {
    static State s;
    return s;
}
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
                    // A second press waits too: Down, Up, Down queued together play out as down,
                    // up, down over three frames.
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
                        // A new touch that already moved still reports Began for its first frame,
                        // at its latest position.
                        if (t.phase != TouchPhase::Began) t.phase = TouchPhase::Moved;
                    }
                break;
            case Event::TUp: {
                bool began = false;
                for (auto& t : s.touches)
                    if (t.fingerId == e.button) {
                        // A touch cannot begin and end in one frame; its release is replayed next
                        // frame, once InputEndFrame has made the phase Stationary.
                        if (t.phase == TouchPhase::Began) began = true;
                        else { t.position = e.pos; t.phase = TouchPhase::Ended; }
                    }
                if (began) later.push_back(e);
                break;
            }
            case Event::KDown:
                // Waiting here also keeps a repeated press behind a deferred release of the same
                // key.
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
        }
    }
    // Deferred events keep their order and lead the next frame's queue, ahead of whatever is fed
    // later.
    s.queue.swap(later);
}

// Must run before the next InputBeginFrame: a down flag left set would keep deferring that
// button's or key's events.
void detail::InputEndFrame() {
    State& s = st();
    s.down.fill(false);
    s.up.fill(false);
    s.keyDown.fill(false);
    s.keyUp.fill(false);
    s.anyDown = false;
    s.text.clear();
    s.wheel = {};
    // Ended touches stay listed through their last frame so game code can see them, and leave
    // here.
    s.touches.erase(std::remove_if(s.touches.begin(), s.touches.end(),
                                   [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
                    s.touches.end());
    for (auto& t : s.touches) t.phase = TouchPhase::Stationary;
}

namespace detail {
// Replaces the whole State, so queued events are dropped along with held buttons, keys and
// touches.
void InputReset() { st() = State{}; }
}  // namespace detail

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

}  // namespace engine
