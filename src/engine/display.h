#pragma once
// The window's mode: desktop fullscreen or a window. The front end switches the window (its
// platform hook); without one (headless, tests) the choice is only kept. Keeping the player's
// choice for the next start is the game's: it hears of every choice made.
#include <functional>

namespace engine::Display {

bool fullscreen();
// The player's choice (F11, Alt+Enter, a settings switch): switches, then tells the listener.
void SetFullscreen(bool on);
void ToggleFullscreen();
// Switches without telling the listener: a choice made before (the one stored).
void Restore(bool on);
// Hears every choice with the mode asked for; one listener, null removes it.
void SetOnChosen(std::function<void(bool fullscreen)> listener);

}  // namespace engine::Display
