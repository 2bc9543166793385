// Power-up items: the guard that opens the shop, the multipliers and their reset, the shark,
// squid and atom strikes, the dropped bomb, the purchase, the lock and the notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "items/boom_control.h"
#include "items/items.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {

// The name decides which list of FishManage a fish joins: kShark fish are found in _CaMapManage
// and kSquid fish in _MucManager. The strike tests therefore need exactly these strings.
constexpr const char* kShark = "Fish12FreeSign(Clone)";
constexpr const char* kSquid = "Fish7FreeSign(Clone)";

// Handles to the item panel and the two windows it opens. The arrow goes through to the
// ItemControl, so p->ItemX2() uses an item while p.shop is the window; calls through a member
// pointer need p.items.get().
struct Panel {
    Ref<ItemControl> items;
    Ref<GameObject> shop, popUp;
    ItemControl* operator->() const { return items.get(); }
};

// Effects reduced to a bare sprite, which is enough to find and count them. Spawned copies carry
// "(Clone)" behind the template's name, and the tests search for that. Only the bomb has
// behaviour, with TestExplosion as its effect.
void RegisterItemTemplates() {
    World::RegisterTemplate("TestExplosion", [](GameObject& root) { root.AddComponent<SpriteRenderer>(); });
    World::RegisterTemplate("TestAtom", [](GameObject& root) { root.AddComponent<SpriteRenderer>(); });
    World::RegisterTemplate("TestBurst", [](GameObject& root) { root.AddComponent<SpriteRenderer>(); });
    World::RegisterTemplate("TestBomb", [](GameObject& root) {
        root.AddComponent<SpriteRenderer>();
        root.AddComponent<BoomControl>()->eff = LoadTemplate("TestExplosion");
    });
}

// The play field of the fixtures, a sound controller and the item panel.
Panel MakePanel(Harness& h) {
    RegisterItemTemplates();
    MakeField();
    MakeAudio();
    Panel p;
    World::current().Build([&] {
        GameObject* shop = CreateGameObject("Shop");
        // Both windows start hidden, so finding one active later proves that the action under test
        // opened it.
        shop->SetActive(false);
        GameObject* pop = CreateGameObject("popUp");
        pop->SetActive(false);
        auto* c = CreateGameObject("ItemPanel")->AddComponent<ItemControl>();
        c->efBoom = LoadTemplate("TestBomb");
        c->efNT = LoadTemplate("TestAtom");
        c->efStrike = LoadTemplate("TestBurst");
        c->shop = shop;
        c->popUp = pop;
        p.items = c;
        p.shop = shop;
        p.popUp = pop;
    });
    h.Step();
    return p;
}

FishControl* Fish(const char* name, Vec3 pos, int hp, int gold = 10) {
    FishSpec s;
    s.name = name;
    s.pos = pos;
    s.hp = hp;
    s.gold = gold;
    return MakeFish(s);
}

int Count(const char* key) { return store::Settings::GetInt(key, 0); }
int Gold() { return store::Settings::GetInt("gold", 1000); }

int Named(const char* name) { return CountNamed(name); }

// BonusCoin is static and outlives the Harness. Resetting it in a destructor also covers a test
// that returns early from a failed ASSERT, so a running multiplier cannot leak into the next test.
struct BonusReset {
    ~BonusReset() { GunControl::BonusCoin = 1; }
};

}  // namespace

TEST(Items, WithoutTheItemEveryUseOnlyOpensTheShop) {
    struct Case {
        const char* key;
        void (ItemControl::*use)();
    } cases[] = {{"itemx2", &ItemControl::ItemX2},           {"itemx3", &ItemControl::ItemX3},
                 {"itemcamap", &ItemControl::DestroyCaMap}, {"itemmuc", &ItemControl::DestroyMuc},
                 {"itemnt", &ItemControl::DestroyAll},       {"itembom", &ItemControl::FocusBoom}};
    BonusReset reset;
    for (const Case& c : cases) {
        for (int have : {0, -3}) {
            Harness h;
            Panel p = MakePanel(h);
            store::Settings::SetInt(c.key, have);
            FishControl* shark = Fish(kShark, {0, 0, 0}, 5);
            h.Step();
            (p.items.get()->*c.use)();
            h.Step();
            EXPECT_TRUE(p.shop->activeSelf()) << c.key;
            EXPECT_EQ(Count(c.key), have) << c.key;
            EXPECT_EQ(GunControl::BonusCoin, 1);
            EXPECT_FALSE(shark->dying()) << c.key;
            EXPECT_TRUE(h.cues().empty()) << c.key;
            EXPECT_EQ(Named("TestBomb(Clone)") + Named("TestAtom(Clone)"), 0);
        }
    }
}

TEST(Items, MultipliersRunSixtySecondsFromTheLastUseAndDoNotAddUp) {
    struct Use {
        double at;
        bool triple;
    };
    struct Check {
        double at;
        int factor;
    };
    struct Case {
        const char* name;
        std::vector<Use> uses;
        std::vector<Check> checks;
    } cases[] = {
        {"one double", {{0, false}}, {{59.8, 2}, {60.2, 1}}},
        {"double again at 50 s: 110 s in all", {{0, false}, {50, false}}, {{60.2, 2}, {109.8, 2}, {110.2, 1}}},
        {"triple 10 s after a double", {{0, false}, {10, true}}, {{9.8, 2}, {10.2, 3}, {69.8, 3}, {70.2, 1}}},
    };
    BonusReset reset;
    for (const Case& c : cases) {
        Harness h(0.1);
        Panel p = MakePanel(h);
        store::Settings::SetInt("itemx2", 5);
        store::Settings::SetInt("itemx3", 5);
        // Uses and checks in time order; a use and a check at one time: the use first.
        struct Event {
            double at;
            int use;  // 2 or 3, or 0 for a check of `factor`
            int factor;
        };
        std::vector<Event> events;
        for (const Use& u : c.uses) events.push_back({u.at, u.triple ? 3 : 2, 0});
        for (const Check& k : c.checks) events.push_back({k.at, 0, k.factor});
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
        double t0 = Time::timeAsDouble();
        for (const Event& e : events) {
            h.RunFor(t0 + e.at - Time::timeAsDouble());
            if (e.use == 2) p->ItemX2();
            if (e.use == 3) p->ItemX3();
            if (e.use == 0) {
                EXPECT_EQ(GunControl::BonusCoin, e.factor) << c.name << " at " << e.at << " s";
            }
        }
        int doubles = 0, triples = 0;
        for (const Use& u : c.uses) (u.triple ? triples : doubles) += 1;
        EXPECT_EQ(Count("itemx2"), 5 - doubles) << c.name;
        EXPECT_EQ(Count("itemx3"), 5 - triples) << c.name;
        EXPECT_EQ(h.sound().count("button"), int(c.uses.size())) << c.name;
        EXPECT_FALSE(p.shop->activeSelf());
    }
}

TEST(Items, TheBadgeShowsTheRunningMultiplierAndItsSecondsLeft) {
    BonusReset reset;
    Harness h(0.1);
    Panel p = MakePanel(h);
    UiText* badge = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("BadgeCanvas");
        canvas->AddComponent<Canvas>();
        badge = UI::AddText(UI::CreateNode("Badge", canvas, {100, 180}, {190, 56}), "", 34, Color::white());
    });
    p->bonusBadge = badge;
    store::Settings::SetInt("itemx2", 1);
    store::Settings::SetInt("itemx3", 1);
    h.Step();
    EXPECT_FALSE(badge->gameObject()->activeSelf());
    struct Check {
        double at;
        int use;  // 2 or 3 used at that moment, else 0
        const char* text;  // null: hidden
    } checks[] = {{0, 2, "x2  60 s"}, {0.5, 0, "x2  60 s"}, {30.05, 0, "x2  30 s"}, {40, 3, "x3  60 s"},
                  {99.5, 0, "x3  1 s"}, {100.2, 0, nullptr}};
    double t0 = Time::timeAsDouble();
    for (const Check& c : checks) {
        h.RunFor(t0 + c.at - Time::timeAsDouble());
        if (c.use == 2) p->ItemX2();
        if (c.use == 3) p->ItemX3();
        h.Step();
        EXPECT_EQ(badge->gameObject()->activeSelf(), c.text != nullptr) << c.at;
        if (c.text) {
            EXPECT_EQ(badge->text, c.text) << c.at;
        }
    }
}

TEST(Items, LeavingTheRoomDropsThePendingResetAndTheNextCannonClearsTheMultiplier) {
    BonusReset reset;
    Harness h(0.1);
    Panel p = MakePanel(h);
    store::Settings::SetInt("itemx3", 1);
    p->ItemX3();
    Destroy(p.items->gameObject());
    h.RunFor(61);
    EXPECT_EQ(GunControl::BonusCoin, 3);
    MakeCannon();
    h.Step();
    EXPECT_EQ(GunControl::BonusCoin, 1);
}

TEST(Items, SharkAndSquidStrikesEmptyTheirListsAndSparedFishAreNotReachedAgain) {
    struct Case {
        const char* key;
        void (ItemControl::*use)();
        const char* target;
        const char* other;
    } cases[] = {{"itemcamap", &ItemControl::DestroyCaMap, kShark, kSquid},
                 {"itemmuc", &ItemControl::DestroyMuc, kSquid, kShark}};
    for (const Case& c : cases) {
        Harness h;
        Panel p = MakePanel(h);
        store::Settings::SetInt(c.key, 2);
        FishControl* weak = Fish(c.target, {-2, 0, 0}, 9000, 40);
        FishControl* tough = Fish(c.target, {2, 0, 0}, 10001, 40);
        FishControl* bystander = Fish(c.other, {0, 2, 0}, 5);
        h.Step();
        FishManage* m = FishManage::Instance.get();
        auto& list = std::string(c.key) == "itemcamap" ? m->_CaMapManage : m->_MucManager;
        ASSERT_EQ(list.size(), 2u);

        (p.items.get()->*c.use)();
        EXPECT_TRUE(list.empty()) << c.key;
        // A burst where each struck fish was, none on the bystander, and one boom.
        std::vector<float> bursts;
        for (auto* t : World::current().FindAll<Transform>())
            if (t->gameObject()->name == "TestBurst(Clone)") bursts.push_back(t->position().x);
        std::sort(bursts.begin(), bursts.end());
        EXPECT_EQ(bursts, (std::vector<float>{-2, 2})) << c.key;
        EXPECT_EQ(h.sound().count("bom"), 1) << c.key;
        EXPECT_TRUE(weak->dying());
        EXPECT_FALSE(tough->dying());
        EXPECT_EQ(tough->_hp, 1);
        EXPECT_FALSE(bystander->dying());
        EXPECT_EQ(Count(c.key), 1);
        EXPECT_EQ(h.sound().count("button"), 1);

        // The killed fish pays through the catch path when its score lands.
        h.RunFor(1.0);
        EXPECT_EQ(Gold(), 1040) << c.key;

        // The spared fish is off the list: the next strike of the kind passes it by.
        (p.items.get()->*c.use)();
        EXPECT_EQ(tough->_hp, 1);
        EXPECT_EQ(Count(c.key), 0);
        EXPECT_EQ(h.sound().count("button"), 2);
        EXPECT_EQ(h.sound().count("bom"), 1) << "nothing struck, nothing booms";
    }
}

TEST(Items, ASquidStrikeWithNoSquidsStillUsesAnItemAndClicks) {
    Harness h;
    Panel p = MakePanel(h);
    store::Settings::SetInt("itemmuc", 1);
    p->DestroyMuc();
    EXPECT_EQ(Count("itemmuc"), 0);
    EXPECT_EQ(h.cues(), std::vector<std::string>{"button"});
    EXPECT_FALSE(p.shop->activeSelf());
}

TEST(Items, TheAtomBombSoundsFirstStrikesEveryFishAndLeavesItsEffectAtTheOrigin) {
    Harness h;
    Panel p = MakePanel(h);
    store::Settings::SetInt("itemnt", 1);
    std::vector<FishControl*> fish{Fish("A", {-3, 1, 0}, 50), Fish(kShark, {3, -1, 0}, 9999),
                                   Fish(kSquid, {0, 2, 0}, 20000)};
    h.Step();
    p->DestroyAll();
    EXPECT_TRUE(FishManage::Instance->_FishMange.empty());
    EXPECT_TRUE(fish[0]->dying());
    EXPECT_TRUE(fish[1]->dying());
    EXPECT_FALSE(fish[2]->dying());
    std::vector<std::string> cues = h.cues();
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(cues.front(), "nguyentu");  // before the coins of the fish it kills
    EXPECT_EQ(std::count(cues.begin(), cues.end(), "coin"), 2);
    EXPECT_EQ(std::count(cues.begin(), cues.end(), "button"), 0);
    GameObject* atom = World::current().FindByName("TestAtom(Clone)");
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->transform()->position(), Vec3::zero());
    EXPECT_EQ(Count("itemnt"), 0);
}

TEST(Items, TheBombFollowsThePointerAndStrikesTaggedFishWithinTwoUnitsWhereItIsReleased) {
    Harness h;
    Panel p = MakePanel(h);
    store::Settings::SetInt("itembom", 1);
    Camera* cam = Camera::main();
    auto screen = [&](Vec2 w) {
        Vec3 s = cam->WorldToScreenPoint({w.x, w.y, 0});
        return Vec2{s.x, s.y};
    };
    FishControl* near = Fish("Near", {2.5f, 0, 0}, 1000);   // 1.5 from the drop point
    FishControl* tough = Fish("Tough", {1, 1, 0}, 1500);
    FishControl* far = Fish("Far", {5, 0, 0}, 10);           // 4 away
    FishSpec untagged;
    untagged.name = "Untagged";
    untagged.tag = "Untagged";
    untagged.pos = {1, -0.5f, 0};
    untagged.hp = 10;
    FishControl* plain = MakeFish(untagged);
    h.Step();

    h.PointerDown(screen({-4, -3}));
    p->FocusBoom();  // the bomb button's press
    h.Step();
    GameObject* bomb = World::current().FindByName("TestBomb(Clone)");
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(Count("itembom"), 0);
    Vec3 at = bomb->transform()->position();
    EXPECT_NEAR(at.x, -4, 1e-3);
    EXPECT_NEAR(at.y, -3, 1e-3);
    EXPECT_EQ(at.z, -6);

    InputFeed::PointerMove(screen({1, 0}));
    h.Step();
    EXPECT_NEAR(bomb->transform()->position().x, 1, 1e-3);
    EXPECT_TRUE(h.cues().empty());

    h.PointerUp(screen({1, 0}));
    h.Step();
    EXPECT_EQ(h.sound().count("bom"), 1);
    EXPECT_TRUE(near->dying());
    EXPECT_FALSE(tough->dying());
    EXPECT_EQ(tough->_hp, 500);
    EXPECT_FALSE(far->dying());
    EXPECT_FALSE(plain->dying());
    EXPECT_EQ(Named("TestBomb(Clone)"), 0);
    EXPECT_EQ(Named("TestExplosion(Clone)"), 1);
    h.RunFor(1.45);
    EXPECT_EQ(Named("TestExplosion(Clone)"), 1);  // removed 1.5 s after the blast
    h.RunFor(0.1);
    EXPECT_EQ(Named("TestExplosion(Clone)"), 0);
}

TEST(Items, ABombOverNoFishStillBoomsAndShowsTheExplosion) {
    Harness h;
    Panel p = MakePanel(h);
    store::Settings::SetInt("itembom", 3);
    h.PointerDown({960, 540});
    p->FocusBoom();
    h.Step();
    h.PointerUp({960, 540});
    h.Step();
    EXPECT_EQ(h.cues(), std::vector<std::string>{"bom"});
    EXPECT_EQ(Named("TestExplosion(Clone)"), 1);
    EXPECT_EQ(Count("itembom"), 2);
}

TEST(ItemShop, APurchaseRaisesTheCounterAndTakesThePriceOrShowsThePopUp) {
    struct Case {
        int gold;  // -1: nothing stored
        int price;
        bool bought;
        int goldAfter;
    } cases[] = {{100, 100, true, 0}, {99, 100, false, 99}, {-1, 250, true, 750}, {-1, 1001, false, 1000}};
    for (const Case& c : cases) {
        Harness h;
        ButtonBuyControl* buy = nullptr;
        GameObject* pop = nullptr;
        UiText* label = nullptr;
        h.Build([&] {
            pop = CreateGameObject("popUp");
            pop->SetActive(false);
            GameObject* canvas = CreateGameObject("Canvas");
            canvas->AddComponent<Canvas>();
            label = UI::AddText(UI::CreateNode("Balance", canvas, {100, 100}, {200, 50}), "", 30);
            buy = CreateGameObject("BuyX2")->AddComponent<ButtonBuyControl>();
            buy->_str = "itemx2";
            buy->price = c.price;
            buy->popUp = pop;
            buy->_txt = label;
        });
        if (c.gold >= 0) store::Settings::SetInt("gold", c.gold);
        store::Settings::SetInt("itemx2", 2);
        buy->Click();
        EXPECT_EQ(Count("itemx2"), c.bought ? 3 : 2) << c.gold << "/" << c.price;
        EXPECT_EQ(Gold(), c.goldAfter);
        EXPECT_EQ(pop->activeSelf(), !c.bought);
        EXPECT_EQ(label->text, c.bought ? std::to_string(c.goldAfter) : "");
        EXPECT_EQ(store::Settings::HasKey("gold"), c.gold >= 0 || c.bought);
        EXPECT_TRUE(h.cues().empty());
    }
}

TEST(ItemShop, ClosingShowsTheBalanceAndCancelHidesThePopUp) {
    Harness h;
    Panel p = MakePanel(h);
    UiText* label = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas2");
        canvas->AddComponent<Canvas>();
        label = UI::AddText(UI::CreateNode("Balance", canvas, {100, 100}, {200, 50}), "", 30);
    });
    p->_lb = label;
    store::Settings::SetInt("gold", 321);
    p.shop->SetActive(true);
    p.popUp->SetActive(true);
    p->closeShop();
    p->cancleads();
    EXPECT_FALSE(p.shop->activeSelf());
    EXPECT_FALSE(p.popUp->activeSelf());
    EXPECT_EQ(label->text, "321");
}

TEST(ItemLock, DimsAndIgnoresTapsWhileAMultiplierRunsAndRecoversWithinAFrame) {
    BonusReset reset;
    Harness h;
    Panel p = MakePanel(h);
    store::Settings::SetInt("itemx3", 1);
    UiImage* sprite = nullptr;
    Button* button = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("ItemCanvas");
        canvas->AddComponent<Canvas>();
        GameObject* node = UI::CreateNode("ItemX3", canvas, {200, 200}, {100, 100});
        sprite = UI::AddImage(node, "");
        button = node->AddComponent<Button>();
        button->AddListener(p.items.get(), &ItemControl::ItemX3);
        auto* lock = node->AddComponent<enableitem>();
        lock->_box = button;
        lock->_spr = sprite;
    });
    h.Step();
    EXPECT_TRUE(button->enabled());

    GunControl::BonusCoin = 2;
    h.Step();
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(sprite->color, Color(0.3f, 0.3f, 0.3f, 1));
    h.TapScreen({200, 200});
    EXPECT_EQ(Count("itemx3"), 1);
    EXPECT_EQ(GunControl::BonusCoin, 2);

    GunControl::BonusCoin = 1;
    h.Step();
    EXPECT_TRUE(button->enabled());
    EXPECT_EQ(sprite->color, Color::white());
    h.TapScreen({200, 200});
    EXPECT_EQ(Count("itemx3"), 0);
    EXPECT_EQ(GunControl::BonusCoin, 3);
}

TEST(Notice, HidesEightTenthsOfASecondAfterEachShowing) {
    Harness h(0.05);
    GameObject* notice = nullptr;
    h.Build([&] {
        notice = CreateGameObject("thuong");
        notice->AddComponent<deactiveThuong>();
    });
    // The object is active from its creation, so the first 0.8 s count from there: visible at 0.7
    // s, gone at 0.9 s.
    h.RunFor(0.7);
    EXPECT_TRUE(notice->activeSelf());
    h.RunFor(0.2);
    EXPECT_FALSE(notice->activeSelf());

    notice->SetActive(true);
    h.RunFor(0.5);
    // Hiding must drop the old countdown. Otherwise it would end 0.3 s after the new showing, and
    // the check at 0.5 s would find the notice gone.
    notice->SetActive(false);
    notice->SetActive(true);  // shown again: a new 0.8 s
    h.RunFor(0.5);
    EXPECT_TRUE(notice->activeSelf());
    h.RunFor(0.4);
    EXPECT_FALSE(notice->activeSelf());
}
