// The registry's phase switch (normal play, sweep, bonus round) and the stand-in spawner and
// wave that drive it until the real ones arrive.
#include <gtest/gtest.h>

#include <cmath>

#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "playfield/fixtures.h"
#include "playfield/stand_in.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {
bool Active(const Ref<GameObject>& g) { return g->activeSelf(); }
}  // namespace

TEST(PhaseSwitch, StartsInNormalPlayWithEmptyLists) {
    // Destroying and rebuilding the world is left to each test, so nothing here depends on the
    // phase an earlier test ended in.
    Harness h;
    Field f = MakeField();
    h.Step();
    EXPECT_EQ(FishManage::Instance, f.manage.get());
    EXPECT_TRUE(Active(f.normal));
    EXPECT_FALSE(Active(f.bonus));
    EXPECT_FALSE(f.manage->_checkTimeBonus);
    EXPECT_TRUE(f.manage->_FishMange.empty() && f.manage->_CaMapManage.empty() && f.manage->_MucManager.empty());
}

TEST(PhaseSwitch, ASweepStopsBothGroupsSendsTheWaveAndLightsTheEffectAfterAFifthOfASecond) {
    Harness h;
    Field f = MakeField();
    FishSpec s;
    FishControl* swimmer = MakeFish(s);
    h.Step();
    // ChangeToBonus only starts the sweep, a phase of its own between the other two: both groups
    // are off until something calls BonusTime.
    f.manage->ChangeToBonus();
    EXPECT_FALSE(Active(f.normal));
    EXPECT_FALSE(Active(f.bonus));
    EXPECT_TRUE(Ref<FishControl>(swimmer).alive());  // fish already swimming stay
    // A copy made from a template carries the template's name plus "(Clone)", so this finds the
    // wave the registry put into the scene.
    GameObject* wave = FindGameObject(std::string(kWave) + "(Clone)");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->transform()->position(), Vec3(8, 0, 0));
    EXPECT_EQ(wave->transform()->rotationZ(), 0);
    // The two checks straddle 0.2 s: at about 0.15 s the effect is still off, at about 0.25 s it
    // is on. The 0.05 s on either side absorbs frame rounding.
    h.RunFor(0.15);
    EXPECT_FALSE(Active(f.effwave));
    h.RunFor(0.1);
    EXPECT_TRUE(Active(f.effwave));
}

TEST(PhaseSwitch, TheBonusRoundCannotEndInItsFirstTwoSecondsThenEndsWhenNoFishIsRegistered) {
    Harness h;
    Field f = MakeField();
    h.Step();
    f.manage->ChangeToBonus();
    h.Step();
    f.manage->BonusTime();
    EXPECT_FALSE(Active(f.normal));
    EXPECT_TRUE(Active(f.bonus));
    // This stops just short of the two seconds. With the lists empty throughout, a flag armed too
    // early would end the round here.
    h.RunFor(1.95);  // nothing registered all along
    EXPECT_TRUE(Active(f.bonus));
    EXPECT_FALSE(f.manage->_checkTimeBonus);

    // A bonus fish shows up just before the arming; the round waits for it.
    FishSpec s;
    // The fish has to be registered before the two-second mark, or the round would end as soon as
    // it is armed. The run below goes from 1.95 s to 2.15 s and so crosses that mark.
    FishControl* fish = MakeFish(s);
    h.RunFor(0.2);
    EXPECT_TRUE(f.manage->_checkTimeBonus);
    EXPECT_TRUE(Active(f.bonus));
    // The default fish has 10 Hp and no random extra, so one hit of 100 kills it.
    fish->hitDame(100, CreateGameObject("net"));
    h.Step();  // the registry notices in the first frame with no catchable fish
    EXPECT_TRUE(Active(f.normal));
    EXPECT_FALSE(Active(f.bonus));
    EXPECT_FALSE(f.manage->_checkTimeBonus);
}

TEST(PhaseSwitch, ALevelUpInAnArmedBonusRoundGivesTheNextRoundItsOwnTwoSeconds) {
    Harness h;
    Field f = MakeField();
    FishSpec s;
    MakeFish(s);  // keeps the first round going
    h.Step();
    f.manage->ChangeToBonus();
    f.manage->BonusTime();
    // Past the two seconds the flag is set, but the registered fish holds the round open, which
    // leaves an armed round to interrupt.
    h.RunFor(2.1);
    ASSERT_TRUE(f.manage->_checkTimeBonus);
    f.manage->ChangeToBonus();  // accepted in every state
    EXPECT_FALSE(Active(f.bonus));
    // The plain test wave has no behaviour that removes it, so the first sweep's copy is still
    // there beside the second.
    EXPECT_EQ(CountNamed(std::string(kWave) + "(Clone)"), 2);
    // The plain wave has no collider and touches nothing, so the test plays its part and clears
    // the fish by hand. Otherwise the second round would have a fish to wait for.
    for (auto* fc : FindObjectsOfType<FishControl>()) fc->CollisionWithWave();
    h.RunFor(0.5);
    EXPECT_FALSE(Active(f.normal));  // the sweep never ends by itself
    f.manage->BonusTime();
    // With no fish left, a flag carried over from the first round would end this one at once. It
    // must last through 1.9 s and be over by 2.1 s.
    h.RunFor(1.9);
    EXPECT_TRUE(Active(f.bonus));
    h.RunFor(0.2);
    EXPECT_TRUE(Active(f.normal));
}

TEST(StandInSpawner, SendsFishInFromBothEdgesHeadingAcrossAndStopsWithItsGroup) {
    Harness h(1.0 / 60, 3);
    RegisterTemplates();
    World::RegisterTemplate("SpawnTestFish", [](GameObject& root) {
        root.tag = "fish";
        root.AddComponent<SpriteRenderer>()->setSprite(kFishSprite);
        root.AddComponent<Swim>()->Speed = 2;
        auto* fc = root.AddComponent<FishControl>();
        fc->Hp = fc->HpMax = 3;
    });
    Field f = MakeField();
    StandInSpawner* sp = nullptr;
    h.Build([&] {
        sp = CreateGameObject("Spawner", f.normal.get())->AddComponent<StandInSpawner>();
        sp->kinds = {{"SpawnTestFish", 1}};
        sp->minInterval = 0.2f;
        sp->maxInterval = 0.4f;
        sp->maxAlive = 100;
    });
    int left = 0, right = 0;
    std::vector<Ref<FishControl>> seen;
    for (int frame = 0; frame < 60 * 8; ++frame) {
        h.Step();
        for (auto* fc : FindObjectsOfType<FishControl>()) {
            if (std::find(seen.begin(), seen.end(), fc) != seen.end()) continue;
            seen.emplace_back(fc);
            Vec3 p = fc->transform()->position();
            float heading = NormalizeAngle(fc->transform()->rotationZ());
            EXPECT_GT(std::fabs(p.x), 9.6f + 1.5f) << "starts unseen";
            EXPECT_LE(std::fabs(p.y), 5.0f);
            if (p.x < 0) {
                ++left;
                EXPECT_TRUE(heading <= 12.01f || heading >= 347.99f) << heading;
            } else {
                ++right;
                EXPECT_NEAR(heading, 180, 12.01f);
            }
        }
    }
    EXPECT_GT(left, 3);
    EXPECT_GT(right, 3);
    EXPECT_FALSE(f.manage->_FishMange.empty());  // they came into view

    auto anyNew = [&] {
        for (auto* fc : FindObjectsOfType<FishControl>())
            if (std::find(seen.begin(), seen.end(), fc) == seen.end()) return true;
        return false;
    };
    f.normal->SetActive(false);
    h.RunFor(2);
    EXPECT_FALSE(anyNew()) << "spawned while its group was inactive";
    f.normal->SetActive(true);  // starts its loop afresh
    h.RunFor(1);
    EXPECT_TRUE(anyNew());
}

TEST(StandInSpawner, ABurstStopsAfterItsCountAndAFishThatTurnedAwayUnseenIsRemoved) {
    Harness h;
    RegisterTemplates();
    World::RegisterTemplate("SpawnTestFish2", [](GameObject& root) {
        root.tag = "fish";
        root.AddComponent<SpriteRenderer>()->setSprite(kFishSprite);
        root.AddComponent<Swim>()->Speed = 0;
        root.AddComponent<FishControl>();
    });
    Field f = MakeField();
    StandInSpawner* sp = nullptr;
    h.Build([&] {
        sp = CreateGameObject("Spawner", f.bonus.get())->AddComponent<StandInSpawner>();
        sp->kinds = {{"SpawnTestFish2", 1}};
        sp->minInterval = sp->maxInterval = 0.1f;
        sp->burst = 5;
    });
    f.bonus->SetActive(true);
    h.RunFor(2);
    EXPECT_EQ(sp->spawnedThisActivation(), 5);
    EXPECT_EQ(sp->alive(), 5);
    auto fish = FindObjectsOfType<FishControl>();
    ASSERT_EQ(fish.size(), 5u);
    Ref<FishControl> lost(fish[0]);
    lost->transform()->setPosition({0, 40, 0});
    h.Step(2);
    EXPECT_FALSE(lost.alive());
    EXPECT_EQ(sp->alive(), 4);
}

TEST(StandInWave, WashesAwayTheFishItTouchesAndStartsTheBonusRoundOffScreen) {
    Harness h;
    RegisterTemplates();
    World::RegisterTemplate("SweepTestWave", [](GameObject& root) {
        root.AddComponent<SpriteRenderer>()->setSprite(kFishSprite);
        root.transform()->setLocalScale({4, 24, 1});  // 4 x 12 units
        auto* box = root.AddComponent<BoxCollider2D>();
        box->size = {1, 0.5f};
        box->maskBits = kCollideFish;
        root.AddComponent<StandInWave>()->speed = 4;
    });
    Field f = MakeField();
    f.manage->wave = LoadTemplate("SweepTestWave");
    FishSpec inPath;
    inPath.pos = {0, 2, 0};
    inPath.gold = 50;
    FishControl* hit = MakeFish(inPath);
    FishSpec clear;
    clear.pos = {0, 7.5f, 0};  // above the wave's reach, off screen
    FishControl* missed = MakeFish(clear);
    Ref<FishControl> hitRef(hit), missedRef(missed);
    h.Step();
    f.manage->ChangeToBonus();
    h.RunFor(3);
    EXPECT_FALSE(hitRef.alive());
    EXPECT_TRUE(missedRef.alive());
    EXPECT_FALSE(Active(f.bonus));
    // 19.6 units at 4 a second leaves the screen after about 4.9 s.
    h.RunFor(1.7);
    EXPECT_FALSE(Active(f.bonus));
    h.RunFor(0.5);
    EXPECT_TRUE(Active(f.bonus));
    EXPECT_FALSE(FindGameObject("SweepTestWave(Clone)"));  // inactive, left in the scene
    EXPECT_FALSE(store::Settings::HasKey("gold"));
}
