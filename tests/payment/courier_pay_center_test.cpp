// The pay-center dispatcher against a server on 127.0.0.1: wire forms, one call per API path,
// retries of transport failures with a fresh timestamp and signature, HTTP errors as failed
// envelopes, and the waiting indicator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "payment/waitting_ui.h"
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

// Requests are recorded on the server's threads and read on the test's thread, so the list is
// guarded by a mutex. The test thread steps frames until an answer arrives.
class CourierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both methods share one handler, so a test sees whatever path and method the client
        // really used.
        server.server().Post(R"(/api/v1/(.*))", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
        server.server().Get(R"(/api/v1/(.*))", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
        server.Start();
        Start(server.base());
    }
    // Wakes a handler that is still holding back an answer, so the server can stop without waiting
    // out the delay. The flag is set under the mutex so the change can't fall between the waiter's
    // check and its sleep.
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(mu);
            stopping = true;
        }
        wake.notify_all();
        payment::FunctionDefine::settingsSource = nullptr;
    }

    // The base address is captured by value because the settings function stays in place after
    // this call returns.
    void Start(const std::string& base) {
        payment::FunctionDefine::settingsSource = [base] {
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

// Follows one request from its parameters to the wire and back: the reply text must reach the
// callback unchanged.
TEST_F(CourierTest, PostsTheFormWithTheSignatureLastAndHandsOverTheBody) {
    std::vector<std::string> answers;
    auto r = std::make_shared<LaunchPaypalRequest>([&](const std::string& t) { answers.push_back(t); });
    r->AddParam("app_order_id", std::string("o-1"));
    r->AddParam("amount", 5.0);
    r->AddParam("callback_url", std::string("http://"));
    r->AddParam("currency", std::string("USD"));
    r->Post();
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0], body);
    auto got = Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/api/v1/payments/paypal");
    // Joins the names so that one comparison covers both the set and its order: the common fields,
    // the caller's parameters as added, then timestamp and signature.
    std::string names;
    for (const auto& f : got[0].fields) names += f.first + ",";
    EXPECT_EQ(names, "nonce,app_key,app_user_id,app_order_id,amount,callback_url,currency,timestamp,signature,");
    // The amount was given as the double 5.0 and is sent without a decimal part.
    EXPECT_EQ(got[0].field("amount"), "5");
    EXPECT_EQ(got[0].field("signature"), r->signature);
    // The path is released once the answer is in; if it stayed listed, later calls to it would be
    // dropped.
    EXPECT_TRUE(CourierPayCenterManager::uniqueAPIs.empty());
}

TEST_F(CourierTest, GetsTheQueryAndTwoQueriesAtOnceSendOne) {
    int answered = 0;
    auto a = std::make_shared<QueryOrderRequest>("PC-1", [&](const std::string&) { ++answered; });
    auto b = std::make_shared<QueryOrderRequest>("PC-2", [&](const std::string&) { ++answered; });
    a->Get();
    b->Get();
    ASSERT_TRUE(Pump([&] { return answered >= 1; }));
    // Thirty more frames give a second answer the chance to turn up if the request had been sent
    // after all.
    h.Step(30);
    EXPECT_EQ(answered, 1) << "the second query is dropped: same API path";
    auto got = Requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].path, "/api/v1/client/orders/query");
    // A search limited to position 0 is a test for the start of the text: in a query the signature
    // comes first, while the form has it last.
    EXPECT_EQ(got[0].query.rfind("signature=" + a->signature + "&", 0), 0u) << got[0].query;
    EXPECT_NE(got[0].query.find("&order_no=PC-1&"), std::string::npos) << got[0].query;

    auto c = std::make_shared<QueryOrderRequest>("PC-3", [&](const std::string&) { ++answered; });
    c->Get();
    ASSERT_TRUE(Pump([&] { return answered == 2; })) << "free again once the first has answered";
}

TEST_F(CourierTest, ATimedOutAttemptIsSentAgainWithNewTimestampAndSignatureSameNonce) {
    // Only the first request is held back; the second is answered at once.
    slowFirst = 1;
    std::vector<std::string> answers;
    auto r = std::make_shared<LaunchPaypalRequest>([&](const std::string& t) { answers.push_back(t); });
    r->timeout = 1;
    r->AddParam("amount", 5.0);
    r->Post();
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }, 15));
    EXPECT_EQ(answers.size(), 1u) << "the timed-out attempt reaches no callback";
    // Every attempt uses up one of five, so a timeout and a success leave 3.
    EXPECT_EQ(r->repeat, 3);
    auto got = Requests();
    ASSERT_EQ(got.size(), 2u);
    // The nonce marks both attempts as the same request, while the timestamp and the signature are
    // made anew for each.
    EXPECT_EQ(got[1].field("nonce"), got[0].field("nonce"));
    EXPECT_NE(got[1].field("timestamp"), got[0].field("timestamp"));
    EXPECT_NE(got[1].field("signature"), got[0].field("signature"));
    // On the first send the nonce led the list. Sorted by name, "amount" comes before "app_key"
    // because 'm' precedes 'p'.
    EXPECT_EQ(got[1].fields.front().first, "amount") << "a retry sends the sorted list";
    EXPECT_TRUE(h.log().contains(engine::LogLevel::Warning, "【PayCenter Courier fail payments/paypal】:result=TimedOut"));
}

TEST_F(CourierTest, AnHttpErrorReachesTheCallbackAsAFailedEnvelopeWithoutRetry) {
    // Set before the request goes out, so the first and only answer is the error.
    status = 500;
    body = "boom";
    std::vector<std::string> answers;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const std::string& t) { answers.push_back(t); });
    r->Get();
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }));
    // Long enough for a retry to show up as a second request or a second answer.
    h.Step(200);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Requests().size(), 1u);
    // The callback gets text in the usual envelope form, so callers can parse an HTTP error just
    // as they parse a refusal by the server.
    auto parsed = PayCenterResponse::ToObject<QueryOrderResponse>(answers[0]);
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
    // Holds the answer for 300 milliseconds, so the request is still in flight when the indicator
    // is checked two frames later.
    slowMs = 300;
    bool done = false;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const std::string&) { done = true; });
    r->waitName("DepositInfoUI");
    r->Get();
    h.Step(2);
    // The indicator is kept under the given name with "PayC_" in front, so that longer key is the
    // one to ask for.
    EXPECT_TRUE(payment::WaittingUI::Instance->IsShowing("PayC_DepositInfoUI"));
    ASSERT_TRUE(Pump([&] { return done; }));
    EXPECT_FALSE(payment::WaittingUI::Instance->IsShowing("PayC_DepositInfoUI"));
}

// No server is needed: connecting to a closed port fails on each attempt, and the callback must
// stay untouched.
TEST(CourierTransport, LastFailedAttemptCallsNothingAndHidesTheIndicator) {
    engine::testing::Harness h;
    std::string base = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
    payment::FunctionDefine::settingsSource = [base] {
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
    int called = 0;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const std::string&) { ++called; });
    r->waitName("DepositInfoUI");
    r->Get();
    // Both conditions are needed: the counter may reach 0 while the last attempt is still running,
    // and the empty path list shows that it has ended.
    ASSERT_TRUE(h.PumpUntil([&] { return r->repeat <= 0 && CourierPayCenterManager::uniqueAPIs.empty(); }, 10));
    h.Step(10);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(r->repeat, 0) << "five attempts";
    // A refused connection is logged as Error, not TimedOut, with one line for each of the five
    // attempts.
    EXPECT_EQ(h.log().count("【PayCenter Courier fail client/orders/query】:result=Error"), 5);
    EXPECT_FALSE(payment::WaittingUI::Instance->IsShowing("PayC_DepositInfoUI"));
    payment::FunctionDefine::settingsSource = nullptr;
}

// The harness builds no objects here, so there is no dispatcher to take the request.
TEST(CourierTransport, WithoutADispatcherTheRequestIsDropped) {
    engine::testing::Harness h;
    int called = 0;
    auto r = std::make_shared<QueryOrderRequest>("PC-1", [&](const std::string&) { ++called; });
    r->Get();
    h.Step(5);
    EXPECT_EQ(engine::http::InFlight(), 0u);
    // A path left in the list would block the next query to it, so a dropped request must not
    // leave one behind.
    EXPECT_TRUE(CourierPayCenterManager::uniqueAPIs.empty());
    EXPECT_EQ(called, 0);
}

}  // namespace
