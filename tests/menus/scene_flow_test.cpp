// Scene flow and the home menu: the room gates, the buttons, the labels, the back key, the
// splash, the music at each visit, the video reward and the shop scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "menus/scenes.h"

using namespace engine;
using namespace menus_test;
using engine::testing::Harness;

namespace {
// A loaded scene ready for use. The scenes must be registered before the load by name, and the
// step runs one frame so the components have started. A test can pick another frame length, which
// the splash test does to count time in round steps.
struct Fixture {
    Harness h;
    explicit Fixture(const char* scene = "Home", double dt = 1.0 / 60) : h(dt) {
        RegisterScenes();
        h.LoadScene(scene);
        h.Step();
    }
    // Names the scene in force now. A load asked for by a button shows here only after the next
    // step.
    const std::string& scene() { return h.world().activeScene(); }
};
}  // namespace

TEST(RoomGates, EachRoomOpensOnlyStrictlyInsideItsLevelRange) {
    struct Case {
        int level;  // -1: none stored (a fresh install)
        bool room2, room3, room4;
    } cases[] = {
        {-1, false, false, false}, {1, false, false, false},   {10, false, false, false}, {11, true, false, false},
        {29, true, false, false},  {30, false, false, false},  {31, false, true, false},  {49, false, true, false},
        {50, false, false, false}, {51, false, false, true},   {749, false, false, true}, {750, false, false, false},
    };
    struct Check {
        void (ButtonStartControl::*op)();
        const char* scene;
        int room;
    } checks[] = {{&ButtonStartControl::Check_Level1, "Play2", 2},
                  {&ButtonStartControl::Check_Level2, "Play3", 3},
                  {&ButtonStartControl::Check_Level3, "Play4", 4}};
    for (const Case& c : cases) {
        bool open[] = {c.room2, c.room3, c.room4};
        for (const Check& k : checks) {
            Fixture f;
            if (c.level >= 0) store::Settings::SetInt("level", c.level);
            ButtonStartControl* home = Home();
            (home->*k.op)();
            EXPECT_EQ(home->current_level, c.level < 0 ? 0 : c.level);
            bool opens = open[k.room - 2];
            // The locks of the rooms up to the one entered go before the load; a closed room keeps all.
            Ref<GameObject> locks[] = {home->mask_lock2, home->mask_lock3, home->mask_lock4};
            for (int room = 2; room <= 4; ++room)
                EXPECT_EQ(locks[room - 2]->activeSelf(), !(opens && room <= k.room))
                    << "level " << c.level << " room " << k.room << " lock " << room;
            EXPECT_EQ(f.h.sound().count("button"), opens ? 1 : 0);
            f.h.Step();
            EXPECT_EQ(f.scene(), opens ? k.scene : "Home") << "level " << c.level << " room " << k.room;
        }
    }
}

// These buttons load without looking at the level: with none stored, Play_level4 still enters
// Play4.
TEST(HomeMenu, ButtonsLoadTheirScenesAndClick) {
    struct Case {
        void (ButtonStartControl::*op)();
        const char* scene;
    } cases[] = {{&ButtonStartControl::Play, "Play"},          {&ButtonStartControl::Play_level2, "Play2"},
                 {&ButtonStartControl::Play_level3, "Play3"},  {&ButtonStartControl::Play_level4, "Play4"},
                 {&ButtonStartControl::Shop, "Shop"},          {&ButtonStartControl::Shop_IAP, "Shop_IAP"}};
    for (const Case& c : cases) {
        Fixture f;
        (Home()->*c.op)();
        EXPECT_EQ(f.h.sound().count("button"), 1) << c.scene;
        f.h.Step();
        EXPECT_EQ(f.scene(), c.scene);
        // The click's sound object outlived the load.
        EXPECT_TRUE(AudioControl::Instance.alive());
    }
}

TEST(HomeMenu, LabelsShowTheStoredBalanceAndLevel) {
    struct Case {
        int gold, level;  // -1: none stored
        const char* goldText;
        const char* levelText;
    } cases[] = {{-1, -1, "1000", "LEVEL 1"}, {37, 12, "37", "LEVEL 12"}, {-5, 0, "-5", "LEVEL 0"}};
    for (const Case& c : cases) {
        Harness h;
        RegisterScenes();
        if (c.gold != -1) store::Settings::SetInt("gold", c.gold);
        if (c.level != -1) store::Settings::SetInt("level", c.level);
        h.LoadScene("Home");
        EXPECT_EQ(Home()->goldtext->text, c.goldText);
        EXPECT_EQ(Home()->leveltext->text, c.levelText);
    }
    Fixture f;
    store::Settings::SetInt("gold", 5);
    store::Settings::SetInt("level", 7);
    Home()->Enable();
    EXPECT_EQ(Home()->goldtext->text, "5");
    EXPECT_EQ(Home()->leveltext->text, "LEVEL 7");
}

TEST(HomeMenu, EachVideoPressPaysFiftyAndLogsTheCompletion) {
    Fixture f;
    store::Settings::SetInt("gold", 120);
    Home()->showAds();
    Home()->ShowRewardedVideo();
    Home()->showAds();
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 270);
    EXPECT_EQ(Home()->goldtext->text, "270");
    EXPECT_EQ(f.h.log().count("Video completed - Offer a reward to the player"), 3);
    EXPECT_EQ(Home()->notice->text, "+50 gold");
    EXPECT_TRUE(Home()->notice->gameObject()->activeSelf());
    f.h.RunFor(3.5);
    EXPECT_FALSE(Home()->notice->gameObject()->activeSelf());
}

TEST(HomeMenu, OtherVideoResultsOnlyLog) {
    struct Case {
        int result;
        LogLevel level;
        const char* line;
    } cases[] = {{2, LogLevel::Warning, "Video was skipped - Do NOT reward the player"},
                 {3, LogLevel::Error, "Video failed to show"},
                 {0, LogLevel::Info, nullptr},
                 {4, LogLevel::Info, nullptr}};
    for (const Case& c : cases) {
        Fixture f;
        f.h.log().clear();
        Home()->HandleShowResult(c.result);
        EXPECT_FALSE(store::Settings::HasKey("gold"));
        EXPECT_EQ(Home()->goldtext->text, "1000");
        EXPECT_FALSE(Home()->notice->gameObject()->activeSelf());
        if (c.line) {
            ASSERT_EQ(f.h.log().lines().size(), 1u);
            EXPECT_EQ(f.h.log().lines()[0].level, c.level);
            EXPECT_EQ(f.h.log().lines()[0].text, c.line);
        } else {
            EXPECT_TRUE(f.h.log().lines().empty()) << c.result;
        }
    }
}

// This build has no rating page: the blank link is not handed on (it was refused with a log
// line and nothing seen), and the player is thanked.
TEST(HomeMenu, RateThanksThePlayerAndHandsOnNoBlankLink) {
    Fixture f;
    std::vector<std::string> opened;
    Hooks().openUrl = [&](const std::string& url) {
        opened.push_back(url);
        return false;
    };
    Home()->rate();
    Hooks().openUrl = nullptr;
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(Home()->notice->text, "Thanks for rating!");
    EXPECT_TRUE(Home()->notice->gameObject()->activeSelf());
    EXPECT_EQ(f.scene(), "Home");
    struct Case {
        const char* url;
        bool usable;
    } cases[] = {{" ", false}, {"", false}, {"market://details", false}, {"https://example.com/rate", true},
                 {"http://example.com", true}};
    for (const Case& c : cases) EXPECT_EQ(menus::RateUrlUsable(c.url), c.usable) << c.url;
}

// Where the key quits, the scene stays as it was; everywhere else the game goes Home and keeps
// running.
TEST(SceneFlow, TheBackKeyQuitsOnTheSplashAndHomeAndReturnsHomeElsewhere) {
    struct Case {
        const char* scene;
        bool quits;
    } cases[] = {{"Splash", true}, {"Home", true},  {"Play", false},    {"Play2", false},
                 {"Play3", false}, {"Play4", false}, {"Shop", false}, {"Shop_IAP", false}};
    for (const Case& c : cases) {
        Fixture f(c.scene);
        f.h.PressKey(Key::Escape);
        // Gives a requested scene load the frame it needs to take effect.
        f.h.Step();
        EXPECT_EQ(f.h.world().quitRequested(), c.quits) << c.scene;
        EXPECT_EQ(f.scene(), c.quits ? c.scene : "Home") << c.scene;
    }
}

TEST(SceneFlow, OnePressOfTheBackKeyActsOnce) {
    Fixture f("Play");
    // Down and up are fed separately so that the key stays held across the scene change, with ten
    // frames in between.
    InputFeed::KeyDown(Key::Escape);
    f.h.Step(10);  // held: the home menu that opens must not quit
    InputFeed::KeyUp(Key::Escape);
    f.h.Step();
    EXPECT_EQ(f.scene(), "Home");
    EXPECT_FALSE(f.h.world().quitRequested());
}

// At 0.05 seconds a frame, the fixture's own step and 1.9 seconds make 1.95, just short of the
// change. Another 0.2 brings it to 2.15.
TEST(SceneFlow, TheSplashMovesOnAfterTwoSecondsWithoutInput) {
    Fixture f("Splash", 0.05);
    f.h.RunFor(1.9);
    EXPECT_EQ(f.scene(), "Splash");
    f.h.RunFor(0.2);
    EXPECT_EQ(f.scene(), "Home");
}

TEST(SceneFlow, EveryVisitHomeStopsTheTrackAndStartsARandomOne) {
    Fixture f("Splash");
    // A known track number before the first visit, so the first stop event must name "bg1".
    AudioControl::_indexMusic = 1;
    f.h.world().LoadSceneNow("Home");
    f.h.Step();
    int first = AudioControl::_indexMusic;
    f.h.world().LoadSceneNow("Play");
    f.h.Step();
    f.h.world().LoadSceneNow("Home");
    f.h.Step();
    int second = AudioControl::_indexMusic;
    const auto& ev = f.h.sound().events;
    // Stop and start for each of the two visits to Home. The visit to Play between them adds no
    // event.
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, SoundEvent::Stopped);
    EXPECT_EQ(ev[0].cue, "bg1");
    EXPECT_EQ(ev[1].kind, SoundEvent::Played);
    EXPECT_EQ(ev[1].cue, "bg" + std::to_string(first));
    EXPECT_EQ(ev[2].kind, SoundEvent::Stopped);
    EXPECT_EQ(ev[2].cue, "bg" + std::to_string(first));
    // The tracks are random and may repeat, so each cue is compared with the index read after that
    // visit, not with the other cue.
    EXPECT_EQ(ev[3].cue, "bg" + std::to_string(second));
    // Each Home build asks for an audio object, yet the one made for the splash is still the only
    // one.
    EXPECT_EQ(FindObjectsOfType<AudioControl>().size(), 1u);
}

TEST(ShopScene, TheFreeGoldButtonPaysFiftyShowsTheNoticeAndHidesTheOffer) {
    Fixture f("Shop");
    auto* shop = FindObjectOfType<shopScenes>();
    store::Settings::SetInt("gold", 900);
    shop->showAds();
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 950);
    EXPECT_TRUE(shop->thuong->activeSelf());
    EXPECT_FALSE(shop->ads->activeSelf());
    shop->showAds();  // the offer already hidden: still pays
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 1000);
    EXPECT_TRUE(f.h.log().lines().empty());

    shop->ads->SetActive(true);
    shop->candcleAds();
    EXPECT_FALSE(shop->ads->activeSelf());
    shop->SendEmail();
    shop->HomeButoon();
    f.h.Step();
    EXPECT_EQ(f.scene(), "Home");
}

// Needs no registered scene: the opener acts on whatever object its popUp field holds, here a
// panel that starts hidden.
TEST(ShopScene, OpenShopShowsItsPanel) {
    Harness h;
    openShop* o = nullptr;
    GameObject* panel = nullptr;
    h.Build([&] {
        panel = CreateGameObject("Panel");
        panel->SetActive(false);
        o = CreateGameObject("Opener")->AddComponent<openShop>();
        o->popUp = panel;
    });
    o->OpenShop();
    EXPECT_TRUE(panel->activeSelf());
}
