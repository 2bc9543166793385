#include "engine/sdl/window_mode.h"

#include <SDL.h>

#include <string>

#include "engine/display.h"
#include "engine/log.h"
#include "engine/platform_hooks.h"

namespace engine::sdl {

std::function<bool(bool)> WindowModeSwitch(SDL_Window* window) {
    return [window](bool on) {
        // Desktop fullscreen keeps the display's mode: no mode switch, the letterbox scales.
        if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            Log::Warning(std::string("window: cannot ") + (on ? "go fullscreen: " : "leave fullscreen: ") + SDL_GetError());
            return false;
        }
        return true;
    };
}

void InstallWindowMode(SDL_Window* window) {
    Hooks().setFullscreen = window ? WindowModeSwitch(window) : nullptr;
}

bool HandleWindowModeKey(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN || e.key.repeat) return false;
    const SDL_Keycode k = e.key.keysym.sym;
    const bool altEnter = (k == SDLK_RETURN || k == SDLK_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT) != 0;
    if (k != SDLK_F11 && !altEnter) return false;
    Display::ToggleFullscreen();
    return true;
}

}  // namespace engine::sdl
