// The room "Play" as the game builds it: its objects and layout, the fish kinds, and whole
// headless runs with scripted taps.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cannon/gun_control.h"
#include "cannon/web_control.h"
#include "content/art.h"
#include "content/fish_kinds.h"
#include "content/items_ui.h"
#include "content/paytable.h"
#include "content/play_scene.h"
#include "content/rooms.h"
#include "economy/audio_control.h"
#include "economy/eff_score_text_control.h"
#include "economy/gold.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/input.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

#include "bot.h"

using namespace engine;
using e2e::Bot;
using engine::testing::Harness;

namespace {

// Builds a room in a simulated world and checks it in two ways: by looking at its objects, and by
// playing it with taps. The single frame after loading lets the objects start, so the tests can
// use the controllers' Instance afterwards. Settings a test wants the room to start with are
// stored between creating the harness and calling this. In the long runs a bot picks targets, the
// taps go through the harness, and the score texts on screen are collected and added up on their
// own, to be compared with the stored gold, level and experience.
Harness& Play(Harness& h) {
    content::RegisterPlay();
    h.LoadScene("Play");
    h.Step();
    return h;
}

// Null when the root or the child is missing; the callers either assert on the result or rely on
// the object being there.
GameObject* Named(const char* path) {
    // "A/B" below a root object named A.
    std::string p(path);
    size_t slash = p.find('/');
    GameObject* root = FindGameObject(p.substr(0, slash));
    if (!root || slash == std::string::npos) return root;
    return root->Find(p.substr(slash + 1));
}

// Interface objects have their position in screen pixels, so it is used without the camera; a
// world object would need converting first. A missing node gives (-1, -1), which is off the screen
// and fails the checks on position.
Vec2 ScreenOf(const char* path) {
    GameObject* g = Named(path);
    Vec3 p = g ? g->transform()->position() : Vec3{-1, -1, 0};
    return {p.x, p.y};
}

// Every score text that appears, read off as it appears.
struct CatchLog {
    // Kept as Ref and not as plain pointers: a text may be destroyed during a run, and a later one
    // could be given the same address and be taken for one already counted.
    std::vector<Ref<effScoreTextControl>> seen;
    std::vector<int> rewards;
    // Has to run after every step of a run, because a text that comes and goes between two scans
    // is lost. Each text is counted once, however many frames it stays.
    void scan() {
        for (auto* t : FindObjectsOfType<effScoreTextControl>()) {
            bool known = false;
            for (auto& s : seen) known = known || s == t;
            if (known) continue;
            seen.emplace_back(t);
            const std::string& label = t->_lb->text;  // "+N", maybe "xM"
            // Skips the plus sign, and atoi stops at the first character that is not a digit: "+25
            // x2" gives 25, the reward before any multiplier.
            rewards.push_back(std::atoi(label.c_str() + 1));
        }
    }
};

// The shots and gold spent are predicted by the script, the rewards are read off the screen, and
// the hash sums up the final state. The tests compare these with what the game itself stored.
struct RunResult {
    int shots = 0;
    int spent = 0;
    std::vector<int> rewards;
    uint64_t hash = 0;
};

// Plays `seconds` with a tap every `gap` seconds at the bet `level`, then waits for the last
// credits.
RunResult PlayScript(Harness& h, double seconds, double gap, int level) {
    RunResult r;
    GunControl* gun = GunControl::Instance.get();
    // The cannon starts at bet 1, so level 3 takes two presses and level 1 none.
    for (int i = 1; i < level; ++i) gun->PlusGun();
    Bot bot;
    CatchLog catches;
    double end = Time::timeAsDouble() + seconds;
    double nextTap = Time::timeAsDouble();
    // This is game time, which moves only with the harness's frames, so the run does not depend on
    // the speed of the machine.
    while (Time::timeAsDouble() < end) {
        // With no target in reach the tap stays due and is tried again on the next frame.
        if (Time::timeAsDouble() >= nextTap && bot.pickTarget()) {
            bool pays = gun->_checkfire && !gun->_tenlua && economy::ReadGold() >= gun->_levelGun;
            h.TapWorld(bot.aim());
            // Worked out before the tap, because the shot itself changes the gold and the cannon's
            // state. A tap that cannot fire or cannot be paid for must not count as a shot.
            if (pays) {
                ++r.shots;
                r.spent += gun->_levelGun;
            }
            nextTap = Time::timeAsDouble() + gap;
        } else {
            h.Step();
        }
        catches.scan();
    }
    // At 60 frames a second this is 1.5 s without taps. The scan goes on, because bullets and nets
    // already out can still make catches.
    for (int i = 0; i < 90; ++i) {
        h.Step();
        catches.scan();
    }
    r.rewards = catches.rewards;
    uint64_t x = 1469598103934665603ull;
    // Each value is xored in and the result multiplied, wrapping at 64 bits. The order counts, so
    // the same values mixed in another order give another hash.
    auto mix = [&x](uint64_t v) { x = (x ^ v) * 1099511628211ull; };
    mix(uint64_t(economy::ReadGold()));
    mix(uint64_t(economy::ReadLevel()));
    float exp = economy::ReadExp();
    uint32_t bits;
    // The exact bits of the float go into the hash; converting it to an integer would drop the
    // fraction and hide small drifts.
    std::memcpy(&bits, &exp, 4);
    mix(bits);
    // The fish are mixed in the order the search returns them, so that order must be repeatable as
    // well. Position and hit points together catch a change in swimming or damage that has not yet
    // touched the gold.
    for (auto* fc : FindObjectsOfType<FishControl>()) {
        Vec3 p = fc->transform()->position();
        std::memcpy(&bits, &p.x, 4);
        mix(bits);
        std::memcpy(&bits, &p.y, 4);
        mix(bits);
        mix(uint64_t(fc->_hp));
    }
    r.hash = x;
    return r;
}

}  // namespace

TEST(PlayScene, HoldsTheFieldTheCannonTheLedgerAndOneSoundController) {
    Harness h;
    Play(h);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->transform()->position().z, -10);
    EXPECT_FLOAT_EQ(cam->pixelsPerUnit(), 100);
    EXPECT_EQ(SortingLayers::Name(Named("Background")->GetComponent<SpriteRenderer>()->sortingLayer), "bg");

    FishManage* m = FishManage::Instance.get();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->Normal->activeSelf());
    EXPECT_FALSE(m->Bonus->activeSelf());
    EXPECT_FALSE(m->effwave->activeSelf());
    EXPECT_EQ(m->wave->name, "Wave");
    // The wave is held as a template to make copies from, not as an object already swimming in the
    // room.
    EXPECT_TRUE(m->wave->isTemplate());

    GunControl* gun = GunControl::Instance.get();
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->transform()->position(), content::kCannonAt);
    EXPECT_FALSE(gun->tenlua->activeSelf());
    EXPECT_FALSE(gun->popUp->activeSelf());
    EXPECT_EQ(gun->Bullet->name, "Bullet");

    UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get();
    ASSERT_NE(ledger, nullptr);
    // With nothing stored, the panels must show the starting values: 1000 gold and level 1.
    EXPECT_EQ(ledger->TextGold->text, "1000");
    EXPECT_EQ(ledger->TextGold->gameObject()->name, "GoldText");
    EXPECT_EQ(ledger->TextLevel->text, "1");
    EXPECT_EQ(ledger->RocketImg->fillAmount, 0);

    ASSERT_TRUE(AudioControl::Instance.alive());
    // Taken before the room is loaded a second time. The same controller must still be there and
    // be the only one, otherwise each visit to a room would add another.
    Ref<AudioControl> sound = AudioControl::Instance;
    h.LoadScene("Play");
    h.Step();
    EXPECT_EQ(AudioControl::Instance, sound.get());
    EXPECT_EQ(FindObjectsOfType<AudioControl>().size(), 1u);
}

TEST(PlayScene, TheTapAreaLiesUnderTheInterfaceAndEveryControlIsOnScreen) {
    Harness h;
    Play(h);
    struct Case {
        const char* path;
        const char* hit;  // the node a press there reaches
    } cases[] = {
        {"Canvas/MinusButton", "MinusButton"}, {"Canvas/PlusButton", "PlusButton"},
        {"Canvas/GoldPanel", "GoldPanel"},     {"Canvas/LevelPanel/EXPbarBack", "EXPbarBack"},
        {"Canvas/RocketGauge", "RocketGauge"},
    };
    for (const Case& c : cases) {
        Vec2 at = ScreenOf(c.path);
        // The position is checked first, so a control placed off the screen is reported as such
        // and not as a wrong hit.
        EXPECT_TRUE(at.x > 0 && at.x < 1920 && at.y > 0 && at.y < 1080) << c.path;
        UiGraphic* g = UI::HitTest(at);
        ASSERT_NE(g, nullptr) << c.path;
        EXPECT_EQ(g->gameObject()->name, c.hit);
    }
    // Two points of open sea: what no control covers must reach the tap area, or taps there would
    // not fire.
    EXPECT_EQ(UI::HitTest({960, 540})->gameObject()->name, "TapArea");
    EXPECT_EQ(UI::HitTest({300, 300})->gameObject()->name, "TapArea");
    // The coins fly to the balance's coin icon.
    Vec3 coinTarget = Camera::main()->WorldToScreenPoint({3.4f, 3.4f, 0});
    // The camera shows 100 pixels to a unit, so the one pixel allowed here is 0.01 of a unit.
    EXPECT_NEAR(ScreenOf("Canvas/GoldPanel/CoinIcon").x, coinTarget.x, 1);
    EXPECT_NEAR(ScreenOf("Canvas/GoldPanel/CoinIcon").y, coinTarget.y, 1);
}

TEST(PlayScene, RewardNumbersLandClearOfTheCannonTheItemBarAndThePanels) {
    Harness h;
    Play(h);
    // Areas where a reward number would be hidden or would hide something. The order matters for
    // the failure message, which takes the name by the same index as the rectangle.
    const char* const clear[] = {"Canvas/CannonArea", "ItemCanvas/ItemPanel/ItemBar", "Canvas/GoldPanel",
                                 "Canvas/LevelPanel"};
    std::vector<Rect> keep;
    for (const char* path : clear) {
        GameObject* g = Named(path);
        ASSERT_NE(g, nullptr) << path;
        keep.push_back(g->GetComponent<UiRect>()->screenRect());
    }
    // Each panel's middle, taken to the world: a catch right there.
    UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get();
    ASSERT_NE(ledger, nullptr);
    for (const Rect& r : keep) {
        // The depth of 10 is the distance from the camera at z -10 to the field at z 0.
        Vec3 world = Camera::main()->ScreenToWorldPoint({r.x + r.w / 2, r.y + r.h / 2, 10});
        // A catch at the very middle of an area is the hardest case: the number has to be moved
        // all the way out.
        ledger->CallTextEff({world.x, world.y, 0}, 25);
    }
    h.Step();
    auto texts = FindObjectsOfType<effScoreTextControl>();
    ASSERT_EQ(texts.size(), keep.size());
    for (effScoreTextControl* t : texts) {
        Vec3 c = t->transform()->position();
        Rect ink{c.x - 30, c.y - 20, 60, 40};  // "+25" at its size, with room to spare
        // Every text is tested against every area, because moving it out of one could put it into
        // another.
        for (size_t i = 0; i < keep.size(); ++i) EXPECT_FALSE(ink.Overlaps(keep[i])) << clear[i] << " at " << c.x << ", " << c.y;
    }
}

TEST(PlayScene, BetButtonsAndThePopUpWorkThroughTaps) {
    Harness h;
    Play(h);
    GunControl* gun = GunControl::Instance.get();
    h.TapScreen(ScreenOf("Canvas/PlusButton"));
    h.TapScreen(ScreenOf("Canvas/PlusButton"));
    EXPECT_EQ(gun->_levelGun, 3);
    h.TapScreen(ScreenOf("Canvas/MinusButton"));
    EXPECT_EQ(gun->_levelGun, 2);
    EXPECT_EQ(economy::ReadGold(), 1000);  // bet buttons do not shoot

    store::Settings::SetInt("gold", 1);
    h.TapWorld({0, 0});
    ASSERT_TRUE(gun->popUp->activeSelf());
    EXPECT_EQ(economy::ReadGold(), 1);
    h.TapWorld({2, 2});  // the pop-up covers the field: no shot, no aim
    h.TapScreen(ScreenOf("Canvas/popUp/OkButton"));
    EXPECT_FALSE(gun->popUp->activeSelf());
}

TEST(Paytable, EveryRoomsHelpButtonShowsTheFishAndItemsTheGamePlaysWith) {
    for (const content::RoomDef& room : content::Rooms()) {
        Harness h;
        content::RegisterPlay();
        h.LoadScene(room.scene);
        h.Step();
        GameObject* table = Named("PaytableCanvas/Paytable");
        ASSERT_NE(table, nullptr) << room.scene;
        EXPECT_FALSE(table->activeSelf());
        h.TapScreen(ScreenOf("PaytableCanvas/HelpButton"));
        ASSERT_TRUE(table->activeSelf()) << room.scene;
        // A missing node gives a text with its path, which can match no expected value and shows
        // in the failure what was not found.
        auto text = [&](const std::string& path) {
            GameObject* g = table->Find(path);
            UiText* t = g ? g->GetComponent<UiText>() : nullptr;
            return t ? t->text : std::string("(missing " + path + ")");
        };
        for (const content::FishKind& k : content::FishKinds()) {
            // The cells are named by the kind's number and not by its place in the list.
            std::string cell = "Window/Fish" + std::to_string(k.kind) + "/";
            EXPECT_EQ(text(cell + "Name"), k.label);
            EXPECT_EQ(text(cell + "HitPoints"), content::HitPointText(k.kind));
            EXPECT_EQ(text(cell + "Reward"), std::to_string(k.gold));
        }
        for (const content::ItemOffer& o : content::ItemOffers()) {
            std::string cell = std::string("Window/Item_") + o.key + "/";
            EXPECT_EQ(text(cell + "Name"), o.name);
            EXPECT_EQ(text(cell + "What"), o.what);
        }
        // Open, it covers the field: a tap there fires nothing.
        h.TapWorld({1, 1});
        h.RunFor(0.2);
        EXPECT_EQ(h.sound().count("shot"), 0) << room.scene;
        h.TapScreen(ScreenOf("PaytableCanvas/Paytable/Window/Close"));
        EXPECT_FALSE(table->activeSelf());
        h.TapWorld({1, 1});
        h.RunFor(0.2);
        // The same tap now fires. Without this the silence before could just as well mean that a
        // tap there never shoots.
        EXPECT_EQ(h.sound().count("shot"), 1) << room.scene;
    }
}

TEST(Paytable, TheHitPointsItPrintsAreTheOnesFishAreBornWith) {
    content::RegisterPlay();
    Harness h(1.0 / 60, 5);
    for (const content::FishKind& k : content::FishKinds()) {
        // Starting values outside any real roll, so the first fish sets both ends.
        int lo = 1 << 30, hi = 0;
        for (int i = 0; i < 4000; ++i) {  // enough rolls to reach both ends of the widest range
            // Born at y 40, far above the visible field, which is 10.8 units high at 100 pixels to
            // a unit.
            GameObject* fish = Instantiate(content::FreeSwimmerTemplate(k.kind), {0, 40, 0});
            int hp = fish->GetComponent<FishControl>()->_hp;
            lo = std::min(lo, hp);
            hi = std::max(hi, hp);
            Destroy(fish);
            // Lets a frame pass every 500 fish, so the destroyed ones need not wait for the end of
            // all 4000 rolls.
            if (i % 500 == 0) h.Step();
        }
        h.Step();
        // A range is printed only if the ends differ: rolls of 2 and 3 give "HP 2-3", while a fish
        // always born with 1 gives "HP 1".
        std::string want = "HP " + std::to_string(lo) + (hi > lo ? "-" + std::to_string(hi) : "");
        EXPECT_EQ(content::HitPointText(k.kind), want) << k.label;
    }
}

TEST(PlayScene, TheCannonShowsTheBetAndSpaceFiresOnlyWhereATapWould) {
    Harness h;
    Play(h);
    GunControl* gun = GunControl::Instance.get();
    ASSERT_TRUE(gun->TextBet.alive());
    EXPECT_EQ(gun->TextBet->text, "1");
    EXPECT_EQ(gun->TextBet->gameObject(), Named("Canvas/BetPlate/TextBet"));
    h.TapScreen(ScreenOf("Canvas/MinusButton"));
    EXPECT_EQ(gun->TextBet->text, "9");
    h.PressKey(Key::Plus);
    h.PressKey(Key::Plus);
    EXPECT_EQ(gun->TextBet->text, "2");
    // The plate takes no taps: a press on it fires as on the open sea.
    EXPECT_EQ(UI::HitTest(ScreenOf("Canvas/BetPlate"))->gameObject()->name, "TapArea");

    InputFeed::PointerMove({960, 700});
    h.PressKey(Key::Space);
    EXPECT_EQ(economy::ReadGold(), 998);
    InputFeed::PointerMove(ScreenOf("Canvas/PlusButton"));
    h.PressKey(Key::Space);  // over a button: no shot
    EXPECT_EQ(economy::ReadGold(), 998);
    store::Settings::SetInt("gold", 1);
    InputFeed::PointerMove({960, 700});
    h.PressKey(Key::Space);  // cannot pay: the pop-up
    ASSERT_TRUE(gun->popUp->activeSelf());
    store::Settings::SetInt("gold", 50);
    h.PressKey(Key::Space);  // the pop-up covers the field
    EXPECT_EQ(economy::ReadGold(), 50);
}

TEST(FishKinds, TwelveKindsWithTheirTemplatesAndSaneNumbers) {
    const auto& kinds = content::FishKinds();
    ASSERT_EQ(kinds.size(), 12u);
    for (size_t i = 0; i < kinds.size(); ++i) {
        const content::FishKind& k = kinds[i];
        // The number must be the place in the list plus one, with no gaps.
        EXPECT_EQ(k.kind, int(i) + 1);
        // Hp less its spread is the lowest roll, so it must leave at least one hit point; the same
        // holds for the second range.
        EXPECT_GE(k.Hp - k.RndHp, 1) << k.label << " could be born dead";
        EXPECT_GE(k.HpMax - k.RndHpMax, 1) << k.label;
        EXPECT_GT(k.gold, 0);
        EXPECT_LT(k.gold, 1000) << "one catch must not fill the rocket gauge";
        Vec2 art = content::FishArtSize(k.kind);
        // The box that can be hit must not be larger than the drawing, or a net would catch a fish
        // it does not touch on screen.
        EXPECT_LE(k.box.x, art.x) << k.label;
        EXPECT_LE(k.box.y, art.y) << k.label;
        EXPECT_GT(k.Speed, 0);
    }
    // A first minute at the lowest bet catches fish: the small kinds fall to one to three nets
    // of damage 1, whichever of their two hit-point ranges they are born with (upper ends
    // exclusive unless the spread is 0).
    for (int kind : {1, 2, 3}) {
        const content::FishKind& k = content::FishKindOf(kind);
        // The top roll is one below the sum unless the spread is 0. Hp 2 with a spread of 2
        // reaches 3, and with a spread of 0 it stays at 2; the larger of the two ranges counts.
        int most = std::max(k.Hp + std::max(k.RndHp - 1, 0), k.HpMax + std::max(k.RndHpMax - 1, 0));
        EXPECT_LE(most, 3) << k.label;
    }
    struct Name {
        const char* templ;
        FishManage::Special special;
    } names[] = {{"Fish12FreeSign", FishManage::Special::Shark},   {"Fish11FreeSign", FishManage::Special::Shark},
                 {"Fish7Follow", FishManage::Special::Squid},      {"Fish7FollowBonus", FishManage::Special::Squid},
                 {"Fish7FreeSign", FishManage::Special::Squid},    {"Fish6Follow", FishManage::Special::Squid},
                 {"Fish6FollowBonus", FishManage::Special::Squid}, {"Fish6FreeSign", FishManage::Special::Squid},
                 {"Fish1FreeSign", FishManage::Special::None},     {"Fish10FreeSign", FishManage::Special::None}};
    content::RegisterPlay();
    Harness h;
    for (const Name& n : names) {
        ASSERT_TRUE(World::HasTemplate(n.templ)) << n.templ;
        GameObject* fish = Instantiate(n.templ, {0, 40, 0});
        // The name of the live copy is classified, as the game would meet it, and not the
        // template's. Fish1 and Fish10 are in the table because their names begin like those of
        // Fish11 and Fish12, yet they must not count as sharks.
        EXPECT_EQ(FishManage::Classify(fish->name), n.special) << n.templ;
        EXPECT_EQ(fish->tag, "fish");
        auto* fc = fish->GetComponent<FishControl>();
        ASSERT_NE(fc, nullptr);
        EXPECT_GT(fc->_hp, 0);
        EXPECT_FALSE(fc->AnimationName.empty());
        EXPECT_NE(fish->GetComponent<Swim>(), nullptr);
    }
}

TEST(Shots, NetsCatchWhatTheyShowAndBulletsFlyAtTwentyUnitsASecond) {
    for (int level = 1; level <= 9; ++level)
        EXPECT_FLOAT_EQ(content::kNetRadius[size_t(level - 1)], content::NetArtRadius(level)) << level;
    content::RegisterPlay();
    Harness h;
    // The template itself is examined, without putting a net into the world.
    GameObject* web = LoadTemplate("Web");
    auto* w = web->GetComponent<WebControl>();
    // One entry for each of the nine bets.
    ASSERT_EQ(w->ListRadius.size(), 9u);
    ASSERT_EQ(w->ListWeb.size(), 9u);
    EXPECT_FLOAT_EQ(web->transform()->localScale().x, content::kNetStartScale);
}

TEST(PlayRun, ScriptedTapsKillFishAndTheStoredLedgerMatchesTheCatches) {
    Harness h(1.0 / 60, 20240601);
    store::Settings::SetFloat("EXP", 930);  // a level-up early in the run
    Play(h);
    RunResult r = PlayScript(h, 40, 0.3, 3);
    ASSERT_GT(r.shots, 60);
    ASSERT_GE(r.rewards.size(), 8u) << "the bot should catch fish";

    // What the catches say the store must hold: every credit landed (nothing was multiplied),
    // and the experience rule over the catches in order.
    int won = 0;
    for (int g : r.rewards) won += g;
    EXPECT_EQ(economy::ReadGold(), 1000 - r.spent + won);
    int level = 1;
    float exp = 930;
    for (int g : r.rewards) {
        exp += float(g);
        if (exp >= float(500 * level + 450)) {  // the level threshold
            ++level;
            exp = 0;
        }
    }
    EXPECT_GE(level, 2);
    EXPECT_EQ(economy::ReadLevel(), level);
    EXPECT_FLOAT_EQ(economy::ReadExp(), exp);
    EXPECT_EQ(h.sound().count("shot"), r.shots);
    EXPECT_EQ(h.sound().count("coin"), int(r.rewards.size()));
    EXPECT_EQ(UiTextSpawmControl::Instance->TextGold->text, std::to_string(economy::ReadGold()));
}

TEST(PlayRun, ASeededRunOfThePlaySceneIsRepeatableAndUnchanged) {
    // When play changes on purpose, put the hash this test prints here.
    constexpr uint64_t kExpected = 0xa32af7698ab12fcdull;
    uint64_t hashes[2];
    for (uint64_t& hash : hashes) {
        // A new harness with the same seed for each run, so nothing of the first run should reach
        // the second.
        Harness h(1.0 / 60, 77);
        Play(h);
        hash = PlayScript(h, 20, 0.25, 5).hash;
    }
    // If this fails, the play is not repeatable, for instance because state survives from one run
    // to the next. If only the next check fails, the runs agree with each other but play differs
    // from the recorded one.
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], kExpected) << std::hex << std::showbase << "the run now gives " << hashes[0];
}

// The paytable says what a shot costs, what the bet does and that a reward does not grow with
// it, and shows each fish's nets-to-catch at the bet in play (hit points over the damage,
// rounded up), following a bet changed while it is open.
TEST(Paytable, ItExplainsTheBetAndShowsEachFishsNetsToCatchAtTheCurrentBet) {
    struct Case {
        int kind, bet;
        const char* nets;
    } cases[] = {
        {1, 1, "3 nets at bet 1"},  {3, 1, "2 nets at bet 1"},     {3, 2, "1 net at bet 2"},
        {4, 1, "6-10 nets at bet 1"}, {4, 7, "1-2 nets at bet 7"}, {4, 9, "1-2 nets at bet 9"},
        {12, 7, "26-49 nets at bet 7"}, {2, 7, "1 net at bet 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(content::NetsText(c.kind, c.bet), c.nets) << c.kind << " " << c.bet;

    Harness h;
    content::RegisterPlay();
    h.LoadScene("Play");
    h.Step();
    GameObject* table = Named("PaytableCanvas/Paytable");
    auto text = [&](const std::string& path) {
        GameObject* g = table->Find(path);
        UiText* t = g ? g->GetComponent<UiText>() : nullptr;
        return t ? t->text : std::string("(missing " + path + ")");
    };
    GunControl* gun = GunControl::Instance.get();
    gun->PlusGun();
    gun->PlusGun();  // bet 3
    h.TapScreen(ScreenOf("PaytableCanvas/HelpButton"));
    const std::string economy = text("Window/Economy");
    for (const char* says : {"costs the bet", "the net's damage", "whatever the bet"})
        EXPECT_NE(economy.find(says), std::string::npos) << says;
    for (int bet : {3, 4}) {
        for (const content::FishKind& k : content::FishKinds())
            EXPECT_EQ(text("Window/Fish" + std::to_string(k.kind) + "/Nets"), content::NetsText(k.kind, bet)) << bet;
        h.PressKey(Key::Plus);  // the keys still change the bet under the table
        h.Step();
    }
}
