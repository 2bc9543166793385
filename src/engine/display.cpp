#include "engine/display.h"

#include "engine/settings.h"

namespace engine {
namespace {
struct DisplayState {
    bool fullscreen = false;
    std::function<bool(bool)> apply;
};
DisplayState& ds() {
    static DisplayState s;
    return s;
}
void apply(bool on) {
    DisplayState& s = ds();
    // A window that cannot go fullscreen stays as it is, and says so.
    if (s.apply && !s.apply(on)) return;
    s.fullscreen = on;
}
}  // namespace

bool Display::fullscreen() { return ds().fullscreen; }

void Display::SetFullscreen(bool on) {
    apply(on);
    Settings::SetInt(kFullscreenKey, on ? 1 : 0);
}

void Display::ToggleFullscreen() { SetFullscreen(!fullscreen()); }

void Display::ApplyStored() { apply(Settings::GetInt(kFullscreenKey, 0) != 0); }

void Display::SetBackend(std::function<bool(bool)> fn) {
    ds().apply = std::move(fn);
    if (!ds().apply) ds().fullscreen = false;
}

}  // namespace engine
