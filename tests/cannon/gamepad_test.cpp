// The cannon with a controller: the stick moves the aim marker, A and the right trigger fire at
// it (held, with auto-fire on, at the cannon's pace), the shoulders change the bet, and play
// without a controller makes no marker. Touches act as the mouse: a tap fires, a long press locks.
#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_focus.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {
constexpr PlayParts kShooting{.tapArea = true, .audio = true};
int Gold() { return store::Settings::GetInt("gold", 1000); }

void Press(Harness& h, PadButton b) {
    InputFeed::PadButtonDown(b);
    InputFeed::PadButtonUp(b);
    h.Step(2);
}
}  // namespace

TEST(CannonPad, NoControllerNoMarker) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    h.RunFor(1);
    EXPECT_EQ(p.gun()->aimMarker(), nullptr);
    for (SpriteRenderer* r : FindObjectsOfType<SpriteRenderer>()) EXPECT_NE(r->gameObject()->name, "AimMarker");
}

TEST(CannonPad, TheStickMovesTheMarkerAndAFiresAtIt) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    InputFeed::PadConnected(1);
    h.Step();
    GunControl* g = p.gun();
    ASSERT_NE(g->aimMarker(), nullptr);
    EXPECT_TRUE(g->aimMarker()->activeSelf());
    Vec2 start = g->aimPoint();
    InputFeed::PadAxisMoved(PadAxis::LeftX, 1);
    h.RunFor(0.5);
    InputFeed::PadAxisMoved(PadAxis::LeftX, 0);
    h.Step();
    // About 1400 px a second at full tilt, clamped to the screen.
    EXPECT_NEAR(g->aimPoint().x, std::min(1920.0f, start.x + 700), 40);
    EXPECT_FLOAT_EQ(g->aimPoint().y, start.y);
    Vec3 w = Camera::main()->ScreenToWorldPoint({g->aimPoint().x, g->aimPoint().y, 0});
    EXPECT_NEAR(g->aimMarker()->transform()->position().x, w.x, 1e-3);

    Press(h, PadButton::A);
    EXPECT_EQ(h.sound().count("shot"), 1);
    EXPECT_EQ(Gold(), 999);
    Vec3 want = (Vec3{w.x, w.y, 0} - g->transform()->position()).normalized();
    EXPECT_NEAR(g->transform()->up().x, want.x, 1e-3);

    InputFeed::PadAxisMoved(PadAxis::RightTrigger, 1);
    InputFeed::PadAxisMoved(PadAxis::RightTrigger, 0);
    h.Step(2);
    EXPECT_EQ(h.sound().count("shot"), 2);

    // Unplugged: the marker goes.
    InputFeed::PadConnected(0);
    h.Step();
    EXPECT_FALSE(g->aimMarker()->activeSelf());
}

TEST(CannonPad, HoldingFiresAtTheCannonsPaceOnlyWithAutoFireOn) {
    for (bool autoFire : {false, true}) {
        Harness h;
        store::Settings::SetInt("settings_autofire", autoFire ? 1 : 0);
        MakePlay(h, kShooting);
        InputFeed::PadConnected(1);
        InputFeed::PadButtonDown(PadButton::A);
        h.RunFor(0.6);
        InputFeed::PadButtonUp(PadButton::A);
        h.RunFor(1);
        EXPECT_EQ(h.sound().count("shot"), autoFire ? 3 : 1) << autoFire;
    }
}

TEST(CannonPad, ShouldersChangeTheBetWithTheButtonsWrap) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    InputFeed::PadConnected(1);
    Press(h, PadButton::RightShoulder);
    Press(h, PadButton::RightShoulder);
    EXPECT_EQ(p.gun()->_levelGun, 3);
    Press(h, PadButton::LeftShoulder);
    Press(h, PadButton::LeftShoulder);
    Press(h, PadButton::LeftShoulder);
    EXPECT_EQ(p.gun()->_levelGun, 9);
}

TEST(CannonPad, WhileTheFocusRingShowsAPressesTheButtonAndDoesNotFire) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    int clicks = 0;
    GameObject* b = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Buttons");
        canvas->AddComponent<Canvas>()->sortingOrder = 5;
        b = UI::CreateNode("Plus", canvas, {1200, 80}, {120, 120});
        UI::AddImage(b, "");
        b->AddComponent<Button>()->AddListener(p.gun(), [&] { ++clicks; });
    });
    InputFeed::PadConnected(1);
    Press(h, PadButton::DpadRight);  // shows the ring
    ASSERT_TRUE(UiFocus::ringShown());
    EXPECT_EQ(UiFocus::current(), b);
    Press(h, PadButton::A);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(h.sound().count("shot"), 0);
    // The stick takes the ring away: A fires again.
    InputFeed::PadAxisMoved(PadAxis::LeftX, 0.5f);
    h.Step();
    InputFeed::PadAxisMoved(PadAxis::LeftX, 0);
    EXPECT_FALSE(UiFocus::ringShown());
    Press(h, PadButton::A);
    EXPECT_EQ(h.sound().count("shot"), 1);
    EXPECT_EQ(clicks, 1);
}

TEST(CannonTouch, ATapFiresWhereTheFingerLands) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    Vec2 at = Camera::main()->WorldToScreenPoint({-3, 1, 0}).xy();
    InputFeed::TouchDown(0, at);
    InputFeed::TouchUp(0, at);
    h.Step(3);
    EXPECT_EQ(h.sound().count("shot"), 1);
    Vec3 want = (Vec3{-3, 1, 0} - p.gun()->transform()->position()).normalized();
    EXPECT_NEAR(p.gun()->transform()->up().x, want.x, 1e-3);
}

TEST(CannonTouch, ALongPressWithAFingerLocksOnTheFish) {
    Harness h;
    store::Settings::SetInt("settings_targetlock", 1);
    Play p = MakePlay(h, kShooting);
    FishSpec s;
    s.pos = {2, 1, 0};
    s.hp = 1000000;
    FishControl* fish = MakeFish(s);
    h.Step();
    Vec2 at = Camera::main()->WorldToScreenPoint({2, 1, 0}).xy();
    InputFeed::TouchDown(0, at);
    h.RunFor(0.55);
    InputFeed::TouchUp(0, at);
    h.Step(2);
    EXPECT_EQ(p.gun()->lockedFish(), fish);
}
