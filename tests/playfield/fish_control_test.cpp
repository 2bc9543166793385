// A fish's life: hit points, damage sources, death, the sweep, and its place in the registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "economy/gold.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {

// Puts fish into a field, hurts them with hitDame or sweeps them with CollisionWithWave, and reads
// the outcome from the fish, the registry's lists, the coins and score texts in the world, and
// Settings. The order of set-up matters: a Harness, then MakeField, then MakeFish, then a step
// before the lists are examined. A kill runs its sequence inside the hitDame call and removes the
// object later, so many checks come in two rounds, straight after the hit and after simulated
// time. The step-order test records through file-level pointers that it sets and clears itself.
bool Contains(const FishManage::FishList& list, const FishControl* fish) {
    return std::find(list.begin(), list.end(), fish->transform()) != list.end();
}

// Counts the death events of one fish.
struct DeathCounter : Component {
    int deaths = 0;
    void calldie() { ++deaths; }
};

// The counter sits on an object of its own, so it does not disappear with the fish it watches.
DeathCounter* Watch(FishControl* fish) {
    auto* c = CreateGameObject("watcher")->AddComponent<DeathCounter>();
    fish->_callDie.Add(c, &DeathCounter::calldie);
    return c;
}

// Damage is told apart by object and not by name: several sources called "net" still count as
// different ones.
GameObject* Source(const char* name) { return CreateGameObject(name); }

}  // namespace

TEST(FishHitPoints, RollsStayInTheirRangesAndHalfAreStrong) {
    struct Case {
        int hp, rndHp, hpMax, rndHpMax;
    } cases[] = {{5, 0, 100, 0}, {10, 3, 40, 5}, {1, 0, 1, 0}};
    for (const Case& c : cases) {
        Harness h(1.0 / 60, 7);
        MakeField();
        int strong = 0;
        const int n = 400;
        for (int i = 0; i < n; ++i) {
            FishSpec s;
            s.pos = {0, 30, 0};  // off screen: never registered
            s.hp = c.hp, s.rndHp = c.rndHp, s.hpMax = c.hpMax, s.rndHpMax = c.rndHpMax;
            FishControl* f = MakeFish(s);
            // The roll takes in the lower bound but not the upper: 10 with spread 3 gives 7 to 12.
            // With spread 0 the range would be empty, so the upper bound is raised by at least 1
            // and the value itself fits.
            bool normal = f->_hp >= c.hp - c.rndHp && f->_hp < c.hp + std::max(c.rndHp, 1);
            bool isStrong = f->_hp >= c.hpMax - c.rndHpMax && f->_hp < c.hpMax + std::max(c.rndHpMax, 1);
            ASSERT_TRUE(normal || isStrong) << "hp " << f->_hp << " for " << c.hp << "/" << c.hpMax;
            // Where both ranges are the same, as in the last case, a roll can't be attributed, so
            // it is not counted as strong.
            if (isStrong && !normal) ++strong;
        }
        if (c.hpMax != c.hp) {
            // For 400 fish the strong ones must number between 160 and 240, exclusive: wide enough
            // for chance around one half, narrow enough to catch a lopsided roll.
            EXPECT_GT(strong, n * 2 / 5);
            EXPECT_LT(strong, n * 3 / 5);
        }
    }
}

TEST(FishHitPoints, DamageToExactlyZeroKills) {
    struct Case {
        int hp;
        std::vector<int> hits;  // each from a new source
        bool dies;
        int hpLeft;  // when it lives
    } cases[] = {
        {3, {3}, true, 0}, {3, {2}, false, 1}, {3, {1, 1, 1}, true, 0}, {3, {1000}, true, 0}, {7, {2, 2, 2}, false, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        MakeField();
        FishSpec s;
        s.hp = c.hp;
        FishControl* fish = MakeFish(s);
        h.Step();
        // A new source per hit, because a repeated one would be ignored: {1, 1, 1} against 3
        // points must add up to a kill, and {2, 2, 2} against 7 must leave 1.
        for (int d : c.hits) fish->hitDame(d, Source("net"));
        EXPECT_EQ(fish->dying(), c.dies) << "hp " << c.hp;
        if (!c.dies) {
            EXPECT_EQ(fish->_hp, c.hpLeft);
        }
    }
}

TEST(FishHitPoints, ASourceCountsOnceInARowButEveryChangeOfSourceCounts) {
    Harness h;
    MakeField();
    FishSpec s;
    s.hp = 100;
    FishControl* fish = MakeFish(s);
    GameObject* a = Source("netA");
    GameObject* b = Source("netB");
    // The points run 100, 95, 95 for the first two hits, then 90 and 85 for B and A again, and 80
    // and 75 for the last two. Only the immediately preceding source is remembered, which is why A
    // counts once more after B.
    fish->hitDame(5, a);
    fish->hitDame(5, a);
    EXPECT_EQ(fish->_hp, 95);  // the same net twice in a row: once
    fish->hitDame(5, b);
    fish->hitDame(5, a);
    EXPECT_EQ(fish->_hp, 85);  // A, B, A: all three
    Destroy(a);
    h.Step();
    GameObject* again = Source("netC");  // may reuse A's slot: a new generation all the same
    fish->hitDame(5, again);
    fish->hitDame(5, b);
    EXPECT_EQ(fish->_hp, 75);
}

TEST(FishHitPoints, AHitThatDoesNotKillFlashesTheFishForATenthOfASecond) {
    struct Case {
        const char* what;
        std::vector<double> hitsAt;  // seconds after the first frame, each from a new net
        double lookAt;
        bool tinted;
    } cases[] = {
        {"just hit", {0}, 0.05, true},
        {"flash over", {0}, 0.15, false},
        {"a second hit restarts it", {0, 0.08}, 0.15, true},
        {"and it ends a tenth after that one", {0, 0.08}, 0.22, false},
        {"no hit", {}, 0.05, false},
    };
    for (const Case& c : cases) {
        // Steps of 0.01 s put the hit and look times of the table on step boundaries, with ten
        // steps to a flash.
        Harness h(1.0 / 100);
        MakeField();
        FishSpec s;
        s.hp = 100;
        FishControl* fish = MakeFish(s);
        h.Step();
        auto* sr = fish->GetComponent<SpriteRenderer>();
        double t0 = Time::timeAsDouble();
        size_t next = 0;
        // The small tolerance absorbs the rounding of many added steps; without it the loop could
        // run one step too many, or a hit could land a step late.
        while (Time::timeAsDouble() - t0 < c.lookAt - 1e-9) {
            // Hits that are due are dealt before the step. The second one, at 0.08, moves the end
            // of the flash from 0.10 to 0.18, hence tinted at 0.15 and plain at 0.22.
            while (next < c.hitsAt.size() && Time::timeAsDouble() - t0 >= c.hitsAt[next] - 1e-9)
                fish->hitDame(1, Source("net")), ++next;
            h.Step();
        }
        EXPECT_EQ(sr->color == FishControl::kHitTint, c.tinted) << c.what;
        // Checked beside the tint so that a colour which is neither of the two fails as well.
        EXPECT_EQ(sr->color == Color::white(), !c.tinted) << c.what;
    }
    // A killing hit shows the death, untinted, even on a fish still flashing.
    Harness h(1.0 / 100);
    MakeField();
    FishSpec s;
    s.hp = 3;
    FishControl* fish = MakeFish(s);
    h.Step();
    fish->hitDame(1, Source("net"));
    EXPECT_EQ(fish->GetComponent<SpriteRenderer>()->color, FishControl::kHitTint);
    // The first hit leaves 2 of 3 points, this one takes them. No step runs in between, so white
    // must be restored by the killing hit itself and not by the flash running out.
    fish->hitDame(2, Source("net"));
    EXPECT_TRUE(fish->dying());
    EXPECT_EQ(fish->GetComponent<SpriteRenderer>()->color, Color::white());
}

TEST(FishDeath, RunsTheSequenceAndIsRemovedAfterPointEightSeconds) {
    Harness h;
    Field f = MakeField();
    FishSpec s;
    s.pos = {2, 1, 0};
    s.hp = 4;
    s.gold = 25;
    s.speed = 1;
    FishControl* fish = MakeFish(s);
    DeathCounter* deaths = Watch(fish);
    h.Step();
    ASSERT_TRUE(Contains(f.manage->_FishMange, fish));
    Ref<FishControl> ref(fish);
    Vec3 at = fish->transform()->position();

    fish->hitDame(4, Source("net"));
    EXPECT_EQ(deaths->deaths, 1);
    EXPECT_FALSE(fish->GetComponent<Swim>()->enabled());
    EXPECT_FALSE(fish->GetComponent<Collider2D>()->enabled());
    EXPECT_EQ(fish->GetComponent<Animator>()->currentState(), "die");
    EXPECT_FALSE(Contains(f.manage->_FishMange, fish));
    auto coins = FindObjectsOfType<coinEffControl>();
    ASSERT_EQ(coins.size(), 1u);
    Vec3 coinAt = coins[0]->transform()->position();
    EXPECT_NEAR(coinAt.x, at.x, 1e-5);
    EXPECT_NEAR(coinAt.y, at.y + 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(store::Settings::GetFloat("EXP", 0), 25);  // the catch reached the ledger
    EXPECT_EQ(FindObjectsOfType<effScoreTextControl>().size(), 1u);

    h.RunFor(0.75);
    ASSERT_TRUE(ref.alive());
    EXPECT_EQ(ref->transform()->position(), at);  // its Swim is off: it stays put
    h.RunFor(0.1);
    EXPECT_FALSE(ref.alive());
}

namespace {
// What a fish looked like at each observable step of its death.
struct DeathStep {
    std::string what;
    bool swimming, colliding, dieAnimation, listed;
    int coins, texts;
    // Compares the name, the four flags and both counts, so one wrong member makes the whole step
    // differ.
    bool operator==(const DeathStep&) const = default;
};
// These are globals because the callbacks that record, Awake and calldie, take no arguments. A
// null gSteps means that nothing is being recorded.
std::vector<DeathStep>* gSteps = nullptr;
Ref<FishControl> gDying;
Ref<FishManage> gRegistry;

// Takes a snapshot of the dying fish and of the world around it. gDying and gRegistry must be set
// whenever gSteps is, as they are used without a check.
void Record(const char* what) {
    // The listener's own Awake also comes through here, before recording has begun, and must leave
    // no entry.
    if (!gSteps) return;
    FishControl* f = gDying.get();
    gSteps->push_back({what, f->GetComponent<Swim>()->enabled(), f->GetComponent<Collider2D>()->enabled(),
                       f->GetComponent<Animator>()->currentState() == "die", Contains(gRegistry->_FishMange, f),
                       int(FindObjectsOfType<coinEffControl>().size()),
                       int(FindObjectsOfType<effScoreTextControl>().size())});
}

// Serves two purposes: on a coin or score text it reports the moment the object wakes, and as a
// listener it reports the death event.
struct StepProbe : Component {
    const char* what = "";
    void Awake() override { Record(what); }
    void calldie() { Record("death event"); }
};
}  // namespace

TEST(FishDeath, TheStepsComeInTheirOrder) {
    Harness h;
    Field f = MakeField();
    FishSpec s;
    s.hp = 1;
    s.speed = 1;
    FishControl* fish = MakeFish(s);
    auto* listener = CreateGameObject("listener")->AddComponent<StepProbe>();
    fish->_callDie.Add(listener, &StepProbe::calldie);
    h.Step();
    // The coin and the score text report the moment they are made.
    World::RegisterTemplate("coinEff", [](GameObject& root) {
        root.AddComponent<coinEffControl>();
        // The label is set after the component is added, so the expected "coin" entry relies on
        // Awake running once the template's builder has finished. The coin component itself is
        // already there, which is why that step counts one coin.
        root.AddComponent<StepProbe>()->what = "coin";
    });
    World::RegisterTemplate(kScore, [](GameObject& root) {
        root.AddComponent<UiRect>();
        root.AddComponent<UiText>();
        root.AddComponent<effScoreTextControl>();
        root.AddComponent<StepProbe>()->what = "score text";
    });
    std::vector<DeathStep> steps;
    gSteps = &steps;
    gDying = fish;
    gRegistry = f.manage;
    // The whole sequence runs inside this call; the extra record after it shows the state the call
    // leaves behind.
    fish->hitDame(1, Source("net"));
    Record("after the hit");
    // Recording ends before the local vector goes out of scope, so a probe that wakes later can't
    // write into it.
    gSteps = nullptr;
    RegisterTemplates();  // the fixtures' own templates again, for the tests that follow

    // Death event; Swim off; the death animation; collider off; coin; score text; leave the list.
    const std::vector<DeathStep> want = {
        {"death event", true, true, false, true, 0, 0},
        {"coin", false, false, true, true, 1, 0},
        {"score text", false, false, true, true, 1, 1},
        {"after the hit", false, false, true, false, 1, 1},
    };
    // At the death event the fish still swims, collides and is listed. By the coin, Swim and
    // collider are off and "die" is playing. The score text still finds it listed; it has left the
    // list once the hit returns.
    ASSERT_EQ(steps.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(steps[i] == want[i]) << "step " << i << ": " << want[i].what;
    Ref<FishControl> ref(fish);
    h.RunFor(0.75);
    EXPECT_TRUE(ref.alive());  // removed 0.8 s later
    h.RunFor(0.1);
    EXPECT_FALSE(ref.alive());
}

TEST(FishDeath, AHitOnADyingFishChangesNothingAndPaysNothing) {
    Harness h;
    Field f = MakeField();
    FishSpec s;
    s.name = "Fish11FreeSign(Clone)";
    s.hp = 3;
    s.gold = 40;
    FishControl* fish = MakeFish(s);
    DeathCounter* deaths = Watch(fish);
    h.Step();
    fish->hitDame(3, Source("net"));
    ASSERT_TRUE(fish->dying());
    int hpAtDeath = fish->_hp;
    // A shark strike walks the shark list, where a dying shark still is.
    ASSERT_EQ(f.manage->_CaMapManage.size(), 1u);
    fish->hitDame(10000, Source("strike"));
    fish->CollisionWithWave();
    EXPECT_EQ(deaths->deaths, 1);
    EXPECT_EQ(fish->_hp, hpAtDeath);
    EXPECT_EQ(FindObjectsOfType<coinEffControl>().size(), 1u);
    EXPECT_EQ(FindObjectsOfType<effScoreTextControl>().size(), 1u);
    EXPECT_FLOAT_EQ(store::Settings::GetFloat("EXP", 0), 40);
    h.RunFor(1.0);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), economy::kInitGoldCount + 40);  // paid once
}

TEST(FishDeath, AKilledSharkOrSquidStaysInItsListUntilDestroyed) {
    struct Case {
        const char* name;
        bool shark;
    } cases[] = {{"Fish12FreeSign(Clone)", true}, {"Fish11FreeSign(Clone)", true}, {"Fish6Follow(Clone)", false},
                 {"Fish7FollowBonus(Clone)", false}};
    for (const Case& c : cases) {
        Harness h;
        Field f = MakeField();
        FishSpec s;
        s.name = c.name;
        s.hp = 1;
        FishControl* fish = MakeFish(s);
        h.Step();
        // Picks the list the name belongs to and the one it must stay out of, so sharks and squid
        // share the same checks.
        auto& special = c.shark ? f.manage->_CaMapManage : f.manage->_MucManager;
        auto& other = c.shark ? f.manage->_MucManager : f.manage->_CaMapManage;
        ASSERT_TRUE(Contains(f.manage->_FishMange, fish)) << c.name;
        ASSERT_TRUE(Contains(special, fish)) << c.name;
        EXPECT_TRUE(other.empty());
        // The general list drops the fish at once, while the special one holds it until the object
        // is destroyed after 0.8 s.
        fish->hitDame(1, Source("net"));
        EXPECT_FALSE(Contains(f.manage->_FishMange, fish));
        EXPECT_TRUE(Contains(special, fish)) << c.name;
        h.RunFor(0.85);
        EXPECT_TRUE(special.empty()) << c.name;
    }
}

TEST(FishDeath, ASweptFishFiresItsDeathEventAndPaysNothing) {
    Harness h;
    Field f = MakeField();
    FishSpec s;
    s.name = "Fish6FreeSign(Clone)";
    s.gold = 30;
    FishControl* fish = MakeFish(s);
    DeathCounter* deaths = Watch(fish);
    h.Step();
    Ref<FishControl> ref(fish);
    fish->CollisionWithWave();
    EXPECT_EQ(deaths->deaths, 1);
    EXPECT_FALSE(Contains(f.manage->_FishMange, fish));
    h.Step();
    EXPECT_FALSE(ref.alive());
    EXPECT_TRUE(f.manage->_MucManager.empty());
    EXPECT_TRUE(FindObjectsOfType<coinEffControl>().empty());
    EXPECT_TRUE(FindObjectsOfType<effScoreTextControl>().empty());
    h.RunFor(1.0);
    EXPECT_FALSE(store::Settings::HasKey("EXP"));
    EXPECT_FALSE(store::Settings::HasKey("gold"));
}

TEST(FishRegistry, OnlyVisibleTaggedFishRegisterAndByWholeName) {
    Harness h;
    Field f = MakeField();
    FishSpec unseen;
    unseen.pos = {0, 30, 0};
    FishControl* hidden = MakeFish(unseen);
    FishSpec untagged;
    untagged.tag = "Untagged";
    FishControl* plain = MakeFish(untagged);
    FishSpec shark;
    shark.name = "Fish12FreeSign(Clone)";
    FishControl* s = MakeFish(shark);
    FishSpec lookalike;
    lookalike.name = "Fish12FreeSign";  // a template's name, not a clone's
    FishControl* l = MakeFish(lookalike);
    h.Step(2);
    EXPECT_FALSE(Contains(f.manage->_FishMange, hidden));
    EXPECT_FALSE(Contains(f.manage->_FishMange, plain));
    EXPECT_TRUE(Contains(f.manage->_FishMange, s));
    // The tag decides entry into the general list and the whole name decides the shark list, so
    // this fish is in the first and not in the second.
    EXPECT_TRUE(Contains(f.manage->_FishMange, l));
    EXPECT_EQ(f.manage->_FishMange.size(), 2u);
    ASSERT_EQ(f.manage->_CaMapManage.size(), 1u);
    EXPECT_TRUE(Contains(f.manage->_CaMapManage, s));

    // Destroyed for any reason: out of every list.
    Destroy(s->gameObject());
    h.Step();
    EXPECT_TRUE(f.manage->_CaMapManage.empty());
    EXPECT_EQ(f.manage->_FishMange.size(), 1u);
}

TEST(FishRegistry, LeavingTheScreenDestroysTaggedAndUntaggedFish) {
    // The untagged fish never enters a list, yet it must be destroyed off screen too: the removal
    // can't depend on being registered.
    for (const char* tag : {"fish", "Untagged"}) {
        Harness h;
        Field f = MakeField();
        FishSpec s;
        s.name = "Fish7FreeSign(Clone)";
        s.tag = tag;
        FishControl* fish = MakeFish(s);
        Ref<FishControl> ref(fish);
        h.Step();
        EXPECT_EQ(f.manage->_MucManager.size(), std::string(tag) == "fish" ? 1u : 0u);
        // Moved straight out of view after having been seen, unlike the hidden fish above, which
        // starts outside.
        fish->transform()->setPosition({15, 0, 0});
        h.Step(2);
        EXPECT_FALSE(ref.alive()) << tag;
        EXPECT_TRUE(f.manage->_FishMange.empty());
        EXPECT_TRUE(f.manage->_MucManager.empty());
    }
}

TEST(FishRegistry, ClassifiesWholeNames) {
    struct Case {
        const char* name;
        FishManage::Special want;
    } cases[] = {
        {"Fish12FreeSign(Clone)", FishManage::Special::Shark}, {"Fish11FreeSign(Clone)", FishManage::Special::Shark},
        {"Fish7Follow(Clone)", FishManage::Special::Squid},    {"Fish7FollowBonus(Clone)", FishManage::Special::Squid},
        {"Fish7FreeSign(Clone)", FishManage::Special::Squid},  {"Fish6Follow(Clone)", FishManage::Special::Squid},
        {"Fish6FollowBonus(Clone)", FishManage::Special::Squid}, {"Fish6FreeSign(Clone)", FishManage::Special::Squid},
        {"Fish12FreeSign", FishManage::Special::None},         {"Fish12FreeSign(Clone)(Clone)", FishManage::Special::None},
        {"Fish10FreeSign(Clone)", FishManage::Special::None},  {"Fish6Follow(Clone) ", FishManage::Special::None},
    };
    // The match covers the full string. A missing "(Clone)", a doubled one, a trailing space or
    // the number 10 each give None, so a prefix or substring test would fail here.
    for (const Case& c : cases) EXPECT_EQ(FishManage::Classify(c.name), c.want) << c.name;
}
