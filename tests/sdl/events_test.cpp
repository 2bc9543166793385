// Window and input events from SDL reach the engine: pause and resume only on changes, quit on
// close, pointer coordinates flipped to the lower-left origin, the back key as escape.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/sdl/events.h"
#include "engine/testing.h"

using namespace engine;
using engine::testing::Harness;

namespace {

struct PauseLog : Component {
    std::vector<std::string>* out = nullptr;
    void OnApplicationPause(bool p) override { out->push_back(p ? "pause" : "resume"); }
    void OnApplicationQuit() override { out->push_back("quit"); }
};

// What the game sees of the input during a frame.
struct InputProbe : Component {
    bool down = false, up = false, escape = false;
    Vec2 downAt;
    int touches = 0;
    Vec2 touchAt;
    void Update() override {
        if (Input::GetMouseButtonDown(0)) down = true, downAt = Input::mousePosition();
        if (Input::GetMouseButtonUp(0)) up = true;
        if (Input::touchCount() > 0) touches = Input::touchCount(), touchAt = Input::GetTouch(0).position;
        if (Input::GetKeyDown(Key::Escape)) escape = true;
    }
};

InputProbe* addProbe(Harness& h) {
    InputProbe* p = nullptr;
    h.Build([&] { p = CreateGameObject("input")->AddComponent<InputProbe>(); });
    h.Step();
    return p;
}

SDL_Event windowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = Uint8(id);
    return e;
}

struct PauseCase {
    const char* name;
    std::vector<SDL_WindowEventID> events;
    std::vector<std::string> expected;
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, ReachesComponentsOnlyOnChanges) {
    Harness h;
    std::vector<std::string> log;
    h.Build([&] { CreateGameObject("probe")->AddComponent<PauseLog>()->out = &log; });
    h.Step();
    sdl::EventRouter router;
    for (auto id : GetParam().events) router.Handle(windowEvent(id), h.world());
    EXPECT_EQ(log, GetParam().expected);
    EXPECT_EQ(h.world().paused(), !log.empty() && log.back() == "pause");
}

INSTANTIATE_TEST_SUITE_P(
    Window, PauseTest,
    ::testing::Values(
        PauseCase{"FocusLostThenGained", {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}, {"pause", "resume"}},
        PauseCase{"MinimisedThenRestored", {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}, {"pause", "resume"}},
        // Minimising also takes the focus: one pause, and no resume until both are back.
        PauseCase{"MinimiseTakesFocus",
                  {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_RESTORED,
                   SDL_WINDOWEVENT_FOCUS_GAINED},
                  {"pause", "resume"}},
        PauseCase{"RestoredWithoutFocusStaysPaused", {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED,
                                                      SDL_WINDOWEVENT_RESTORED},
                  {"pause"}},
        PauseCase{"GainingFocusTwiceResumesOnce",
                  {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_GAINED},
                  {"pause", "resume"}},
        PauseCase{"FocusWhileRunningIsNoChange", {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_SHOWN}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Events, ClosingTheWindowQuits) {
    Harness h;
    std::vector<std::string> log;
    h.Build([&] { CreateGameObject("probe")->AddComponent<PauseLog>()->out = &log; });
    h.Step();
    sdl::EventRouter router;
    router.Handle(windowEvent(SDL_WINDOWEVENT_CLOSE), h.world());
    EXPECT_TRUE(h.world().quitRequested());
    EXPECT_EQ(log, std::vector<std::string>{"quit"});
}

TEST(Events, PointerArrivesFromTheLowerLeft) {
    Harness h;
    InputProbe* probe = addProbe(h);
    sdl::EventRouter router;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 100;
    e.button.y = 29;  // SDL rows run down from the top
    router.Handle(e, h.world());
    h.Step();
    EXPECT_TRUE(probe->down);
    EXPECT_FLOAT_EQ(probe->downAt.x, 100.5f);
    EXPECT_FLOAT_EQ(probe->downAt.y, 1080.0f - 29.5f);

    // A touch at the top right of the logical area.
    SDL_Event t{};
    t.type = SDL_FINGERDOWN;
    t.tfinger.fingerId = 77;
    t.tfinger.x = 1.0f;
    t.tfinger.y = 0.0f;
    router.Handle(t, h.world());
    h.Step();
    EXPECT_EQ(probe->touches, 1);
    EXPECT_FLOAT_EQ(probe->touchAt.x, 1920.0f);
    EXPECT_FLOAT_EQ(probe->touchAt.y, 1080.0f);

    // Mouse events that SDL makes up from touches are not a second pointer.
    probe->up = false;
    SDL_Event synth{};
    synth.type = SDL_MOUSEBUTTONUP;
    synth.button.which = SDL_TOUCH_MOUSEID;
    synth.button.button = SDL_BUTTON_LEFT;
    router.Handle(synth, h.world());
    h.Step();
    EXPECT_FALSE(probe->up);
}

TEST(Events, BackKeyAndEscapeAreEscape) {
    struct Case {
        SDL_Keycode sdl;
        Key key;
    };
    for (Case c : {Case{SDLK_ESCAPE, Key::Escape}, Case{SDLK_AC_BACK, Key::Escape}, Case{SDLK_RETURN, Key::Return},
                   Case{SDLK_q, Key::Q}, Case{SDLK_7, Key::Num7}, Case{SDLK_KP_7, Key::Num7},
                   Case{SDLK_LCTRL, Key::Control}, Case{SDLK_RCTRL, Key::Control}, Case{SDLK_LSHIFT, Key::Shift},
                   Case{SDLK_F5, Key::None}})
        EXPECT_EQ(sdl::KeyFromSdl(c.sdl), c.key) << SDL_GetKeyName(c.sdl);

    Harness h;
    InputProbe* probe = addProbe(h);
    sdl::EventRouter router;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_AC_BACK;
    router.Handle(e, h.world());
    h.Step();
    EXPECT_TRUE(probe->escape);
}

// Wheel notches arrive as they are, or turned back when the system flips them; typed text
// arrives as it is.
TEST(Events, WheelAndTextReachTheInput) {
    struct Probe : Component {
        Vec2 wheel;
        std::string text;
        void Update() override {
            wheel += Input::mouseScrollDelta();
            text += Input::inputString();
        }
    };
    Harness h;
    Probe* p = nullptr;
    h.Build([&] { p = CreateGameObject("probe")->AddComponent<Probe>(); });
    h.Step();
    sdl::EventRouter router;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = 0.5f;
    e.wheel.preciseY = -2;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    router.Handle(e, h.world());
    e.wheel.preciseY = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    router.Handle(e, h.world());
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::snprintf(t.text.text, sizeof(t.text.text), "%s", "4111 é");
    router.Handle(t, h.world());
    h.Step();
    EXPECT_EQ(p->wheel, Vec2(0, -3));
    EXPECT_EQ(p->text, "4111 é");
    h.Step();
    EXPECT_EQ(p->wheel, Vec2(0, -3));  // one frame only
}

}  // namespace
