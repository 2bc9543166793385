#include "engine/sdl/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <string>

#include "engine/input.h"
#include "engine/log.h"

namespace engine::sdl {

namespace {
bool padButton(Uint8 b, PadButton* out) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: *out = PadButton::A; return true;
        case SDL_CONTROLLER_BUTTON_B: *out = PadButton::B; return true;
        case SDL_CONTROLLER_BUTTON_X: *out = PadButton::X; return true;
        case SDL_CONTROLLER_BUTTON_Y: *out = PadButton::Y; return true;
        case SDL_CONTROLLER_BUTTON_BACK: *out = PadButton::Back; return true;
        case SDL_CONTROLLER_BUTTON_START: *out = PadButton::Start; return true;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: *out = PadButton::LeftShoulder; return true;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: *out = PadButton::RightShoulder; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: *out = PadButton::DpadUp; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: *out = PadButton::DpadDown; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: *out = PadButton::DpadLeft; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: *out = PadButton::DpadRight; return true;
        default: return false;
    }
}
bool padAxis(Uint8 a, PadAxis* out) {
    switch (a) {
        case SDL_CONTROLLER_AXIS_LEFTX: *out = PadAxis::LeftX; return true;
        case SDL_CONTROLLER_AXIS_LEFTY: *out = PadAxis::LeftY; return true;
        case SDL_CONTROLLER_AXIS_RIGHTX: *out = PadAxis::RightX; return true;
        case SDL_CONTROLLER_AXIS_RIGHTY: *out = PadAxis::RightY; return true;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: *out = PadAxis::LeftTrigger; return true;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: *out = PadAxis::RightTrigger; return true;
        default: return false;
    }
}
}  // namespace

bool Gamepads::Start(const char** why) {
    if (started_) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    started_ = true;
    // Controllers already plugged in arrive as device-added events too.
    return true;
}

Gamepads::~Gamepads() {
    // After SDL_Quit the controllers are closed and freed already.
    if (started_ && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        for (SDL_GameController* c : open_) SDL_GameControllerClose(c);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    if (!open_.empty()) InputFeed::PadConnected(0);
}

void Gamepads::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (SDL_GameController* c : open_)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return;
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) {
        Log::Warning(std::string("controller: cannot open: ") + SDL_GetError());
        return;
    }
    open_.push_back(c);
    const char* name = SDL_GameControllerName(c);
    Log::Info(std::string("controller connected: ") + (name ? name : "unnamed"));
    InputFeed::PadConnected(count());
}

void Gamepads::close(int instanceId) {
    auto it = std::find_if(open_.begin(), open_.end(), [instanceId](SDL_GameController* c) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == instanceId;
    });
    if (it == open_.end()) return;
    SDL_GameControllerClose(*it);
    open_.erase(it);
    Log::Info("controller disconnected");
    InputFeed::PadConnected(count());
}

bool Gamepads::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: open(e.cdevice.which); return true;
        case SDL_CONTROLLERDEVICEREMOVED: close(e.cdevice.which); return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            PadButton b;
            if (!padButton(e.cbutton.button, &b)) return true;
            if (e.type == SDL_CONTROLLERBUTTONDOWN)
                InputFeed::PadButtonDown(b);
            else
                InputFeed::PadButtonUp(b);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            PadAxis a;
            if (!padAxis(e.caxis.axis, &a)) return true;
            float v = float(e.caxis.value) / 32767.0f;
            // SDL's stick y runs down; the engine's up.
            if (a == PadAxis::LeftY || a == PadAxis::RightY) v = -v;
            InputFeed::PadAxisMoved(a, std::clamp(v, -1.0f, 1.0f));
            return true;
        }
        default: return false;
    }
}

}  // namespace engine::sdl
