// Controllers through SDL's game controller API, headless: a virtual controller is plugged in,
// pressed, moved and unplugged, and the engine's controller state follows; F11 and Alt+Enter
// switch the window mode.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/display.h"
#include "engine/input.h"
#include "engine/sdl/events.h"
#include "engine/sdl/window_mode.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "menus/sound_settings.h"

using namespace engine;
using engine::testing::Harness;

namespace {

struct VirtualPad {
    int device = -1;
    SDL_Joystick* joy = nullptr;
    VirtualPad() {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (device >= 0) joy = SDL_JoystickOpen(device);
    }
    ~VirtualPad() {
        if (joy) SDL_JoystickClose(joy);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
    }
};

void pump(sdl::EventRouter& router, Harness& h) {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) router.Handle(e, h.world());
    h.Step();
}

struct PadProbe : Component {
    bool aDown = false, aUp = false, escape = false, rt = false;
    Vec2 stick;
    void Update() override {
        aDown |= Gamepad::GetButtonDown(PadButton::A);
        aUp |= Gamepad::GetButtonUp(PadButton::A);
        escape |= Input::GetKeyDown(Key::Escape);
        rt |= Gamepad::GetButtonDown(PadButton::RightTrigger);
        stick = Gamepad::leftStick();
    }
};

}  // namespace

TEST(Gamepad, AVirtualControllerIsOpenedPressedMovedAndUnplugged) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();  // events need it
    Harness h;
    PadProbe* probe = nullptr;
    h.Build([&] { probe = CreateGameObject("probe")->AddComponent<PadProbe>(); });
    h.Step();
    {
        sdl::EventRouter router;
        ASSERT_TRUE(router.EnableGamepads());
        EXPECT_FALSE(Gamepad::connected());
        auto pad = std::make_unique<VirtualPad>();
        ASSERT_GE(pad->device, 0) << SDL_GetError();
        pump(router, h);
        pump(router, h);
        EXPECT_EQ(router.gamepads(), 1);
        EXPECT_TRUE(Gamepad::connected());

        SDL_JoystickSetVirtualButton(pad->joy, SDL_CONTROLLER_BUTTON_A, 1);
        pump(router, h);
        EXPECT_TRUE(probe->aDown);
        EXPECT_TRUE(Gamepad::GetButton(PadButton::A));
        SDL_JoystickSetVirtualButton(pad->joy, SDL_CONTROLLER_BUTTON_A, 0);
        pump(router, h);
        EXPECT_TRUE(probe->aUp);

        // Up on the stick is up on the screen; a small tilt is inside the dead zone.
        SDL_JoystickSetVirtualAxis(pad->joy, SDL_CONTROLLER_AXIS_LEFTX, 16384);
        SDL_JoystickSetVirtualAxis(pad->joy, SDL_CONTROLLER_AXIS_LEFTY, -32767);
        pump(router, h);
        EXPECT_NEAR(probe->stick.x, 0.5f, 0.01f);
        EXPECT_NEAR(probe->stick.y, 1.0f, 0.01f);
        SDL_JoystickSetVirtualAxis(pad->joy, SDL_CONTROLLER_AXIS_LEFTX, 3000);
        SDL_JoystickSetVirtualAxis(pad->joy, SDL_CONTROLLER_AXIS_LEFTY, 0);
        pump(router, h);
        EXPECT_EQ(probe->stick, Vec2{});

        // The right trigger past half way is a press; B is the back key.
        SDL_JoystickSetVirtualAxis(pad->joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
        SDL_JoystickSetVirtualButton(pad->joy, SDL_CONTROLLER_BUTTON_B, 1);
        pump(router, h);
        EXPECT_TRUE(probe->rt);
        EXPECT_TRUE(probe->escape);

        // Unplugged while the trigger is held: it is let go of.
        pad.reset();
        pump(router, h);
        pump(router, h);
        EXPECT_FALSE(Gamepad::connected());
        EXPECT_FALSE(Gamepad::GetButton(PadButton::RightTrigger));
        EXPECT_EQ(router.gamepads(), 0);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Gamepad, InjectedEventsFollowTheKeysRules) {
    Harness h;
    PadProbe* probe = nullptr;
    h.Build([&] { probe = CreateGameObject("probe")->AddComponent<PadProbe>(); });
    h.Step();
    EXPECT_FALSE(Gamepad::connected());
    InputFeed::PadConnected(1);
    // Pressed and let go before a frame: down in one frame, up in the next.
    InputFeed::PadButtonDown(PadButton::A);
    InputFeed::PadButtonUp(PadButton::A);
    h.Step();
    EXPECT_TRUE(Gamepad::connected());
    EXPECT_TRUE(probe->aDown);
    EXPECT_FALSE(probe->aUp);
    h.Step();
    EXPECT_TRUE(probe->aUp);
    // A trigger pulled and let go in one frame is one press too.
    InputFeed::PadAxisMoved(PadAxis::RightTrigger, 1);
    InputFeed::PadAxisMoved(PadAxis::RightTrigger, 0);
    h.Step();
    EXPECT_TRUE(probe->rt);
    h.Step();
    EXPECT_FALSE(Gamepad::GetButton(PadButton::RightTrigger));
}

TEST(WindowMode, F11AndAltEnterToggleFullscreenAndTheChoiceIsStored) {
    Harness h;
    menus::KeepWindowModeChoices();  // the game's, as content::RegisterMenus sets it
    sdl::EventRouter router;
    Display::SetFullscreen(false);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F11;
    router.Handle(e, h.world());
    EXPECT_TRUE(Display::fullscreen());
    EXPECT_EQ(store::Settings::GetInt(menus::kFullscreenKey, -1), 1);
    e.key.repeat = 1;  // a held key does not flicker the window
    router.Handle(e, h.world());
    EXPECT_TRUE(Display::fullscreen());
    e.key.repeat = 0;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    router.Handle(e, h.world());
    EXPECT_FALSE(Display::fullscreen());
    EXPECT_EQ(store::Settings::GetInt(menus::kFullscreenKey, -1), 0);
    // Return without Alt is the game's key.
    e.key.keysym.mod = 0;
    EXPECT_FALSE(sdl::HandleWindowModeKey(e));
    store::Settings::SetInt(menus::kFullscreenKey, 1);
    menus::ApplyStoredWindowMode();
    EXPECT_TRUE(Display::fullscreen());
    Display::SetFullscreen(false);
}

TEST(WindowMode, TheWindowGoesDesktopFullscreenAndBack) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("t", 0, 0, 1280, 800, 0);
    ASSERT_NE(w, nullptr);
    Harness h;
    sdl::InstallWindowMode(w);
    Display::SetFullscreen(true);
    EXPECT_TRUE(Display::fullscreen());
    EXPECT_NE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    Display::SetFullscreen(false);
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
    sdl::InstallWindowMode(nullptr);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
