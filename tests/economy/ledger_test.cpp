// The gold ledger: the stored balance, experience and level, the rocket gauge, and the floating
// score that pays a catch when it lands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "economy/eff_score_text_control.h"
#include "economy/gold.h"
#include "economy/gold_text.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {

// Finds the texts that exist at the moment of the call. A text removes itself on landing, so an
// empty result means that every catch has been paid or dropped.
std::vector<effScoreTextControl*> Texts() { return FindObjectsOfType<effScoreTextControl>(); }

// Where its object was when it was removed.
struct LastPosition : Component {
    // Has to be set before the object is removed, because OnDestroy writes through it without a
    // check. The target must still exist at that time.
    Vec3* out = nullptr;
    void OnDestroy() override { *out = transform()->position(); }
};

}  // namespace

TEST(Ledger, AFreshInstallShowsAThousandLevelOneAndAnEmptyBarAndWritesNothing) {
    Harness h;
    Play p = MakePlay(h);
    EXPECT_EQ(UiTextSpawmControl::Instance, p.ledger());
    EXPECT_EQ(p.field.goldLabel->text, "1000");
    EXPECT_EQ(p.field.levelLabel->text, "1");
    EXPECT_EQ(p.field.expBar->fillAmount, 0);
    EXPECT_EQ(p.field.gauge->fillAmount, 0);
    EXPECT_FALSE(store::Settings::HasKey("gold"));
    EXPECT_FALSE(store::Settings::HasKey("EXP"));
    EXPECT_FALSE(store::Settings::HasKey("level"));
}

TEST(Ledger, StartShowsTheStoredValues) {
    Harness h;
    store::Settings::SetInt("gold", 37);
    store::Settings::SetInt("level", 3);
    store::Settings::SetFloat("EXP", 975);
    Play p = MakePlay(h);
    EXPECT_EQ(p.field.goldLabel->text, "37");
    EXPECT_EQ(p.field.levelLabel->text, "3");
    EXPECT_FLOAT_EQ(p.field.expBar->fillAmount, 0.5f);  // 975 of 1950
}

TEST(Ledger, DebitsAndCreditsReadChangeAndWriteTheStoreWithoutChecks) {
    struct Case {
        int start;
        int minus, plus;
        int want;
    } cases[] = {{3, 5, 0, -2},
                 {1000, 9, 0, 991},
                 {0, 0, 25, 25},
                 {-2, 0, 5, 3},
                 // Held at the int32 limits instead of wrapping around.
                 {2147483640, 0, 50, INT32_MAX},
                 {INT32_MAX, 0, INT32_MAX, INT32_MAX},
                 {INT32_MIN + 3, 9, 0, INT32_MIN},
                 {INT32_MIN, INT32_MAX, 0, INT32_MIN}};
    for (const Case& c : cases) {
        Harness h;
        store::Settings::SetInt("gold", c.start);
        Play p = MakePlay(h);
        if (c.minus) p.ledger()->MinusGold(c.minus);
        if (c.plus) p.ledger()->PushGold(c.plus);
        EXPECT_EQ(store::Settings::GetInt("gold", 0), c.want);
        EXPECT_EQ(p.field.goldLabel->text, std::to_string(c.want));
    }
}

TEST(Ledger, TheThresholdOfALevelIsFiveHundredTimesItPlusFourHundredFifty) {
    // At level 4294967 the product is 2147483500, which still fits in 32 bits; adding 450 gives
    // 2147483950, which does not. The result therefore has to be 64 bits wide.
    struct Case {
        int level;
        int64_t threshold;
    } cases[] = {{1, 950},   {2, 1450},  {3, 1950},
                 {4, 2450},  {10, 5450}, {60, 30450},
                 {4294967, 2147483950},  // past the int32 limit
                 {INT32_MAX, 1073741823950}};
    for (const Case& c : cases) EXPECT_EQ(economy::LevelThreshold(c.level), c.threshold) << c.level;
}

TEST(Ledger, LevelsRiseAtFiveHundredTimesLevelPlusFourHundredFiftyAndTheExcessIsLost) {
    struct Case {
        int level;
        float exp;
        int catchGold;
        int wantLevel;
        float wantExp;
        float fillAfterTen;  // the bar after a catch of 10 at the new level
    } cases[] = {
        {1, 0, 950, 2, 0, 10.0f / 1450},     {1, 0, 949, 1, 949, 0},  {1, 900, 200, 2, 0, 10.0f / 1450},
        {2, 0, 1449, 2, 1449, 0},            {2, 1449, 1, 3, 0, 10.0f / 1950},
        {3, 0, 5000, 4, 0, 10.0f / 2450},  // one level per catch at most
        // 500 x level + 450 no longer fits 32 bits here: the threshold must not wrap negative.
        {4294967, 2147483904.0f, 1000, 4294968, 0, 10.0f / 2147484450.0f},
        {4294967, 0, 5000, 4294967, 5000, 0},
    };
    for (const Case& c : cases) {
        Harness h;
        store::Settings::SetInt("level", c.level);
        store::Settings::SetFloat("EXP", c.exp);
        Play p = MakePlay(h);
        p.ledger()->CallTextEff({0, 0, 0}, c.catchGold);
        bool rose = c.wantLevel > c.level;
        EXPECT_EQ(store::Settings::GetInt("level", 1), c.wantLevel) << c.level << "+" << c.catchGold;
        EXPECT_FLOAT_EQ(store::Settings::GetFloat("EXP", -1), c.wantExp);
        EXPECT_EQ(p.field.levelLabel->text, std::to_string(c.wantLevel));
        // A level-up starts the sweep towards the bonus round; the bar stays full until the next catch.
        EXPECT_EQ(p.field.normal->activeSelf(), !rose);
        if (rose) {
            EXPECT_EQ(p.field.expBar->fillAmount, 1);
            p.ledger()->CallTextEff({0, 0, 0}, 10);
            EXPECT_FLOAT_EQ(p.field.expBar->fillAmount, c.fillAfterTen);
        }
    }
}

TEST(Ledger, ALevelUpShowsTheBannerForTwoAndAHalfSecondsAndANewOneStartsItAgain) {
    Harness h(0.1);
    store::Settings::SetFloat("EXP", 940);
    Play p = MakePlay(h);
    GameObject* banner = nullptr;
    h.Build([&] { banner = CreateGameObject("LevelUpBanner"); });
    p.ledger()->LevelUpBanner = banner;
    banner->SetActive(false);
    p.ledger()->CallTextEff({0, 0, 0}, 5);  // no level yet
    EXPECT_FALSE(banner->activeSelf());
    p.ledger()->CallTextEff({0, 0, 0}, 5);  // 950: level 2
    ASSERT_TRUE(banner->activeSelf());
    EXPECT_LT(banner->transform()->localScale().x, 0.5f);
    h.RunFor(0.5);
    EXPECT_NEAR(banner->transform()->localScale().x, 1, 1e-4);
    h.RunFor(1.5);
    store::Settings::SetFloat("EXP", 1449);
    p.ledger()->CallTextEff({0, 0, 0}, 1);  // level 3 at 2 s: the banner's time starts again
    h.RunFor(2.3);
    EXPECT_TRUE(banner->activeSelf());
    h.RunFor(0.3);
    EXPECT_FALSE(banner->activeSelf());
}

TEST(Ledger, TheLastLevelStaysAndTheMultipliedCreditSaturates) {
    Harness h;
    store::Settings::SetInt("level", INT32_MAX);
    store::Settings::SetFloat("EXP", 2e12f);
    store::Settings::SetInt("gold", 2147483000);
    Play p = MakePlay(h);
    UiTextSpawmControl::BonusCoin = 3;
    p.ledger()->CallTextEff({0, 0, 0}, 400);  // pays 1200 when the text lands
    EXPECT_EQ(store::Settings::GetInt("level", 1), INT32_MAX);
    EXPECT_EQ(store::Settings::GetFloat("EXP", -1), 0);
    h.RunFor(1);
    UiTextSpawmControl::BonusCoin = 1;
    EXPECT_EQ(store::Settings::GetInt("gold", 0), INT32_MAX);
    EXPECT_EQ(economy::LevelThreshold(INT32_MAX), 500 * int64_t(INT32_MAX) + 450);
}

TEST(Ledger, TheGaugeFillsInSinglePrecisionFiresTheRocketOnceAndDropsTheExcess) {
    // Each catch adds gold / 1000 to the gauge. 500 and 499 leave it at 0.999, and one more gold
    // fills it. A catch of 2500 passes the limit more than twice over and still fires a single
    // rocket.
    struct Case {
        std::vector<int> catches;
        int firesAt;  // index of the catch that fills it, -1 for never
    } cases[] = {
        {{100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 9},  // 0.1f ten times lands just above 1
        {{500, 499}, -1},
        {{500, 499, 1}, 2},
        {{950, 100, 900}, 1},  // the 50 above 1000 is lost: 900 more does not fire again
        {{1000}, 0},
        {{2500}, 0},
    };
    for (const Case& c : cases) {
        Harness h;
        Play p = MakePlay(h);
        int firedAt = -1;
        for (size_t i = 0; i < c.catches.size(); ++i) {
            p.ledger()->CallTextEff({0, 0, 0}, c.catches[i]);
            // Either sign counts as a launch: the gun's flag has gone down, or a rocket is
            // waiting.
            bool changing = !p.cannon.gun->_checkfire || p.cannon.gun->pendingRockets() > 0;
            // The sign can last over later catches, so only the first index is recorded. The gauge
            // must already be empty when the call that filled it returns.
            if (changing && firedAt < 0) {
                firedAt = int(i);
                EXPECT_EQ(p.field.gauge->fillAmount, 0);
            }
        }
        EXPECT_EQ(firedAt, c.firesAt);
        EXPECT_EQ(p.cannon.gun->pendingRockets(), 0) << "fired twice";
    }
}

TEST(ScoreText, ShowsTheRewardWithTheMultiplierSuffixAndPaysWhenItLands) {
    struct Case {
        int bonus;
        int gold;
        const char* label;
    } cases[] = {{1, 25, "+25"}, {2, 20, "+20x2"}, {3, 7, "+7x3"}};
    for (const Case& c : cases) {
        Harness h;
        Play p = MakePlay(h);
        GunControl::BonusCoin = c.bonus;
        p.ledger()->CallTextEff({2, -1, 0}, c.gold);
        auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->_lb->text, c.label);
        EXPECT_EQ(texts[0]->gameObject()->parent(), p.field.canvas.get());
        Vec3 at = texts[0]->transform()->position();
        EXPECT_NEAR(at.x, 960 + 200, 1e-3);  // the catch's screen point
        EXPECT_NEAR(at.y, 540 - 100, 1e-3);
        h.RunFor(0.75);
        EXPECT_FALSE(store::Settings::HasKey("gold"));
        EXPECT_GT(texts[0]->transform()->position().y, at.y);
        h.RunFor(0.1);
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(store::Settings::GetInt("gold", 0), 1000 + c.gold * c.bonus);
        EXPECT_EQ(p.field.goldLabel->text, std::to_string(1000 + c.gold * c.bonus));
        EXPECT_FLOAT_EQ(store::Settings::GetFloat("EXP", 0), float(c.gold));  // the base reward only
    }
}

TEST(ScoreText, ATextIsPlacedOnScreenClearOfTheInterfaceAndOfTheTextsInFlight) {
    const Vec2 size{100, 50};
    // Rectangles are x, y, width and height, with y counted upwards from the bottom of the screen.
    // The item bar thus ends at y = 140 and the balance starts at y = 830.
    const Rect bar{0, 0, 600, 140}, gold{1240, 830, 420, 100};
    // Positions are text centres, so half the size, 50 by 25, decides every limit: x is at least
    // 50 and y at most 1055. A text that is pushed off an obstacle keeps a gap of 1: above the bar
    // that is 140 + 25 + 1 = 166, below the balance 830 - 25 - 1 = 804. With two stacked texts,
    // moving above the first gives 366, which still covers the second, so the text moves on to 391
    // + 26 = 417.
    struct Case {
        const char* name;
        Vec2 at;
        std::vector<Rect> taken;
        Vec2 want;
    } cases[] = {
        {"in the open", {960, 540}, {}, {960, 540}},
        {"off the left edge", {-30, 540}, {}, {50, 540}},
        {"off the top", {960, 1075}, {}, {960, 1055}},
        {"on the item bar: above it", {300, 100}, {}, {300, 166}},
        {"under the bar, off the screen: above it", {300, 5}, {}, {300, 166}},
        {"on the balance: below it", {1400, 880}, {}, {1400, 804}},
        {"on a text in flight: above it", {960, 300}, {{910, 290, 100, 50}}, {960, 366}},
        {"on two stacked texts: above both", {960, 300}, {{910, 290, 100, 50}, {910, 341, 100, 50}}, {960, 417}},
        {"on a text in the top half: below it", {960, 800}, {{910, 790, 100, 50}}, {960, 764}},
    };
    for (const Case& c : cases) {
        Vec2 p = economy::PlaceScoreText(c.at, size, {bar, gold}, c.taken);
        EXPECT_NEAR(p.x, c.want.x, 1e-3) << c.name;
        EXPECT_NEAR(p.y, c.want.y, 1e-3) << c.name;
    }
}

TEST(ScoreText, TwoCatchesAtOnePointShowTwoTextsApart) {
    Harness h;
    Play p = MakePlay(h);
    p.ledger()->CallTextEff({0, -1, 0}, 10);
    p.ledger()->CallTextEff({0, -1, 0}, 12);
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    float dy = std::fabs(texts[0]->transform()->position().y - texts[1]->transform()->position().y);
    EXPECT_GE(dy, 36 * 1.15f) << "the second text covers the first";
    h.RunFor(0.9);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 1022);
}

TEST(ScoreText, TheCreditUsesTheMultiplierInForceWhenItLands) {
    Harness h;
    Play p = MakePlay(h);
    GunControl::BonusCoin = 2;
    p.ledger()->CallTextEff({0, 0, 0}, 20);
    h.RunFor(0.4);
    GunControl::BonusCoin = 1;  // the double item ran out mid-flight
    h.RunFor(0.5);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 1020);
    GunControl::BonusCoin = 1;
}

TEST(ScoreText, LeavingThePlaySceneDuringTheFlightLosesTheCatch) {
    Harness h;
    World::RegisterScene("LedgerTestPlay", [] { MakeField(); });
    World::RegisterScene("LedgerTestElsewhere", [] { CreateGameObject("nothing"); });
    h.LoadScene("LedgerTestPlay");
    h.Step();
    ASSERT_TRUE(UiTextSpawmControl::Instance.alive());
    UiTextSpawmControl::Instance->CallTextEff({0, 0, 0}, 50);
    h.RunFor(0.5);
    LoadScene("LedgerTestElsewhere");
    h.RunFor(1);
    EXPECT_FALSE(UiTextSpawmControl::Instance.alive());
    EXPECT_FALSE(store::Settings::HasKey("gold"));
    EXPECT_FLOAT_EQ(store::Settings::GetFloat("EXP", 0), 50);  // experience counted at the catch
}

TEST(Coin, FliesToTheBalanceInOneSecondKeepingItsDepthWithTheCoinCue) {
    Harness h;
    MakeField();
    MakeAudio();
    h.Step();
    GameObject* coin = Instantiate("coinEff", {-4, -2, 0.25f});
    // The coin removes itself when it arrives. After that only the handle may be asked about it,
    // not the raw pointer.
    Ref<GameObject> ref(coin);
    Vec3 removedAt{};
    coin->AddComponent<LastPosition>()->out = &removedAt;
    // No frame has run since Instantiate, so the cue belongs to the coin's creation and not to its
    // arrival.
    EXPECT_EQ(h.sound().count("coin"), 1);
    h.RunFor(0.5);
    Vec3 mid = coin->transform()->position();
    EXPECT_GT(mid.x, -4);
    EXPECT_LT(mid.x, 3.4f);
    EXPECT_FLOAT_EQ(mid.z, 0.25f);
    // Now at 0.95 s, just before arrival; the next 0.1 s pass the one-second mark. The two checks
    // together fix the duration to within a tenth of a second.
    h.RunFor(0.45);
    ASSERT_TRUE(ref.alive());
    h.RunFor(0.1);
    EXPECT_FALSE(ref.alive());
    EXPECT_EQ(removedAt, Vec3(3.4f, 3.4f, 0.25f));  // the balance's coin icon, at its own depth
}

TEST(Coin, WithoutASoundControllerTheCueIsSkipped) {
    Harness h;
    MakeField();
    h.Step();
    Instantiate("coinEff", {0, 0, 0});
    // Runs past the one-second flight, so creation and arrival are both covered without a
    // controller.
    h.RunFor(1.1);
    EXPECT_EQ(h.sound().count("coin"), 0);
}

TEST(Labels, BalanceAndItemCounterLabelsFollowTheStoreEveryFrame) {
    Harness h;
    UiText* gold = nullptr;
    UiText* item = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        GameObject* g = UI::CreateNode("GoldText", canvas, {0, 0}, {100, 40});
        gold = UI::AddText(g, "", 30);
        g->AddComponent<GoldText>();
        GameObject* i = UI::CreateNode("Count", canvas, {0, 0}, {100, 40});
        item = UI::AddText(i, "", 30);
        i->AddComponent<ItemCountLb>()->_str = "itemx2";
    });
    h.Step();
    EXPECT_EQ(gold->text, "1000");
    EXPECT_EQ(item->text, "0");
    store::Settings::SetInt("gold", 12);
    store::Settings::SetInt("itemx2", 4);
    h.Step();
    EXPECT_EQ(gold->text, "12");
    EXPECT_EQ(item->text, "4");
}
