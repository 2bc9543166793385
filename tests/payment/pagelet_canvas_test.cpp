// The web payment view with a scripted web view, committing to a pay center on 127.0.0.1: the
// address watch, the close paths, script injection, the developer path, and the panel that
// opened the view closed on a paid order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "engine/http.h"
#include "engine/platform.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/webview.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/payment_views.h"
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

std::string queryAnswer(int orderStatus) {
    return R"({"info":"","status":1,"data":{"order_no":"PC-1","status":)" + std::to_string(orderStatus) + "}}";
}

std::string b64(const std::string& s) { return NetWork::HelperFuncs::StringToBase64String(s); }

class Pagelet : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Get(R"(/api/v1/client/orders/query)", [this](const httplib::Request& q, httplib::Response& r) {
            std::unique_lock<std::mutex> lock(mu);
            queries.push_back(q.get_param_value("order_no") + " pay_status=" + q.get_param_value("pay_status"));
            released.wait_for(lock, std::chrono::seconds(10), [this] { return !hold; });
            r.set_content(answer, "application/json");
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
        engine::WebViews::SetFactory([] { return std::make_unique<ScriptedWebView>(); });
        engine::Application::SetUrlOpener([this](const std::string& u) {
            opened.push_back(u);
            return true;
        });
        PageletCanvas::developerRun = false;
        h.Build([&] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            listener = engine::CreateGameObject("Shop")->AddComponent<Listener>();
            CreateCreditCardUI();
            CreatePageletCanvas();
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
        engine::WebViews::SetFactory(nullptr);
        engine::Application::SetUrlOpener(nullptr);
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
    }

    PageletParams params(std::vector<std::string> markers = {"/pay/done"}) {
        PageletParams p;
        p.deposite_type = "paypal";
        p.order_id = "client-1";
        p.order_no = "PC-1";
        p.url = "http://127.0.0.1:1/pay/start";
        p.sub_string = std::move(markers);
        return p;
    }
    ScriptedWebView* page() {
        auto& a = ScriptedWebView::alive();
        return a.empty() ? nullptr : a.back();
    }
    // Frames until pred holds; the HTTP answers come in real time.
    bool until(const std::function<bool()>& pred, double seconds = 10) { return h.PumpUntil(pred, seconds); }
    std::vector<std::string> sent() {
        std::lock_guard<std::mutex> lock(mu);
        return queries;
    }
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
    std::vector<std::string> queries;
    std::string answer = queryAnswer(3);
    std::vector<std::string> opened;
    Listener* listener = nullptr;
    PageletCanvas* view = nullptr;
    Commodity pack;
};

}  // namespace

TEST_F(Pagelet, AnEndAddressCommitsOncePaidAndALaterCloseDoesNotCommitAgain) {
    view->Show(pack, params());
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(view->IsShowing());
    EXPECT_EQ(page()->loads, std::vector<std::string>{"http://127.0.0.1:1/pay/start"});
    h.RunFor(2.5);
    EXPECT_TRUE(sent().empty());  // the first page is no end
    EXPECT_TRUE(h.log().contains("PageletCanvas PageFinished: http://127.0.0.1:1/pay/start"));

    page()->PlayNavigation("http://127.0.0.1:1/pay/done?token=x");
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=1"});
    EXPECT_EQ(view->buyStatus, 3);
    EXPECT_EQ(page(), nullptr);  // the browser is gone
    EXPECT_FALSE(view->IsShowing());
    view->OnClose(true);
    h.RunFor(2.0);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(listener->paid, 1);
    EXPECT_EQ(listener->failed, 0);
}

TEST_F(Pagelet, TheToolbarCloseBeforeAnyEndCommitsUnpaidAndDestroysTheView) {
    answer = queryAnswer(2);  // the pay center says: not paid
    view->Show(pack, params());
    h.RunFor(1.5);
    ASSERT_NE(page(), nullptr);
    h.TapScreen(centre("Panel/MobilePlatform/Toolbar/Close"));
    EXPECT_EQ(page(), nullptr);
    EXPECT_FALSE(view->IsShowing());
    ASSERT_TRUE(until([&] { return listener->failed == 1; }));
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=0"});
    EXPECT_TRUE(h.log().contains("<color=#00FFDFFF>Failed</color>"));
    EXPECT_EQ(listener->paid, 0);
}

TEST_F(Pagelet, ThePageClosingItselfCommitsUnpaid) {
    view->Show(pack, params());
    h.RunFor(0.5);
    page()->PlayCloseRequested();
    h.Step(2);
    EXPECT_EQ(page(), nullptr);
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));  // the server's answer decides
    EXPECT_EQ(sent(), std::vector<std::string>{"PC-1 pay_status=0"});
}

TEST_F(Pagelet, WithoutEndMarkersOnlyClosingEndsThePayment) {
    for (auto markers : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        view->Show(pack, params(markers));
        for (const char* u : {"http://127.0.0.1:1/a", "http://127.0.0.1:1/pay/done", "http://127.0.0.1:1/"}) {
            page()->PlayNavigation(u);
            h.RunFor(1.5);
        }
        EXPECT_TRUE(sent().empty());
        view->OnClose(true);
        ASSERT_TRUE(until([&] { return !sent().empty(); }));
        EXPECT_EQ(sent().back(), "PC-1 pay_status=0");
        ASSERT_TRUE(until([&] { return view->buyStatus == 3; }));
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
        PageletParams p = params();
        p.javascripts = c.scripts;
        view->Show(pack, p);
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
        ASSERT_TRUE(until([&] { return view->buyStatus == 3; })) << c.name;
    }
}

TEST_F(Pagelet, ABrowserThatFailsEndsTheChargeAsFailedWithoutACommit) {
    view->Show(pack, params());
    h.RunFor(0.5);
    page()->PlayFailure("the browser was ended by signal 9");
    h.Step(2);
    EXPECT_EQ(listener->failed, 1);
    EXPECT_EQ(page(), nullptr);
    EXPECT_FALSE(view->IsShowing());
    view->OnClose(true);
    h.RunFor(1.0);
    EXPECT_TRUE(sent().empty());  // the order stays pending for the ledger to ask about
    EXPECT_EQ(listener->failed, 1);
}

TEST_F(Pagelet, APaidOrderClosesThePanelThatOpenedTheView) {
    CreditCardUI* card = CreditCardUI::Instance.get();
    ASSERT_NE(card, nullptr);
    card->Show(pack);
    h.Step();
    PageletParams p = params();
    p.deposite_type = "credit_card";
    view->Show(pack, p);
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return listener->paid == 1; }));
    EXPECT_FALSE(card->isShown());

    // Unpaid: the card form stays.
    answer = queryAnswer(2);
    card->Show(pack);
    view->Show(pack, p);
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return listener->failed == 1; }));
    EXPECT_TRUE(card->isShown());
}

TEST_F(Pagelet, TheToolbarLoadsTypedAddressesAndGoesBack) {
    view->SetDevp();  // the developer elements shown
    view->Show(pack, params());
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
    PageletParams p = params();
    p.javascripts = {{"pay", b64("function all(){ go(); }")}, {"3ds", b64("function all(){}")}};
    view->Show(pack, p);
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:1/pay/start"});
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(view->gob_Editor->activeInHierarchy());
    EXPECT_FALSE(view->gob_MobilePlatform->activeInHierarchy());
    EXPECT_EQ(view->if_order_id->text(), "client-1");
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

TEST_F(Pagelet, AFailedAnswerEndsTheChargeAsFailed) {
    answer = R"({"info":"","status":0,"error":{"error_code":4001,"error_msg":"no such order"}})";
    view->Show(pack, params());
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return listener->failed == 1; }));
    EXPECT_EQ(view->buyStatus, 2);
    EXPECT_FALSE(view->IsShowing());
    EXPECT_EQ(page(), nullptr);
}

TEST_F(Pagelet, AnAnswerThatComesAfterTheNextShowEndsItsOwnPayment) {
    {
        std::lock_guard<std::mutex> lock(mu);
        hold = true;
    }
    view->Show(pack, params());
    page()->PlayNavigation("http://127.0.0.1:1/pay/done");
    ASSERT_TRUE(until([&] { return sent().size() == 1; }));
    Commodity other = pack;
    other.id = 8;
    PageletParams second = params();
    second.order_id = "client-2";
    second.order_no = "PC-2";
    view->Show(other, second);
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
