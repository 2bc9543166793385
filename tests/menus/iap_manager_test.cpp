// The gold shop: the pack records it hands to the deposit panel, the credit it makes on a
// confirmed charge (from its table, once per order), its registration with the payment
// configuration, and the purchase history.
#include <gtest/gtest.h>

#include <string>

#include "economy/gold.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "items/items.h"
#include "menus/iap_manager.h"
#include "menus/purchase_history.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/purchases.h"

using namespace engine;
namespace L = store::PurchaseLedger;
using Commodity = IAPManager::Commodity;

namespace {

int Gold() { return store::Settings::GetInt("gold", IAPManager::InitGoldCount); }

// The settings source is set before the payment configuration object is built, and the purchases
// are reset and registered before any shop exists. Configuration and panel are built first, then
// the shop, so both singletons are there when the shop goes through its first frame.
class GoldShopTest : public ::testing::Test {
protected:
    GoldShopTest() {
        payment::FunctionDefine::settingsSource = [] { return payment::DefaultPaymentSettings(); };
        payment::Purchases::ResetForTest();
        IAPManager::RegisterPurchases();
        h.Build([] {
            CreateGameObject("FunctionDefine")->AddComponent<payment::FunctionDefine>();
            payment::CreateDepositInfoUI();
        });
        shop = AddShop();
    }
    // The source is static and would carry over into the next test, so it is cleared here.
    ~GoldShopTest() override { payment::FunctionDefine::settingsSource = nullptr; }

    // Steps one frame after the build so the new shop is settled before a test uses it. The world
    // owns the object: the returned pointer is dead once the shop has been destroyed and a frame
    // has passed.
    IAPManager* AddShop() {
        IAPManager* s = nullptr;
        h.Build([&] { s = CreateGameObject("Shop")->AddComponent<IAPManager>(); });
        h.Step();
        return s;
    }
    payment::DepositInfoUI* Panel() { return payment::DepositInfoUI::Instance.get(); }
    payment::FunctionDefine* Config() { return payment::FunctionDefine::Instance.get(); }

    // An order the deposit panel would have written before its launch.
    std::string Order(const char* productId) {
        // The counter makes each id in a test distinct ("order-1", "order-2"), since the ledger
        // finds and credits orders by id. It starts again with each test's new fixture.
        std::string id = "order-" + std::to_string(++serial);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(payment::Purchases::Begin(id, IAPManager::MakeCommodity(productId), payment::Purchases::kPayCenterPaypal));
        return id;
    }

    engine::testing::Harness h;
    IAPManager* shop = nullptr;
    int serial = 0;
};

// Runs each pack through both entry points, the shop's own method and the button's, and compares
// the record left in the panel.
TEST_F(GoldShopTest, EachPackOpensThePanelWithItsRecord) {
    // The price is a tenth of the gold except in the last row, where 10000 gold costs 999, so it
    // can't be worked out from the amount.
    const struct {
        void (IAPManager::*buy)();
        void (ButtonBuyControl::*button)();
        const char* id;
        int gold;
        double price;
        const char* priceText;
    } cases[] = {
        {&IAPManager::Buy_50Gold, &ButtonBuyControl::Buy50, "com.tidefire.coral24.gold50", 50, 5, "$5"},
        {&IAPManager::Buy_100Gold, &ButtonBuyControl::Buy100, "com.tidefire.coral24.gold100", 100, 10, "$10"},
        {&IAPManager::Buy_200Gold, &ButtonBuyControl::Buy200, "com.tidefire.coral24.gold200", 200, 20, "$20"},
        {&IAPManager::Buy_500Gold, &ButtonBuyControl::Buy500, "com.tidefire.coral24.gold500", 500, 50, "$50"},
        {&IAPManager::Buy_1000Gold, &ButtonBuyControl::Buy1000, "com.tidefire.coral24.gold1000", 1000, 100, "$100"},
        {&IAPManager::Buy_2000Gold, &ButtonBuyControl::Buy2000, "com.tidefire.coral24.gold2000", 2000, 200, "$200"},
        {&IAPManager::Buy_5000Gold, &ButtonBuyControl::Buy5000, "com.tidefire.coral24.gold5000", 5000, 500, "$500"},
        {&IAPManager::Buy_10000Gold, &ButtonBuyControl::Buy10000, "com.tidefire.coral24.gold10000", 10000, 999, "$999"},
    };
    ButtonBuyControl* button = nullptr;
    h.Build([&] { button = CreateGameObject("Button")->AddComponent<ButtonBuyControl>(); });
    for (bool viaButton : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            // Closing the panel first makes the later IsShowing check prove that this purchase
            // opened it, and not the previous one.
            Panel()->ClosePanel();
            IAPManager* direct = shop;  // a local: with a data member on the left of ->*, GCC 12's UBSan checks the wrong pointer
            if (viaButton)
                (button->*c.button)();
            else
                (direct->*c.buy)();
            ASSERT_TRUE(Panel()->IsShowing());
            // Refers to the panel's own record, which the next purchase replaces, so it is read
            // only within this pass.
            const Commodity& r = Panel()->commodity;
            EXPECT_EQ(r.productId, c.id);
            EXPECT_EQ(r.id, c.gold);
            EXPECT_EQ(r.posision, c.gold);
            EXPECT_DOUBLE_EQ(r.amount, c.price);
            // Fatal, so that the reward is compared only on a record with exactly one extra item.
            ASSERT_EQ(r.extra_items.size(), 1u);
            EXPECT_DOUBLE_EQ(r.RewardDiamond(), c.gold);
            EXPECT_EQ(Panel()->text_amount->text, c.priceText);
        }
    }
    EXPECT_EQ(Gold(), IAPManager::InitGoldCount) << "nothing is credited before a payment";
    EXPECT_TRUE(L::All().empty()) << "no order before a channel is chosen";

    // An id missing from the table gets the values of the 50 pack (id 50, price 5) but keeps its
    // own text as productId. That text later decides whether a charge is recognized.
    shop->BuyProductID("com.example.unknown");
    EXPECT_EQ(Panel()->commodity.productId, "com.example.unknown") << "the record keeps the id";
    EXPECT_EQ(Panel()->commodity.id, 50);
    EXPECT_DOUBLE_EQ(Panel()->commodity.amount, 5);
    // The same id as the 500 pack in capitals finds no match, so the record falls back to 50 and
    // not 500.
    shop->BuyProductID("COM.TIDEFIRE.CORAL24.GOLD500");
    EXPECT_EQ(Panel()->commodity.id, 50) << "ids compare exactly";
}

// Only productId may decide the credit. The other fields are altered after the record is made, and
// the balance must still rise by the table's 2000.
TEST_F(GoldShopTest, ASuccessCreditsFromTheTableWhateverTheRecordHolds) {
    Commodity c = IAPManager::MakeCommodity(IAPManager::GOLD_2000);
    c.id = 7;
    c.amount = 0.01;
    // Neither the 99999 nor the 5 may reach the balance.
    c.extra_items = {{"2", 99999}, {"1", 5}};
    c.posision = 3;
    shop->ChargeSuccess(c);
    EXPECT_EQ(Gold(), IAPManager::InitGoldCount + 2000);
    // The purchase line is logged at Error level although the charge succeeded, and the level is
    // part of the check.
    EXPECT_TRUE(h.log().contains(LogLevel::Error, "Da mua 2000 Gold"));

    Commodity unknown = c;
    // Well formed, but no pack has 3000 gold: the shop logs the id and credits nothing. The log is
    // cleared first so that the line must come from this call.
    unknown.productId = "com.tidefire.coral24.gold3000";
    h.log().clear();
    shop->ChargeSuccess(unknown);
    EXPECT_EQ(Gold(), IAPManager::InitGoldCount + 2000);
    EXPECT_TRUE(h.log().contains(LogLevel::Info,
                                 "OnChargeSuccess: FAIL. Unrecognized product: 'com.tidefire.coral24.gold3000'"));

    // A failure for a known pack leaves the balance as it was and names the product in the log.
    shop->ChargeFailed(c);
    EXPECT_TRUE(h.log().contains(LogLevel::Info, "ChargeFailed: FAIL. product: 'com.tidefire.coral24.gold2000'"));
    EXPECT_EQ(Gold(), IAPManager::InitGoldCount + 2000);

    // Three calls were made, but only the recognized success leaves an entry. Its gold is the
    // table's 2000, not a value from the altered record.
    auto history = L::All();
    ASSERT_EQ(history.size(), 1u) << "a success with no order behind it is recorded too";
    EXPECT_EQ(history[0].state, L::OrderState::Credited);
    EXPECT_EQ(history[0].gold, 2000);
}

// The total is carried from pack to pack, so a wrong credit shows at the pack that caused it as
// well as in those after it.
TEST_F(GoldShopTest, EveryPackLogsItsLineAndAddsItsGold) {
    int expected = IAPManager::InitGoldCount;
    for (const auto& p : IAPManager::Packs) {
        shop->ChargeSuccess(IAPManager::MakeCommodity(p.productId));
        expected += p.gold;
        EXPECT_EQ(Gold(), expected) << p.productId;
        // The space and word after the number keep "50 Gold" from matching the line for 500.
        EXPECT_TRUE(h.log().contains(LogLevel::Error, "Da mua " + std::to_string(p.gold) + " Gold"));
    }
}

// Confirmations go through Purchases with an order id. The credit must happen once per order,
// neither multiplied by the number of shops nor lost when there is none.
TEST_F(GoldShopTest, AConfirmedOrderIsCreditedOnceWithOneTwoOrNoShops) {
    const struct {
        const char* name;
        int shops;  // alive when the confirmation arrives
        int confirmations;
    } cases[] = {
        {"one shop, one confirmation", 1, 1},
        {"one shop, the success called twice", 1, 2},
        {"two shops alive", 2, 1},
        {"two shops, twice", 2, 3},
        {"the player left the shop", 0, 1},
        {"no shop, twice", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IAPManager* second = nullptr;
        if (c.shops == 2) second = AddShop();
        // The frame after Destroy lets the removal finish before the order is confirmed. From here
        // until the end of the case, shop points at a removed object.
        if (c.shops == 0) {
            Destroy(shop->gameObject());
            h.Step();
        }
        // Read again in each case because the earlier credits stay: the second case starts 500
        // above the first.
        int before = Gold();
        std::string id = Order(IAPManager::GOLD_500);
        // Each repeat carries the same order id, which is what marks it as a repeat and not as a
        // second purchase.
        for (int i = 0; i < c.confirmations; ++i)
            payment::Purchases::Confirmed(id, IAPManager::MakeCommodity(IAPManager::GOLD_500));
        // With two shops and three confirmations, a credit per shop and call would give 3000. The
        // balance must rise by 500.
        EXPECT_EQ(Gold(), before + 500);
        EXPECT_EQ(L::Find(id)->state, L::OrderState::Credited);
        EXPECT_EQ(Panel()->MessageText(), "+500 gold");
        // Puts the world back to exactly one shop, which the next case takes as its starting
        // point.
        if (second) {
            Destroy(second->gameObject());
            h.Step();
        }
        if (c.shops == 0) shop = AddShop();
    }
}

TEST_F(GoldShopTest, TheShopRegistersWhileItLives) {
    // The payment configuration's own dispatch reaches only registered shops.
    int before = Gold();
    // Sent straight through the configuration, with no order begun, so only a registered shop can
    // make the credit.
    Config()->OnChargeSucc(IAPManager::MakeCommodity(IAPManager::GOLD_100));
    EXPECT_EQ(Gold(), before + 100);
    Destroy(shop->gameObject());
    h.Step();
    // The first charge has already logged its purchase line, which would spoil the check that
    // nothing more is logged.
    h.log().clear();
    // With no shop alive this path credits nothing, unlike Purchases::Confirmed, which credits an
    // order even then.
    Config()->OnChargeSucc(IAPManager::MakeCommodity(IAPManager::GOLD_100));
    EXPECT_EQ(Gold(), before + 100) << "a removed shop hears nothing";
    EXPECT_FALSE(h.log().contains("Da mua"));
    Config()->OnChargeFailed(IAPManager::MakeCommodity(IAPManager::GOLD_100), -1, "", true);
    EXPECT_FALSE(h.log().contains("ChargeFailed: FAIL"));
}

TEST_F(GoldShopTest, AViewThatDispatchesItselfCreditsThePanelsOrder) {
    // The web view may end a charge with OnChargeSucc directly: the shop then credits the
    // panel's pending order of that pack, which a later start must not credit again.
    std::string id = Order(IAPManager::GOLD_200);
    int before = Gold();
    // The dispatch carries a commodity but no order id, so the pending order is found through its
    // pack.
    Config()->OnChargeSucc(IAPManager::MakeCommodity(IAPManager::GOLD_200));
    EXPECT_EQ(Gold(), before + 200);
    EXPECT_EQ(L::Find(id)->state, L::OrderState::Credited);
    // The late confirmation names an order that is already Credited, so the balance stays at 200
    // above the start.
    payment::Purchases::Confirmed(id, IAPManager::MakeCommodity(IAPManager::GOLD_200));
    EXPECT_EQ(Gold(), before + 200);
    // One entry shows that the dispatch used the existing order and did not record a second one
    // beside it.
    EXPECT_EQ(L::All().size(), 1u);
}

TEST_F(GoldShopTest, HistoryListsOrdersNewestFirstWithTheirState) {
    // Taken once, so the stored times and the expected date texts come from the same value.
    int64_t now = L::Now();
    // Listed oldest first, the reverse of the expected display, so rows shown in the order of
    // recording would fail.
    const struct {
        const char* id;
        const char* product;
        const char* channel;
        int64_t at;
        L::OrderState state;
    } orders[] = {
        {"a", IAPManager::GOLD_50, payment::Purchases::kPayCenterPaypal, now - 300, L::OrderState::Credited},
        {"b", IAPManager::GOLD_10000, payment::Purchases::kPayCenterCard, now - 200, L::OrderState::Failed},
        {"c", IAPManager::GOLD_500, payment::Purchases::kServerPaypal, now - 100, L::OrderState::Cancelled},
        {"d", IAPManager::GOLD_1000, payment::Purchases::kPayCenterPaypal, now, L::OrderState::Pending},
    };
    for (const auto& o : orders) {
        L::Order r;
        r.app_order_id = o.id;
        r.product_id = o.product;
        r.channel = o.channel;
        r.price = IAPManager::FindPack(o.product)->price;
        r.gold = IAPManager::FindPack(o.product)->gold;
        r.created_at = o.at;
        // A recorded order starts as Pending. Order "d" is left that way, while the others are
        // credited or closed below.
        ASSERT_TRUE(L::Record(r));
        if (o.state == L::OrderState::Credited) L::Credit(o.id, "gold", IAPManager::InitGoldCount);
        if (o.state == L::OrderState::Failed || o.state == L::OrderState::Cancelled) L::Close(o.id, o.state);
    }
    PurchaseHistory* history = nullptr;
    std::vector<UiText*> rows;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        history = canvas->AddComponent<PurchaseHistory>();
        history->panel = UI::CreateNode("Panel", canvas, {960, 540}, {1000, 800});
        // Five rows for four orders, so that one row is left over to show what happens to unused
        // ones.
        for (int i = 0; i < 5; ++i) {
            rows.push_back(UI::AddText(UI::CreateNode("Row", history->panel.get(), {0, 0}, {900, 40}), "", 30));
            history->rows.push_back(rows.back());
        }
        history->empty = UI::AddText(UI::CreateNode("Empty", history->panel.get(), {0, 0}, {900, 40}), "", 30);
        // Hidden before the first frame, so IsOpen below can only be true because of Open.
        history->panel->SetActive(false);
    });
    h.Step();
    history->Open();
    EXPECT_TRUE(history->IsOpen());
    std::string date = " " + PurchaseHistory::DateText(now) + " ";
    EXPECT_EQ(rows[0]->text, "1000 GOLD   $100   " + PurchaseHistory::DateText(now) + "   PayPal   pending");
    // Orders "c" and "d" were stored with different channel constants, yet both display as PayPal.
    EXPECT_EQ(rows[1]->text, "500 GOLD   $50   " + PurchaseHistory::DateText(now - 100) + "   PayPal   cancelled");
    EXPECT_EQ(rows[2]->text, "10000 GOLD   $999   " + PurchaseHistory::DateText(now - 200) + "   Card   failed");
    EXPECT_EQ(rows[3]->text, "50 GOLD   $5   " + PurchaseHistory::DateText(now - 300) + "   PayPal   paid");
    // The spare row is blank, and so is the label for an empty list, because there are orders to
    // show.
    EXPECT_EQ(rows[4]->text, "");
    EXPECT_EQ(history->empty->text, "");
    history->Close();
    EXPECT_FALSE(history->IsOpen());
    // Four digits for the year, two each for month, day, hour and minute, and four separators make
    // 16 characters, even for time zero.
    EXPECT_EQ(PurchaseHistory::DateText(0).size(), 16u) << "yyyy-mm-dd hh:mm";
}

}  // namespace
