// The cannon: start state, bet levels, taps that fire or cannot pay, and the rocket.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {

// Fired by taps, with its sounds.
constexpr PlayParts kShooting{.tapArea = true, .audio = true};

int Bullets() { return int(FindObjectsOfType<BulletControl>().size()); }
int Gold() { return store::Settings::GetInt("gold", 1000); }

// The tag matters to the rocket, which strikes only tagged fish; the hit points are set high where
// a fish has to survive.
FishControl* Tough(Vec3 pos, int hp, const char* tag = "fish") {
    FishSpec s;
    s.pos = pos;
    s.hp = hp;
    s.tag = tag;
    return MakeFish(s);
}

}  // namespace

TEST(Cannon, StartsReadyAtLevelOneWithTheMultiplierReset) {
    Harness h;
    // Set to something other than 1 before the scene is built, so the check below proves that
    // starting the cannon resets it.
    GunControl::BonusCoin = 3;
    Play p = MakePlay(h, kShooting);
    GunControl* g = p.gun();
    EXPECT_EQ(GunControl::Instance, g);
    EXPECT_TRUE(g->_checkfire);
    EXPECT_FALSE(g->_tenlua);
    EXPECT_EQ(g->_levelGun, 1);
    EXPECT_EQ(GunControl::BonusCoin, 1);
    Animator* a = g->GetComponent<Animator>();
    EXPECT_EQ(a->currentState(), "Idle");
    // The animator's level is still 0 although the bet is 1; it takes the bet's value with the
    // first change.
    EXPECT_EQ(a->GetFloat("level"), 0);
    EXPECT_EQ(a->speed, 2);
}

TEST(Cannon, ARoomsStoredBetIsWhereTheCannonStartsAndEveryChangeIsStored) {
    struct Case {
        const char* key;  // the room's key; "" keeps nothing
        int stored;       // -1: none
        int starts;
    } cases[] = {{"bet_Play", -1, 1}, {"bet_Play", 5, 5}, {"bet_Play", 9, 9}, {"bet_Play", 0, 1},
                 {"bet_Play", 12, 9}, {"", 5, 1}};
    for (const Case& c : cases) {
        Harness h;
        if (c.stored >= 0) store::Settings::SetInt("bet_Play", c.stored);
        Play p = MakePlay(h, kShooting);
        GunControl* g = p.gun();
        g->betKey = c.key;
        g->Start();
        EXPECT_EQ(g->_levelGun, c.starts) << c.key << " " << c.stored;
        EXPECT_EQ(g->GetComponent<Animator>()->GetFloat("level"), c.starts > 1 ? float(c.starts) : 0.0f);
        g->PlusGun();
        int want = c.starts % 9 + 1;
        EXPECT_EQ(store::Settings::GetInt("bet_Play", -1), *c.key ? want : c.stored) << c.key << " " << c.stored;
    }
    EXPECT_EQ(cannon::BetKey("Play3"), "bet_Play3");
}

TEST(Cannon, BetLevelsWrapAtBothEndsAndSetTheBarrelsLook) {
    struct Case {
        const char* presses;  // '+' or '-'
        // Levels run from 1 to 9. Eight presses of plus reach 9 and the ninth wraps to 1; eight of
        // minus go to 9 first and then down to 2.
        int level;
    } cases[] = {{"+", 2}, {"-", 9}, {"--", 8}, {"++++++++", 9}, {"+++++++++", 1}, {"-+", 1}, {"--------", 2}};
    for (const Case& c : cases) {
        Harness h;
        Play p = MakePlay(h, kShooting);
        for (const char* k = c.presses; *k; ++k) *k == '+' ? p.gun()->PlusGun() : p.gun()->MinusGun();
        EXPECT_EQ(p.gun()->_levelGun, c.level) << c.presses;
        EXPECT_EQ(p.gun()->GetComponent<Animator>()->GetFloat("level"), float(c.level)) << c.presses;
    }
}

TEST(Cannon, KeysChangeTheBetWithTheSameWrapAsTheButtons) {
    struct Case {
        std::vector<Key> keys;
        // Minus then Up goes 1, 9, 1, which crosses the wrap both ways. A and Return are not bet
        // keys and leave the level at 1.
        int level;
    } cases[] = {
        {{Key::Up}, 2},    {{Key::Right}, 2},  {{Key::Plus}, 2},          {{Key::Down}, 9},
        {{Key::Left}, 9},  {{Key::Minus}, 9},  {{Key::Minus, Key::Up}, 1}, {std::vector<Key>(9, Key::Plus), 1},
        {{Key::A}, 1},     {{Key::Return}, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        Play p = MakePlay(h, kShooting);
        for (Key k : c.keys) h.PressKey(k);
        EXPECT_EQ(p.gun()->_levelGun, c.level) << int(c.keys.front());
        EXPECT_EQ(Bullets(), 0);
    }
}

TEST(Cannon, TheBetLabelFollowsEveryChangeWithAPulse) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    UiText* label = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("BetCanvas");
        canvas->AddComponent<Canvas>();
        label = UI::AddText(UI::CreateNode("TextBet", canvas, {960, 26}, {96, 50}), "", 40, Color::white());
    });
    p.gun()->TextBet = label;
    p.gun()->MinusGun();  // 1 wraps to 9, and the label says so
    EXPECT_EQ(label->text, "9");
    // The text changes at once while the scale jumps above 1.2 and needs up to 0.35 s to settle
    // back to 1.
    EXPECT_GT(label->transform()->localScale().x, 1.2f);
    h.RunFor(0.35);
    EXPECT_NEAR(label->transform()->localScale().x, 1, 1e-4);
    h.PressKey(Key::Up);
    EXPECT_EQ(label->text, "1");
    // The change to the rocket is still running 0.35 s later, so PlusGun is refused: the text
    // stays at 1 and no new pulse starts.
    p.gun()->ChangtoRocket();  // a refused change leaves it alone
    h.RunFor(0.35);
    p.gun()->PlusGun();
    EXPECT_EQ(label->text, "1");
    EXPECT_NEAR(label->transform()->localScale().x, 1, 1e-4);
}

TEST(Cannon, SpaceFiresAtThePointerAsATapWould) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    // The pointer only moves and is never pressed, so the shot can come from the key alone, aimed
    // at the last pointer position.
    InputFeed::PointerMove(Camera::main()->WorldToScreenPoint({-3, 1, 0}).xy());
    h.PressKey(Key::Space);
    EXPECT_EQ(Bullets(), 1);
    EXPECT_EQ(Gold(), 999);
    Vec3 want = (Vec3{-3, 1, 0} - p.gun()->transform()->position()).normalized();
    EXPECT_NEAR(p.gun()->transform()->up().x, want.x, 1e-4);
}

TEST(Cannon, HoldingThePointerKeepsFiringAtTheCannonsPaceOnlyWithAutoFireOn) {
    struct Case {
        bool autoFire;
        double hold;  // seconds between press and release
        int shots;    // the press's own shot and one every 0.25 s held after it
    } cases[] = {{false, 1.0, 1}, {true, 0.1, 1}, {true, 0.6, 3}, {true, 1.05, 5}};
    for (const Case& c : cases) {
        Harness h;
        store::Settings::SetInt("settings_autofire", c.autoFire ? 1 : 0);
        MakePlay(h, kShooting);
        Vec2 at = Camera::main()->WorldToScreenPoint({2, 1, 0}).xy();
        h.PointerDown(at);
        h.RunFor(c.hold);
        h.PointerUp(at);
        h.RunFor(1);  // nothing more after the release
        EXPECT_EQ(h.sound().count("shot"), c.shots) << c.autoFire << " " << c.hold;
        EXPECT_EQ(Gold(), 1000 - c.shots);
    }
}

TEST(Cannon, ALongPressOnAFishLocksTheCannonOnItUntilItDiesOrLeaves) {
    struct Case {
        const char* name;
        bool lockOn;
        Vec2 pressAt;  // world
        // "die", "leave", "press" (a new press elsewhere), "switch" (the lock's own button),
        // "setting" (target lock turned off)
        const char* end;
        bool locks;
    } cases[] = {
        {"dies", true, {2, 1}, "die", true},
        {"leaves", true, {2, 1}, "leave", true},
        {"a new press", true, {2, 1}, "press", true},
        {"its switch", true, {2, 1}, "switch", true},
        {"the setting", true, {2, 1}, "setting", true},
        {"switch off", false, {2, 1}, "die", false},
        {"on the open sea", true, {-4, 2}, "die", false},
    };
    for (const Case& c : cases) {
        Harness h;
        store::Settings::SetInt("settings_targetlock", c.lockOn ? 1 : 0);
        Play p = MakePlay(h, kShooting);
        GameObject* marker = CreateGameObject("LockMarker");
        marker->SetActive(false);
        p.gun()->lockMarker = marker;
        GameObject* lockSwitch = UI::CreateNode("LockSwitch", FindObjectOfType<Canvas>()->gameObject(), {960, 1010}, {300, 80});
        UI::AddImage(lockSwitch, "");
        lockSwitch->AddComponent<Button>()->AddListener(p.gun(), &GunControl::ReleaseLock);
        lockSwitch->SetActive(false);
        p.gun()->lockSwitch = lockSwitch;
        FishControl* fish = Tough({2, 1, 0}, 1000000);
        h.Step();
        EXPECT_FALSE(marker->activeSelf());
        Vec2 at = Camera::main()->WorldToScreenPoint({c.pressAt.x, c.pressAt.y, 0}).xy();
        h.PointerDown(at);
        h.RunFor(0.55);
        h.PointerUp(at);
        EXPECT_EQ(p.gun()->lockedFish() == fish, c.locks) << c.name;
        EXPECT_EQ(marker->activeSelf(), c.locks) << c.name << ": the marker shows the lock";
        EXPECT_EQ(lockSwitch->activeSelf(), c.locks) << c.name;
        int shots = h.sound().count("shot");
        // The fish swims on; the cannon and the marker follow it.
        fish->transform()->setPosition({-1, 2, 0});
        h.RunFor(0.6);
        int followed = h.sound().count("shot") - shots;
        EXPECT_EQ(followed, c.locks ? 2 : 0) << c.name;  // locked at 0.5 s: shots at 0.75 and 1.0
        if (c.locks) {
            Vec3 want = (Vec3{-1, 2, 0} - p.gun()->transform()->position()).normalized();
            EXPECT_NEAR(p.gun()->transform()->up().x, want.x, 1e-3) << c.name;
            EXPECT_NEAR(marker->transform()->position().x, -1, 1e-4) << c.name;
            EXPECT_NEAR(marker->transform()->position().y, 2, 1e-4) << c.name;
        }
        std::string end = c.end;
        if (end == "die") fish->hitDame(2000000, CreateGameObject("net"));
        if (end == "leave") fish->transform()->setPosition({0, 30, 0});
        if (end == "press") h.TapWorld({-3, -1});
        if (end == "switch") h.TapScreen({960, 1010});
        if (end == "setting") store::Settings::SetInt("settings_targetlock", 0);
        int before = h.sound().count("shot");
        h.Step();
        EXPECT_EQ(p.gun()->lockedFish(), nullptr) << c.name;
        EXPECT_FALSE(marker->activeSelf()) << c.name;
        EXPECT_FALSE(lockSwitch->activeSelf()) << c.name;
        // A tap on the sea fires where it lands; the lock's own switch fires nothing.
        if (end == "switch") {
            EXPECT_EQ(h.sound().count("shot"), before) << c.name;
        }
        shots = h.sound().count("shot");
        h.RunFor(1);
        EXPECT_EQ(h.sound().count("shot"), shots) << c.name << ": still firing";
    }
}

TEST(Cannon, ABalanceEqualToTheBetFiresAndLeavesZeroThenTheNextTapShowsThePopUp) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    store::Settings::SetInt("gold", 3);
    p.gun()->PlusGun();
    p.gun()->PlusGun();
    h.TapWorld({2, 0});
    EXPECT_EQ(Gold(), 0);
    EXPECT_EQ(Bullets(), 1);
    EXPECT_EQ(h.sound().count("shot"), 1);
    EXPECT_EQ(p.gun()->GetComponent<Animator>()->currentState(), "Fire");
    EXPECT_FALSE(p.cannon.popUp->activeSelf());
    EXPECT_EQ(p.field.goldLabel->text, "0");

    h.RunFor(1);
    float before = p.gun()->transform()->rotationZ();
    h.TapWorld({-3, 1});
    EXPECT_EQ(Gold(), 0);  // nothing debited
    EXPECT_EQ(Bullets(), 0);
    EXPECT_TRUE(p.cannon.popUp->activeSelf());
    EXPECT_EQ(h.sound().count("shot"), 1);
    EXPECT_NE(p.gun()->transform()->rotationZ(), before);  // it still turns
    Vec3 up = p.gun()->transform()->up();
    Vec3 want = (Vec3{-3, 1, 0} - p.gun()->transform()->position()).normalized();
    EXPECT_NEAR(up.x, want.x, 1e-4);
    EXPECT_NEAR(up.y, want.y, 1e-4);
}

TEST(Cannon, TheAimHasNoLimitATapBelowPointsItDownAndTheBulletFliesThere) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    // With the cannon at the origin, a tap at (0, -3) lies straight below it and its up vector
    // must become (0, -1).
    p.gun()->transform()->setPosition({0, 0, 0});
    h.TapWorld({0, -3});
    EXPECT_NEAR(p.gun()->transform()->up().y, -1, 1e-5);
    auto bullets = FindObjectsOfType<BulletControl>();
    ASSERT_EQ(bullets.size(), 1u);
    EXPECT_NEAR(bullets[0]->transform()->position().x, 0, 1e-5);
    EXPECT_LT(bullets[0]->transform()->position().y, -0.5f);  // from the muzzle, now below, downwards
    // Long enough for the bullet to cover the 3 units; the net must open at the tapped point and
    // not further along the path.
    h.RunFor(0.3);
    auto nets = FindObjectsOfType<WebControl>();
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_NEAR(nets[0]->transform()->position().x, 0, 1e-4);
    EXPECT_NEAR(nets[0]->transform()->position().y, -3, 1e-4);
}

TEST(Cannon, ChangingToTheRocketThenATapLaunchesItForFreeAndItStrikesTaggedFishInRadiusTwo) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    store::Settings::SetInt("gold", 0);
    FishControl* near = Tough({2, 1.5f, 0}, 5000);
    FishControl* far = Tough({5, 1.5f, 0}, 5000);
    FishControl* untagged = Tough({2.5f, 1, 0}, 5000, "Untagged");
    h.Step();

    p.gun()->ChangtoRocket();
    EXPECT_FALSE(p.gun()->_checkfire);
    EXPECT_TRUE(p.cannon.rocket->activeSelf());
    h.RunFor(0.2);
    store::Settings::SetInt("gold", 50);
    h.TapWorld({1, 1});  // while changing: nothing fired, nothing paid
    EXPECT_EQ(Bullets(), 0);
    EXPECT_EQ(Gold(), 50);
    h.RunFor(0.35);
    ASSERT_TRUE(p.gun()->_tenlua);
    EXPECT_TRUE(p.gun()->_checkfire);
    EXPECT_FALSE(p.gun()->GetComponent<SpriteRenderer>()->enabled());
    Vec3 rs = p.cannon.rocket->transform()->localScale();
    EXPECT_NEAR(rs.x, 1, 1e-4);
    EXPECT_EQ(p.cannon.rocket->transform()->position(), Vec3(0, -4.8f, 0));

    store::Settings::SetInt("gold", 0);
    h.TapWorld({2, 1.2f});  // armed: the tap launches it, at no cost and with no pop-up
    EXPECT_FALSE(p.gun()->_tenlua);
    EXPECT_FALSE(p.gun()->_checkfire);
    EXPECT_EQ(Bullets(), 0);
    EXPECT_FALSE(p.cannon.popUp->activeSelf());
    EXPECT_EQ(Gold(), 0);
    float flight = 0.2f * Vec2::Distance({2, 1.2f}, {0, -4.8f});
    Vec3 up = p.cannon.rocket->transform()->up();
    EXPECT_NEAR(up.x, 2 / std::sqrt(40.0f), 1e-4);

    h.RunFor(flight - 0.1);
    EXPECT_EQ(h.sound().count("bom"), 0);
    EXPECT_EQ(near->_hp, 5000);
    ASSERT_TRUE(h.RunUntil([&] { return h.sound().count("bom") == 1; }, 0.15));
    double blastAt = Time::timeAsDouble();
    EXPECT_EQ(near->_hp, 4000);
    EXPECT_EQ(far->_hp, 5000);
    EXPECT_EQ(untagged->_hp, 5000);
    EXPECT_EQ(near->_checkCollsion, p.gun()->gameObject());
    EXPECT_FALSE(p.cannon.rocket->activeSelf());
    EXPECT_TRUE(p.gun()->GetComponent<SpriteRenderer>()->enabled());
    EXPECT_NEAR(p.gun()->transform()->up().y, 1, 1e-5);
    GameObject* boom = FindGameObject(std::string(kBoom) + "(Clone)");
    ASSERT_NE(boom, nullptr);
    EXPECT_NEAR(boom->transform()->position().y, 1.2f + 0.5f * 6 / std::sqrt(40.0f), 1e-4);  // 0.5 along its up
    EXPECT_LT(p.gun()->transform()->localScale().x, 1);

    store::Settings::SetInt("gold", 50);
    h.TapWorld({1, 1});  // while the cannon regrows: nothing
    EXPECT_EQ(Bullets(), 0);
    EXPECT_EQ(Gold(), 50);
    h.RunFor(0.5);
    EXPECT_TRUE(p.gun()->_checkfire);
    EXPECT_NEAR(p.gun()->transform()->localScale().x, 1, 1e-4);
    // The explosion is removed 1.5 s after the blast.
    Ref<GameObject> explosion(boom);
    h.RunFor(blastAt + 1.45 - Time::timeAsDouble());
    EXPECT_TRUE(explosion.alive());
    h.RunFor(0.1);
    EXPECT_FALSE(explosion.alive());
    EXPECT_FALSE(FindGameObject(std::string(kBoom) + "(Clone)"));
}

TEST(Cannon, ASurvivorIgnoresTheNextRocketUnlessANetHitItInBetween) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    FishControl* fish = Tough({0, 1, 0}, 3500);
    h.Step();
    // Runs one full rocket cycle: 0.55 s for the change, the launching tap, the flight at 0.2 s
    // per unit, and 0.6 s for the cannon to regrow.
    auto rocketAt = [&](Vec2 target) {
        p.gun()->ChangtoRocket();
        h.RunFor(0.55);
        h.TapWorld(target);
        h.RunFor(0.2f * Vec2::Distance(target, {0, -4.8f}) + 0.6);
        // Inside a lambda a failed ASSERT leaves only the lambda; the test body goes on.
        ASSERT_TRUE(p.gun()->_checkfire);
    };
    rocketAt({0, 1});
    EXPECT_EQ(fish->_hp, 2500);
    rocketAt({0, 1});
    EXPECT_EQ(fish->_hp, 2500);  // the same source twice in a row
    // The net's 2 points bring 2500 to 2498 and make it the last source, so the next rocket counts
    // again and leaves 1498.
    fish->hitDame(2, CreateGameObject("net"));
    // Half a unit beside the fish, still well within the blast radius.
    rocketAt({0.5f, 1});
    EXPECT_EQ(fish->_hp, 1498);
}

TEST(Cannon, ARocketEarnedWhileTheCannonIsBusyWaitsForItsTurn) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    p.gun()->ChangtoRocket();
    h.RunFor(0.2);
    p.gun()->ChangtoRocket();  // a second full gauge during the change
    EXPECT_EQ(p.gun()->pendingRockets(), 1);
    // Now 0.6 s into the first change, so that rocket is armed while the second still waits.
    h.RunFor(0.4);
    ASSERT_TRUE(p.gun()->_tenlua);
    h.TapWorld({0, 0});
    // The flight covers 4.8 units in 0.96 s; the extra 0.1 s lands in the regrow, when the cannon
    // is busy again.
    h.RunFor(0.2 * 4.8 + 0.1);
    EXPECT_FALSE(p.gun()->_tenlua);
    h.RunFor(0.45);  // the regrow ends and the waiting rocket begins at once
    EXPECT_EQ(p.gun()->pendingRockets(), 0);
    EXPECT_FALSE(p.gun()->_checkfire);
    EXPECT_TRUE(p.cannon.rocket->activeSelf());
    // Lets the second change run to its end, which arms the waiting rocket without another
    // ChangtoRocket call.
    h.RunFor(0.6);
    EXPECT_TRUE(p.gun()->_tenlua);
    EXPECT_TRUE(p.gun()->_checkfire);
}

TEST(Cannon, BetButtonsAreIgnoredWhileTheCannonIsBusy) {
    Harness h;
    Play p = MakePlay(h, kShooting);
    p.gun()->ChangtoRocket();
    p.gun()->PlusGun();
    p.gun()->MinusGun();
    EXPECT_EQ(p.gun()->_levelGun, 1);
    // Outlasts the change, after which the cannon holds an armed rocket and is no longer busy.
    h.RunFor(0.6);
    p.gun()->PlusGun();  // armed: they work again
    EXPECT_EQ(p.gun()->_levelGun, 2);
}
