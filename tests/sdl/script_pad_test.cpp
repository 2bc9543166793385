// The script language's controller commands: parsed with their errors, and played into a real
// room (aim, fire, bet, the item shop through the focus ring, B home).
#include <gtest/gtest.h>

#include <string>

#include "app/script.h"
#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"

using namespace engine;
using engine::testing::Harness;

TEST(ScriptPad, ControllerCommandsParse) {
    app::ScriptResult r = app::ParseScript(
        "pad connect\npad button a\npad hold rt\npad release RT\npad stick 0.5 -0.2\npad button lb\npad disconnect\n");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.commands.size(), 7u);
    using K = app::ScriptCommand::Kind;
    EXPECT_EQ(r.commands[1].kind, K::PadButton);
    EXPECT_EQ(r.commands[1].pad, PadButton::A);
    EXPECT_EQ(r.commands[2].kind, K::PadHold);
    EXPECT_EQ(r.commands[2].pad, PadButton::RightTrigger);
    EXPECT_EQ(r.commands[3].kind, K::PadRelease);
    EXPECT_EQ(r.commands[4].kind, K::PadStick);
    EXPECT_FLOAT_EQ(r.commands[4].point.x, 0.5f);
    EXPECT_FLOAT_EQ(r.commands[4].point.y, -0.2f);
    EXPECT_EQ(r.commands[5].pad, PadButton::LeftShoulder);
    EXPECT_EQ(r.commands[6].kind, K::PadDisconnect);

    for (const char* bad : {"pad", "pad button", "pad button z", "pad stick 2 0", "pad stick 0.1", "pad wiggle"}) {
        app::ScriptResult b = app::ParseScript(std::string("wait 1\n") + bad + "\n");
        EXPECT_FALSE(b.ok) << bad;
        EXPECT_EQ(b.errorLine, 2) << bad;
    }
}

TEST(ScriptPad, AScriptedControllerPlaysARoom) {
    Harness h(1.0 / 60, 3);
    store::Settings::SetInt("gold", 1000);
    content::RegisterArt();
    content::RegisterPlay();
    content::RegisterMenus();
    h.LoadScene("Play");
    h.Step();
    app::ScriptResult r = app::ParseScript(R"(
pad stick -0.5 0.5     # aim up and to the left
wait 0.4
pad stick 0 0
pad button a           # fire
wait 0.1
pad button rb          # bet 2
wait 0.1
pad button rb          # bet 3
wait 0.1
pad button left        # the ring appears
wait 0.1
)");
    ASSERT_TRUE(r.ok) << r.error;
    app::ScriptPlayer player(std::move(r.commands));
    double clock = 0;
    for (int i = 0; i < 60 && !player.done(); ++i) {
        player.Advance(clock);
        h.Step();
        clock += h.frameTime();
    }
    EXPECT_EQ(h.sound().count("shot"), 1);
    ASSERT_NE(GunControl::Instance.get(), nullptr);
    EXPECT_EQ(GunControl::Instance->_levelGun, 3);
    EXPECT_LT(GunControl::Instance->aimPoint().x, 960 - 200);
    // A press of B is the back key: home.
    app::ScriptPlayer back(app::ParseScript("pad button b\nwait 0.1\n").commands);
    for (int i = 0; i < 10; ++i) {
        back.Advance(clock);
        h.Step();
        clock += h.frameTime();
    }
    EXPECT_EQ(h.world().activeScene(), "Home");
}
