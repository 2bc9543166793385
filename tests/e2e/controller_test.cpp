// A controller plays the game with the real scenes, headless: the d-pad and A take it from the
// home menu into room 1, the stick aims and A fires, the shoulders change the bet, the d-pad and
// A open the item shop and buy an item, and B goes back home. Start opens the settings, whose
// sliders the d-pad moves. A run without a controller is untouched by all this.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#include "engine/input.h"
#include "store/settings.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_focus.h"
#include "menus/datetime.h"
#include "support/services.h"

using namespace engine;
using engine::testing::Harness;

namespace {

constexpr menus::LocalDateTime kNow{2026, 12, 23, 15, 45, 30};

GameObject* Node(const std::string& path) {
    size_t slash = path.find('/');
    GameObject* root = FindGameObject(path.substr(0, slash));
    if (!root || slash == std::string::npos) return root;
    return root->Find(path.substr(slash + 1));
}

Vec2 Centre(GameObject* g) {
    Rect r = g->GetComponent<UiRect>()->screenRect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

int Stored(const char* key) { return store::Settings::GetInt(key, -12345); }

struct Pad {
    Harness& h;
    void press(PadButton b) {
        InputFeed::PadButtonDown(b);
        InputFeed::PadButtonUp(b);
        h.Step(2);
    }
    // As a player does: looks where the ring is and presses the d-pad toward the target.
    bool focus(const std::string& path) {
        GameObject* target = Node(path);
        if (!target) return false;
        for (int i = 0; i < 24; ++i) {
            GameObject* cur = UiFocus::ringShown() ? UiFocus::current() : nullptr;
            if (cur == target) return true;
            if (!cur) {
                press(PadButton::DpadDown);
                continue;
            }
            Vec2 d = Centre(target) - Centre(cur);
            if (std::abs(d.x) > std::abs(d.y))
                press(d.x > 0 ? PadButton::DpadRight : PadButton::DpadLeft);
            else
                press(d.y > 0 ? PadButton::DpadUp : PadButton::DpadDown);
        }
        return UiFocus::current() == target;
    }
};

}  // namespace

TEST(Controller, AScriptedControllerPlaysARoomAimsFiresChangesTheBetBuysAnItemAndGoesHome) {
    Harness h(1.0 / 60, 5);
    menus::LocalClock::Set([] { return kNow; });  // the harness's context's clock
    store::testing::UseSettingsFile(h.context());
    content::RegisterArt();
    content::RegisterPlay();
    testsupport::Register(content::RegisterMenus);
    store::Settings::SetInt("gold", 1000);
    Pad pad{h};

    h.LoadScene("Splash");
    h.RunFor(2.1);
    ASSERT_EQ(h.world().activeScene(), "Home");
    InputFeed::PadConnected(1);
    ASSERT_TRUE(pad.focus("Canvas/Room1"));
    pad.press(PadButton::A);
    h.Step();
    ASSERT_EQ(h.world().activeScene(), "Play");
    GunControl* gun = GunControl::Instance.get();
    ASSERT_NE(gun, nullptr);

    // The stick moves the marker up and to the left; A fires there.
    Vec2 before = gun->aimPoint();
    InputFeed::PadAxisMoved(PadAxis::LeftX, -0.6f);
    InputFeed::PadAxisMoved(PadAxis::LeftY, 0.4f);
    h.RunFor(0.5);
    InputFeed::PadAxisMoved(PadAxis::LeftX, 0);
    InputFeed::PadAxisMoved(PadAxis::LeftY, 0);
    h.Step();
    EXPECT_LT(gun->aimPoint().x, before.x - 300);
    EXPECT_GT(gun->aimPoint().y, before.y + 200);
    int gold = Stored("gold");
    int shots = h.sound().count("shot");
    pad.press(PadButton::A);
    EXPECT_EQ(h.sound().count("shot"), shots + 1);
    EXPECT_LE(Stored("gold"), gold);  // one gold a shot, unless the net caught something

    // The right shoulder raises the bet to 3, the left one lowers it to 2; stored for the room.
    pad.press(PadButton::RightShoulder);
    pad.press(PadButton::RightShoulder);
    pad.press(PadButton::LeftShoulder);
    EXPECT_EQ(gun->_levelGun, 2);
    EXPECT_EQ(Stored("bet_Play"), 2);

    // The d-pad to the bomb's button in the item bar; none yet, so A opens the item shop.
    ASSERT_TRUE(pad.focus("ItemCanvas/ItemPanel/ItemBar/item_bom"));
    pad.press(PadButton::A);
    ASSERT_TRUE(Node("ItemCanvas/ItemShop")->activeSelf());
    h.Step();
    // The focus went into the shop; the bomb's Buy is a few presses away.
    GameObject* inShop = UiFocus::current();
    ASSERT_NE(inShop, nullptr);
    bool underShop = false;
    for (GameObject* g = inShop; g; g = g->parent()) underShop |= g == Node("ItemCanvas/ItemShop");
    EXPECT_TRUE(underShop);
    ASSERT_TRUE(pad.focus("ItemCanvas/ItemShop/Window/Offer_itembom/Buy"));
    gold = Stored("gold");
    pad.press(PadButton::A);
    EXPECT_EQ(Stored("itembom"), 1);
    EXPECT_EQ(Stored("gold"), gold - 100);
    ASSERT_TRUE(pad.focus("ItemCanvas/ItemShop/Window/Close"));
    pad.press(PadButton::A);
    EXPECT_FALSE(Node("ItemCanvas/ItemShop")->activeSelf());

    // B is the back key: home.
    pad.press(PadButton::B);
    h.Step();
    EXPECT_EQ(h.world().activeScene(), "Home");
}

TEST(Controller, StartOpensTheSettingsAndTheDpadMovesTheVolumeSliders) {
    Harness h(1.0 / 60, 5);
    menus::LocalClock::Set([] { return kNow; });  // the harness's context's clock
    store::testing::UseSettingsFile(h.context());
    content::RegisterArt();
    content::RegisterPlay();
    testsupport::Register(content::RegisterMenus);
    Pad pad{h};
    h.LoadScene("Home");
    h.Step();
    InputFeed::PadConnected(1);
    pad.press(PadButton::Start);
    ASSERT_TRUE(Node("SettingsCanvas/SettingsPanel")->activeSelf());
    ASSERT_TRUE(pad.focus("SettingsCanvas/SettingsPanel/MUSICSlider"));
    for (int i = 0; i < 4; ++i) pad.press(PadButton::DpadLeft);
    EXPECT_EQ(Stored("settings_music_volume"), 80);
    EXPECT_FLOAT_EQ(h.sound().musicVolume, 0.8f);
    EXPECT_EQ(Node("SettingsCanvas/SettingsPanel/Value")->GetComponent<UiText>() != nullptr, true);
    ASSERT_TRUE(pad.focus("SettingsCanvas/SettingsPanel/FullscreenSwitch"));
    pad.press(PadButton::A);
    EXPECT_EQ(Stored("settings_fullscreen"), 1);
    pad.press(PadButton::A);
    EXPECT_EQ(Stored("settings_fullscreen"), 0);
    pad.press(PadButton::Start);
    EXPECT_FALSE(Node("SettingsCanvas/SettingsPanel")->activeSelf());
}
