// The web payment view with a scripted web view, opened by checkout purchases against a pay
// center on 127.0.0.1: the address watch, the close paths and the browser failing (each
// reported to the checkout, which asks the pay center), script injection, the developer path,
// and the panel that opened the view closed on a paid order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "engine/http.h"
#include "engine/platform.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/webview.h"
#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/waitting_ui.h"
#include "server/helper_funcs.h"
#include "support/http_test_server.h"

using namespace payment;
using engine::GameObject;
using engine::ScriptedWebView;
using engine::ScriptResult;

namespace {

struct Listener : engine::Component {
    int paid = 0, failed = 0;
    std::vector<int> paidPacks;
    void OnSucc(const Commodity& c) {
        ++paid;
        paidPacks.push_back(c.id);
    }
    void OnFail(const Commodity&) { ++failed; }
};

// The order asked about ({order_no}, put in by the server) at the pack's price, in dollars.
std::string queryAnswer(int orderStatus) {
    return R"({"info":"","status":1,"data":{"order_no":"{order_no}","status":)" + std::to_string(orderStatus) +
           R"(,"amount":"4.99","currency":"USD"}})";
}

std::string b64(const std::string& s) { return NetWork::HelperFuncs::StringToBase64String(s); }

std::string filledIn(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

class Pagelet : public ::testing::Test {
protected:
    void SetUp() override {
        // Every launch opens the payment page of a new pay-center order, PC-1, PC-2, ...
        server.server().Post(R"(/api/v1/payments/(paypal|credit_card))", [this](const httplib::Request& q,
                                                                              httplib::Response& r) {
            httplib::Params fields;
            httplib::detail::parse_query_text(q.body, fields);
            auto id = fields.find("app_order_id");
            std::lock_guard<std::mutex> lock(mu);
            launches.push_back(q.path);
            r.set_content(R"({"info":"","status":1,"data":{"step":"webview","order_no":"PC-)" +
                              std::to_string(launches.size()) + R"(","app_order_id":")" +
                              (id == fields.end() ? "" : id->second) +
                              R"(","url":"http://127.0.0.1:1/pay/start","monitor":{"sub_string":["/pay/done"]}}})",
                          "application/json");
        });
        server.server().Get(R"(/api/v1/client/orders/query)", [this](const httplib::Request& q, httplib::Response& r) {
            std::unique_lock<std::mutex> lock(mu);
            queries.push_back(q.get_param_value("order_no") + " pay_status=" + q.get_param_value("pay_status"));
            released.wait_for(lock, std::chrono::seconds(10), [this] { return !hold; });
            r.set_content(filledIn(answer, "{order_no}", q.get_param_value("order_no")), "application/json");
        });
        server.Start();
        // A server stopped before it listens never stops: the quick cases end that soon.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !server.server().is_running() && std::chrono::steady_clock::now() < end;)
            std::this_thread::yield();
        const std::string base = server.base();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = true;
            return s;
        };
        engine::Hooks().makeWebView = [this] {
            auto v = std::make_unique<ScriptedWebView>();
            v->loadPages = loadPages;
            return v;
        };
        engine::Hooks().openUrl = [this](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        Purchases::ResetForTest();
        Purchases::SetPackGold([](const std::string& id) -> std::optional<int64_t> {
            if (id == "gold_500") return 500;
            return std::nullopt;
        });
        Purchases::SetBalance("gold", 1000);
        Purchases::SetMessageSink([this](const std::string& t) { told.push_back(t); });
        PageletCanvas::developerRun = false;
        // The checkout sells only while an order written is kept.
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
        FunctionDefine* f = FunctionDefine::Instance.get();
        f->AddChargeSuccCallBack(listener, &Listener::OnSucc);
        f->AddChargeFailCallBack(listener, &Listener::OnFail);
        view = PageletCanvas::Instance.get();
        h.Step();
        pack.id = 7;
        pack.amount = 4.99;
        pack.productId = "gold_500";
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(mu);
            hold = false;
        }
        released.notify_all();
        server.Stop();
        engine::Hooks().makeWebView = nullptr;
        engine::Hooks().openUrl = nullptr;
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
        PaymentViews::showPagelet = nullptr;
        Purchases::SetMessageSink(nullptr);
        Purchases::SetPackGold(nullptr);
    }

    // Starts a purchase of `c` as the deposit panel ("paypal") or the card form does; the
    // launch answer opens the view with the params the checkout passes (changed by `adjust`
    // first). True once the view shows them.
    bool open(const Commodity& c, std::function<void(PageletParams&)> adjust = nullptr,
              const std::string& method = "paypal") {
        int shown = 0;
        PaymentViews::showPagelet = [this, adjust, &shown](const Commodity& what, const PageletParams& given) {
            PageletParams p = given;
            if (adjust) adjust(p);
            view->Show(what, p);
            ++shown;
        };
        std::unique_ptr<CardDetails> card;
        if (method == "credit_card") {
            card = std::make_unique<CardDetails>();
            card->number = "4111111111111111";
            card->cvc = "737";
            card->month = "09";
            card->year = "2030";
            card->firstName = "Ann";
            card->lastName = "Lee";
            card->email = "ann@example.com";
        }
        bool ok = Checkout::Instance->Buy(c, method, std::move(card)) && until([&] { return shown == 1; });
        PaymentViews::showPagelet = [this](const Commodity& what, const PageletParams& p) { view->Show(what, p); };
        EXPECT_FALSE(view->pageletParams.checkout_id.empty());
        EXPECT_EQ(view->pageletParams.checkout_id, view->pageletParams.order_id);
        return ok;
    }
    bool open() { return open(pack); }
    ScriptedWebView* page() {
        auto& a = ScriptedWebView::alive();
        return a.empty() ? nullptr : a.back();
    }
    // Frames until pred holds; the HTTP answers come in real time.
    bool until(const std::function<bool()>& pred, double seconds = 10) { return h.PumpUntil(pred, seconds); }
    bool settled() {
        return until([] { return !Checkout::Instance->Busy(); });
    }
    std::vector<std::string> sent() {
        std::lock_guard<std::mutex> lock(mu);
        return queries;
    }
    // The order the view shows, as the ledger has it now.
    store::PurchaseLedger::Order order() {
        auto o = store::PurchaseLedger::Find(view->pageletParams.checkout_id);
        return o ? *o : store::PurchaseLedger::Order{};
    }
    std::string lastTold() const { return told.empty() ? "" : told.back(); }
    engine::Vec2 centre(const char* path) {
        GameObject* g = view->gameObject()->Find(path);
        engine::Rect r = g->GetComponent<engine::UiRect>()->screenRect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }

    engine::testing::Harness h;
    testsupport::HttpServer server;
    std::mutex mu;
    std::condition_variable released;
    bool hold = false;  // answers wait until the test lets them go
    std::vector<std::string> launches, queries;
    std::string answer = queryAnswer(3);
    std::vector<std::string> opened, told;
    bool loadPages = true;  // the pages of a new web view load by themselves
    Listener* listener = nullptr;
    PageletCanvas* view = nullptr;
    Commodity pack;
};

using State = store::PurchaseLedger::OrderState;

}  // namespace

TEST_F(Pagelet, AnEndAddressCommitsOncePaidAndALaterCloseDoesNotCommitAgain) {
    ASSERT_TRUE(open());
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(view->IsShowing());
    EXPECT_EQ(page()->loads, std::vector<std::string>{"http://127.0.0.1:1/pay/start"});
    h.RunFor(2.5);
    EXPECT_TRUE(sent().empty());  // the first page is no end
    EXPECT_TRUE(h.log().contains("PageletCanvas PageFinished: http://127.0.0.1:1/pay/start"));

    page()->PlayNavigation("http://127.0.0.1:1/pay/done?token=x");
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=1"});
    EXPECT_EQ(order().state, State::Credited);
    EXPECT_EQ(told, std::vector<std::string>{"+500 gold"});
    EXPECT_EQ(page(), nullptr);  // the browser is gone
    EXPECT_FALSE(view->IsShowing());
    view->OnClose(true);
    h.RunFor(2.0);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(listener->paid, 1);
    EXPECT_EQ(listener->failed, 0);
    EXPECT_EQ(store::Settings::GetInt("gold", 1000), 1500);
}

TEST_F(Pagelet, TheToolbarCloseBeforeAnyEndCommitsUnpaidAndDestroysTheView) {
    answer = queryAnswer(9);  // the pay center closes the order: cancelled
    ASSERT_TRUE(open());
    h.RunFor(1.5);
    ASSERT_NE(page(), nullptr);
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Close"));
    EXPECT_EQ(page(), nullptr);
    EXPECT_FALSE(view->IsShowing());
    ASSERT_TRUE(until([&] { return listener->failed == 1; }));
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=0"});
    EXPECT_TRUE(h.log().contains("<color=#00FFDFFF>Failed</color>"));
    EXPECT_EQ(listener->paid, 0);
    EXPECT_EQ(order().state, State::Cancelled);
    EXPECT_EQ(order().reason, "Payment cancelled");
    EXPECT_EQ(lastTold(), "Payment cancelled");
}

TEST_F(Pagelet, ThePageClosingItselfCommitsUnpaid) {
    ASSERT_TRUE(open());
    h.RunFor(0.5);
    page()->PlayCloseRequested();
    h.Step(2);
    EXPECT_EQ(page(), nullptr);
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));  // the server's answer decides
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=0"});
}

TEST_F(Pagelet, WithoutEndMarkersOnlyClosingEndsThePayment) {
    for (auto markers : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        ASSERT_TRUE(open(pack, [markers](PageletParams& p) { p.sub_string = markers; }));
        for (const char* u : {"http://127.0.0.1:1/a", "http://127.0.0.1:1/pay/done", "http://127.0.0.1:1/"}) {
            page()->PlayNavigation(u);
            h.RunFor(1.5);
        }
        EXPECT_TRUE(sent().empty());
        view->OnClose(true);
        ASSERT_TRUE(until([&] { return !sent().empty(); }));
        EXPECT_EQ(sent().back(), order().order_no + " pay_status=0");
        ASSERT_TRUE(settled());
        std::lock_guard<std::mutex> lock(mu);
        queries.clear();
    }
}

TEST_F(Pagelet, ThePageGetsTheScriptOfTheFirstMatchingMarkerAndItsAllIsCalled) {
    struct Case {
        const char* name;
        std::vector<NetWorkPayC::JavaScript> scripts;
        const char* address;
        const char* scheduleCode;  // what "setTimeout(all,1000);" answers
        const char* addCode;
        std::vector<std::string> added, evaluated;
    } cases[] = {
        {"no scripts", {}, "http://127.0.0.1:1/pay/start", "0", "0", {}, {}},
        {"second marker",
         {{"first-page", b64("function all(){ first(); }")}, {"second-page", b64("function all(){ second(); }")}},
         "http://127.0.0.1:1/second-page?x",
         "0",
         "0",
         {"function all(){ second(); }"},
         {"setTimeout(all,1000);"}},
        {"both markers: the first wins",
         {{"page", b64("function all(){ first(); }")}, {"second-page", b64("function all(){ second(); }")}},
         "http://127.0.0.1:1/second-page",
         "0",
         "0",
         {"function all(){ first(); }"},
         {"setTimeout(all,1000);"}},
        {"scheduling fails: all() at once",
         {{"pay", b64("function all(){}")}},
         "http://127.0.0.1:1/pay/start",
         "1",
         "0",
         {"function all(){}"},
         {"setTimeout(all,1000);", "all();"}},
        {"adding fails: nothing more", {{"pay", b64("function all({")}}, "http://127.0.0.1:1/pay/start", "0", "1",
         {"function all({"}, {}},
        {"no marker matches", {{"elsewhere", b64("function all(){}")}}, "http://127.0.0.1:1/pay/start", "0", "0", {}, {}},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(open(pack, [&c](PageletParams& p) { p.javascripts = c.scripts; })) << c.name;
        ScriptedWebView* v = page();
        ASSERT_NE(v, nullptr) << c.name;
        v->answer = [&c](const std::string& kind, const std::string& script) {
            if (kind == "add") return ScriptResult{"", c.addCode, c.addCode[0] == '0' ? "null" : "SyntaxError"};
            if (script == "setTimeout(all,1000);") return ScriptResult{"", c.scheduleCode, "1"};
            return ScriptResult{"", "0", "null"};
        };
        h.Step(6);  // the first page (the payment address) has finished: start afresh
        v->added.clear();
        v->evaluated.clear();
        v->PlayNavigation(c.address);
        h.Step(6);
        EXPECT_EQ(v->added, c.added) << c.name;
        EXPECT_EQ(v->evaluated, c.evaluated) << c.name;
        if (std::string(c.addCode) != "0") {
            EXPECT_TRUE(h.log().contains(engine::LogLevel::Error, "AddJavaScript failed")) << c.name;
        }
        view->OnClose(true);
        ASSERT_TRUE(settled()) << c.name;
    }
}

// The page went without the player: the pay center hears it was closed (pay status 0) and its
// answer decides; a closed order is told as failed, with why.
TEST_F(Pagelet, ABrowserThatFailsIsCommittedClosedAndItsAnswerSettlesTheOrder) {
    const std::string unknown = Checkout::kUnknownText;
    const struct {
        const char* name;
        int status;
        bool loaded;  // a page of it had finished loading
        State state;
        std::string told;
    } cases[] = {
        {"closed after a page", 9, true, State::Failed, "Purchase failed: the payment page closed unexpectedly"},
        {"closed before any page", 9, false, State::Failed, "Purchase failed: the payment page could not be opened"},
        {"paid before it went", 3, true, State::Credited, "+500 gold"},
        {"still paying", 1, true, State::Pending, unknown},
    };
    int failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = queryAnswer(c.status);
        loadPages = c.loaded;
        ASSERT_TRUE(open());
        h.RunFor(0.5);
        page()->PlayFailure("the browser was ended by signal 9");
        h.Step(2);
        EXPECT_EQ(page(), nullptr);
        EXPECT_FALSE(view->IsShowing());
        EXPECT_TRUE(h.log().contains(engine::LogLevel::Error,
                                     "PageletCanvas: the payment page failed: the browser was ended by signal 9"));
        ASSERT_TRUE(settled());
        ASSERT_FALSE(sent().empty());
        EXPECT_EQ(sent().back(), order().order_no + " pay_status=0");
        if (c.state != State::Credited) ++failed;
        EXPECT_EQ(listener->failed, failed);
        EXPECT_EQ(order().state, c.state);
        EXPECT_EQ(lastTold(), c.told);
        if (c.state == State::Pending) {
            EXPECT_TRUE(h.log().contains(engine::LogLevel::Warning,
                                         "stays pending after its page failed: the browser was ended by signal 9"));
        }
        // A close after the end commits nothing more.
        const size_t asked = sent().size();
        view->OnClose(true);
        h.RunFor(1.0);
        EXPECT_EQ(sent().size(), asked);
        EXPECT_EQ(listener->failed, failed);
    }
}

TEST_F(Pagelet, APaidOrderClosesThePanelThatOpenedTheView) {
    CreditCardUI* card = CreditCardUI::Instance.get();
    ASSERT_NE(card, nullptr);
    card->Show(pack);
    h.Step();
    ASSERT_TRUE(open(pack, nullptr, "credit_card"));
    EXPECT_EQ(view->pageletParams.deposite_type, "credit_card");
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));
    EXPECT_FALSE(card->isShown());

    // Unpaid: the card form stays.
    answer = queryAnswer(2);
    card->Show(pack);
    ASSERT_TRUE(open(pack, nullptr, "credit_card"));
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return listener->failed == 1; }));
    EXPECT_TRUE(card->isShown());
    EXPECT_EQ(order().state, State::Declined);
    EXPECT_EQ(lastTold(), "Card declined");
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(launches, (std::vector<std::string>{"/api/v1/payments/credit_card", "/api/v1/payments/credit_card"}));
}

TEST_F(Pagelet, TheToolbarLoadsTypedAddressesAndGoesBack) {
    view->SetDevp();  // the developer elements shown
    ASSERT_TRUE(open());
    h.RunFor(0.2);
    ScriptedWebView* v = page();
    engine::TextInput* field = view->inputField.get();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->gameObject()->activeInHierarchy());
    EXPECT_EQ(field->text(), "http://127.0.0.1:1/pay/start");
    field->setText("http://127.0.0.1:1/other");
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Go"));
    field->setText("file:///etc/passwd");
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Go"));
    EXPECT_EQ(v->loads, (std::vector<std::string>{"http://127.0.0.1:1/pay/start", "http://127.0.0.1:1/other"}));
    h.Step(2);
    EXPECT_EQ(view->desc->text, "PageletCanvas PageFinished: http://127.0.0.1:1/other");
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Back"));
    h.Step(3);
    EXPECT_EQ(v->backs, 1);
    EXPECT_EQ(v->url(), "http://127.0.0.1:1/pay/start");
    view->SetDevp();
    EXPECT_FALSE(field->gameObject()->activeSelf());
    EXPECT_FALSE(view->gameObject()->Find("Panel/MobilePlatform/Toolbar/Go")->activeSelf());
    EXPECT_TRUE(view->gameObject()->Find("Panel/MobilePlatform/Toolbar/Close")->activeSelf());
}

TEST_F(Pagelet, TheDeveloperPathOpensTheDesktopBrowserAndCommitsByHand) {
    PageletCanvas::developerRun = true;
    ASSERT_TRUE(open(pack, [](PageletParams& p) {
        p.javascripts = {{"pay", b64("function all(){ go(); }")}, {"3ds", b64("function all(){}")}};
    }));
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:1/pay/start"});
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(view->gob_Editor->activeInHierarchy());
    EXPECT_FALSE(view->gob_MobilePlatform->activeInHierarchy());
    EXPECT_EQ(view->if_order_id->text(), view->pageletParams.order_id);
    EXPECT_EQ(view->if_order_id->text(), store::PurchaseLedger::All().at(0).app_order_id) << "the client order id";
    EXPECT_EQ(view->if_js->text(),
              " <size=36><color=#ff0000ff>sub_string=pay</color></size>\nscript=function all(){ go(); }\n"
              " <size=36><color=#ff0000ff>sub_string=3ds</color></size>\nscript=function all(){}\n");
    // The markers again, in a label that draws their colour.
    engine::UiText* markers = view->gameObject()->Find("Panel/Editor/js_View")->GetComponent<engine::UiText>();
    EXPECT_TRUE(markers->richText);
    EXPECT_EQ(markers->text, "markers: <color=#ff0000ff>pay</color>   <color=#ff0000ff>3ds</color>");
    view->if_end_url->setText("http://127.0.0.1:1/pay/done");
    h.TapScreen(centre("Panel/Editor/js/Copy"));
    EXPECT_EQ(engine::Clipboard::Get(), "function all(){ go(); }");
    h.TapScreen(centre("Panel/Editor/Commit"));
    EXPECT_FALSE(view->IsShowing());
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=1"});
}

// A refused query or an order the pay center does not know ends the page, but not the order:
// it stays pending to be asked about again.
TEST_F(Pagelet, AnAnswerThatSettlesNothingLeavesTheOrderPending) {
    const char* answers[] = {
        R"({"info":"","status":0,"error":{"error_code":4001,"error_msg":"no such order"}})",
        R"({"info":"","status":0,"error":{"error_code":1404,"error_msg":"order not found"}})",
    };
    int failed = 0;
    for (const char* a : answers) {
        SCOPED_TRACE(a);
        answer = a;
        ASSERT_TRUE(open());
        page()->PlayNavigation("http://127.0.0.1:1/pay/done");
        ASSERT_TRUE(until([&] { return listener->failed == failed + 1; }));
        ++failed;
        EXPECT_TRUE(settled());
        EXPECT_FALSE(view->IsShowing());
        EXPECT_EQ(page(), nullptr);
        EXPECT_EQ(order().state, State::Pending);
        EXPECT_EQ(lastTold(), Checkout::kUnknownText);
        EXPECT_EQ(listener->paid, 0);
    }
}

TEST_F(Pagelet, AnAnswerThatComesAfterTheNextShowEndsItsOwnPayment) {
    {
        std::lock_guard<std::mutex> lock(mu);
        hold = true;
    }
    ASSERT_TRUE(open());
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return sent().size() == 1; }));
    Commodity other = pack;
    other.id = 8;
    ASSERT_TRUE(open(other));
    {
        std::lock_guard<std::mutex> lock(mu);
        hold = false;
    }
    released.notify_all();
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));
    EXPECT_EQ(listener->paidPacks, std::vector<int>{7});  // the first pack, not the one shown now
    EXPECT_EQ(view->buyStatus, 0);
    EXPECT_TRUE(view->IsShowing());
    ASSERT_NE(page(), nullptr);
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return listener->paid == 2; }));
    EXPECT_EQ(listener->paidPacks, (std::vector<int>{7, 8}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"PC-1 pay_status=1", "PC-2 pay_status=1"}));
}

TEST(PageletParamsTest, MarkersAndScripts) {
    PageletParams p;
    p.sub_string = {"/done", "cancel="};
    p.javascripts = {{"paypal.", "A"}, {"checkout", "B"}};
    struct Case {
        const char* address;
        bool end;
        const char* script;
    } cases[] = {
        {"", false, ""},
        {"http://x/done", true, ""},
        {"http://x/?cancel=1", true, ""},
        {"http://www.paypal.test/checkout", false, "A"},
        {"http://shop/checkout", false, "B"},
        {"http://shop/", false, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(p.CheckChargeEnd(c.address), c.end) << c.address;
        EXPECT_EQ(p.CheckEvaluateJavaScript(c.address), c.script) << c.address;
    }
    p.javascripts = {{"a", b64("héllo")}};
    p.DeBase64JS();
    EXPECT_EQ(p.javascripts[0].script, "héllo");
}
