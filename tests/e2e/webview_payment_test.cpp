// The web payment view with a real headless browser against the sandbox's pages: PayPal at the
// pay center clicked through over the DevTools pipe, the card issuer's secure page filled in by
// the helper script the pay center sends, closing before paying, no end markers, and a browser
// killed in the middle of a page.
#include <gtest/gtest.h>
#include <signal.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "content/content.h"
#include "engine/chromium/chromium_webview.h"
#include "engine/http.h"
#include "engine/platform.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/checkout.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/pay_center_request.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/waitting_ui.h"
#include "sandbox_process.h"
#include "server/helper_funcs.h"

using namespace payment;
using fishgame::testing::SandboxProcess;

namespace {

// Counts the charge results that reach the game. The tests compare exact numbers, so a result
// reported twice shows up as 2 instead of passing as "it happened".
struct Listener : engine::Component {
    int paid = 0, failed = 0;
    void OnSucc(const Commodity&) { ++paid; }
    void OnFail(const Commodity&) { ++failed; }
};

class WebviewPayment : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        // Its pack is not the shop's: no pack table from a test before may price it.
        Purchases::SetPackGold(nullptr);
        Purchases::SetPackPrice(nullptr);
        const std::string base = backend.url();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = true;
            return s;
        };
        engine::Hooks().makeWebView = engine::chromium::Factory(engine::chromium::DefaultOptions(true));
        PageletCanvas::developerRun = false;
        store::testing::UseSettingsFile(h.context());
        h.Build([&] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            listener = engine::CreateGameObject("Shop")->AddComponent<Listener>();
            CreateCreditCardUI();
            CreatePageletCanvas();
            engine::CreateGameObject("Checkout")->AddComponent<Checkout>();
        });
        view = PageletCanvas::Instance.get();
        FunctionDefine::Instance->AddChargeSuccCallBack(listener, &Listener::OnSucc);
        FunctionDefine::Instance->AddChargeFailCallBack(listener, &Listener::OnFail);
        h.Step();
    }
    void TearDown() override {
        if (PageletCanvas* v = PageletCanvas::Instance.get()) v->webView.reset();
        EXPECT_EQ(engine::chromium::WaitForReaps(15), 0);
        engine::Hooks().makeWebView = nullptr;
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
    }

    Commodity pack() {
        Commodity c;
        c.id = 3;
        c.amount = 9.99;
        c.productId = "gold_1200";
        return c;
    }
    // Frames until pred holds; browser events and answers arrive in real time.
    bool pump(const std::function<bool()>& pred, double wall = 20) { return h.PumpUntil(pred, wall); }
    // PayPal at the pay center through the checkout, as the deposit panel starts it; `adjust`
    // changes what the view is shown with.
    void launchPaypal(std::function<void(PageletParams&)> adjust = nullptr) {
        PaymentViews::showPagelet = [this, adjust](const Commodity& c, const PageletParams& given) {
            PageletParams p = given;
            if (adjust) adjust(p);
            view->Show(c, p);
        };
        ASSERT_TRUE(Checkout::Instance->Buy(pack(), "paypal"));
        ASSERT_TRUE(pump([&] { return view->IsShowing(); }));
        EXPECT_EQ(view->pageletParams.deposite_type, "paypal");
        EXPECT_EQ(view->pageletParams.order_id, view->pageletParams.checkout_id);
    }
    store::PurchaseLedger::OrderState ledgerState() {
        auto o = store::PurchaseLedger::FindByOrderNo(orderNo());
        return o ? o->state : store::PurchaseLedger::OrderState::Pending;
    }
    bool pageFinished(const std::string& fragment) {
        for (const auto& l : h.log().lines())
            if (l.text.find("PageletCanvas PageFinished: ") != std::string::npos && l.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    // Runs a script in the payment page over the browser's pipe, as a player's click would act.
    void inPage(const std::string& script) {
        ASSERT_TRUE(view->webView);
        bool done = false;
        view->webView->EvaluateJavaScript(script, [&](const engine::ScriptResult& r) {
            EXPECT_TRUE(r.ok()) << r.data;
            done = true;
        });
        ASSERT_TRUE(pump([&] { return done; }));
    }
    nlohmann::json order(const std::string& orderNo) {
        httplib::Client c("127.0.0.1", backend.port());
        auto res = c.Get(("/sandbox/orders/" + orderNo).c_str());
        if (!res || res->status != 200) return {};
        return nlohmann::json::parse(res->body)["order"];
    }
    std::string orderNo() const { return view->pageletParams.order_no; }
    engine::Vec2 centre(const char* path) {
        engine::Rect r = view->gameObject()->Find(path)->GetComponent<engine::UiRect>()->screenRect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }

    // Members are destroyed in reverse order: declared first, the backend is still there while the
    // harness and its world are taken down.
    SandboxProcess backend{{}, SandboxProcess::kAlwaysOwn};
    engine::testing::Harness h;
    Listener* listener = nullptr;
    PageletCanvas* view = nullptr;
};

}  // namespace

TEST_F(WebviewPayment, PaypalPaidOnThePageIsConfirmedOnceAndALaterCloseCommitsNothing) {
    launchPaypal();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    EXPECT_TRUE(view->IsShowing());
    inPage("document.getElementById('pay-now').click(); 0");
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    EXPECT_TRUE(h.log().contains("/pages/return?order=" + orderNo() + "&result=paid"));
    EXPECT_EQ(order(orderNo())["status"], 3);
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_FALSE(view->IsShowing());
    EXPECT_FALSE(view->webView);
    view->OnClose(true);
    h.RunFor(3.0);
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_EQ(listener->paid, 1);
    EXPECT_EQ(listener->failed, 0);
}

TEST_F(WebviewPayment, ClosingWithTheToolbarBeforePayingCommitsUnpaid) {
    launchPaypal();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Close"));
    EXPECT_FALSE(view->webView);
    ASSERT_TRUE(pump([&] { return listener->failed == 1; }));
    EXPECT_EQ(order(orderNo())["status"], 9);  // cancelled by the commit with pay status 0
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_EQ(listener->paid, 0);
    // The player's own end: cancelled in the ledger, not left pending.
    EXPECT_EQ(ledgerState(), store::PurchaseLedger::OrderState::Cancelled);
    EXPECT_EQ(store::PurchaseLedger::FindByOrderNo(orderNo())->reason, "Payment cancelled");
}

TEST_F(WebviewPayment, WithoutEndMarkersThePageNeverCommitsAndClosingDoes) {
    launchPaypal([](PageletParams& p) { p.sub_string.clear(); });
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    inPage("document.getElementById('pay-now').click(); 0");
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/return"); }));
    h.RunFor(3.0);
    EXPECT_EQ(order(orderNo())["commits"], 0);
    EXPECT_TRUE(view->IsShowing());
    view->OnClose(true);
    // Paid on the page before the close: the pay center's answer says so.
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    EXPECT_EQ(order(orderNo())["commits"], 1);
}

TEST_F(WebviewPayment, APageMatchingTheSecondScriptsMarkerGetsItAndItsAllRuns) {
    launchPaypal([](PageletParams& p) {
        using NetWork::HelperFuncs::StringToBase64String;
        p.javascripts = {
            {"/pages/secure", StringToBase64String("function all(){ document.title = 'first'; }")},
            {"/pages/paypal", StringToBase64String("function all(){ document.title = 'second';"
                                                   " document.getElementById('pay-now').click(); }")},
        };
    });
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    // Nobody clicks: the second script's all() does, a second after the page finished.
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    EXPECT_TRUE(h.log().contains("PageletCanvas AddJavaScript: ")) << "logged by its size and marker";
    EXPECT_TRUE(h.log().contains("for pages of \"/pages/paypal\""));
    EXPECT_FALSE(h.log().contains("document.title")) << "a helper script is never logged";
    EXPECT_TRUE(h.log().contains("/pages/return?order=" + orderNo() + "&result=paid"));
    EXPECT_EQ(order(orderNo())["status"], 3);
}

TEST_F(WebviewPayment, TheSecurePageGetsTheHelperScriptAndItsAllSubmitsTheCode) {
    CreditCardUI* card = CreditCardUI::Instance.get();
    card->Show(pack());
    h.Step();
    // The form's own flow with a card the sandbox sends to the issuer's secure page.
    struct F {
        NoticeInputField* f;
        std::string text;
    };
    for (F x : {F{card->if_cardnumber.get(), "4000000000003220"}, F{card->if_carddate.get(), "1230"},
                F{card->if_cardcvc.get(), "737"}, F{card->if_firstname.get(), "Ann"}, F{card->if_lastname.get(), "Lee"},
                F{card->if_email.get(), "ann.lee@example.com"}}) {
        // The field is scrolled into view and a frame is run before its rectangle is read again
        // for the tap; the position from before the scroll would be out of date. The tap comes
        // before the typing so that the text goes to this field.
        card->scrollRect->ScrollToShow(x.f->rectTransform()->screenRect());
        h.Step();
        engine::Rect r = x.f->rectTransform()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
        h.TypeEach(x.text);
    }
    h.Step();
    // Stops here if the form rejects the typed values; otherwise the test would only fail later,
    // waiting for a page that never opens.
    ASSERT_TRUE(card->btn_confirm->interactable);
    engine::Rect r = card->btn_confirm->GetComponent<engine::UiRect>()->screenRect();
    h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/secure"); }));
    EXPECT_EQ(view->pageletParams.deposite_type, "credit_card");
    // Nobody touches the page: the script's all() fills in the code and submits the form.
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    EXPECT_TRUE(h.log().contains("PageletCanvas AddJavaScript success"));
    EXPECT_TRUE(h.log().contains("result=paid"));
    EXPECT_EQ(order(orderNo())["status"], 3);
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_FALSE(card->isShown());  // the form that opened the view is closed
    EXPECT_FALSE(view->IsShowing());
}

TEST_F(WebviewPayment, ABrowserKilledMidPageEndsTheOrderAsFailedAndSaysWhy) {
    launchPaypal();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    auto* browser = dynamic_cast<engine::chromium::ChromiumWebView*>(view->webView.get());
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(kill(browser->browserPid(), SIGKILL), 0);
    ASSERT_TRUE(pump([&] { return listener->failed == 1; }));
    EXPECT_EQ(h.log().count("WebView: "), 1);
    EXPECT_FALSE(view->IsShowing());
    EXPECT_FALSE(view->webView);
    h.RunFor(3.0);
    // The back end hears that the page went (closed unpaid) and the player why it ended.
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_EQ(order(orderNo())["status"], 9);
    EXPECT_EQ(listener->failed, 1);
    EXPECT_EQ(listener->paid, 0);
    EXPECT_EQ(ledgerState(), store::PurchaseLedger::OrderState::Failed);
    EXPECT_EQ(store::PurchaseLedger::FindByOrderNo(orderNo())->reason,
              "Purchase failed: the payment page closed unexpectedly");
}

namespace {

class ShopWebPayment : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        store::testing::UseSettingsFile(h.context());
        const std::string base = backend.url();
        const bool payCenter = GetParam();
        FunctionDefine::settingsSource = [base, payCenter] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = payCenter;
            return s;
        };
        engine::Hooks().makeWebView = engine::chromium::Factory(engine::chromium::DefaultOptions(true));
        PageletCanvas::developerRun = false;
        Purchases::ResetForTest();
        content::RegisterAll();
        h.LoadScene("Shop_IAP");
        h.Step(2);
    }
    void TearDown() override {
        if (PageletCanvas* v = PageletCanvas::Instance.get()) v->webView.reset();
        EXPECT_EQ(engine::chromium::WaitForReaps(15), 0);
        engine::Hooks().makeWebView = nullptr;
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
    }
    bool pump(const std::function<bool()>& pred, double wall = 20) { return h.PumpUntil(pred, wall); }
    void tap(engine::GameObject* g) {
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->activeInHierarchy()) << g->name;
        engine::Rect r = g->GetComponent<engine::UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    }
    bool pageFinished(const std::string& fragment) {
        for (const auto& l : h.log().lines())
            if (l.text.find("PageletCanvas PageFinished: ") != std::string::npos && l.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    int gold() { return store::Settings::GetInt("gold", 1000); }

    SandboxProcess backend{{}, SandboxProcess::kAlwaysOwn};
    engine::testing::Harness h;
};

}  // namespace

TEST_P(ShopWebPayment, APackPaidOnThePayPalPageIsCreditedOnce) {
    const int before = gold();
    tap(engine::FindGameObject("Canvas")->Find("Pack500"));
    DepositInfoUI* panel = DepositInfoUI::Instance.get();
    ASSERT_TRUE(panel && panel->IsShowing());
    tap(panel->gameObject()->Find("No_Main/Info/Channels/paypal"));
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    EXPECT_TRUE(view->IsShowing());
    // The player's click on the page, sent over the browser's pipe.
    bool clicked = false;
    view->webView->EvaluateJavaScript("document.getElementById('pay-now').click(); 0",
                                      [&](const engine::ScriptResult& r) { clicked = r.ok(); });
    ASSERT_TRUE(pump([&] { return gold() == before + 500; }));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(view->IsShowing());
    // A paid order closes the deposit panel that opened it.
    EXPECT_FALSE(panel->IsShowing());
    // Nothing more arrives for this order, however long the game runs or the view is closed.
    view->OnClose(true);
    h.RunFor(3.0);
    EXPECT_EQ(gold(), before + 500);
}

TEST_P(ShopWebPayment, ClosingThePageBeforePayingCreditsNothing) {
    const int before = gold();
    tap(engine::FindGameObject("Canvas")->Find("Pack200"));
    tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/paypal"));
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    tap(view->gameObject()->Find("Panel/MobilePlatform/Toolbar/Close"));
    EXPECT_FALSE(view->webView);
    ASSERT_TRUE(pump([&] { return DepositInfoUI::Instance->MessageText() == "Payment cancelled"; }));
    h.RunFor(2.0);
    EXPECT_EQ(gold(), before);
    EXPECT_TRUE(h.log().contains("<color=#00FFDFFF>Failed</color>"));
    auto all = store::PurchaseLedger::All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().state, store::PurchaseLedger::OrderState::Cancelled);
}

TEST_P(ShopWebPayment, ABrowserKilledAfterThePlayerPaidStillCreditsTheOrderOnce) {
    const int before = gold();
    tap(engine::FindGameObject("Canvas")->Find("Pack100"));
    tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/paypal"));
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    const std::string orderNo = GetParam() ? view->pageletParams.order_no : view->pageletParams.order_id;
    auto* browser = dynamic_cast<engine::chromium::ChromiumWebView*>(view->webView.get());
    ASSERT_NE(browser, nullptr);
    // The player had paid on the page; the browser dies before the view sees the end address.
    httplib::Client control("127.0.0.1", backend.port());
    auto paid = control.Post(("/sandbox/orders/" + orderNo).c_str(), "status=3", "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid && paid->status == 200);
    ASSERT_EQ(kill(browser->browserPid(), SIGKILL), 0);
    ASSERT_TRUE(pump([&] { return !view->webView; }));
    EXPECT_FALSE(view->IsShowing());
    // The page went, but its order's own back end says it was paid: credited at once, once.
    ASSERT_TRUE(pump([&] { return gold() == before + 100; }));
    EXPECT_EQ(DepositInfoUI::Instance->MessageText(), "+100 gold");
    Checkout::Instance->CheckPending();
    h.RunFor(3.0);
    EXPECT_EQ(gold(), before + 100);
    EXPECT_EQ(store::PurchaseLedger::FindByOrderNo(orderNo)->state, store::PurchaseLedger::OrderState::Credited);
}

TEST_P(ShopWebPayment, ACommitAnsweredWithAnErrorCreditsNothing) {
    const char* commitApi = GetParam() ? "/api/v1/client/orders/query" : "/api/charge/webview/commit";
    httplib::Client control("127.0.0.1", backend.port());
    auto set = control.Post("/sandbox/faults", std::string("path=") + commitApi + "&kind=signerror",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(set && set->status == 200) << (set ? set->body : "no answer");
    const int before = gold();
    tap(engine::FindGameObject("Canvas")->Find("Pack50"));
    tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/paypal"));
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    bool clicked = false;
    view->webView->EvaluateJavaScript("document.getElementById('pay-now').click(); 0",
                                      [&](const engine::ScriptResult& r) { clicked = r.ok(); });
    ASSERT_TRUE(pump([&] { return !view->IsShowing() && !Checkout::Instance->Busy(); }));
    h.RunFor(2.0);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(gold(), before);
    EXPECT_TRUE(h.log().contains("<color=#00FFDFFF>Failed</color>"));
    EXPECT_FALSE(view->IsShowing());
    EXPECT_FALSE(view->webView);
}

// Runs each of the four shop tests once per channel, eight in all. The function gives the two
// cases readable names in place of numbers; they must differ and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Channels, ShopWebPayment, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "PayCenter" : "GameServer"; });
