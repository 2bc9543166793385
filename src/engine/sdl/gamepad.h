#pragma once
// Game controllers through SDL's game controller API: opened as they are plugged in, closed as
// they go, their buttons and axes fed to the engine's input (engine::Gamepad).
#include <vector>

union SDL_Event;
struct _SDL_GameController;

namespace engine::sdl {

class Gamepads {
public:
    // Starts SDL's game controller subsystem; false (and SDL's reason) when it cannot.
    bool Start(const char** why = nullptr);
    ~Gamepads();

    // Takes controller events (device added or removed, buttons, axes); false for others.
    bool Handle(const SDL_Event& e);
    int count() const { return int(open_.size()); }

private:
    void open(int deviceIndex);
    void close(int instanceId);
    bool started_ = false;
    std::vector<_SDL_GameController*> open_;
};

}  // namespace engine::sdl
