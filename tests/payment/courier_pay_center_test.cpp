// The pay-center dispatcher against a server on 127.0.0.1: wire forms, one call per API path
// (a second is answered busy), retries of transport failures with a fresh timestamp and
// signature, HTTP errors and the last failed attempt as failed envelopes, calls refused before
// sending, and the waiting indicator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/http.h"
#include "engine/testing.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/function_define.h"
#include "payment/pay_center_response.h"
#include "payment/services.h"
#include "payment/waitting_ui.h"
#include "server/http_resp_code.h"
#include "support/http_test_server.h"

using namespace NetWorkPayC;

namespace {

// One request as the server received it. The fields are a list and not a map because the tests
// check the order in which they were sent.
struct Seen {
    std::string method, path, query;
    std::vector<std::pair<std::string, std::string>> fields;  // form fields in order
    // The marker for an absent field keeps it apart from one sent with an empty value.
    std::string field(const std::string& k) const {
        for (const auto& [n, v] : fields)
            if (n == k) return v;
        return "<none>";
    }
};

class CourierTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Post(R"(/api/v1/(.*))", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
        server.server().Get(R"(/api/v1/(.*))", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
        server.Start();
        Start(server.base());
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(mu);
            stopping = true;
        }
        wake.notify_all();
    }

    void Start(const std::string& base) {
        payment::Services::Current().options().settingsSource = [base] {
            payment::PaymentSettings s = payment::DefaultPaymentSettings();
            s.payCenterUrl = base;
            return s;
        };
        h.Build([] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<payment::FunctionDefine>();
            payment::CreateWaittingUI();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<CourierPayCenterManager>();
        });
        h.Step();
    }

    void answer(const httplib::Request& q, httplib::Response& r) {
        Seen s;
        s.method = q.method;
        s.path = q.path;
        // The query is cut from the raw target, so it stays encoded and in the order it was sent.
        auto qm = q.target.find('?');
        if (qm != std::string::npos) s.query = q.target.substr(qm + 1);
        if (q.method == "POST") {
            // The form's fields in the order they were sent.
            std::string body = q.body;
            // Splits at each '&' and then at the first '='. For "a=1&b=2" the pairs are (a, 1) and
            // (b, 2); a part without '=' gets an empty value. The text scanned is a local copy
            // that hides the member of the same name inside this block.
            size_t pos = 0;
            while (pos <= body.size() && !body.empty()) {
                size_t amp = body.find('&', pos);
                std::string kv = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
                size_t eq = kv.find('=');
                s.fields.emplace_back(httplib::detail::decode_url(kv.substr(0, eq), true),
                                      httplib::detail::decode_url(eq == std::string::npos ? "" : kv.substr(eq + 1), true));
                if (amp == std::string::npos) break;
                pos = amp + 1;
            }
        }
        // The request's own number, taken under the lock so that two requests at once can't share
        // one. Numbers up to slowFirst are delayed.
        int n;
        {
            std::lock_guard<std::mutex> lock(mu);
            seen.push_back(s);
            n = int(seen.size());
        }
        if (n <= slowFirst) {
            // A slow answer (longer than the client's limit in the retry test).
            std::unique_lock<std::mutex> lock(mu);
            // Waiting gives up the mutex, so other requests can still be recorded, and it ends
            // early when the test is stopping.
            wake.wait_for(lock, std::chrono::milliseconds(slowMs), [this] { return bool(stopping); });
        }
        r.status = status;
        // This is the fixture's reply text, not the request body parsed above. Tests change it
        // before sending, as it has no lock.
        r.set_content(body, "application/json");
    }

    // Returns a copy, so the caller can inspect it without holding the lock.
    std::vector<Seen> Requests() {
        std::lock_guard<std::mutex> lock(mu);
        return seen;
    }

    // Steps frames while waiting on the network, up to `wall` seconds of real time.
    bool Pump(const std::function<bool()>& pred, double wall = 10) { return h.PumpUntil(pred, wall); }

    std::mutex mu;
    std::vector<Seen> seen;
    std::atomic<int> status{200};
    std::atomic<int> slowFirst{0};
    std::atomic<bool> stopping{false};
    // 1.6 seconds outlasts the one-second limit set in the retry test.
    std::atomic<int> slowMs{1600};
    std::condition_variable wake;
    std::string body = R"({"info":"","status":1,"data":{"status":3}})";
    // The server's threads read the members above until it stops, so it goes before them; the
    // world goes first and closes the client's idle connections.
    testsupport::HttpServer server;
    engine::testing::Harness h;
};

TEST_F(CourierTest, PostsTheFormWithTheSignatureLastAndHandsOverTheBody) {
    std::vector<LaunchPaypalResponse> answers;
    auto r = std::make_shared<LaunchPaypalRequest>([&](const LaunchPaypalResponse& a) { answers.push_back(a); });
    r->AddParam("app_order_id", std::string("o-1"));
    r->AddParam("amount", 5.0);
    r->AddParam("callback_url", std::string("http://"));
    r->AddParam("currency", std::string("USD"));
    r->Post();
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0].ToJson(), PayCenterResponse::ToObject<LaunchPaypalResponse>(body).ToJson());
    EXPECT_EQ(answers[0].Status(), 1);
    EXPECT_EQ(answers[0].data.status, 3);
    auto got = Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/api/v1/payments/paypal");
    std::string names;
    for (const auto& f : got[0].fields) names += f.first + ",";
    EXPECT_EQ(names, "nonce,app_key,app_user_id,app_order_id,amount,callback_url,currency,timestamp,signature,");
    EXPECT_EQ(got[0].field("amount"), "5");
    EXPECT_EQ(got[0].field("signature"), r->signature);
    EXPECT_TRUE(CourierPayCenterManager::uniqueAPIs.empty());
}

TEST_F(CourierTest, GetsTheQueryAndASecondCallToTheBusyPathIsAnsweredAtOnceWithoutSending) {
    std::vector<QueryOrderResponse> first, second;
    auto a = std::make_shared<QueryOrderRequest>("PC-1", [&](const QueryOrderResponse& t) { first.push_back(t); });
    auto b = std::make_shared<QueryOrderRequest>("PC-2", [&](const QueryOrderResponse& t) { second.push_back(t); });
    a->Get();
    b->Get();
    // The busy path answers before anything is sent: the caller never waits for nothing.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(first.empty());
    const QueryOrderResponse& busy = second[0];
    EXPECT_TRUE(busy.IsFailed());
    ASSERT_TRUE(busy.error);
    EXPECT_EQ(busy.error->error_code, NetWork::HttpRespCode::BusyPath);
    EXPECT_EQ(busy.error->error_msg, "a call to this path is in flight");
    EXPECT_TRUE(h.log().contains(engine::LogLevel::Warning,
                                 "【PayCenter Courier fail client/orders/query】:a call to this path is in flight"));
    ASSERT_TRUE(Pump([&] { return !first.empty(); }));
    h.Step(30);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].IsFailed());
    EXPECT_EQ(first[0].data.status, int32_t(QueryOrderState::PaySuccess));
    EXPECT_EQ(second.size(), 1u) << "answered once";
    auto got = Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].path, "/api/v1/client/orders/query");
    EXPECT_EQ(got[0].query.rfind("signature=" + a->signature + "&", 0), 0u) << got[0].query;
    EXPECT_NE(got[0].query.find("&order_no=PC-1&"), std::string::npos) << got[0].query;

    int answered = 0;
    auto c = std::make_shared<QueryOrderRequest>("PC-3", [&](const QueryOrderResponse&) { ++answered; });
    c->Get();
    ASSERT_TRUE(Pump([&] { return answered == 1; })) << "free again once the first has answered";
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(CourierTest, ATimedOutAttemptIsSentAgainWithNewTimestampAndSignatureSameNonce) {
    slowFirst = 1;
    std::vector<LaunchPaypalResponse> answers;
    auto r = std::make_shared<LaunchPaypalRequest>([&](const LaunchPaypalResponse& a) { answers.push_back(a); });
    r->timeout = 1;
    r->AddParam("amount", 5.0);
    r->Post();
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }, 15));
    EXPECT_EQ(answers.size(), 1u) << "the timed-out attempt reaches no callback";
    EXPECT_EQ(r->repeat, 3);
    auto got = Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].field("nonce"), got[0].field("nonce"));
    EXPECT_NE(got[1].field("timestamp"), got[0].field("timestamp"));
    EXPECT_NE(got[1].field("signature"), got[0].field("signature"));
    EXPECT_EQ(got[1].fields.front().first, "amount") << "a retry sends the sorted list";
    EXPECT_TRUE(h.log().contains(engine::LogLevel::Warning, "【PayCenter Courier fail payments/paypal】:result=TimedOut"));
}

TEST_F(CourierTest, AnHttpErrorReachesTheCallbackAsAFailedEnvelopeWithoutRetry) {
    status = 500;
    body = "boom";
    std::vector<QueryOrderResponse> answers;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const QueryOrderResponse& t) { answers.push_back(t); });
    r->Get();
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }));
    h.Step(200);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Requests().size(), 1u);
    const QueryOrderResponse& parsed = answers[0];
    EXPECT_EQ(parsed.Status(), 0);
    EXPECT_TRUE(parsed.IsFailed());
    EXPECT_EQ(parsed.ErrorString(),
              "error_code=0,error_msg=Request Successfully, but server error. Status Code: 500-Internal Server Error, "
              "Text: boom");
    EXPECT_TRUE(h.log().contains(engine::LogLevel::Warning,
                                 "【PayCenter Courier fail client/orders/query】:Request Successfully, but server error. "
                                 "Status Code: 500"));
}

TEST_F(CourierTest, WaitingIndicatorShowsWhileInFlightAndHidesAfter) {
    slowFirst = 1;
    slowMs = 300;
    bool done = false;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const QueryOrderResponse&) { done = true; });
    r->waitName("DepositInfoUI");
    r->Get();
    h.Step(2);
    EXPECT_TRUE(payment::WaittingUI::Instance->IsShowing("PayC_DepositInfoUI"));
    ASSERT_TRUE(Pump([&] { return done; }));
    EXPECT_FALSE(payment::WaittingUI::Instance->IsShowing("PayC_DepositInfoUI"));
}

TEST(CourierTransport, TheLastFailedAttemptAnswersOnceWithAFailedEnvelopeAndHidesTheIndicator) {
    engine::testing::Harness h;
    std::string base = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
    payment::Services::Current().options().settingsSource = [base] {
        payment::PaymentSettings s = payment::DefaultPaymentSettings();
        s.payCenterUrl = base;
        return s;
    };
    h.Build([] {
        engine::CreateGameObject("FunctionDefine")->AddComponent<payment::FunctionDefine>();
        payment::CreateWaittingUI();
        engine::CreateGameObject("CourierPayCenterManager")->AddComponent<CourierPayCenterManager>();
    });
    h.Step();
    std::vector<QueryOrderResponse> answers;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const QueryOrderResponse& t) { answers.push_back(t); });
    r->waitName("DepositInfoUI");
    r->Get();
    ASSERT_TRUE(h.PumpUntil([&] { return !answers.empty(); }, 10));
    h.Step(10);
    ASSERT_EQ(answers.size(), 1u);
    const QueryOrderResponse& failed = answers[0];
    EXPECT_TRUE(failed.IsFailed());
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->error_code, 0) << "no code: the pay center never answered";
    EXPECT_EQ(failed.error->error_msg.rfind("result=Error, error=", 0), 0u) << failed.error->error_msg;
    EXPECT_EQ(r->repeat, 0) << "five attempts";
    EXPECT_EQ(h.log().count("【PayCenter Courier fail client/orders/query】:result=Error"), 5);
    EXPECT_TRUE(CourierPayCenterManager::uniqueAPIs.empty());
    EXPECT_FALSE(payment::WaittingUI::Instance->IsShowing("PayC_DepositInfoUI"));
}

TEST(CourierTransport, WithoutADispatcherTheRequestIsRefusedWithOneAnswer) {
    engine::testing::Harness h;
    std::vector<QueryOrderResponse> answers;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const QueryOrderResponse& t) { answers.push_back(t); });
    r->Get();
    h.Step(5);
    EXPECT_EQ(engine::http::InFlight(), 0u);
    EXPECT_TRUE(CourierPayCenterManager::uniqueAPIs.empty());
    ASSERT_EQ(answers.size(), 1u);
    const QueryOrderResponse& refused = answers[0];
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->error_code, 0);
    EXPECT_EQ(refused.error->error_msg, "no pay-center dispatcher");
}

// A call whose base address or keys cannot be used is refused before anything is sent.
TEST(CourierTransport, UnusableAddressOrKeysAreRefusedWithoutSending) {
    testsupport::HttpServer server;
    std::atomic<int> reached{0};
    server.server().Get(R"(/api/v1/(.*))", [&](const httplib::Request&, httplib::Response& r) {
        ++reached;
        r.set_content(R"({"info":"","status":1,"data":{"status":3}})", "application/json");
    });
    server.Start();
    const std::string base = server.base();
    const struct {
        const char* name;
        std::function<void(payment::PaymentSettings&)> spoil;
        const char* why;
    } cases[] = {
        {"no address", [](payment::PaymentSettings& s) { s.payCenterUrl.clear(); }, "the pay center is not configured"},
        {"no app key", [](payment::PaymentSettings& s) { s.payCenterAppKey.clear(); }, "the pay center is not configured"},
        {"no app secret", [](payment::PaymentSettings& s) { s.payCenterAppSecret.clear(); },
         "the pay center is not configured"},
        {"unusable address", [](payment::PaymentSettings& s) { s.unusable["payCenterUrl"] = "not a web address"; },
         "the setting payCenterUrl is unusable"},
        {"unusable app key", [](payment::PaymentSettings& s) { s.unusable["payCenterAppKey"] = "missing"; },
         "the setting payCenterAppKey is unusable"},
        {"unusable app secret", [](payment::PaymentSettings& s) { s.unusable["payCenterAppSecret"] = "missing"; },
         "the setting payCenterAppSecret is unusable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::testing::Harness h;
        payment::Services::Current().options().settingsSource = [&] {
            payment::PaymentSettings s = payment::DefaultPaymentSettings();
            s.payCenterUrl = base;
            c.spoil(s);
            return s;
        };
        h.Build([] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<payment::FunctionDefine>();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<CourierPayCenterManager>();
        });
        h.Step();
        std::vector<QueryOrderResponse> answers;
        auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const QueryOrderResponse& t) { answers.push_back(t); });
        r->Get();
        ASSERT_EQ(answers.size(), 1u) << "answered at once";
        const QueryOrderResponse& refused = answers[0];
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->error_code, 0);
        EXPECT_EQ(refused.error->error_msg, c.why);
        EXPECT_EQ(engine::http::InFlight(), 0u);
        EXPECT_TRUE(CourierPayCenterManager::uniqueAPIs.empty());
        h.Step(5);
        EXPECT_EQ(answers.size(), 1u);
    }
    EXPECT_EQ(reached, 0);
}

}  // namespace
