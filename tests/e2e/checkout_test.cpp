// The checkout against the real sandbox, through the game's own scenes: what a player is told
// and what the ledger keeps for each way an order ends, the back key over the payment layers,
// orders a past run left pending (asked each on its own, by client order id when the launch
// answer was lost, never closed unasked), and answers that do not name the order asked about.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "content/content.h"
#include "engine/chromium/chromium_webview.h"
#include "engine/http.h"
#include "engine/input.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/webview.h"
#include "engine/world.h"
#include "menus/iap_manager.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/purchases.h"
#include "sandbox_process.h"

using namespace payment;
using fishgame::testing::SandboxProcess;
namespace L = store::PurchaseLedger;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPack500 = "com.tidefire.coral24.gold500";

// One run of the game on the settings file `path`, the sandbox at `base`.
struct GameRun {
    engine::testing::Harness h{1.0 / 60, 3};

    GameRun(const std::string& base, const std::string& path, bool payCenter = true, bool browser = false) {
        FunctionDefine::settingsSource = [base, payCenter] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = payCenter;
            return s;
        };
        if (browser) engine::Hooks().makeWebView = engine::chromium::Factory(engine::chromium::DefaultOptions(true));
        PageletCanvas::developerRun = false;
        Purchases::ResetForTest();
        store::Settings::Open(path);
        content::RegisterAll();
    }
    ~GameRun() {
        if (PageletCanvas* v = PageletCanvas::Instance.get()) v->webView.reset();
        engine::chromium::WaitForReaps(15);
        engine::Hooks().makeWebView = nullptr;
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
    }
    void open(const char* scene) {
        h.LoadScene(scene);
        h.Step(2);
    }
    bool pump(const std::function<bool()>& pred, double wall = 20) { return h.PumpUntil(pred, wall); }
    bool idle() {
        Checkout* c = Checkout::Instance.get();
        return engine::http::InFlight() == 0 && c && !c->Resuming() && !c->Busy();
    }
    void tap(engine::GameObject* g) {
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->activeInHierarchy()) << g->name;
        engine::Rect r = g->GetComponent<engine::UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    }
    void pack(int gold) { tap(engine::FindGameObject("Canvas")->Find("Pack" + std::to_string(gold))); }
    void paypal() { tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/paypal")); }
    void back() {
        h.PressKey(engine::Key::Escape);
        h.Step();
    }
    std::string message() { return DepositInfoUI::Instance->MessageText(); }
    const std::string& scene() { return h.world().activeScene(); }
};

int Gold() { return store::Settings::GetInt("gold", IAPManager::InitGoldCount); }

// The card form filled with a good expiry, CVC, names and address, and confirmed.
void payWith(GameRun& run, CreditCardUI* form, const std::string& number) {
    form->if_cardnumber->Value(number);
    form->if_carddate->Value("12/30");
    form->if_cardcvc->Value("737");
    form->if_firstname->Value("Ann");
    form->if_lastname->Value("Lee");
    form->if_email->Value("ann.lee@example.com");
    run.h.Step();
    form->OnConfirm();
}

class Checkouts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        char tmpl[] = "/tmp/fishgame-checkout-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/settings.db";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    httplib::Client control() { return httplib::Client(backend.url()); }
    void fault(const std::string& apiPath, const std::string& kind) {
        auto r = control().Post("/sandbox/faults", httplib::Params{{"path", apiPath}, {"kind", kind}});
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    }
    void setOrder(const std::string& orderNo, int status) {
        auto r = control().Post("/sandbox/orders/" + orderNo, httplib::Params{{"status", std::to_string(status)}});
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    }
    nlohmann::json sandboxOrder(const std::string& orderNo) {
        auto r = control().Get("/sandbox/orders/" + orderNo);
        if (!r || r->status != 200) return {};
        return nlohmann::json::parse(r->body)["order"];
    }
    int requests(const std::string& apiPath) {
        auto r = control().Get("/sandbox/stats");
        if (!r || r->status != 200) return -1;
        auto j = nlohmann::json::parse(r->body, nullptr, false);
        for (const auto& [k, v] : j["requests"].items())
            if (k == apiPath) return v.get<int>();
        return 0;
    }
    // A PayPal order launched at the pay center and left at its page (the page not shown).
    std::string leavePaypalPending(GameRun& run, int pack) {
        std::vector<PageletParams> pages;
        PaymentViews::showPagelet = [&](const Commodity&, const PageletParams& p) { pages.push_back(p); };
        run.pack(pack);
        run.paypal();
        bool shown = run.pump([&] { return !pages.empty(); });
        PaymentViews::showPagelet = nullptr;
        EXPECT_TRUE(shown);
        DepositInfoUI::Instance->ClosePanel();
        return shown ? pages[0].order_no : std::string();
    }

    SandboxProcess backend{{}, SandboxProcess::kAlwaysOwn};
    std::string dir, path;
};

}  // namespace

// What a paid answer must say before it is credited: the order asked about, at its pack's price.
TEST(CheckoutAnswers, APaidAnswerCreditsOnlyTheOrderItNamesAtThePacksPrice) {
    Purchases::SetPackGold([](const std::string& id) -> std::optional<int64_t> {
        if (id == kPack500) return 500;
        return std::nullopt;
    });
    Purchases::SetPackPrice([](const std::string& id) -> std::optional<double> {
        if (id == kPack500) return 50;
        if (id == "com.tidefire.coral24.gold10000") return 999;
        return std::nullopt;
    });
    L::Order order;
    order.app_order_id = "A-2";
    order.order_no = "PC100002";
    order.product_id = kPack500;
    order.price = 50;
    auto paid = [](std::string no, std::string app, std::optional<double> amount, std::string currency) {
        Verdict v = Verdict::Of(Verdict::Kind::Paid);
        v.order_no = std::move(no);
        v.app_order_id = std::move(app);
        v.amount = amount;
        v.currency = std::move(currency);
        return v;
    };
    const struct {
        const char* name;
        Verdict answer;
        bool credit;
    } cases[] = {
        {"the order itself", paid("PC100002", "A-2", 50, "USD"), true},
        {"no client id in the answer (game server)", paid("PC100002", "", 50.0, ""), true},
        {"another order's answer replayed", paid("PC100001", "A-1", 50, "USD"), false},
        {"its number, another client order", paid("PC100002", "A-1", 50, "USD"), false},
        {"no number at all", paid("", "", 50, "USD"), false},
        {"a cheaper pack", paid("PC100002", "A-2", 5, "USD"), false},
        {"no amount", paid("PC100002", "A-2", std::nullopt, "USD"), false},
        {"another currency", paid("PC100002", "A-2", 50, "EUR"), false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(AnswerIsTheOrder(order, c.answer, why), c.credit) << c.name << ": " << why;
    }
    // An order whose launch answer was lost is known by its client id alone.
    order.order_no.clear();
    std::string why;
    EXPECT_TRUE(AnswerIsTheOrder(order, paid("PC9", "A-2", 50, "USD"), why)) << why;
    EXPECT_FALSE(AnswerIsTheOrder(order, paid("PC9", "", 50, "USD"), why));
    // A row that claims a dearer pack than was paid for is not credited.
    order.product_id = "com.tidefire.coral24.gold10000";
    EXPECT_FALSE(AnswerIsTheOrder(order, paid("PC9", "A-2", 50, "USD"), why));
    order.product_id = "com.tidefire.coral24.gold42";  // no pack is sold so
    EXPECT_FALSE(AnswerIsTheOrder(order, paid("PC9", "A-2", 50, "USD"), why));
    Purchases::SetPackGold(nullptr);
    Purchases::SetPackPrice(nullptr);
}

// Nothing is sold while payments are not set up or the ledger cannot keep an order.
TEST_F(Checkouts, NothingIsSoldWithoutASetupOrADurableLedger) {
    {
        engine::testing::Harness h;  // settings in memory only, as when settings.db cannot be opened
        const std::string base = backend.url();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            return s;
        };
        content::RegisterAll();
        h.LoadScene("Shop_IAP");
        h.Step(2);
        engine::GameObject* pack = engine::FindGameObject("Canvas")->Find("Pack500");
        engine::Rect r = pack->GetComponent<engine::UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
        EXPECT_FALSE(Checkout::Instance->Buy(IAPManager::MakeCommodity(kPack500), "paypal"));
        EXPECT_EQ(DepositInfoUI::Instance->MessageText(), "Purchases are paused: the game cannot save right now");
        EXPECT_TRUE(L::All().empty());
        FunctionDefine::settingsSource = [] {
            PaymentSettings s;  // no file, no named back end
            return s;
        };
        FunctionDefine::Instance->ApplySettings(FunctionDefine::settingsSource());
        EXPECT_FALSE(Checkout::Instance->Buy(IAPManager::MakeCommodity(kPack500), "paypal"));
        EXPECT_EQ(DepositInfoUI::Instance->MessageText(), "Payments are not set up");
        FunctionDefine::settingsSource = nullptr;
    }
    EXPECT_EQ(requests("/api/v1/payments/paypal"), 0) << "no launch left";
}

// Each way a card order ends, as the player is told it and as the ledger and HISTORY keep it.
TEST_F(Checkouts, EveryEndIsToldOnceAndKeptTheSameInTheLedger) {
    GameRun run(backend.url(), path);
    run.open("Shop_IAP");
    CreditCardUI* form = CreditCardUI::Instance.get();
    const struct {
        const char* card;
        const char* told;
        L::OrderState state;
    } cases[] = {
        {"4111111111111111", "+500 gold", L::OrderState::Credited},
        {"4000000000000002", "Card declined", L::OrderState::Declined},
        {"4000000000000077", "Purchase failed: this card needs details the game cannot ask for", L::OrderState::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        run.pack(500);
        run.tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/credit_card"));
        ASSERT_TRUE(form->isShown());
        payWith(run, form, c.card);
        ASSERT_TRUE(run.pump([&] { return run.idle() && !L::All().empty() && L::All()[0].state != L::OrderState::Pending; }));
        EXPECT_EQ(run.message(), c.told);
        auto o = L::All()[0];
        EXPECT_EQ(o.state, c.state);
        if (c.state != L::OrderState::Credited) {
            EXPECT_EQ(o.reason, c.told);
        }
        if (form->isShown()) form->CloseUI();
        if (DepositInfoUI::Instance->IsShowing()) DepositInfoUI::Instance->ClosePanel();
        run.h.RunFor(3);
    }
    EXPECT_EQ(L::StateName(L::OrderState::Declined), "declined");
}

// With PayPal on the game server, a card's secure page is still confirmed with the pay
// center that took the card, and the player is told it was paid.
TEST_F(Checkouts, ASecureCardPageIsConfirmedWithThePayCenterWhateverPayPalUses) {
    GameRun run(backend.url(), path, /*payCenter=*/false, /*browser=*/true);
    run.open("Shop_IAP");
    const int before = Gold();
    CreditCardUI* form = CreditCardUI::Instance.get();
    run.pack(500);
    run.tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/credit_card"));
    payWith(run, form, "4000000000003220");
    // The issuer's page is filled by its helper script; then the pay center is asked.
    ASSERT_TRUE(run.pump([&] { return Gold() == before + 500; }, 60));
    EXPECT_EQ(run.message(), "+500 gold");
    EXPECT_EQ(requests("/api/charge/webview/commit"), 0) << "not the game server's commit";
    EXPECT_EQ(L::All()[0].state, L::OrderState::Credited);
}

// The back key closes the topmost payment layer only, and nothing while a launch is out; a
// launch whose panel went away meanwhile never shows its page.
TEST_F(Checkouts, TheBackKeyClosesOneLayerAtATimeAndWaitsForALaunch) {
    GameRun run(backend.url(), path, true, true);
    run.open("Shop_IAP");
    fault("/api/v1/payments/paypal", "delay:700*1");
    run.pack(500);
    run.paypal();
    ASSERT_TRUE(Checkout::Instance->LaunchInFlight());
    run.back();
    run.back();
    EXPECT_TRUE(DepositInfoUI::Instance->IsShowing()) << "held while the launch is out";
    EXPECT_EQ(run.scene(), "Shop_IAP");
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_TRUE(run.pump([&] { return view->IsShowing(); }));
    run.back();  // the page goes; the order is cancelled
    EXPECT_FALSE(view->IsShowing());
    EXPECT_TRUE(DepositInfoUI::Instance->IsShowing());
    ASSERT_TRUE(run.pump([&] { return run.idle(); }));
    EXPECT_EQ(run.message(), "Payment cancelled");
    EXPECT_EQ(L::All()[0].state, L::OrderState::Cancelled);
    run.back();
    EXPECT_FALSE(DepositInfoUI::Instance->IsShowing());
    EXPECT_EQ(run.scene(), "Shop_IAP");

    // The card form: back to the deposit panel, then the shop, then Home; it never stays over Home.
    run.pack(500);
    run.tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/credit_card"));
    CreditCardUI* form = CreditCardUI::Instance.get();
    form->if_cardnumber->Value("4111");
    run.back();
    EXPECT_FALSE(form->isShown());
    EXPECT_TRUE(DepositInfoUI::Instance->IsShowing());
    run.back();
    EXPECT_FALSE(DepositInfoUI::Instance->IsShowing());
    EXPECT_EQ(run.scene(), "Shop_IAP");
    run.back();
    EXPECT_EQ(run.scene(), "Home");
    EXPECT_FALSE(form->isShown());

    // A panel closed while its launch is out: the page is never shown, the order is cancelled.
    run.open("Shop_IAP");
    run.h.RunFor(0.5);  // taps right after a dialog closed are kept from what lay under it
    fault("/api/v1/payments/paypal", "delay:700*1");
    run.pack(100);
    run.paypal();
    ASSERT_TRUE(Checkout::Instance->LaunchInFlight());
    DepositInfoUI::Instance->ClosePanel();
    ASSERT_TRUE(run.pump([&] { return run.idle(); }));
    run.h.Step(5);
    EXPECT_FALSE(view->IsShowing());
    auto o = L::All()[0];
    EXPECT_EQ(o.product_id, "com.tidefire.coral24.gold100");
    EXPECT_EQ(o.state, L::OrderState::Cancelled);
    EXPECT_EQ(sandboxOrder(o.order_no)["status"], 9);
}

// A card launch whose answer was lost though the pay center charged it: the order stays
// pending, the player hears it is not confirmed yet, and the next check asks the game server
// by the client's order id and credits it once.
TEST_F(Checkouts, AChargeWhoseLaunchAnswerWasLostIsFoundAndCreditedOnce) {
    GameRun run(backend.url(), path);
    run.open("Shop_IAP");
    const int before = Gold();
    fault("/api/v1/payments/credit_card", "drop");
    CreditCardUI* form = CreditCardUI::Instance.get();
    run.pack(500);
    run.tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/credit_card"));
    payWith(run, form, "4111111111111111");
    ASSERT_TRUE(run.pump([&] { return run.idle(); }, 60));
    EXPECT_EQ(run.message(), Checkout::kUnknownText);
    auto o = L::All().at(0);
    EXPECT_EQ(o.state, L::OrderState::Pending);
    EXPECT_EQ(o.order_no, "");
    EXPECT_EQ(Gold(), before);
    fault("/api/v1/payments/credit_card", "none");
    Checkout::Instance->CheckPending();
    ASSERT_TRUE(run.pump([&] { return Gold() == before + 500; }));
    ASSERT_TRUE(run.pump([&] { return run.idle(); }));
    o = L::All().at(0);
    EXPECT_EQ(o.state, L::OrderState::Credited);
    EXPECT_FALSE(o.order_no.empty()) << "the number is known now";
    EXPECT_EQ(sandboxOrder(o.order_no)["status"], 3);
    Checkout::Instance->CheckPending();
    run.h.RunFor(3);
    EXPECT_EQ(Gold(), before + 500);
}

// Orders a past run left: each asked on its own, an unreachable pay center leaves them
// pending and the check ends; once it answers, the paid one is credited (Home shows it at
// once), an old one too, and the one it does not know is closed only after three answers
// over a day. A row copied in with another order's number is never credited.
TEST_F(Checkouts, PendingOrdersAreAskedEachOnTheirOwnAndNeverClosedUnasked) {
    std::string paidNo, openNo, paidId;
    {
        GameRun run(backend.url(), path);
        run.open("Shop_IAP");
        paidNo = leavePaypalPending(run, 500);
        openNo = leavePaypalPending(run, 100);
        ASSERT_FALSE(paidNo.empty());
        ASSERT_FALSE(openNo.empty());
        paidId = L::FindByOrderNo(paidNo)->app_order_id;
    }
    // Paid on the page while the game was away.
    setOrder(paidNo, 3);
    const int start = Gold();
    // An old order (8 days) of the pay center's that it never heard of, asked twice already a
    // day ago; and a row copied in with the paid order's number and a big pack.
    {
        engine::testing::Harness h;
        store::Settings::Open(path);
        L::Order ghost;
        ghost.app_order_id = "ghost-1";
        ghost.order_no = "PC999999";
        ghost.product_id = kPack500;
        ghost.channel = Purchases::kPayCenterPaypal;
        ghost.price = 50;
        ghost.gold = 500;
        ghost.created_at = L::Now() - 8 * 86400;
        ASSERT_TRUE(L::Record(ghost));
        L::NoteNotKnown("ghost-1", L::Now() - 2 * 86400);
        L::NoteNotKnown("ghost-1", L::Now() - 86400);
        L::Order copied = ghost;
        copied.app_order_id = "copied-1";
        copied.order_no = paidNo;
        copied.product_id = "com.tidefire.coral24.gold10000";
        copied.gold = 10000;
        copied.price = 999;
        copied.created_at = 0;
        ASSERT_TRUE(L::Record(copied));
        store::Settings::Close();
    }
    fault("/api/v1/client/orders/query", "close");
    {
        GameRun run(backend.url(), path);
        run.open("Home");
        ASSERT_TRUE(run.pump([&] { return !Checkout::Instance->Resuming(); }, 60)) << "the check ends";
        EXPECT_GE(requests("/api/v1/client/orders/query"), 4 * 5) << "every order asked, with its retries";
        for (const auto& o : L::All()) EXPECT_EQ(o.state, L::OrderState::Pending) << o.app_order_id;
        EXPECT_EQ(Gold(), start);

        fault("/api/v1/client/orders/query", "none");
        Checkout::Instance->CheckPending();  // as every minute, or when the deposit panel opens
        ASSERT_TRUE(run.pump([&] { return Gold() == start + 500 && !Checkout::Instance->Resuming(); }));
        run.h.Step(2);
        engine::UiText* shown = engine::FindGameObject("Canvas")->Find("GoldPanel/Gold")->GetComponent<engine::UiText>();
        EXPECT_EQ(shown->text, std::to_string(start + 500)) << "Home follows the stored balance";
        EXPECT_EQ(L::Find(paidId)->state, L::OrderState::Credited);
        EXPECT_EQ(L::Find("copied-1")->state, L::OrderState::Pending) << "the answer names another client order";
        EXPECT_EQ(L::Find("ghost-1")->state, L::OrderState::Failed);
        EXPECT_EQ(L::Find("ghost-1")->reason, "Purchase failed: the back end has no record of this order");
        auto open = L::FindByOrderNo(openNo);
        ASSERT_TRUE(open.has_value());
        EXPECT_EQ(open->state, L::OrderState::Pending) << "still on its page at the pay center";
        run.h.RunFor(3);
        EXPECT_EQ(Gold(), start + 500) << "the copied row added nothing";
    }
}

// The payment page holds the keyboard: its Escape still reaches the game's back key, which
// closes the view as its X does (the order is cancelled at the back end and in the ledger).
TEST_F(Checkouts, EscapeInsideThePageClosesTheView) {
    GameRun run(backend.url(), path);
    engine::Hooks().makeWebView = [] { return std::make_unique<engine::ScriptedWebView>(); };
    run.open("Shop_IAP");
    run.pack(200);
    run.paypal();
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_TRUE(run.pump([&] { return view->IsShowing(); }));
    ASSERT_EQ(engine::ScriptedWebView::alive().size(), 1u);
    engine::ScriptedWebView::alive()[0]->PressBackKey();
    ASSERT_TRUE(run.pump([&] { return !view->IsShowing() && run.idle(); }));
    EXPECT_TRUE(DepositInfoUI::Instance->IsShowing()) << "one layer only";
    EXPECT_EQ(run.message(), "Payment cancelled");
    auto o = L::All().at(0);
    EXPECT_EQ(o.state, L::OrderState::Cancelled);
    EXPECT_EQ(sandboxOrder(o.order_no)["status"], 9);
}
