#include "engine/sdl/events.h"

#include <SDL.h>

#include "engine/render.h"
#include "engine/sdl/window_mode.h"
#include "engine/world.h"

namespace engine::sdl {

Key KeyFromSdl(int32_t k) {
    // Letters and digits are mapped by offset, so SDLK_c becomes Key::A + 2. This needs the Key
    // values for A to Z and for Num0 to Num9 to stay consecutive.
    if (k >= SDLK_a && k <= SDLK_z) return Key(int(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return Key(int(Key::Num0) + (k - SDLK_0));
    // SDL numbers the keypad 1 to 9 and puts 0 after 9, so keypad 0 has its own case below.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return Key(int(Key::Num1) + (k - SDLK_KP_1));
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: return Key::Escape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Return;
        case SDLK_SPACE: return Key::Space;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_TAB: return Key::Tab;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_F1: return Key::F1;
        case SDLK_F2: return Key::F2;
        case SDLK_F12: return Key::F12;
        case SDLK_KP_0: return Key::Num0;
        case SDLK_PLUS:
        case SDLK_EQUALS:  // the plus key without shift
        case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return Key::Control;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return Key::Shift;
        default: return Key::None;
    }
}

namespace {
// On a screen 720 high, row 0 becomes 719.5 and row 719 becomes 0.5.
Vec2 mouseToLogical(int x, int y) {
    // Pixel centres; SDL's y runs down, the engine's up.
    return {float(x) + 0.5f, float(Screen::height()) - (float(y) + 0.5f)};
}
// Fingers come as fractions, so no half pixel is added: on 1280 by 720, (0.25, 0.25) becomes (320,
// 540).
Vec2 fingerToLogical(float x, float y) {
    return {x * float(Screen::width()), (1.0f - y) * float(Screen::height())};
}
// Gives -1 for other buttons, which Handle then drops.
int mouseButton(uint8_t b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}
}  // namespace

// Maps SDL's finger ids to small slot numbers that stay fixed while a finger is down. If fingers 7
// and 9 hold slots 0 and 1 and 7 lifts, 9 keeps slot 1 and the next new finger gets slot 0. The
// whole list is searched for the id before a free slot is taken, so an id never holds two slots.
// Without create, an unknown id gives -1.
int EventRouter::fingerSlot(int64_t id, bool create) {
    for (size_t i = 0; i < fingers_.size(); ++i)
        if (fingers_[i] == id) return int(i);
    if (!create) return -1;
    for (size_t i = 0; i < fingers_.size(); ++i)
        if (fingers_[i] == -1) {
            fingers_[i] = id;
            return int(i);
        }
    fingers_.push_back(id);
    return int(fingers_.size() - 1);
}

void EventRouter::releaseFinger(int64_t id) {
    int s = fingerSlot(id, false);
    // The entry is marked free, not erased, since erasing would shift the slots of fingers still
    // down.
    if (s >= 0) fingers_[size_t(s)] = -1;
}

void EventRouter::update(World& world) {
    // Either flag alone pauses. Losing focus and then being minimised calls SetPaused once, and a
    // window restored without focus stays paused.
    bool shouldPause = !focused_ || minimized_;
    if (shouldPause == paused_) return;
    paused_ = shouldPause;
    world.SetPaused(paused_);
}

void EventRouter::Handle(const SDL_Event& e, World& world) {
    if (pads_.Handle(e) || HandleWindowModeKey(e)) return;
    switch (e.type) {
        case SDL_QUIT: world.Quit(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
                case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED: minimized_ = false; break;
                case SDL_WINDOWEVENT_CLOSE: world.Quit(); break;
                default: break;
            }
            update(world);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            minimized_ = true;
            update(world);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            minimized_ = false;
            update(world);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // touches arrive as touches
            InputFeed::PointerMove(mouseToLogical(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            int b = mouseButton(e.button.button);
            if (b < 0) break;
            Vec2 p = mouseToLogical(e.button.x, e.button.y);
            InputFeed::PointerMove(p);
            if (e.type == SDL_MOUSEBUTTONDOWN)
                InputFeed::PointerDown(p, b);
            else
                InputFeed::PointerUp(p, b);
            break;
        }
        case SDL_FINGERDOWN:
            InputFeed::TouchDown(fingerSlot(e.tfinger.fingerId, true), fingerToLogical(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERMOTION: {
            int s = fingerSlot(e.tfinger.fingerId, false);
            if (s >= 0) InputFeed::TouchMove(s, fingerToLogical(e.tfinger.x, e.tfinger.y));
            break;
        }
        case SDL_FINGERUP: {
            int s = fingerSlot(e.tfinger.fingerId, false);
            if (s >= 0) InputFeed::TouchUp(s, fingerToLogical(e.tfinger.x, e.tfinger.y));
            releaseFinger(e.tfinger.fingerId);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Held keys repeat in the game (text inputs time their own repeats).
            if (e.key.repeat) break;
            Key k = KeyFromSdl(e.key.keysym.sym);
            if (k == Key::None) break;
            if (e.type == SDL_KEYDOWN)
                InputFeed::KeyDown(k);
            else
                InputFeed::KeyUp(k);
            break;
        }
        case SDL_TEXTINPUT: InputFeed::Text(e.text.text); break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            float x = e.wheel.preciseX, y = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
            InputFeed::Wheel({x, y});
            break;
        }
        default: break;
    }
}

}  // namespace engine::sdl
