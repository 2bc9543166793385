// The level-up wave, the background wipe and the water scroll.
#include <gtest/gtest.h>

#include <cmath>

#include "store/settings.h"
#include "engine/testing.h"
#include "playfield/backgrounds.h"
#include "playfield/schools.h"
#include "playfield/wave.h"

using namespace engine;
using namespace schools;
using engine::testing::Harness;

namespace {

void RegisterWave() {
    RegisterTemplates();
    World::RegisterTemplate("SchoolWave", [](GameObject& root) {
        root.AddComponent<SpriteRenderer>()->setSprite(fixtures::kFishSprite);
        // The scale stretches the box along with the sprite: 1 x 4 wide and 0.5 x 24 high.
        root.transform()->setLocalScale({4, 24, 1});  // 4 x 12 units
        auto* box = root.AddComponent<BoxCollider2D>();
        box->size = {1, 0.5f};
        // The mask selects fish by category, but the tag counts too: the untagged fish in the
        // sweep test survives.
        box->maskBits = kCollideFish;
        root.AddComponent<WaveControl>()->speed = 4;
    });
}

// Returns a Ref, so that a test can ask alive() after the fish has been destroyed.
Ref<FishControl> Fish(Vec3 at, const char* tag = "fish") {
    fixtures::FishSpec s;
    s.pos = at;
    s.tag = tag;
    return fixtures::MakeFish(s);
}

}  // namespace

TEST(Wave, SweepsEveryFishInItsPathSeenOrNotAndLeavesTheOthers) {
    Harness h;
    RegisterWave();
    fixtures::Field f = fixtures::MakeField();
    f.manage->wave = LoadTemplate("SchoolWave");
    Ref<FishControl> onScreen = Fish({0, 3, 0});
    Ref<FishControl> unseenAhead = Fish({-11, -1, 0});  // off the left edge, never seen
    Ref<FishControl> unseenAbove = Fish({-3, 7.5f, 0}); // off the top, out of reach
    Ref<FishControl> behind = Fish({12.5f, 0, 0});      // right of where the wave starts
    Ref<FishControl> untagged = Fish({-5, 0, 0}, "Untagged");
    int deaths = 0;
    struct Counter : Component {
        int* n = nullptr;
        void Died() { ++*n; }
    };
    Counter* counter = nullptr;
    h.Build([&] { counter = CreateGameObject("counter")->AddComponent<Counter>(); });
    counter->n = &deaths;
    unseenAhead->_callDie.Add(counter, &Counter::Died);
    h.Step();
    ASSERT_EQ(f.manage->_FishMange.size(), 1u);

    f.manage->ChangeToBonus();
    GameObject* wave = FindGameObject("SchoolWave(Clone)");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->transform()->position(), Vec3(8, 0, 0));
    // 19.6 units at 4 a second: off the screen on the left after about 4.9 s.
    h.RunFor(4.7);
    EXPECT_FALSE(onScreen.alive());
    EXPECT_FALSE(unseenAhead.alive());
    EXPECT_EQ(deaths, 1);  // its group hears of it as of a catch
    EXPECT_FALSE(f.bonus->activeSelf()) << "the bonus round starts only once the wave is gone";
    h.RunFor(0.5);
    EXPECT_TRUE(f.bonus->activeSelf());
    EXPECT_FALSE(wave->activeSelf());  // left in the scene, inactive
    EXPECT_TRUE(unseenAbove.alive());
    EXPECT_TRUE(behind.alive());
    EXPECT_TRUE(untagged.alive());
    EXPECT_FALSE(store::Settings::HasKey("gold"));
    EXPECT_FALSE(store::Settings::HasKey("EXP"));
}

TEST(Wave, MovesAlongItsOwnLeftAxisBySmoothedFrameTime) {
    Harness h(1.0 / 50);
    RegisterWave();
    GameObject* wave = Instantiate("SchoolWave", {0, 0, 0}, 90);  // turned: its left is down
    h.RunFor(1);
    Vec3 p = wave->transform()->position();
    EXPECT_NEAR(p.x, 0, 1e-4f);
    EXPECT_LT(p.y, -3.0f);
}

TEST(BackgroundWipe, ShowsTheBackgroundAfterTheStoredLevelAndTakesItsPlaceAfter4Point1Seconds) {
    struct Case {
        int level;
        bool stored;
        size_t index;
    };
    const Case cases[] = {{3, true, 0}, {2, true, 3}, {0, false, 1}, {7, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Harness h;
        if (c.stored) store::Settings::SetInt("level", c.level);
        const std::vector<SpriteId> backgrounds = {11, 12, 13, 14};  // ids are only compared
        changbgcontroll* wipe = nullptr;
        SpriteRenderer* bg = nullptr;
        h.Build([&] {
            bg = CreateGameObject("Background")->AddComponent<SpriteRenderer>();
            bg->sprite = 99;
            GameObject* eff = CreateGameObject("effwave");
            eff->SetActive(false);
            auto* overlay = eff->AddComponent<SpriteRenderer>();
            overlay->fillMethod = FillMethod::Horizontal;
            wipe = eff->AddComponent<changbgcontroll>();
            wipe->_psr = backgrounds;
            wipe->_bg = bg;
        });
        wipe->gameObject()->SetActive(true);
        SpriteRenderer* overlay = wipe->_img.get();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->sprite, backgrounds[c.index]);
        EXPECT_EQ(overlay->fillAmount, 0);
        h.RunFor(2.05);
        EXPECT_NEAR(overlay->fillAmount, 0.5f, 0.02f);
        EXPECT_EQ(bg->sprite, 99);
        h.RunFor(2.0);
        EXPECT_TRUE(wipe->gameObject()->activeSelf());
        h.RunFor(0.1);
        EXPECT_FALSE(wipe->gameObject()->activeSelf());
        EXPECT_EQ(bg->sprite, backgrounds[c.index]);
    }
    EXPECT_EQ(changbgcontroll::IndexFor(-1, 4), 0u);
    EXPECT_EQ(changbgcontroll::IndexFor(-3, 4), 2u);
}

TEST(WaterScroll, ShiftsItsTilesByTheWrappedOffsetOfTimeTimesSpeedOverTwentyInWholePixels) {
    Harness h(1.0 / 64);
    // Added only when not yet present, so that running the test again does not add the sprite
    // twice.
    if (!Assets::FindSprite("school_water")) Assets::AddSpriteFromImage("school_water", Image(400, 50));  // 4 units
    World::RegisterScene("SchoolEmpty", [] {});
    h.LoadScene("SchoolEmpty");  // a fresh scene clock
    fixtures::MakeCamera();
    WaveQuadControl* water = nullptr;
    SpriteRenderer* tile = nullptr;
    h.Build([&] {
        GameObject* go = CreateGameObject("water");
        go->transform()->setPosition({-8, 4.8f, 0});
        for (int i = 0; i < 6; ++i) {
            GameObject* t = CreateGameObject("tile", go);
            t->transform()->setLocalPosition({4.0f * float(i), 0, 0});
            auto* sr = t->AddComponent<SpriteRenderer>();
            sr->setSprite("school_water");
            if (i == 0) tile = sr;
        }
        water = go->AddComponent<WaveQuadControl>();
        water->speed = 2;
    });
    h.Step();
    // The scroller takes its first tile as the reference and reads the tile width from it: 400
    // pixels at 100 a unit make 4 units.
    EXPECT_EQ(water->ren, tile);
    EXPECT_EQ(tile->sortingLayer, SortingLayers::Id("bg"));
    EXPECT_EQ(tile->sortingOrder, 1);
    EXPECT_FLOAT_EQ(water->tileWidth, 4);
    // Speed 2 over 20 shifts a tenth of a tile each second, so the offset wraps at 10 s. At 2.5 s
    // and at 12.5 s it is 0.25, one unit to the left.
    for (double t : {2.5, 10.0, 12.5}) {
        // The times count from the scene's load, so only the remainder is run.
        h.RunFor(t - Time::timeSinceLevelLoad());
        float expected = std::fmod(Time::timeSinceLevelLoad() * 2 / 20, 1.0f);
        EXPECT_NEAR(water->textureOffset.x, expected, 1e-4f);
        EXPECT_EQ(water->textureOffset.y, 0);
        // moved by the offset's share of a tile, to the nearest whole pixel (100 a unit)
        float x = water->transform()->position().x;
        // Rounding to a whole pixel moves it by at most half a pixel, 0.005 units.
        EXPECT_NEAR(x, -8 - expected * 4, 0.005f + 1e-4f);
        EXPECT_NEAR(x * 100, std::round(x * 100), 1e-2f);
    }
}
