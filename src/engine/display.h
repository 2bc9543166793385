#pragma once
// The window's mode: desktop fullscreen or a window. The front end applies it; without one
// (headless, tests) the choice is only kept. The player's choice is stored.
#include <functional>

namespace engine::Display {

inline constexpr const char* kFullscreenKey = "settings_fullscreen";  // 1 fullscreen, 0 window

bool fullscreen();
// Applies and stores the choice.
void SetFullscreen(bool on);
void ToggleFullscreen();
// Applies the stored choice (a window when none is stored), storing nothing.
void ApplyStored();

// The front end's way to switch; returns whether the window took the mode. Null: none.
void SetBackend(std::function<bool(bool fullscreen)> apply);

}  // namespace engine::Display
