// The deposit panel's flows through the checkout against a pay center on 127.0.0.1 that
// answers as each case needs: every answer path of the launch and of the order query, the
// hand-over to the web view and the card form, and the ledger and messages behind them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/http.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/waitting_ui.h"
#include "support/http_test_server.h"

using namespace payment;
namespace L = store::PurchaseLedger;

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

class DepositFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& srv = server.server();
        srv.Post("/api/v1/payments/paypal", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> lock(mu);
            launches.push_back(q.params.empty() ? httplib::Params{} : q.params);
            if (launches.back().empty()) {
                httplib::Params p;
                httplib::detail::parse_query_text(q.body, p);
                launches.back() = p;
            }
            auto id = launches.back().find("app_order_id");
            r.set_content(fill(launchAnswer, "{app_order_id}", id == launches.back().end() ? "" : id->second),
                          "application/json");
        });
        srv.Get("/api/v1/client/orders/query", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> lock(mu);
            queries.push_back(q.get_param_value("order_no"));
            payStatus.push_back(q.has_param("pay_status") ? q.get_param_value("pay_status") : "<none>");
            r.set_content(fill(queryAnswer, "{order_no}", q.get_param_value("order_no")), "application/json");
        });
        server.Start();
        std::string base = server.base();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = true;
            return s;
        };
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
        // The checkout sells only while an order written is kept.
        store::testing::UseSettingsFile(h.context());
        h.Build([this] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("Courier")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            CreateDepositInfoUI();
            engine::CreateGameObject("Checkout")->AddComponent<Checkout>();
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
    void TearDown() override {
        server.Stop();  // its threads read the answers below
        FunctionDefine::settingsSource = nullptr;
        PaymentViews::showPagelet = nullptr;
        PaymentViews::showCreditCard = nullptr;
        Purchases::SetPackGold(nullptr);
    }

    // `text` with `key` replaced by `value` (answers that name the order they answer).
    static std::string fill(std::string text, const std::string& key, const std::string& value) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
        return text;
    }
    // The server's threads read the answers under the same lock.
    void Answers(std::string launch, std::string query) {
        std::lock_guard<std::mutex> lock(mu);
        launchAnswer = std::move(launch);
        queryAnswer = std::move(query);
    }

    DepositInfoUI* Panel() { return DepositInfoUI::Instance.get(); }
    int Gold() { return store::Settings::GetInt("gold", 1000); }
    L::Order Newest() { return L::All().at(0); }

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
    std::vector<std::string> queries, payStatus;
    std::string launchAnswer =
        R"({"info":"","status":1,"data":{"step":"complete","order_no":"PC-77","status":3,"url":"http://127.0.0.1:1/pay","monitor":{"sub_string":["/done"]}}})";
    // Paid, for the order asked about, at the pack's price.
    std::string queryAnswer =
        R"({"info":"","status":1,"data":{"order_no":"{order_no}","status":3,"amount":"50","currency":"USD"}})";
    std::vector<PageletParams> pagelets;
    Commodity pageletCommodity;
    int cardForms = 0;
    Listener* listener = nullptr;
    Commodity commodity;
};

TEST_F(DepositFlowTest, StepCompleteQueriesAtOnceCreditsOnceAndHidesThePanel) {
    PayPal();
    ASSERT_EQ(Launches(), 1u);
    auto launch = launches[0];
    auto value = [&](const char* k) { auto it = launch.find(k); return it == launch.end() ? std::string("<none>") : it->second; };
    EXPECT_EQ(value("amount"), "50");
    EXPECT_EQ(value("callback_url"), "http://");
    EXPECT_EQ(value("currency"), "USD");
    std::string orderId = value("app_order_id");
    EXPECT_NE(orderId.find("-" + std::to_string(NetWork::HelperFuncs::GetUserId())), std::string::npos) << orderId;

    EXPECT_EQ(Queries(), 1u) << "no web view for step complete";
    EXPECT_EQ(queries[0], "PC-77");
    EXPECT_EQ(payStatus[0], "<none>") << "no page ended";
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
    EXPECT_FALSE(Checkout::Instance->Busy());

    // The same order confirmed again (a second success callback) adds nothing.
    Purchases::Confirmed(orderId, commodity);
    EXPECT_EQ(Gold(), 1500);
    // Each PayPal press is a new attempt with a new order id; a press while its launch is out
    // starts nothing.
    Panel()->Show(commodity);
    Panel()->OnCharge("paypal");
    Panel()->OnCharge("paypal");
    Settle();
    ASSERT_EQ(Launches(), 2u);
    EXPECT_NE(launches[1].find("app_order_id")->second, orderId);
    EXPECT_EQ(Gold(), 2000);
    EXPECT_EQ(L::All().size(), 2u);
}

// Every unpaid end is told, notified and dispatched; the ledger keeps how it ended (an order
// with no decisive answer stays pending and is asked about again).
TEST_F(DepositFlowTest, UnpaidOrdersAreSettledAsTheirAnswerSays) {
    const std::string unknown = Checkout::kUnknownText;
    const struct {
        const char* answer;
        const char* logLine;
        L::OrderState state;
        std::string told;
    } cases[] = {
        {R"({"status":1,"data":{"order_no":"{order_no}","status":2},"error":{"error_code":4001,"error_msg":"declined"}})",
         "<color=orange>ConfirmResult: status=2 error_code=4001 tips_msg=declined</color>", L::OrderState::Declined,
         "Declined"},
        {R"({"status":1,"data":{"order_no":"{order_no}","status":2}})",
         "<color=orange>ConfirmResult: status=2 error_code= tips_msg=</color>", L::OrderState::Declined,
         "Payment declined"},
        {R"({"status":1,"data":{"order_no":"{order_no}","status":9}})",
         "<color=orange>ConfirmResult: status=9 error_code= tips_msg=</color>", L::OrderState::Cancelled,
         "Payment cancelled"},
        {R"({"status":1,"data":{"order_no":"{order_no}","status":5}})",
         "<color=orange>ConfirmResult: status=5 error_code= tips_msg=</color>", L::OrderState::Failed,
         "Purchase failed: the payment was refunded"},
        // A paid answer credits only the order it names, at the pack's price, in dollars.
        {R"({"status":1,"data":{"order_no":"{order_no}","status":3,"amount":"5","currency":"USD"}})",
         "was not credited: the paid amount is not the pack's price", L::OrderState::Pending, unknown},
        {R"({"status":1,"data":{"order_no":"PC-other","status":3,"amount":"50","currency":"USD"}})",
         "was not credited: the answer is about order PC-other", L::OrderState::Pending, unknown},
        {R"({"status":1,"data":{"order_no":"{order_no}","status":3,"amount":"50","currency":"EUR"}})",
         "was not credited: the payment is in EUR", L::OrderState::Pending, unknown},
        {R"({"status":1,"data":{"order_no":"{order_no}","status":3}})",
         "was not credited: the paid amount is not the pack's price", L::OrderState::Pending, unknown},
        {R"({"status":1,"data":{"order_no":"{order_no}","status":1}})",
         "<color=orange>ConfirmResult: status=1 error_code= tips_msg=</color>", L::OrderState::Pending, unknown},
        {R"({"info":"","status":0,"error":{"error_code":5,"error_msg":"busy"}})", "stays pending: error_code=5,error_msg=busy",
         L::OrderState::Pending, unknown},
    };
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Answers(launchAnswer, c.answer);
        h.log().clear();
        PayPal();
        ++failures;
        EXPECT_EQ(listener->succ, 0);
        EXPECT_EQ(listener->failed, failures);
        EXPECT_TRUE(h.log().contains(c.logLine));
        EXPECT_TRUE(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"));
        EXPECT_TRUE(Panel()->IsShowing()) << "the panel stays";
        EXPECT_EQ(Panel()->MessageText(), c.told);
        EXPECT_EQ(Newest().state, c.state);
        EXPECT_EQ(Newest().reason, c.state == L::OrderState::Pending ? "" : c.told);
        EXPECT_EQ(Gold(), 1000);
    }
}

TEST_F(DepositFlowTest, LaunchAnswersThatAreNoPage) {
    const std::string unknown = Checkout::kUnknownText;
    const struct {
        const char* answer;
        const char* logLine;
        size_t queries;  // order queries it leads to
        L::OrderState state;
        std::string told;
    } cases[] = {
        // An order was taken at a step the game cannot follow: it is asked about, and paid.
        {R"({"status":1,"data":{"step":"qr","order_no":"PC-5"}})",
         "paypal 充值不应该出现的步骤 payc_response.data.step = qr", 1, L::OrderState::Credited, "+500 gold"},
        // Refused by the pay center: nothing was charged.
        {R"({"status":0,"error":{"error_code":1099,"error_msg":"bad signature"}})",
         "<color=orange>LaunchPaypalCharge_PayC: status=0 error_code=1099,error_msg=bad signature</color>", 0,
         L::OrderState::Failed, "Purchase failed: bad signature"},
        // No answer that says what happened: the order may have been taken, so it stays pending.
        {R"({"status":1,"data":{"step":"webview","order_no":"PC-6","app_order_id":"someone-else","url":"http://127.0.0.1:1/pay"}})",
         "<color=orange>LaunchPaypalCharge_PayC: status=1 ", 0, L::OrderState::Pending, unknown},
        {R"({"info":"no status"})", "<color=orange>LaunchPaypalCharge_PayC: status= ", 0, L::OrderState::Pending, unknown},
        {"not json at all", "<color=orange>LaunchPaypalCharge_PayC: status= ", 0, L::OrderState::Pending, unknown},
    };
    int gold = Gold(), failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Answers(c.answer, queryAnswer);
        h.log().clear();
        const size_t before = Queries();
        PayPal();
        const bool paid = c.state == L::OrderState::Credited;
        if (paid) gold += 500;
        else ++failed;
        EXPECT_EQ(Queries() - before, c.queries);
        EXPECT_TRUE(pagelets.empty());
        EXPECT_EQ(listener->failed, failed);
        EXPECT_TRUE(h.log().contains(c.logLine));
        EXPECT_EQ(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"), !paid);
        EXPECT_EQ(Panel()->IsShowing(), !paid) << "a paid order closes the panel";
        EXPECT_EQ(Panel()->MessageText(), c.told);
        EXPECT_EQ(Newest().state, c.state);
        EXPECT_EQ(Newest().order_no, paid ? "PC-5" : "") << "only a launch answer for the order numbers it";
        EXPECT_EQ(Gold(), gold);
    }
}

TEST_F(DepositFlowTest, StepWebviewHandsTheOrderToTheWebViewAndItsEndIsConfirmed) {
    Answers(R"({"status":1,"data":{"step":"webview","order_no":"PC-8","app_order_id":"{app_order_id}","url":"http://127.0.0.1:9/pay?x=1","monitor":{"sub_string":["/success","/cancel"]}}})",
            queryAnswer);
    PayPal();
    ASSERT_EQ(pagelets.size(), 1u);
    const PageletParams p = pagelets[0];
    EXPECT_EQ(p.deposite_type, "paypal");
    EXPECT_EQ(p.order_no, "PC-8");
    EXPECT_EQ(p.order_id, launches[0].find("app_order_id")->second);
    EXPECT_EQ(p.checkout_id, p.order_id) << "the view reports its end for this order";
    EXPECT_EQ(p.url, "http://127.0.0.1:9/pay?x=1");
    EXPECT_EQ(p.charge_id, 500);
    EXPECT_EQ(p.sub_string, (std::vector<std::string>{"/success", "/cancel"}));
    EXPECT_EQ(p.currency, "USD");
    EXPECT_EQ(pageletCommodity.productId, kPack);
    EXPECT_EQ(Queries(), 0u) << "the order is asked about when the page ends";
    EXPECT_TRUE(Panel()->IsShowing()) << "under the web view";
    EXPECT_TRUE(Checkout::Instance->Busy());

    // The page reached its end: the checkout asks the pay center, which says paid.
    PageEnd end;
    end.kind = PageEnd::Kind::EndAddress;
    end.url = "http://127.0.0.1:9/success";
    Checkout::Instance->PageEnded(p.checkout_id, end);
    Settle();
    ASSERT_EQ(Queries(), 1u);
    EXPECT_EQ(queries[0], "PC-8");
    EXPECT_EQ(payStatus[0], "1");
    EXPECT_EQ(Gold(), 1500);
    EXPECT_EQ(listener->succ, 1);
    EXPECT_FALSE(Panel()->IsShowing());
    // A second report of the same page asks nothing and credits nothing.
    Checkout::Instance->PageEnded(p.checkout_id, end);
    Settle();
    EXPECT_EQ(Queries(), 1u);
    EXPECT_EQ(Gold(), 1500);
    EXPECT_FALSE(Checkout::Instance->Busy());
}

TEST_F(DepositFlowTest, NothingIsSoldWhilePaymentsAreNotSetUp) {
    FunctionDefine::Instance->payCenterAppKey.clear();
    PayPal();
    EXPECT_EQ(Launches(), 0u);
    EXPECT_TRUE(L::All().empty()) << "no order is written";
    EXPECT_EQ(Panel()->MessageText(), "Payments are not set up");
    EXPECT_EQ(listener->succ + listener->failed, 0);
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
