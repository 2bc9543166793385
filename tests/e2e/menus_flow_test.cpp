// The game from its start as a player goes through it, headless, with the real scenes: the
// splash, the home menu, the room "Play" with its items and item shop, the way back, the video
// reward and the free-gold shop; the stored values are checked at the end, also as written to
// the settings file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/items_ui.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#include "economy/audio_control.h"
#include "store/purchase_ledger.h"
#include "engine/render.h"
#include "store/settings.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "items/items.h"
#include "menus/button_start_control.h"
#include "menus/datetime.h"
#include "menus/iap_manager.h"
#include "menus/purchase_history.h"
#include "menus/scene_flow.h"
#include "payment/purchases.h"
#include "support/services.h"

using namespace engine;
using engine::testing::Harness;

namespace {

// Plays the menus and the room through the pointer and keyboard alone: a path names a node, the
// node's rectangle gives a pixel, and the harness taps there. What follows is read back from three
// places: the text and active flags of the nodes, the active scene, and the values in Settings.
// The content is registered before a scene is loaded, and values a scene should find are stored
// before that too. Settings carry over from scene to scene within one harness, so in the long
// first test each gold figure builds on the one before it. This fixed time is what that test's
// clock returns.
constexpr menus::LocalDateTime kNow{2026, 12, 23, 15, 45, 30};

// "Root/Child/..." from a root object of that name.
GameObject* Node(const std::string& path) {
    // Only the first slash splits the path; the rest goes to Find in one piece. A name without a
    // slash is the root itself, and a missing root or child gives null. Inactive children are
    // found too, which the checks of hidden panels rely on.
    size_t slash = path.find('/');
    GameObject* root = FindGameObject(path.substr(0, slash));
    if (!root || slash == std::string::npos) return root;
    return root->Find(path.substr(slash + 1));
}

// The middle of the node in screen pixels, ready for a tap. A missing node fails the test without
// stopping it, since a function that returns a value cannot use ASSERT, and the point returned
// then lies off the screen, so the tap lands on no control. The node must have a UiRect.
Vec2 Centre(const std::string& path) {
    GameObject* g = Node(path);
    EXPECT_NE(g, nullptr) << path;
    if (!g) return {-100, -100};
    Rect r = g->GetComponent<UiRect>()->screenRect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// Holds the harness by reference, so the harness must be declared first and outlive it.
struct Player {
    Harness& h;
    void tap(const std::string& path) { h.TapScreen(Centre(path)); }
    // The extra frame after the key lets the scene change take place, so a caller can check
    // scene() straight after back().
    void back() {
        h.PressKey(Key::Escape);
        h.Step();
    }
    const std::string& scene() const { return h.world().activeScene(); }
    // A missing node or text comes back as a marker holding the path, so the failed comparison
    // names the node instead of crashing on null.
    std::string text(const std::string& path) {
        GameObject* g = Node(path);
        UiText* t = g ? g->GetComponent<UiText>() : nullptr;
        return t ? t->text : "<missing " + path + ">";
    }
};

int Stored(const char* key) { return store::Settings::GetInt(key, -12345); }

// Both prefixes end in a slash, so a node name can be appended directly.
const std::string kBar = "ItemCanvas/ItemPanel/ItemBar/";
const std::string kShop = "ItemCanvas/ItemShop/Window/";

}  // namespace

TEST(MenusFlow, SplashHomePlayItemsBackRewardShopAndBack) {
    Harness h(1.0 / 60, 5);
    menus::LocalClock::Set([] { return kNow; });  // the harness's context's clock
    std::string settingsFile = store::testing::UseSettingsFile(h.context());
    content::RegisterArt();
    content::RegisterPlay();
    testsupport::Register(content::RegisterMenus);
    Player p{h};

    // A returning player, 45 minutes away with 400 gold.
    store::Settings::SetInt("gold", 400);
    store::Settings::SetString("datetime", "Wed 23 Dec 3:00 PM 2026");

    h.LoadScene("Splash");
    h.Step();
    EXPECT_EQ(Stored("gold"), 850);
    h.RunFor(2.1);
    ASSERT_EQ(p.scene(), "Home");
    EXPECT_EQ(p.text("Canvas/GoldPanel/Gold"), "850");
    EXPECT_EQ(p.text("Canvas/LevelPanel/Level"), "LEVEL 1");
    EXPECT_TRUE(Node("Canvas/Room2/Lock")->activeSelf());
    ASSERT_TRUE(Node("Canvas/Notice")->activeSelf());
    EXPECT_EQ(p.text("Canvas/Notice/Text"), "Welcome back, +450 gold");
    h.RunFor(3.1);
    EXPECT_FALSE(Node("Canvas/Notice")->activeSelf());
    int music = 0;
    for (const auto& e : h.sound().events) music += e.kind == SoundEvent::Played && e.cue.rfind("bg", 0) == 0;
    EXPECT_EQ(music, 1);

    // Room 2 is locked for a level-1 player; room 1 opens.
    p.tap("Canvas/Room2");
    h.Step();
    EXPECT_EQ(p.scene(), "Home");
    EXPECT_TRUE(Node("Canvas/Notice")->activeSelf());
    EXPECT_EQ(p.text("Canvas/Notice/Text"), "ROOM 2 opens at level 11");
    p.tap("Canvas/Room1");
    h.Step();
    ASSERT_EQ(p.scene(), "Play");
    ASSERT_NE(Node("ItemCanvas"), nullptr) << "the room has no item panels";

    // No double item yet: its button opens the shop; buy one, a bomb and a squid strike.
    p.tap(kBar + "item_x2");
    ASSERT_TRUE(Node("ItemCanvas/ItemShop")->activeSelf());
    p.tap(kShop + "Offer_itemx2/Buy");
    p.tap(kShop + "Offer_itembom/Buy");
    p.tap(kShop + "Offer_itemmuc/Buy");
    EXPECT_EQ(Stored("itemx2"), 1);
    EXPECT_EQ(Stored("itembom"), 1);
    EXPECT_EQ(Stored("itemmuc"), 1);
    EXPECT_EQ(Stored("gold"), 850 - 250 - 100 - 80);
    EXPECT_EQ(p.text(kShop + "Balance"), "420");
    // The atom bomb is more than the balance: the pop-up, and nothing bought.
    p.tap(kShop + "Offer_itemnt/Buy");
    EXPECT_TRUE(Node("ItemCanvas/ItemPopUp")->activeSelf());
    EXPECT_FALSE(store::Settings::HasKey("itemnt"));
    p.tap("ItemCanvas/ItemPopUp/Close");
    EXPECT_FALSE(Node("ItemCanvas/ItemPopUp")->activeSelf());
    p.tap(kShop + "Close");
    EXPECT_FALSE(Node("ItemCanvas/ItemShop")->activeSelf());

    // Use the double: the multiplier runs and both multiplier buttons dim.
    p.tap(kBar + "item_x2");
    EXPECT_EQ(GunControl::BonusCoin, 2);
    EXPECT_EQ(Stored("itemx2"), 0);
    h.Step();
    EXPECT_FALSE(Node(kBar + "item_x3")->GetComponent<Button>()->enabled());
    EXPECT_EQ(p.text(kBar + "item_x2/Count"), "0");

    // Drag the bomb from its button onto the field and let go.
    int gold = Stored("gold");
    h.PointerDown(Centre(kBar + "item_bom"));
    h.Step();
    ASSERT_NE(FindGameObject("Bomb(Clone)"), nullptr);
    for (int i = 1; i <= 10; ++i) {
        InputFeed::PointerMove(Centre(kBar + "item_bom") + Vec2{80.0f * i, 30.0f * i});
        h.Step();
    }
    int booms = h.sound().count("bom");
    h.PointerUp(Centre(kBar + "item_bom") + Vec2{800, 300});
    h.Step();
    EXPECT_EQ(h.sound().count("bom"), booms + 1);
    EXPECT_EQ(FindGameObject("Bomb(Clone)"), nullptr);
    EXPECT_EQ(Stored("itembom"), 0);
    EXPECT_GE(Stored("gold"), gold);  // no shot was fired by the drag: at most catches paid

    // Back home; what the room paid stays.
    h.RunFor(1.0);
    gold = Stored("gold");
    p.back();
    ASSERT_EQ(p.scene(), "Home");
    EXPECT_EQ(p.text("Canvas/GoldPanel/Gold"), std::to_string(gold));

    // The video reward, then the free-gold shop and its offer.
    p.tap("Canvas/Video");
    EXPECT_EQ(Stored("gold"), gold + 50);
    EXPECT_EQ(h.log().count("Video completed - Offer a reward to the player"), 1);
    p.tap("Canvas/FreeGoldShop");
    h.Step();
    ASSERT_EQ(p.scene(), "Shop");
    p.tap("Canvas/Offer/Get");
    ASSERT_TRUE(Node("Canvas/ads")->activeSelf());
    p.tap("Canvas/ads/Watch");
    EXPECT_EQ(Stored("gold"), gold + 100);
    EXPECT_FALSE(Node("Canvas/ads")->activeSelf());
    EXPECT_TRUE(Node("Canvas/thuong")->activeSelf());
    h.RunFor(0.9);
    EXPECT_FALSE(Node("Canvas/thuong")->activeSelf());
    p.back();
    ASSERT_EQ(p.scene(), "Home");
    EXPECT_EQ(p.text("Canvas/GoldPanel/Gold"), std::to_string(gold + 100));

    h.world().Quit();
    menus::LocalClock::Set(nullptr);

    // What the player's file holds.
    store::Settings::Close();
    ASSERT_TRUE(store::Settings::Open(settingsFile));
    EXPECT_EQ(Stored("gold"), gold + 100);
    EXPECT_EQ(Stored("itemx2"), 0);
    EXPECT_EQ(Stored("itembom"), 0);
    EXPECT_FALSE(store::Settings::HasKey("itemnt"));
    EXPECT_EQ(Stored("itemmuc"), 1);
    EXPECT_EQ(store::Settings::GetString("datetime", ""), "Wed 23 Dec 3:45 PM 2026");
}

TEST(MenusFlow, EveryMenuSceneBuildsAndTheHomeLocksFollowTheStoredLevel) {
    struct Case {
        int level;
        bool lock2, lock3, lock4;
    } cases[] = {{1, true, true, true}, {20, false, true, true}, {31, true, false, true}, {60, true, true, false}};
    for (const Case& c : cases) {
        Harness h;
        content::RegisterArt();
        testsupport::Register(content::RegisterMenus);
        store::Settings::SetInt("level", c.level);
        h.LoadScene("Home");
        h.Step();
        EXPECT_EQ(Node("Canvas/Room2/Lock")->activeSelf(), c.lock2) << c.level;
        EXPECT_EQ(Node("Canvas/Room3/Lock")->activeSelf(), c.lock3) << c.level;
        EXPECT_EQ(Node("Canvas/Room4/Lock")->activeSelf(), c.lock4) << c.level;
        EXPECT_EQ(Node("Canvas/LevelPanel/Level")->GetComponent<UiText>()->text, "LEVEL " + std::to_string(c.level));
    }
    // A locked gate says what it waits for; no greeting without away-time gold.
    struct Hint {
        int room, level;
        const char* text;
    } hints[] = {{2, 1, "ROOM 2 opens at level 11"},         {2, 10, "ROOM 2 opens at level 11"},
                 {2, 30, "ROOM 2 is for levels 11 to 29"},   {3, 20, "ROOM 3 opens at level 31"},
                 {3, 50, "ROOM 3 is for levels 31 to 49"},   {4, 0, "ROOM 4 opens at level 51"},
                 {4, 750, "ROOM 4 is for levels 51 to 749"}};
    for (const Hint& c : hints) {
        Harness h;
        content::RegisterArt();
        testsupport::Register(content::RegisterMenus);
        store::Settings::SetInt("level", c.level);
        h.LoadScene("Home");
        h.Step();
        EXPECT_FALSE(Node("Canvas/Notice")->activeSelf());
        h.TapScreen(Centre("Canvas/Room" + std::to_string(c.room)));
        h.Step();
        EXPECT_EQ(h.world().activeScene(), "Home");
        EXPECT_TRUE(Node("Canvas/Notice")->activeSelf()) << c.text;
        EXPECT_EQ(Node("Canvas/Notice/Text")->GetComponent<UiText>()->text, c.text);
    }
    for (const char* scene : {"Splash", "Home", "Shop", "Shop_IAP"}) {
        Harness h;
        content::RegisterArt();
        testsupport::Register(content::RegisterMenus);
        h.LoadScene(scene);
        h.Step();
        EXPECT_TRUE(h.log().lines().empty()) << scene << ": " << h.log().lines().front().text;
        EXPECT_EQ(h.world().activeScene(), scene);
    }
}

TEST(MenusFlow, AnOpenRoomsCardShowsTheBackgroundTheRoomOpensWith) {
    const char* scenes[] = {"Play", "Play2", "Play3", "Play4"};
    for (int level : {0, 1, 2, 20, 33, 60, 61}) {
        for (int room = 1; room <= 4; ++room) {
            Harness h;
            content::RegisterArt();
            content::RegisterPlay();
            testsupport::Register(content::RegisterMenus);
            store::Settings::SetInt("level", level);
            h.LoadScene("Home");
            h.Step();
            if (Node("Canvas/Room" + std::to_string(room) + "/Lock") &&
                Node("Canvas/Room" + std::to_string(room) + "/Lock")->activeSelf())
                continue;
            SpriteId card = Node("Canvas/Room" + std::to_string(room) + "/Picture")->GetComponent<UiImage>()->sprite;
            h.LoadScene(scenes[room - 1]);
            h.Step();
            SpriteId shown = Node("Background")->GetComponent<SpriteRenderer>()->sprite;
            EXPECT_EQ(card, shown) << "room " << room << " at level " << level;
        }
    }
}

TEST(MenusFlow, TheSettingsPanelsCannonSwitchesAreStoredAndTheRoomPlaysBy) {
    Harness h;
    content::RegisterArt();
    content::RegisterPlay();
    testsupport::Register(content::RegisterMenus);
    Player p{h};
    h.LoadScene("Home");
    h.Step();
    p.tap("Canvas/SettingsButton");
    const std::string panel = "SettingsCanvas/SettingsPanel/";
    ASSERT_TRUE(Node("SettingsCanvas/SettingsPanel")->activeSelf());
    EXPECT_EQ(p.text(panel + "AutoFireSwitch/Text"), "AUTO-FIRE OFF");
    EXPECT_EQ(p.text(panel + "TargetLockSwitch/Text"), "TARGET LOCK OFF");
    p.tap(panel + "AutoFireSwitch");
    EXPECT_EQ(Stored("settings_autofire"), 1);
    EXPECT_EQ(p.text(panel + "AutoFireSwitch/Text"), "AUTO-FIRE ON");
    p.tap(panel + "TargetLockSwitch");
    p.tap(panel + "TargetLockSwitch");
    EXPECT_EQ(Stored("settings_targetlock"), 0);
    EXPECT_EQ(p.text(panel + "TargetLockSwitch/Text"), "TARGET LOCK OFF");
    p.tap(panel + "Close");

    // In a room, a held press keeps firing: one shot and one every 0.25 s.
    p.tap("Canvas/Room1");
    h.Step();
    ASSERT_EQ(p.scene(), "Play");
    h.PointerDown({960, 700});
    h.RunFor(0.6);
    h.PointerUp({960, 700});
    EXPECT_EQ(Stored("gold"), 1000 - 3);
}

TEST(MenusFlow, TheItemShopSellsEachItemAtItsPrice) {
    struct Case {
        const char* key;
        int price;
    } cases[] = {{"itemx2", 250}, {"itemx3", 450}, {"itemcamap", 150},
                 {"itemmuc", 80},  {"itemnt", 500}, {"itembom", 100}};
    Harness h(1.0 / 60, 5);
    content::RegisterArt();
    content::RegisterPlay();
    testsupport::Register(content::RegisterMenus);
    h.LoadScene("Play");
    h.Step();
    Player p{h};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string offer = kShop + "Offer_" + c.key;
        GameObject* buy = Node(offer + "/Buy");
        ASSERT_NE(buy, nullptr);
        auto* b = buy->GetComponent<ButtonBuyControl>();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->_str, c.key);
        EXPECT_EQ(b->price, c.price);
        EXPECT_EQ(p.text(offer + "/Price"), std::to_string(c.price));
    }
}

namespace {
Rect ScreenRect(const std::string& path) {
    GameObject* g = Node(path);
    return g ? g->GetComponent<UiRect>()->screenRect() : Rect{};
}
bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f && inner.x + inner.w <= outer.x + outer.w + 0.5f &&
           inner.y + inner.h <= outer.y + outer.h + 0.5f;
}
}  // namespace

TEST(MenusFlow, TheHistoryListsEveryOrderNewestFirstAndScrollsToTheOldest) {
    Harness h;
    content::RegisterArt();
    testsupport::Register(content::RegisterMenus);
    namespace L = store::PurchaseLedger;
    const int64_t now = 1798000000;
    const int kOrders = 15;
    for (int i = 0; i < kOrders; ++i) {
        L::Order o;
        o.app_order_id = "order-" + std::to_string(i);
        o.product_id = IAPManager::Packs[size_t(i) % 8].productId;
        o.price = IAPManager::Packs[size_t(i) % 8].price;
        o.gold = IAPManager::Packs[size_t(i) % 8].gold;
        o.channel = i % 3 ? payment::Purchases::kPayCenterPaypal : payment::Purchases::kPayCenterCard;
        o.created_at = now - 3600 * (kOrders - i);  // order-14 is the newest
        ASSERT_TRUE(L::Record(o));
        L::Close(o.app_order_id, L::OrderState::Cancelled);
    }
    Player p{h};
    h.LoadScene("Shop_IAP");
    h.Step();
    p.tap("Canvas/History");
    const std::string list = "Canvas/HistoryPanel/List/Content/";
    ASSERT_TRUE(Node("Canvas/HistoryPanel")->activeSelf());
    EXPECT_EQ(p.text("Canvas/HistoryPanel/Summary"), "15 orders, newest first: drag or scroll for more");
    auto orders = L::All();
    ASSERT_EQ(orders.size(), size_t(kOrders));
    for (int i = 0; i < kOrders; ++i)
        EXPECT_EQ(p.text(list + "Row" + std::to_string(i)), PurchaseHistory::RowText(orders[size_t(i)])) << i;
    EXPECT_EQ(orders.front().app_order_id, "order-14");
    const Rect view = ScreenRect("Canvas/HistoryPanel/List");
    EXPECT_TRUE(Inside(ScreenRect(list + "Row0"), view));
    EXPECT_FALSE(Inside(ScreenRect(list + "Row14"), view));

    // The wheel and a drag each bring the oldest order into view; the view opens at the top.
    struct Way {
        const char* name;
        std::function<void()> scroll;
    } ways[] = {
        {"wheel", [&] { h.Wheel({960, 500}, {0, -20}); }},
        {"drag", [&] { h.Drag({960, 300}, {960, 800}, 20); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        p.tap("Canvas/HistoryPanel/Close");
        p.tap("Canvas/History");
        EXPECT_TRUE(Inside(ScreenRect(list + "Row0"), view));
        w.scroll();
        h.RunFor(1.5);
        EXPECT_TRUE(Inside(ScreenRect(list + "Row14"), view));
        EXPECT_FALSE(Inside(ScreenRect(list + "Row0"), view));
    }
}

namespace {
bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w - 0.5f && b.x < a.x + a.w - 0.5f && a.y < b.y + b.h - 0.5f && b.y < a.y + a.h - 0.5f;
}
bool Below(const GameObject* g, const GameObject* root) {
    for (; g; g = g->parent())
        if (g == root) return true;
    return false;
}
}  // namespace

// A notice goes to the scene's one place for notices, which covers no button, picture or text
// of the screen (the deposit panel's "+500 gold" is put there too).
TEST(MenusFlow, EachMenusNoticesGoWhereTheyCoverNothingThePlayerNeeds) {
    for (const char* scene : {"Home", "Shop", "Shop_IAP"}) {
        SCOPED_TRACE(scene);
        Harness h;
        content::RegisterArt();
        testsupport::Register(content::RegisterMenus);
        h.LoadScene(scene);
        h.Step();
        GameObject* slot = FindGameObject(menus::kToastSlot);
        ASSERT_NE(slot, nullptr);
        const Rect at = slot->GetComponent<UiRect>()->screenRect();
        GameObject* notice = Node(std::string(scene) == "Home" ? "Canvas/Notice" : "Canvas/thuong");
        for (UiGraphic* g : FindObjectsOfType<UiGraphic>()) {
            GameObject* o = g->gameObject();
            if (!o->activeInHierarchy() || o == slot || Below(o, notice)) continue;
            if (o->name == "Background" || o->name == "Shade") continue;
            auto* text = o->GetComponent<UiText>();
            if (text && text->text.empty()) continue;
            EXPECT_FALSE(Overlap(at, o->GetComponent<UiRect>()->screenRect())) << o->name;
        }
        if (notice) {
            notice->SetActive(true);
            EXPECT_TRUE(Inside(notice->GetComponent<UiRect>()->screenRect(), at));
        }
    }
}

TEST(MenusFlow, RateThanksThePlayerInsteadOfDoingNothing) {
    Harness h;
    content::RegisterArt();
    testsupport::Register(content::RegisterMenus);
    Player p{h};
    h.LoadScene("Home");
    h.Step();
    EXPECT_FALSE(Node("Canvas/Notice")->activeSelf());
    p.tap("Canvas/Rate");
    EXPECT_TRUE(Node("Canvas/Notice")->activeSelf());
    EXPECT_EQ(p.text("Canvas/Notice/Text"), "Thanks for rating!");
    EXPECT_FALSE(h.log().contains("OpenURL")) << "no blank link handed on";
    h.RunFor(3.1);
    EXPECT_FALSE(Node("Canvas/Notice")->activeSelf());
}

// Each room keeps the bet it was left at, in the stored settings; a new room starts at 1.
TEST(MenusFlow, EachRoomKeepsTheBetItWasLeftAt) {
    Harness h;
    content::RegisterArt();
    content::RegisterPlay();
    testsupport::Register(content::RegisterMenus);
    store::Settings::SetInt("level", 20);  // rooms 1 and 2 open
    Player p{h};
    struct Visit {
        const char* room;
        int presses;  // + when positive, - when negative
        int found, left;
    } visits[] = {{"Room1", 3, 1, 4}, {"Room2", 0, 1, 1}, {"Room2", -3, 1, 7}, {"Room1", 0, 4, 4}, {"Room2", 1, 7, 8}};
    for (const Visit& v : visits) {
        SCOPED_TRACE(std::string(v.room) + " " + std::to_string(v.presses));
        h.LoadScene("Home");
        h.Step();
        p.tap(std::string("Canvas/") + v.room);
        h.Step();
        ASSERT_NE(GunControl::Instance.get(), nullptr);
        EXPECT_EQ(GunControl::Instance->_levelGun, v.found);
        EXPECT_EQ(p.text("Canvas/BetPlate/TextBet"), std::to_string(v.found));
        for (int i = 0; i < std::abs(v.presses); ++i) p.tap(v.presses > 0 ? "Canvas/PlusButton" : "Canvas/MinusButton");
        EXPECT_EQ(GunControl::Instance->_levelGun, v.left);
        p.back();
        h.Step();
    }
    EXPECT_EQ(Stored("bet_Play"), 4);
    EXPECT_EQ(Stored("bet_Play2"), 8);
}
