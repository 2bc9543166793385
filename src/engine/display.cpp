#include "engine/display.h"

#include "engine/context.h"
#include "engine/platform_hooks.h"

namespace engine {
namespace {
struct DisplayState {
    bool fullscreen = false;
    std::function<void(bool)> onChosen;
};
DisplayState& ds() { return Context::current().module<DisplayState>(detail::Module::Display); }
void apply(bool on) {
    // A window that cannot go fullscreen stays as it is, and says so.
    if (auto& set = Hooks().setFullscreen; set && !set(on)) return;
    ds().fullscreen = on;
}
}  // namespace

bool Display::fullscreen() { return ds().fullscreen; }

void Display::SetFullscreen(bool on) {
    apply(on);
    // The listener copied: it may replace itself.
    if (auto heard = ds().onChosen) heard(on);
}

void Display::ToggleFullscreen() { SetFullscreen(!fullscreen()); }

void Display::Restore(bool on) { apply(on); }

void Display::SetOnChosen(std::function<void(bool)> listener) { ds().onChosen = std::move(listener); }

}  // namespace engine
