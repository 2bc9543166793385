#pragma once
// Desktop fullscreen for the game window: engine::Display switches through it, and F11 or
// Alt+Enter toggle it.
#include <functional>

union SDL_Event;
struct SDL_Window;

namespace engine::sdl {

// What switches this window between desktop fullscreen and a window (the platform hook).
std::function<bool(bool fullscreen)> WindowModeSwitch(SDL_Window* window);
// Makes engine::Display switch this window in the current context; null stops that.
void InstallWindowMode(SDL_Window* window);
// F11 and Alt+Enter (key presses, not repeats) toggle fullscreen; true when it was one.
bool HandleWindowModeKey(const SDL_Event& e);

}  // namespace engine::sdl
