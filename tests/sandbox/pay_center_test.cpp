// The pay-center API of the running sandbox, over HTTP, with requests built by hand.
#include <gtest/gtest.h>

#include "client.h"

using namespace sandbox_test;

namespace {

// Sends signed requests to the pay-center endpoints and checks the JSON envelopes that come back:
// status 1 with data, or status 0 with an error. Base lays out the parameters, Signed adds the
// signature, Post or Get sends them and parses the answer; Query and Card wrap that chain, and
// Click plays the user on the HTML pages. One Backend serves the whole suite, so orders outlive
// the test that made them, and order ids go through Unique. Exact error codes and page clicks are
// checked only when the back end is our own sandbox.
class PayCenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new Backend;
        backend->Start();
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }
    // A fatal failure here keeps GoogleTest from running the test body, so a back end that did not
    // start shows its own error text instead of a row of failed requests.
    void SetUp() override { ASSERT_TRUE(backend->process->ok()) << backend->process->error(); }

    static std::string Nonce() { return RandomNonce(); }
    // The three parameters every call starts with, then the call's own, then the timestamp.
    static Fields Base(const Fields& own, const std::string& nonce, const std::string& ts) {
        // The order matters to callers: ChecksDecideTheEnvelope replaces app_key by its index, 1.
        Fields f = {{"nonce", nonce}, {"app_key", kAppKey}, {"app_user_id", "23456"}};
        f.insert(f.end(), own.begin(), own.end());
        f.emplace_back("timestamp", ts);
        return f;
    }
    static json Post(const std::string& api, const Fields& fields) {
        auto r = backend->Client()->Post(("/api/v1/" + api).c_str(), FormBody(fields), "application/x-www-form-urlencoded");
        // Without an HTTP response the result is a null json. Calling value() on it throws, which
        // GoogleTest reports as a failure of that test.
        return r ? Parse(r->body) : json();
    }
    static json Get(const std::string& api, const Fields& fields) {
        auto r = backend->Client()->Get(("/api/v1/" + api + "?" + RawQuery(fields)).c_str());
        return r ? Parse(r->body) : json();
    }
    // Each call signs a new nonce, so one order can be queried repeatedly without being refused as
    // a replay. pay_status is sent only when given; "0" tells the back end that the view was
    // closed, which cancels an order that is still open.
    static json Query(const std::string& orderNo, const char* payStatus = nullptr) {
        Fields own = {{"order_no", orderNo}};
        if (payStatus) own.emplace_back("pay_status", payStatus);
        return Get("client/orders/query", Signed(Base(own, Nonce(), backend->Ts()), false));
    }
    // Everything but the number and the client order id is fixed and valid, with an expiry in
    // 2099, so the card number alone decides the outcome.
    static json Card(const std::string& number, const std::string& appOrderId) {
        Fields own = {{"app_order_id", appOrderId}, {"amount", "5"},           {"callback_url", "http://"},
                      {"currency", "USD"},          {"country", "US"},         {"card_number", number},
                      {"cvc", "737"},               {"year", "2099"},          {"month", "12"},
                      {"first_name", "Test"},       {"last_name", "Player"},   {"email", "player@example.com"},
                      {"white_list", ""}};
        return Post("payments/credit_card", Signed(Base(own, Nonce(), backend->Ts()), false));
    }
    // Returns the target of the 303 redirect. Any other answer gives an empty string, in which a
    // search for "result=closed" or "result=declined" finds nothing.
    static std::string Click(const std::string& action, const Fields& fields) {
        auto r = backend->Client()->Post(action.c_str(), FormBody(fields), "application/x-www-form-urlencoded");
        return r && r->status == 303 ? r->get_header_value("Location") : std::string();
    }

    static Backend* backend;
};
Backend* PayCenter::backend = nullptr;

// The fields go in with timestamp first and come out with amount first, so the signature does not
// depend on the order of the parameters. Each key is joined to its value without a separator
// ("amount5", "timestamp100") before the Base64 step, and every piece, the last included, ends in
// "&".
TEST_F(PayCenter, SignatureInputIsBase64OfKeysAndValues) {
    // amount = 5, timestamp = 100: "YW1vdW50NQ==&dGltZXN0YW1wMTAw&" and then the secret.
    EXPECT_EQ(PaySign({{"timestamp", "100"}, {"amount", "5"}}),
              crypto::ToHex(crypto::Md5(std::string("YW1vdW50NQ==&dGltZXN0YW1wMTAw&") + kAppSecret)));
}

TEST_F(PayCenter, ChecksDecideTheEnvelope) {
    const std::string ts = backend->Ts();
    Fields own = {{"group", "default"}, {"version", "build-7"}};
    Fields good = Signed(Base(own, Nonce(), ts), false);
    Fields changed = good;
    // Swaps the first hex digit for a different one, so the value keeps its length and alphabet.
    // The copy also keeps the nonce and timestamp of `good`, which is sent first: expecting 1002
    // here shows that a bad signature is not reported as a replay.
    changed.back().second[0] = changed.back().second[0] == 'a' ? 'b' : 'a';
    Fields wrongKey = Base(own, Nonce(), ts);
    // Replaced before signing, so the signature covers the fields as sent and the refusal is for
    // the key, 1001, not for a mismatch, 1002.
    wrongKey[1].second = "test-app-key-0002";
    wrongKey = Signed(wrongKey, false);
    Fields wrongSecret = Base(own, Nonce(), ts);
    // Signed by hand, because the secret has to differ while all the other fields stay valid.
    wrongSecret.emplace_back("signature", PaySign(wrongSecret, "test-secret-0002"));
    struct Case {
        const char* name;
        Fields fields;
        int errorCode;  // 0: accepted
    } cases[] = {
        {"good", good, 0},
        {"one byte of the signature changed", changed, 1002},
        {"signed with another secret", wrongSecret, 1002},
        {"unknown app_key", wrongKey, 1001},
        {"timestamp 400 s old", Signed(Base(own, Nonce(), backend->Ts(-400)), false), 1003},
        {"timestamp 400 s ahead", Signed(Base(own, Nonce(), backend->Ts(400)), false), 1003},
        {"no signature", Base(own, Nonce(), ts), 1002},
    };
    for (const auto& c : cases) {
        json a = Post("pay/merchant", c.fields);
        if (c.errorCode == 0) {
            EXPECT_EQ(a.value("status", -1), 1) << c.name << ": " << a.dump();
            EXPECT_EQ(a["data"].value("group", ""), "default") << c.name;
        } else {
            EXPECT_EQ(a.value("status", -1), 0) << c.name << ": " << a.dump();
            // Another back end may number its errors differently, so from it only status 0 and a
            // non-empty message are required.
            if (backend->Own()) { EXPECT_EQ(a["error"].value("error_code", -1), c.errorCode) << c.name << ": " << a.dump(); }
            EXPECT_FALSE(a["error"].value("error_msg", "").empty()) << c.name;
        }
    }
}

TEST_F(PayCenter, ReplayIsRefusedAndARetryWithAFreshTimestampPasses) {
    // All three requests below carry this nonce; what separates a replay from a retry is the new
    // timestamp and the signature over it.
    const std::string nonce = Nonce();
    Fields own = {{"app_order_id", Unique("replay-order")}, {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}};
    Fields first = Signed(Base(own, nonce, backend->Ts()), false);
    json a = Post("payments/paypal", first);
    ASSERT_EQ(a.value("status", -1), 1) << a.dump();
    json replay = Post("payments/paypal", first);
    EXPECT_EQ(replay.value("status", -1), 0);
    if (backend->Own()) { EXPECT_EQ(replay["error"].value("error_code", -1), 1004) << replay.dump(); }
    // The retry the client sends: parameters sorted, same nonce, fresh timestamp and signature.
    Fields retry = Signed(SortedByKey(Base(own, nonce, backend->Ts(1))), false);
    json b = Post("payments/paypal", retry);
    ASSERT_EQ(b.value("status", -1), 1) << b.dump();
    // Same client order: the same pay-center order, not a second one.
    EXPECT_EQ(b["data"].value("order_no", "b"), a["data"].value("order_no", "a"));
}

TEST_F(PayCenter, PaypalPageLeadsToTheEndMarkerAndTheQuerySaysPaid) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    json a = Post("payments/paypal", Signed(Base({{"app_order_id", Unique("pp-1")}, {"amount", "4.99"}, {"callback_url", "http://"}, {"currency", "USD"}},
                                                 Nonce(), backend->Ts()),
                                            false));
    ASSERT_EQ(a.value("status", -1), 1) << a.dump();
    json d = a["data"];
    EXPECT_EQ(d.value("step", ""), "webview");
    EXPECT_EQ(d.value("app_order_id", ""), Unique("pp-1"));
    const std::string no = d.value("order_no", "");
    // The marker is taken from the launch answer, as a client would do it, and then looked for in
    // the address the page redirects to.
    const std::string marker = d["monitor"]["sub_string"][0];
    // Order states as these tests see them: 1 is open, 2 declined, 3 paid, 9 closed by the user.
    EXPECT_EQ(Query(no)["data"].value("status", -1), 1);

    std::string end = Click("/pages/pay", {{"order", no}});
    EXPECT_NE(end.find(marker), std::string::npos) << end;
    json q = Query(no, "1");
    EXPECT_EQ(q.value("status", -1), 1);
    EXPECT_EQ(q["data"].value("status", -1), 3);
    // The amount comes back as the text that was sent, not as a number.
    EXPECT_EQ(q["data"].value("amount", ""), "4.99");
    EXPECT_EQ(Query(no, "0")["data"].value("status", -1), 3) << "a later close does not undo the payment";
}

// The order of calls is the point: the close moves the order from 1 to 9 first, and the late click
// on the pay button must then neither pay nor reopen it. The last query sends no pay_status, so it
// reads the state without reporting another close.
TEST_F(PayCenter, ClosingTheViewBeforeTheEndCancels) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    json a = Post("payments/paypal", Signed(Base({{"app_order_id", Unique("pp-2")}, {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}},
                                                 Nonce(), backend->Ts()),
                                            false));
    const std::string no = a["data"].value("order_no", "");
    EXPECT_EQ(Query(no, "0")["data"].value("status", -1), 9);
    EXPECT_NE(Click("/pages/pay", {{"order", no}}).find("result=closed"), std::string::npos);
    EXPECT_EQ(Query(no)["data"].value("status", -1), 9);
}

TEST_F(PayCenter, TestCardsGiveTheirStepAndFinalState) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    struct Case {
        const char* number;
        const char* step;
        // Status in the answer to the payment request itself, before any page is opened. For
        // "complete" cards no step follows, so it equals finalState.
        int launchState;
        int finalState;  // after following the step
    } cases[] = {
        {"4111111111111111", "complete", 3, 3},
        {"4000000000003220", "webview", 1, 3},
        {"4000000000000002", "complete", 2, 2},
        {"4000000000001091", "browser", 1, 3},
        {"4000000000000077", "wait_form", 1, 1},
        {"5555555555554444", "webview", 1, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The counter gives each card its own client order id. With a shared id the back end would
        // answer with the order of an earlier card, as the retry test shows.
        json a = Card(c.number, Unique("card-order-" + std::to_string(n++)));
        ASSERT_EQ(a.value("status", -1), 1) << a.dump();
        json d = a["data"];
        EXPECT_EQ(d.value("step", ""), c.step);
        EXPECT_EQ(d.value("status", -1), c.launchState);
        const std::string no = d.value("order_no", "");
        std::string step = c.step;
        if (step == "webview") {
            const std::string url = d.value("url", "");
            ASSERT_NE(url.find("/pages/secure?order="), std::string::npos) << url;
            auto page = backend->Client()->Get(url.substr(backend->process->url().size()).c_str());
            ASSERT_TRUE(page);
            EXPECT_NE(page->body.find("Submit"), std::string::npos);
            ASSERT_EQ(d["helpers"].size(), 1u);
            EXPECT_NE(url.find(d["helpers"][0].value("sub_string", "?")), std::string::npos);
            // "1234" is accepted; SecurePageDeclinesAWrongCode covers a refused code.
            std::string end = Click("/pages/secure/submit", {{"order", no}, {"code", "1234"}});
            EXPECT_NE(end.find(d["monitor"]["sub_string"][0].get<std::string>()), std::string::npos);
        } else if (step == "browser") {
            EXPECT_NE(d.value("url", "").find("/pages/browser?order="), std::string::npos);
            // The redirect is not looked at; the query at the end of the loop shows whether the
            // click paid.
            Click("/pages/pay", {{"order", no}});
        } else if (step == "wait_form") {
            // Nothing is submitted for this card, so the order is still open, 1, at the final
            // query.
            EXPECT_FALSE(d["fields"].empty());
        }
        EXPECT_EQ(Query(no)["data"].value("status", -1), c.finalState);
    }
}

// A wrong code ends the order in state 2, the same state that the card ending in 0002 reaches at
// once.
TEST_F(PayCenter, SecurePageDeclinesAWrongCode) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    json a = Card("4000000000003220", Unique("card-wrong-code"));
    const std::string no = a["data"].value("order_no", "");
    EXPECT_NE(Click("/pages/secure/submit", {{"order", no}, {"code", "0000"}}).find("result=declined"), std::string::npos);
    EXPECT_EQ(Query(no)["data"].value("status", -1), 2);
}

// The content is a 16-character IV, "#", then Base64 ciphertext. Decrypting with the app secret
// gives Base64 once more, and decoding that gives the script.
TEST_F(PayCenter, HelperScriptDeciphersUnderTheSecretToAScriptDefiningAll) {
    json a = Card("4000000000003220", Unique("card-helper"));
    const std::string content = a["data"]["helpers"][0].value("content", "");
    auto hash = content.find('#');
    ASSERT_NE(hash, std::string::npos);
    // "#" is outside the Base64 alphabet, so a second one would mean a wrong split between IV and
    // ciphertext.
    EXPECT_EQ(content.find('#', hash + 1), std::string::npos);
    std::string iv = content.substr(0, hash);
    ASSERT_EQ(iv.size(), 16u);
    auto cipher = crypto::Base64Decode(content.substr(hash + 1));
    ASSERT_TRUE(cipher);
    auto b64 = crypto::AesCbcDecrypt(kAppSecret, iv, cipher.bytes);
    ASSERT_TRUE(b64) << b64.error;
    auto script = crypto::Base64Decode(b64.bytes);
    ASSERT_TRUE(script);
    EXPECT_NE(script.bytes.find("function all()"), std::string::npos) << script.bytes;
    auto other = crypto::AesCbcDecrypt("test-secret-0002", iv, cipher.bytes);
    // A wrong key may make decryption fail or may yield other bytes; both are fine, and only the
    // same plaintext fails the test.
    EXPECT_FALSE(other.ok && other.bytes == b64.bytes) << "another secret reads the same script";
}

// Each case starts from a valid card and spoils one field. 4111111111111112 has a Luhn sum of 31,
// not a multiple of 10; 4222222222222 sums to 40 and passes Luhn, so it is refused for its length.
TEST_F(PayCenter, BadCardsAreRefusedWithoutAnOrder) {
    struct Case {
        const char* name;
        Fields change;
        int errorCode;
    } cases[] = {
        {"fails Luhn", {{"card_number", "4111111111111112"}}, 2001},
        {"13 digits", {{"card_number", "4222222222222"}}, 2001},
        {"letters", {{"card_number", "4111abcd11111111"}}, 2001},
        {"two-digit CVC", {{"cvc", "73"}}, 2002},
        {"expired", {{"year", "2001"}}, 2003},
        {"month 13", {{"month", "13"}}, 2003},
        {"no e-mail", {{"email", ""}}, 1005},
    };
    for (const auto& c : cases) {
        Fields own = {{"app_order_id", Unique(std::string("bad-") + c.name)}, {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"},
                      {"country", "US"}, {"card_number", "4111111111111111"}, {"cvc", "737"}, {"year", "2099"}, {"month", "12"},
                      {"first_name", "Test"}, {"last_name", "Player"}, {"email", "player@example.com"}, {"white_list", ""}};
        // Overwrites values in place and adds nothing, so a name that is not in `own` would leave
        // the card valid. Signing comes afterwards, which keeps the signature correct and leaves
        // the changed field as the reason for refusal.
        for (const auto& [k, v] : c.change)
            for (auto& f : own)
                if (f.first == k) f.second = v;
        json a = Post("payments/credit_card", Signed(Base(own, Nonce(), backend->Ts()), false));
        EXPECT_EQ(a.value("status", -1), 0) << c.name << ": " << a.dump();
        if (backend->Own()) { EXPECT_EQ(a["error"].value("error_code", -1), c.errorCode) << c.name; }
        // value() throws on null, so a failed envelope must still hold an object under "data".
        EXPECT_TRUE(a["data"].value("order_no", "").empty()) << c.name;
    }
}

TEST_F(PayCenter, UnknownOrderAndUnofferedMethodAreFailedEnvelopes) {
    json q = Query("PC999999999");
    EXPECT_EQ(q.value("status", -1), 0);
    if (backend->Own()) { EXPECT_EQ(q["error"].value("error_code", -1), 1404); }
    // Correctly signed, so the refusal is about the method. The answer must be a JSON envelope,
    // not a bare HTTP error page.
    json apple = Post("payments/apple_pay", Signed(Base({}, Nonce(), backend->Ts()), false));
    EXPECT_EQ(apple.value("status", -1), 0);
    EXPECT_FALSE(apple["error"].value("error_msg", "").empty());
}

TEST_F(PayCenter, AnOrderIsAnsweredOnlyToItsOwnUser) {
    // Launched by user 23456 (Base), left pending.
    json launch = Post("payments/paypal", Signed(Base({{"app_order_id", Unique("pp-owner")}, {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}},
                                                      Nonce(), backend->Ts()),
                                                 false));
    ASSERT_EQ(launch.value("status", -1), 1) << launch.dump();
    const std::string no = launch["data"].value("order_no", "");
    const json unknown = Query("PC999999999");
    auto queryAs = [&](const char* user, const char* payStatus) {
        Fields f = {{"nonce", Nonce()}, {"app_key", kAppKey}};
        if (user) f.emplace_back("app_user_id", user);
        f.emplace_back("order_no", no);
        if (payStatus) f.emplace_back("pay_status", payStatus);
        f.emplace_back("timestamp", backend->Ts());
        return Get("client/orders/query", Signed(f, false));
    };
    struct Case {
        const char* name;
        const char* user;  // null: no app_user_id
        const char* payStatus;
        bool answered;
    } cases[] = {
        {"another user", "23457", nullptr, false},
        {"another user closing the view", "23457", "0", false},
        {"no user", nullptr, nullptr, false},
        {"the order's own user, after the others", "23456", nullptr, true},
    };
    for (const auto& c : cases) {
        json a = queryAs(c.user, c.payStatus);
        if (c.answered) {
            EXPECT_EQ(a.value("status", -1), 1) << c.name << ": " << a.dump();
            EXPECT_EQ(a["data"].value("status", -1), 1) << c.name << ": another user's close changed the order";
        } else if (backend->Own()) {
            EXPECT_EQ(a, unknown) << c.name << ": answered unlike an unknown order";
        } else {
            EXPECT_EQ(a.value("status", -1), 0) << c.name << ": " << a.dump();
        }
    }
}

// The signature is computed over the fields, not over the body text, so the same signed fields
// must pass in either encoding.
TEST_F(PayCenter, JsonBodyIsCheckedLikeAForm) {
    json body = JsonOf(Signed(Base({{"group", "json"}}, Nonce(), backend->Ts()), false));
    auto r = backend->Client()->Post("/api/v1/pay/merchant", body.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(Parse(r->body).value("status", -1), 1) << r->body;
}

}  // namespace
