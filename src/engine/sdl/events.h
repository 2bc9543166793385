#pragma once
// Turns SDL events into engine input, pause and quit. Needs no window, so tests can feed it
// synthetic events.
#include <cstdint>
#include <vector>

#include "engine/input.h"
#include "engine/sdl/gamepad.h"

union SDL_Event;

namespace engine {
class World;
}

namespace engine::sdl {

// The engine key for an SDL key code; Key::None when the game has no use for it.
// Escape and the device back key both give Key::Escape.
Key KeyFromSdl(int32_t sdlKeycode);

class EventRouter {
public:
    // Mouse coordinates arrive in logical pixels from the top (SDL scales them when a logical
    // size is set) and touch coordinates as 0..1 of the logical area; both go to the engine in
    // logical pixels from the lower left.
    // Focus loss or minimising pauses the world, regaining focus un-minimised resumes it;
    // only changes reach the world. Closing the window quits.
    void Handle(const SDL_Event& e, World& world);

    // Opens controllers as they are plugged in (SDL's game controller subsystem).
    bool EnableGamepads(const char** why = nullptr) { return pads_.Start(why); }
    int gamepads() const { return pads_.count(); }

    bool focused() const { return focused_; }
    bool minimized() const { return minimized_; }
    bool paused() const { return paused_; }

private:
    void update(World& world);
    int fingerSlot(int64_t sdlFinger, bool create);
    void releaseFinger(int64_t sdlFinger);

    bool focused_ = true;
    bool minimized_ = false;
    bool paused_ = false;
    std::vector<int64_t> fingers_;  // slot -> SDL finger id, -1 when free
    Gamepads pads_;
};

}  // namespace engine::sdl
