// The deposit panel's flows against a pay center on 127.0.0.1 that answers as each case
// needs: every answer path of the launch and of the order query, the hand-over to the web
// view and the card form, and the ledger behind them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/http.h"
#include "engine/purchase_ledger.h"
#include "engine/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/waitting_ui.h"
#include "support/http_test_server.h"

using namespace payment;
namespace L = engine::PurchaseLedger;

namespace {

// The one product id that the gold lookup in SetUp knows. It is worth 500 gold there, so a case
// that credits this pack moves the balance from 1000 to 1500.
constexpr const char* kPack = "com.tidefire.coral24.gold500";

// Counts the charge results the payment configuration hands out.
class Listener : public engine::Component {
public:
    int succ = 0, failed = 0;
    void OnSucc(const Commodity&) { ++succ; }
    void OnFailed(const Commodity&) { ++failed; }
};

// Joins a local HTTP server, the engine harness and hooks that record what the payment code hands
// on. A case sets launchAnswer or queryAnswer, presses a channel, lets the traffic settle and then
// reads the records, the ledger and the gold.
class DepositFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& srv = server.server();
        srv.Post("/api/v1/payments/paypal", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> lock(mu);
            launches.push_back(q.params.empty() ? httplib::Params{} : q.params);
            // The fields may already be parsed into params. When they are not, the raw body is
            // parsed as a query string, so amount=50&currency=USD ends up in the same map.
            if (launches.back().empty()) {
                httplib::Params p;
                httplib::detail::parse_query_text(q.body, p);
                launches.back() = p;
            }
            r.set_content(launchAnswer, "application/json");
        });
        srv.Get("/api/v1/client/orders/query", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> lock(mu);
            queries.push_back(q.get_param_value("order_no"));
            r.set_content(queryAnswer, "application/json");
        });
        server.Start();
        std::string base = server.base();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = true;
            return s;
        };
        // Purchases is reached through static calls, so its state outlives a fixture. The reset
        // goes first, and the pack value and the balance are set on top of it.
        Purchases::ResetForTest();
        Purchases::SetPackGold([](const std::string& id) -> std::optional<int64_t> {
            if (id == kPack) return 500;
            return std::nullopt;
        });
        Purchases::SetBalance("gold", 1000);
        PaymentViews::showPagelet = [this](const Commodity& c, const PageletParams& p) {
            pagelets.push_back(p);
            pageletCommodity = c;
        };
        PaymentViews::showCreditCard = [this](const Commodity&) { ++cardForms; };
        h.Build([this] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("Courier")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            CreateDepositInfoUI();
            listener = engine::CreateGameObject("Listener")->AddComponent<Listener>();
        });
        h.Step();
        FunctionDefine::Instance->AddChargeSuccCallBack(listener, &Listener::OnSucc);
        FunctionDefine::Instance->AddChargeFailCallBack(listener, &Listener::OnFailed);
        commodity.id = 500;
        commodity.amount = 50;
        commodity.extra_items = {{"2", 500}};
        commodity.posision = 500;
        commodity.productId = kPack;
    }
    // The hooks are static, and the two view hooks capture this fixture. Left in place, they would
    // point to a destroyed object once the case is over.
    void TearDown() override {
        FunctionDefine::settingsSource = nullptr;
        PaymentViews::showPagelet = nullptr;
        PaymentViews::showCreditCard = nullptr;
        Purchases::SetPackGold(nullptr);
    }

    DepositInfoUI* Panel() { return DepositInfoUI::Instance.get(); }
    int Gold() { return engine::Settings::GetInt("gold", 1000); }

    // Steps frames while the network works, until pred() holds (or 10 s of wall time).
    bool Pump(const std::function<bool()>& pred) { return h.PumpUntil(pred, 10); }
    // Steps until nothing is in flight any more, then a few frames more.
    void Settle() {
        // Both conditions are needed: no call registered with the courier and no HTTP request
        // under way. A launch answer can start an order query, so waiting for the first answer
        // alone would stop too early.
        Pump([] { return NetWorkPayC::CourierPayCenterManager::uniqueAPIs.empty() && engine::http::InFlight() == 0; });
        h.Step(3);
    }
    // The lock is needed because the server's threads append to the vector. Cases index launches
    // and queries directly only after Settle, when no request should be in flight.
    size_t Launches() {
        std::lock_guard<std::mutex> lock(mu);
        return launches.size();
    }
    size_t Queries() {
        std::lock_guard<std::mutex> lock(mu);
        return queries.size();
    }

    void PayPal() {
        Panel()->Show(commodity);
        Panel()->OnCharge("paypal");
        Settle();
    }

    testsupport::HttpServer server;
    engine::testing::Harness h;
    std::mutex mu;
    std::vector<httplib::Params> launches;
    std::vector<std::string> queries;
    // The default launch answer. Step complete leads straight to an order query with order_no, so
    // the url and the sub_string list stay unused until a case answers with step webview.
    std::string launchAnswer =
        R"({"info":"","status":1,"data":{"step":"complete","order_no":"PC-77","status":3,"url":"http://127.0.0.1:1/pay","monitor":{"sub_string":["/done"]}}})";
    // Two status values matter here. The outer one tells whether the query itself worked, and the
    // one inside data tells how the order stands: with 1 outside, the cases below treat 3 as paid,
    // 2 as failed, 9 as cancelled and 1 as still pending.
    std::string queryAnswer = R"({"info":"","status":1,"data":{"order_no":"PC-77","status":3}})";
    std::vector<PageletParams> pagelets;
    Commodity pageletCommodity;
    int cardForms = 0;
    Listener* listener = nullptr;
    Commodity commodity;
};

// Follows one order through both of its numbers: app_order_id, which is sent with the launch and
// finds the order in the ledger, and order_no, which comes back in the launch answer and is what
// the query sends. One paid answer takes the gold from 1000 to 1500.
TEST_F(DepositFlowTest, StepCompleteQueriesAtOnceCreditsOnceAndHidesThePanel) {
    PayPal();
    ASSERT_EQ(Launches(), 1u);
    auto launch = launches[0];
    // A missing field yields a visible marker text, so the check fails with a readable difference
    // instead of dereferencing the end iterator.
    auto value = [&](const char* k) { auto it = launch.find(k); return it == launch.end() ? std::string("<none>") : it->second; };
    EXPECT_EQ(value("amount"), "50");
    EXPECT_EQ(value("callback_url"), "http://");
    EXPECT_EQ(value("currency"), "USD");
    std::string orderId = value("app_order_id");
    EXPECT_NE(orderId.find("-" + std::to_string(NetWork::HelperFuncs::GetUserId())), std::string::npos) << orderId;

    EXPECT_EQ(Queries(), 1u) << "no web view for step complete";
    EXPECT_EQ(queries[0], "PC-77");
    EXPECT_TRUE(pagelets.empty());
    EXPECT_EQ(listener->succ, 1);
    EXPECT_EQ(listener->failed, 0);
    EXPECT_EQ(Gold(), 1500);
    EXPECT_FALSE(Panel()->IsShowing());
    EXPECT_EQ(Panel()->MessageText(), "+500 gold");
    auto order = L::Find(orderId);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->order_no, "PC-77");
    EXPECT_EQ(order->state, L::OrderState::Credited);
    EXPECT_EQ(order->channel, Purchases::kPayCenterPaypal);
    EXPECT_TRUE(h.log().contains("<color=purple>LaunchPaypalCharge_PayC.order_no => PC-77</color>"));

    // The same order confirmed again (a second success callback) adds nothing.
    Purchases::Confirmed(orderId, commodity);
    EXPECT_EQ(Gold(), 1500);
    // Each PayPal press is a new attempt with a new order id.
    PayPal();
    ASSERT_EQ(Launches(), 2u);
    EXPECT_NE(launches[1].find("app_order_id")->second, orderId);
    EXPECT_EQ(Gold(), 2000);
    EXPECT_EQ(L::All().size(), 2u);
}

// The cases run in one world, so the failure count adds up while the gold must stay at 1000.
// Without an error object in the answer, LastFailure reports -1 and an empty message. An order
// status of 1 still counts as a failure for the listeners, but the ledger keeps the order Pending.
TEST_F(DepositFlowTest, UnpaidOrdersReportTheFailureWithTheAnswersErrorCode) {
    const struct {
        const char* answer;
        int code;
        const char* msg;
        const char* logLine;
        L::OrderState state;
    } cases[] = {
        {R"({"status":1,"data":{"status":2},"error":{"error_code":4001,"error_msg":"declined"}})", 4001, "declined",
         "<color=orange>ConfirmResult: status=2 error_code=4001 tips_msg=declined</color>", L::OrderState::Failed},
        {R"({"status":1,"data":{"status":9}})", -1, "", "<color=orange>ConfirmResult: status=9 error_code= tips_msg=</color>",
         L::OrderState::Cancelled},
        {R"({"status":1,"data":{"status":2}})", -1, "", "<color=orange>ConfirmResult: status=2 error_code= tips_msg=</color>",
         L::OrderState::Failed},
        {R"({"status":1,"data":{"status":1}})", -1, "", "<color=orange>ConfirmResult: status=1 error_code= tips_msg=</color>",
         L::OrderState::Pending},  // still being paid: asked about again at the next start
    };
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        queryAnswer = c.answer;
        h.log().clear();
        PayPal();
        ++failures;
        EXPECT_EQ(listener->succ, 0);
        EXPECT_EQ(listener->failed, failures);
        EXPECT_EQ(Purchases::LastFailure().errorCode, c.code);
        EXPECT_EQ(Purchases::LastFailure().errorMsg, c.msg);
        EXPECT_TRUE(Purchases::LastFailure().isCallBack);
        EXPECT_TRUE(h.log().contains(c.logLine));
        EXPECT_TRUE(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"));
        EXPECT_TRUE(Panel()->IsShowing()) << "the panel stays";
        EXPECT_EQ(Panel()->MessageText(), "Purchase failed");
        // The newest order comes first in All(): in the second round the front must be the
        // Cancelled order, not the Failed one from the first.
        EXPECT_EQ(L::All().front().state, c.state);
        EXPECT_EQ(Gold(), 1000);
    }
}

// An outer status of 0 says that the query failed, not that the payment did, so the order must
// remain Pending. The answer's error code 5 still reaches LastFailure, and isCallBack is false,
// which sets this apart from an unpaid order.
TEST_F(DepositFlowTest, AFailedQueryReportsWithoutCallBackAndLeavesTheOrderPending) {
    queryAnswer = R"({"info":"","status":0,"error":{"error_code":5,"error_msg":"busy"}})";
    PayPal();
    EXPECT_EQ(listener->failed, 1);
    EXPECT_FALSE(Purchases::LastFailure().isCallBack);
    EXPECT_EQ(Purchases::LastFailure().errorCode, 5);
    EXPECT_EQ(L::All().front().state, L::OrderState::Pending);
    EXPECT_TRUE(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"));
}

// None of these answers may lead to a query or a result callback. The first three lack a status of
// 1, so the order becomes Failed and a notification is shown. The last one is accepted, but its
// step is neither complete nor webview: it is logged and the order stays Pending.
TEST_F(DepositFlowTest, LaunchAnswersThatDoNotStartAPayment) {
    const struct {
        const char* answer;
        const char* logLine;
        bool notified;
        L::OrderState state;
    } cases[] = {
        {R"({"status":0,"error":{"error_code":1099,"error_msg":"bad signature"}})",
         "<color=orange>LaunchPaypalCharge_PayC: status=0 error_code=1099,error_msg=bad signature</color>", true,
         L::OrderState::Failed},
        {R"({"info":"no status"})", "<color=orange>LaunchPaypalCharge_PayC: status= </color>", true, L::OrderState::Failed},
        {"not json at all", "<color=orange>LaunchPaypalCharge_PayC: status= </color>", true, L::OrderState::Failed},
        {R"({"status":1,"data":{"step":"qr","order_no":"PC-5"}})",
         "paypal 充值不应该出现的步骤 payc_response.data.step = qr", false, L::OrderState::Pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        launchAnswer = c.answer;
        h.log().clear();
        PayPal();
        EXPECT_EQ(Queries(), 0u);
        EXPECT_EQ(listener->succ + listener->failed, 0) << "no result callback";
        EXPECT_TRUE(h.log().contains(c.logLine));
        EXPECT_EQ(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"), c.notified);
        EXPECT_TRUE(Panel()->IsShowing());
        EXPECT_EQ(L::All().front().state, c.state);
    }
}

// The test plays the web view's part: it checks what the view is given, then calls Confirmed with
// that order id itself. The first such call moves the gold, and repeating it changes nothing.
TEST_F(DepositFlowTest, StepWebviewHandsTheOrderToTheWebView) {
    launchAnswer =
        R"({"status":1,"data":{"step":"webview","order_no":"PC-8","url":"http://127.0.0.1:9/pay?x=1","monitor":{"sub_string":["/success","/cancel"]}}})";
    PayPal();
    ASSERT_EQ(pagelets.size(), 1u);
    const PageletParams& p = pagelets[0];
    EXPECT_EQ(p.deposite_type, "paypal");
    EXPECT_EQ(p.order_no, "PC-8");
    EXPECT_EQ(p.order_id, launches[0].find("app_order_id")->second);
    EXPECT_EQ(p.url, "http://127.0.0.1:9/pay?x=1");
    EXPECT_EQ(p.charge_id, 500);
    EXPECT_EQ(p.sub_string, (std::vector<std::string>{"/success", "/cancel"}));
    EXPECT_EQ(p.currency, "USD");
    EXPECT_EQ(pageletCommodity.productId, kPack);
    EXPECT_EQ(Queries(), 0u) << "the web view queries when the page ends";
    EXPECT_TRUE(Panel()->IsShowing()) << "under the web view";

    // The web view ends the charge for the order it was given.
    Purchases::Confirmed(p.order_id, pageletCommodity);
    EXPECT_EQ(Gold(), 1500);
    Purchases::Confirmed(p.order_id, pageletCommodity);
    EXPECT_EQ(Gold(), 1500);
}

// Channel names match exactly, including case: bitcoin and PayPal send no request, open no ledger
// order and leave the panel up. The card form opens within the call, so its checks need no Settle,
// while paypal has to wait for the server.
TEST_F(DepositFlowTest, ChannelKeys) {
    Panel()->Show(commodity);
    Panel()->OnCharge("bitcoin");
    Panel()->OnCharge("PayPal");
    Settle();
    EXPECT_EQ(Launches(), 0u);
    EXPECT_TRUE(L::All().empty());
    EXPECT_TRUE(Panel()->IsShowing());
    EXPECT_EQ(cardForms, 0);

    Panel()->OnCharge("credit_card");
    EXPECT_EQ(cardForms, 1);
    EXPECT_FALSE(Panel()->IsShowing());

    // The buttons carry the channel names and call OnCharge with them.
    Panel()->Show(commodity);
    EXPECT_EQ(Panel()->OnPaypal->gameObject()->name, "paypal");
    EXPECT_EQ(Panel()->OnCredit->gameObject()->name, "credit_card");
    Panel()->OnCredit->Click();
    EXPECT_EQ(cardForms, 2);
    Panel()->Show(commodity);
    Panel()->closeBtn->Click();
    EXPECT_FALSE(Panel()->IsShowing());
    Panel()->Show(commodity);
    Panel()->OnPaypal->Click();
    Settle();
    EXPECT_EQ(Launches(), 1u);
}

// Whole amounts show no decimals and others drop trailing zeros, so 5 gives $5 and 12.5 gives
// $12.5, not $12.50.
TEST_F(DepositFlowTest, PriceTextAndTheSupportMail) {
    const struct {
        double amount;
        const char* text;
    } cases[] = {{5, "$5"}, {999, "$999"}, {4.99, "$4.99"}, {12.5, "$12.5"}, {0, "$0"}};
    for (const auto& c : cases) {
        commodity.amount = c.amount;
        Panel()->Show(commodity);
        EXPECT_EQ(Panel()->text_amount->text, c.text);
    }
    std::string mail = FunctionDefine::Instance->SupportMailUrl();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(mail.rfind("mailto:support@example.com?subject=Contact%20us&body=", 0), 0u) << mail;
    EXPECT_NE(mail.find("ID:" + std::to_string(NetWork::HelperFuncs::GetUserId())), std::string::npos) << mail;
    EXPECT_NE(mail.find("------------------------------"), std::string::npos);
    EXPECT_NE(mail.find("Please%20tell%20us%20how%20can%20we%20help%20you:"), std::string::npos) << mail;
}

}  // namespace
