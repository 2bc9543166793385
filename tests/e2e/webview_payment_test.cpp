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
#include "engine/purchase_ledger.h"
#include "engine/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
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

// Puts together just the objects the payment view needs, without a shop scene. A test launches an
// order, waits for a page to show up as finished in the log, acts on the page by script or tap,
// then compares two witnesses: the listener's counts and the order as the sandbox holds it.
class WebviewPayment : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which is why TearDown looks
        // the view up again instead of relying on the view member.
        ASSERT_TRUE(backend.ok()) << backend.error();
        const std::string base = backend.url();
        // The function is kept in a static and can be called after SetUp has returned, so it holds
        // its own copy of the address. It is set before FunctionDefine is created below.
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = true;
            return s;
        };
        engine::WebViews::SetFactory(engine::chromium::Factory(engine::chromium::DefaultOptions(true)));
        PageletCanvas::developerRun = false;
        h.Build([&] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            listener = engine::CreateGameObject("Shop")->AddComponent<Listener>();
            CreateCreditCardUI();
            CreatePageletCanvas();
        });
        view = PageletCanvas::Instance.get();
        FunctionDefine::Instance->AddChargeSuccCallBack(listener, &Listener::OnSucc);
        FunctionDefine::Instance->AddChargeFailCallBack(listener, &Listener::OnFail);
        h.Step();
    }
    void TearDown() override {
        // The order matters: dropping the web view lets go of its browser, and only then can the
        // wait for ended browsers come down to 0. After a test that already closed the view the
        // reset does nothing.
        if (PageletCanvas* v = PageletCanvas::Instance.get()) v->webView.reset();
        EXPECT_EQ(engine::chromium::WaitForReaps(15), 0);
        engine::WebViews::SetFactory(nullptr);
        // These statics outlive the fixture. Left in place, they would point the next test at this
        // test's backend, which ends with the fixture.
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
    }

    // The id and the amount match the charge_id and the amount that launchPaypal sends, so the
    // view and the order speak of the same pack.
    Commodity pack() {
        Commodity c;
        c.id = 3;
        c.amount = 9.99;
        c.productId = "gold_1200";
        return c;
    }
    // Frames until pred holds; browser events and answers arrive in real time.
    bool pump(const std::function<bool()>& pred, double wall = 20) { return h.PumpUntil(pred, wall); }
    // What the deposit panel does for PayPal at the pay center: launch, then the view.
    void launchPaypal(const std::string& orderId, std::function<void(PageletParams&)> adjust = nullptr) {
        // The callback refers to this local, so the function pumps frames until the answer has
        // come before it returns. The order id and the adjust function are copied into the
        // callback.
        bool answered = false;
        auto r = std::make_shared<NetWorkPayC::LaunchPaypalRequest>([&, orderId, adjust](const std::string& text) {
            // Set before the checks: a failed ASSERT leaves only this lambda, and the pump below
            // would otherwise sit out its whole 20 seconds before the test went on.
            answered = true;
            auto a = NetWorkPayC::PayCenterResponse::ToObject<NetWorkPayC::LaunchPaypalResponse>(text);
            ASSERT_EQ(a.Status(), 1) << text;
            ASSERT_EQ(a.data.step, "webview");
            PageletParams p;
            p.deposite_type = "paypal";
            p.order_no = a.data.order_no;
            p.order_id = orderId;
            p.url = a.data.url;
            p.charge_id = 3;
            p.sub_string = a.data.monitor.sub_string;
            p.currency = "USD";
            // Runs last, after the pay center's values are in, so a test can override what was
            // answered: one clears the end markers, another adds scripts.
            if (adjust) adjust(p);
            PaymentViews::showPagelet(pack(), p);
        });
        r->AddParam("app_order_id", orderId);
        r->AddParam("amount", 9.99);
        r->AddParam("callback_url", backend.url() + "/pages/return");
        r->AddParam("currency", "USD");
        r->Post();
        ASSERT_TRUE(pump([&] { return answered; }));
    }
    // Searches the whole log from the start of the test, so it means "this page has finished at
    // some time", not "this page is showing now". Waiting for a second load of the same address
    // would succeed at once on the old line.
    bool pageFinished(const std::string& fragment) {
        for (const auto& l : h.log().lines())
            if (l.text.find("PageletCanvas PageFinished: ") != std::string::npos && l.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    // Runs a script in the payment page over the browser's pipe, as a player's click would act.
    void inPage(const std::string& script) {
        // The callers end their scripts with "; 0" so that the script's value is a plain number;
        // click() by itself gives undefined.
        ASSERT_TRUE(view->webView);
        bool done = false;
        view->webView->EvaluateJavaScript(script, [&](const engine::ScriptResult& r) {
            EXPECT_TRUE(r.ok()) << r.data;
            done = true;
        });
        ASSERT_TRUE(pump([&] { return done; }));
    }
    // Asks the sandbox over a separate connection, past the game's own code, so the answer is
    // independent of what the game believes. Without a 200 answer it returns a null value, whose
    // fields equal no number, and the comparing EXPECT fails.
    nlohmann::json order(const std::string& orderNo) {
        httplib::Client c("127.0.0.1", backend.port());
        auto res = c.Get(("/sandbox/orders/" + orderNo).c_str());
        if (!res || res->status != 200) return {};
        return nlohmann::json::parse(res->body)["order"];
    }
    // Read from the view's parameters, which the tests still use after the view has closed.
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
    launchPaypal("e2e-paid-1");
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    EXPECT_TRUE(view->IsShowing());
    inPage("document.getElementById('pay-now').click(); 0");
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    EXPECT_TRUE(h.log().contains("/pages/return?order=" + orderNo() + "&result=paid"));
    EXPECT_EQ(order(orderNo())["status"], 3);
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_FALSE(view->IsShowing());
    EXPECT_FALSE(view->webView);
    // The order is already settled here. The second close and the three seconds after it give a
    // repeated commit time to reach the sandbox, where it would raise the count to 2.
    view->OnClose(true);
    h.RunFor(3.0);
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_EQ(listener->paid, 1);
    EXPECT_EQ(listener->failed, 0);
}

TEST_F(WebviewPayment, ClosingWithTheToolbarBeforePayingCommitsUnpaid) {
    launchPaypal("e2e-closed-1");
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Close"));
    // The web view goes with the tap itself, before the commit is answered; the failure callback
    // needs the pump on the next line.
    EXPECT_FALSE(view->webView);
    ASSERT_TRUE(pump([&] { return listener->failed == 1; }));
    EXPECT_EQ(order(orderNo())["status"], 9);  // cancelled by the commit with pay status 0
    EXPECT_EQ(order(orderNo())["commits"], 1);
    EXPECT_EQ(listener->paid, 0);
}

TEST_F(WebviewPayment, WithoutEndMarkersThePageNeverCommitsAndClosingDoes) {
    // The same payment as in the first test, but with nothing to tell the view which address ends
    // it. The return page therefore loads like an ordinary page and the view stays open.
    launchPaypal("e2e-nomarker-1", [](PageletParams& p) { p.sub_string.clear(); });
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    inPage("document.getElementById('pay-now').click(); 0");
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/return"); }));
    h.RunFor(3.0);
    EXPECT_EQ(order(orderNo())["commits"], 0);
    EXPECT_TRUE(view->IsShowing());
    // Closing by hand reports the order, yet the listener counts a payment: the result follows
    // what the pay center knows of the order, not the way the view was closed.
    view->OnClose(true);
    // Paid on the page before the close: the pay center's answer says so.
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    EXPECT_EQ(order(orderNo())["commits"], 1);
}

TEST_F(WebviewPayment, APageMatchingTheSecondScriptsMarkerGetsItAndItsAllRuns) {
    launchPaypal("e2e-script-1", [](PageletParams& p) {
        using NetWork::HelperFuncs::StringToBase64String;
        // Each entry is an address marker and a script in base64. The matching entry is second on
        // purpose, so a view that took the first script without comparing markers would fail. The
        // click inside all() is also the proof that it ran, since nothing else pays this order.
        p.javascripts = {
            {"/pages/secure", StringToBase64String("function all(){ document.title = 'first'; }")},
            {"/pages/paypal", StringToBase64String("function all(){ document.title = 'second';"
                                                   " document.getElementById('pay-now').click(); }")},
        };
    });
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    // Nobody clicks: the second script's all() does, a second after the page finished.
    ASSERT_TRUE(pump([&] { return listener->paid == 1; }));
    // The log holds the script as plain text, so this shows that it was decoded as well as chosen.
    EXPECT_TRUE(h.log().contains("PageletCanvas AddJavaScript: function all(){ document.title = 'second';"));
    EXPECT_FALSE(h.log().contains("document.title = 'first'"));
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

TEST_F(WebviewPayment, ABrowserKilledMidPageEndsCleanlyAndLeavesTheOrderPending) {
    launchPaypal("e2e-killed-1");
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    // The view holds the general web view type, and the process id is only on the Chromium one.
    auto* browser = dynamic_cast<engine::chromium::ChromiumWebView*>(view->webView.get());
    ASSERT_NE(browser, nullptr);
    // SIGKILL cannot be caught, so the browser has no chance to say goodbye; the game has to
    // notice the loss by itself.
    ASSERT_EQ(kill(browser->browserPid(), SIGKILL), 0);
    ASSERT_TRUE(pump([&] { return listener->failed == 1; }));
    EXPECT_EQ(h.log().count("WebView: "), 1);
    EXPECT_FALSE(view->IsShowing());
    EXPECT_FALSE(view->webView);
    h.RunFor(3.0);
    // Unlike the toolbar close, which commits as unpaid and cancels the order, a lost browser
    // commits nothing: it does not tell whether the player had paid.
    EXPECT_EQ(order(orderNo())["commits"], 0);
    EXPECT_EQ(order(orderNo())["status"], 1);  // still paying: the ledger asks about it later
    EXPECT_EQ(listener->failed, 1);
    EXPECT_EQ(listener->paid, 0);
}

namespace {

// Buys through the real shop scene and judges by the gold balance. The parameter picks the
// channel: true for the pay center, false for the game server. Expectations that differ between
// the two ask GetParam().
class ShopWebPayment : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        h.UseSettingsFile();
        const std::string base = backend.url();
        const bool payCenter = GetParam();
        FunctionDefine::settingsSource = [base, payCenter] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = payCenter;
            return s;
        };
        engine::WebViews::SetFactory(engine::chromium::Factory(engine::chromium::DefaultOptions(true)));
        PageletCanvas::developerRun = false;
        Purchases::ResetForTest();
        content::RegisterAll();
        h.LoadScene("Shop_IAP");
        h.Step(2);
    }
    void TearDown() override {
        if (PageletCanvas* v = PageletCanvas::Instance.get()) v->webView.reset();
        EXPECT_EQ(engine::chromium::WaitForReaps(15), 0);
        engine::WebViews::SetFactory(nullptr);
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
    }
    bool pump(const std::function<bool()>& pred, double wall = 20) { return h.PumpUntil(pred, wall); }
    void tap(engine::GameObject* g) {
        // These checks leave only this helper, not the test. The second one matters because a tap
        // is just a screen position: on a hidden object it would land on whatever is there
        // instead.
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
    // The 1000 is what counts as the balance while none is stored, so the tests compare with the
    // value read at their start: 1000 before Pack500 means 1500 after it.
    int gold() { return engine::Settings::GetInt("gold", 1000); }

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
    // The wait ends at the first credit, so it cannot see a second one; the three seconds at the
    // end of the test are there for that, where a repeat would make 1000 into 2000.
    ASSERT_TRUE(pump([&] { return gold() == before + 500; }));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(view->IsShowing());
    // A paid pay-center order closes the deposit panel; the game server's result leaves it.
    EXPECT_EQ(panel->IsShowing(), !GetParam());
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
    // Either sign of a finished purchase ends the wait. The two seconds that follow leave room for
    // a late credit before the balance is compared.
    ASSERT_TRUE(pump([&] { return view->buyStatus == 3 || h.log().contains("Purchase failed"); }));
    h.RunFor(2.0);
    EXPECT_EQ(gold(), before);
    EXPECT_TRUE(h.log().contains("<color=#00FFDFFF>Failed</color>"));
}

TEST_P(ShopWebPayment, ABrowserKilledMidPageLeavesTheOrderPendingAndTheNextStartCreditsItOnce) {
    const int before = gold();
    tap(engine::FindGameObject("Canvas")->Find("Pack100"));
    tap(DepositInfoUI::Instance->gameObject()->Find("No_Main/Info/Channels/paypal"));
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_TRUE(pump([&] { return pageFinished("/pages/paypal"); }));
    // The two channels know the order by different fields. The chosen one is used both at the
    // sandbox and in the ledger, and is read while the view is still open.
    const std::string orderNo = GetParam() ? view->pageletParams.order_no : view->pageletParams.order_id;
    auto* browser = dynamic_cast<engine::chromium::ChromiumWebView*>(view->webView.get());
    ASSERT_NE(browser, nullptr);
    // The player had paid on the page; the browser dies before the view sees the end address.
    httplib::Client control("127.0.0.1", backend.port());
    // Marks the order paid at the sandbox, behind the game's back, with the same status 3 that a
    // payment on the page leads to. It has to come before the kill, so that the order is already
    // paid when the game loses the page.
    auto paid = control.Post(("/sandbox/orders/" + orderNo).c_str(), "status=3", "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid && paid->status == 200);
    ASSERT_EQ(kill(browser->browserPid(), SIGKILL), 0);
    ASSERT_TRUE(pump([&] { return !view->webView; }));
    EXPECT_FALSE(view->IsShowing());
    h.RunFor(2.0);
    // The payment exists only at the sandbox so far; losing the browser must not credit it by
    // guesswork.
    EXPECT_EQ(gold(), before);
    auto pending = engine::PurchaseLedger::FindByOrderNo(orderNo);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->state, engine::PurchaseLedger::OrderState::Pending);
    // The next start asks about its pending orders on their channel (the pay center's order
    // query, the game server's commit): the paid one is credited, once.
    Purchases::ResumePending();
    ASSERT_TRUE(pump([&] { return gold() == before + 100; }));
    // Asks a second time now that the order is credited. A repeat would bring the balance to 200
    // above the start instead of 100.
    Purchases::ResumePending();
    h.RunFor(3.0);
    EXPECT_EQ(gold(), before + 100);
    EXPECT_EQ(engine::PurchaseLedger::FindByOrderNo(orderNo)->state, engine::PurchaseLedger::OrderState::Credited);
}

TEST_P(ShopWebPayment, ACommitAnsweredWithAnErrorCreditsNothing) {
    // The answer that settles a purchase comes from a different address on each channel, so the
    // fault is put on the one in use. It is set before the purchase starts; the payment page
    // itself keeps working.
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
    // Waits on the view's status because the balance is expected to stay as it is and so cannot
    // signal the end.
    ASSERT_TRUE(pump([&] { return view->buyStatus >= 2; }));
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
