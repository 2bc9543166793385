// The game-server API of the running sandbox, over HTTP, with requests built by hand.
#include <gtest/gtest.h>

#include "client.h"

using namespace sandbox_test;

namespace {

// Drives the game-server API over HTTP with fields signed by hand, and follows orders from
// creation through the payment page to the commit. The helpers sign or encode, send, and hand back
// parsed JSON, so the tests mostly compare answer codes and members. One back end serves the whole
// suite and may be an outside one; tests that click payment pages skip there. The sandbox's clock
// value is fixed for the suite, and a creation repeated with the same fields and timestamp gives
// the same order, so the tests that pay or close orders use different charge ids or shifted
// timestamps.
class GameServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new Backend;
        backend->Start();
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(backend->process->ok()) << backend->process->error(); }

    // Sends the fields as they are, without signing, so that a test can pass a wrong or missing
    // signature. No answer, or one that is not JSON, comes back as a null value.
    static json Post(const std::string& api, const Fields& fields, int* http = nullptr) {
        auto c = backend->Client();
        auto r = c->Post(("/api/" + api).c_str(), FormBody(fields), "application/x-www-form-urlencoded");
        if (!r) return {};
        if (http) *http = r->status;
        return Parse(r->body);
    }
    static json PostJson(const std::string& api, const json& body) {
        auto r = backend->Client()->Post(("/api/" + api).c_str(), body.dump(), "application/json");
        return r ? Parse(r->body) : json();
    }
    // Uses RawQuery, not UrlEncode: a "&" is sent as "%26" and other characters go out unescaped,
    // which is the form the GET signature rules are tested against.
    static json Get(const std::string& api, const Fields& fields) {
        auto r = backend->Client()->Get(("/api/" + api + "?" + RawQuery(fields)).c_str());
        return r ? Parse(r->body) : json();
    }

    // Creates a PayPal order on the game server; its answer's data.
    static json Create(int chargeId, const std::string& ts) {
        json a = Post("charge/create/", Signed({{"name", "paypal"}, {"charge_id", std::to_string(chargeId)}, {"timestamp", ts}}, true));
        EXPECT_EQ(a.value("code", -1), 0) << a.dump();
        return a.contains("data") ? a["data"] : json::object();
    }
    // An empty endUrl is left out altogether, not sent as an empty field, so it does not enter the
    // signature either.
    static json Commit(const std::string& orderId, const std::string& ts, const std::string& endUrl = "") {
        Fields f = {{"order_id", orderId}, {"timestamp", ts}};
        if (!endUrl.empty()) f.emplace_back("end_url", endUrl);
        json a = Post("charge/webview/commit", Signed(f, true));
        EXPECT_EQ(a.value("code", -1), 0) << a.dump();
        return a.contains("data") ? a["data"] : json::object();
    }
    // Clicks a button of a payment page (a form post to the page's action).
    static std::string Click(const std::string& action, const Fields& fields) {
        auto r = backend->Client()->Post(action.c_str(), FormBody(fields), "application/x-www-form-urlencoded");
        if (!r || r->status != 303) return {};
        return r->get_header_value("Location");
    }

    static Backend* backend;
};
Backend* GameServer::backend = nullptr;

TEST_F(GameServer, SignatureAndTimestampChecksDecideTheAnswerCode) {
    const std::string ts = backend->Ts();
    Fields good = Signed({{"timestamp", ts}}, true);
    Fields changed = good;
    // Signed puts the signature last, so back() is the signature. Picking 'b' for an 'a' and 'a'
    // for the rest makes sure the digit really changes.
    changed.back().second[5] = changed.back().second[5] == 'a' ? 'b' : 'a';
    Fields upper = good;
    // The same digest value in other letters: the check must compare text and not decoded bytes.
    for (auto& ch : upper.back().second) ch = static_cast<char>(toupper(ch));
    // Signing sorts a copy, so the fields keep the order they were written in and f[1] is still
    // kyc_level when that row changes it. The accepted age of 250 s and the refused one of 330 s
    // enclose the limit: from a clock of 1800000000 they are 1799999750 and 1799999670. The last
    // row is the lowest 64-bit number, where a plain subtraction from the clock would overflow.
    struct Case {
        const char* name;
        Fields fields;
        int code;
    } cases[] = {
        {"good", good, 0},
        {"one byte of the signature changed", changed, 1099},
        {"a signed value changed after signing", [&] { Fields f = Signed({{"timestamp", ts}, {"kyc_level", "1"}}, true); f[1].second = "2"; return f; }(), 1099},
        {"signed with another key", [&] { Fields f = {{"timestamp", ts}}; f.emplace_back("signature", GameSign(f, "test-auth-key-0002")); return f; }(), 1099},
        {"upper-case digits", upper, 1099},
        {"no signature", {{"timestamp", ts}}, 1099},
        {"no timestamp", Signed({{"kyc_level", "1"}}, true), 1099},
        // The sandbox's clock runs on from the suite's start: margins, not the exact edge.
        {"timestamp 330 s old", Signed({{"timestamp", backend->Ts(-330)}}, true), 1099},
        {"timestamp 330 s ahead", Signed({{"timestamp", backend->Ts(330)}}, true), 1099},
        {"timestamp 250 s old", Signed({{"timestamp", backend->Ts(-250)}}, true), 0},
        {"timestamp not a number", Signed({{"timestamp", "12x"}}, true), 1099},
        {"timestamp at the 64-bit limit", Signed({{"timestamp", "-9223372036854775808"}}, true), 1099},
    };
    for (const auto& c : cases) {
        json a = Post("charge/mall", c.fields);
        EXPECT_EQ(a.value("code", -1), c.code) << c.name << ": " << a.dump();
        // A refusal has no list to count, so the size is checked only for the rows that should
        // pass.
        if (c.code == 0) {
            EXPECT_EQ(a["data"]["list"].size(), 8u) << c.name;
        }
    }
}

TEST_F(GameServer, EveryRequestKindIsCheckedTheSameWay) {
    const std::string ts = backend->Ts();
    Fields fields = {{"name", "paypal"}, {"charge_id", "50"}, {"timestamp", ts}};
    // These signed fields become the inner body of the envelopes below, which therefore carry two
    // signatures: this one inside and another over the envelope.
    Fields signedFields = Signed(fields, true);

    // URL-encoded form, raw JSON, GET query.
    EXPECT_EQ(Post("payment/user/channel", Signed({{"timestamp", ts}}, true)).value("code", -1), 0);
    // JsonOf writes each value as a string, so the signed text is the same as for a form.
    EXPECT_EQ(PostJson("kyc/status", JsonOf(Signed({{"kyc_level", "1"}, {"timestamp", ts}}, true))).value("code", -1), 0);
    EXPECT_EQ(Get("kyc/info", Signed({{"kyc_level", "2"}, {"timestamp", ts}}, true)).value("code", -1), 0);

    // A GET value holding "&" under a "picture" key is signed with "%26"; elsewhere with "&".
    Fields pictured = {{"picture_url", "a&b"}, {"title", "c&d"}, {"timestamp", ts}};
    // Written out by hand because GameSign does no escaping. The keys are in sorted order,
    // picture_url, timestamp, title, and only the picture value has its "&" replaced.
    std::string base = "picture_url=a%26b&timestamp=" + ts + "&title=c&d";
    pictured.emplace_back("signature", crypto::ToHex(crypto::Sha1(base + kAuthKey)));
    EXPECT_EQ(Get("kyc/status", pictured).value("code", -1), 0);
    Fields plainSigned = {{"picture_url", "a&b"}, {"title", "c&d"}, {"timestamp", ts}};
    // RawQuery sends "%26" for both values here too, so this query differs from the accepted one
    // in its signature alone.
    plainSigned = Signed(plainSigned, true);  // "&" left in: wrong for a GET
    EXPECT_EQ(Get("kyc/status", plainSigned).value("code", -1), 1099);

    // Multipart with a file part: the file never enters the signature.
    httplib::MultipartFormDataItems items;
    // An empty file name and type make these plain form parts, next to the real file part added
    // below.
    for (const auto& [k, v] : Signed({{"kyc_level", "1"}, {"kyc_type", "2"}, {"timestamp", ts}}, true)) items.push_back({k, v, "", ""});
    items.push_back({"file", std::string(300, 'x'), "photo.png", "image/png"});
    auto r = backend->Client()->Post("/api/kyc/submit", items);
    ASSERT_TRUE(r);
    EXPECT_EQ(Parse(r->body).value("code", -1), 0) << r->body;

    // Encrypted envelopes, in both forms of the first block.
    for (bool clearIv : {true, false}) {
        std::string enc = Envelope(JsonOf(signedFields).dump(), clearIv);
        std::string ets = ts;
        // The timestamp is a JSON number here, but the signature covers its decimal digits as
        // text. The signed string follows the usual rule: both pairs in key order joined by "&",
        // then the auth key.
        json env = {{"encrypted", enc},
                    {"timestamp", std::stoll(ets)},
                    {"signature", crypto::ToHex(crypto::Sha1("encrypted=" + enc + "&timestamp=" + ets + kAuthKey))}};
        json a = PostJson("charge/create/", env);
        EXPECT_EQ(a.value("code", -1), 0) << "clear IV " << clearIv << ": " << a.dump();
        EXPECT_EQ(a["data"].value("step", ""), "webview");

        json tampered = env;
        // The inner body is properly signed and encrypted, but the outer signature still belongs
        // to the first envelope. Only the outer check can refuse it.
        tampered["encrypted"] = Envelope(JsonOf(Signed({{"timestamp", ts}, {"charge_id", "100"}}, true)).dump(), clearIv);
        EXPECT_EQ(PostJson("charge/create/", tampered).value("code", -1), 1099) << "envelope signature over other data";

        // The reverse case: the outer signature is right for this text, so the refusal has to come
        // from opening the envelope with the wrong key.
        std::string wrongKey = Envelope(JsonOf(signedFields).dump(), clearIv, "fedcba9876543210");
        json other = {{"encrypted", wrongKey}, {"timestamp", std::stoll(ets)},
                      {"signature", crypto::ToHex(crypto::Sha1("encrypted=" + wrongKey + "&timestamp=" + ets + kAuthKey))}};
        EXPECT_EQ(PostJson("charge/create/", other).value("code", -1), 1099) << "envelope under another key";
    }
}

TEST_F(GameServer, CompressedAnswerWhenAsked) {
    Fields f = Signed({{"gz_compress", "1"}, {"timestamp", backend->Ts()}}, true);
    auto r = backend->Client()->Post("/api/charge/mall", FormBody(f), "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    // The compressed answer is Base64 text, whose alphabet has no brace, so finding one would mean
    // plain JSON was sent.
    EXPECT_EQ(r->body.find('{'), std::string::npos);
    json a = Parse(Unzip(r->body));
    EXPECT_EQ(a.value("code", -1), 0);
    // Index 7 is the last of the 8 entries, so reading it shows that the list came through the
    // compression whole.
    EXPECT_EQ(a["data"]["list"][7].value("amount", 0.0), 999.0);
}

TEST_F(GameServer, PaidOrderCommitsOnceAndCommittingAgainChangesNothing) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    json created = Create(2000, backend->Ts());
    const std::string id = created.value("order_id", "");
    // rfind with position 0 tests only the start of the string, so this is a prefix check.
    ASSERT_EQ(id.rfind("paypal_", 0), 0u) << created.dump();
    EXPECT_EQ(created.value("charge_id", 0), 2000);
    ASSERT_EQ(created["monitor"]["sub_string"].size(), 1u);
    // The text a client watches for in the addresses the page goes to. The address after the
    // payment must contain it, which is checked after the click.
    const std::string marker = created["monitor"]["sub_string"][0];
    const std::string url = created.value("url", "");
    ASSERT_EQ(url.rfind(backend->process->url() + "/pages/paypal?order=", 0), 0u) << url;

    // The page address is a full URL while the client already knows the host, so the base is cut
    // off and only path and query are sent.
    auto page = backend->Client()->Get(url.substr(backend->process->url().size()).c_str());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Pay now"), std::string::npos);
    EXPECT_NE(page->body.find("Cancel"), std::string::npos);

    std::string end = Click("/pages/pay", {{"order", id}});
    EXPECT_NE(end.find(marker), std::string::npos) << end;

    // The Location from the click is a path, so the base is put in front to give the full address
    // a client would report.
    json first = Commit(id, backend->Ts(), backend->process->url() + end);
    EXPECT_EQ(first.value("status", -1), 3);
    EXPECT_EQ(first.value("order_id", ""), id);
    // A later timestamp makes this a new request with another signature, and it carries no end
    // address. The whole answer must still equal the first, not just the status.
    json again = Commit(id, backend->Ts(1));
    EXPECT_EQ(again, first);

    // A click after the commit does not pay a second time.
    EXPECT_NE(Click("/pages/pay", {{"order", id}}).find("result=closed"), std::string::npos);
}

TEST_F(GameServer, CommitWithoutAnOrderIdFindsTheOrderInTheEndAddress) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    json created = Create(500, backend->Ts());
    const std::string id = created.value("order_id", "");
    std::string end = Click("/pages/pay", {{"order", id}});
    // The order_id is sent and signed as an empty value, not left out. The id can then only come
    // from the end address, which is the one the paid page led to.
    Fields f = {{"order_id", ""}, {"end_url", backend->process->url() + end}, {"timestamp", backend->Ts()}};
    json a = Post("charge/webview/commit", Signed(f, true));
    EXPECT_EQ(a.value("code", -1), 0) << a.dump();
    EXPECT_EQ(a["data"].value("order_id", ""), id);
    EXPECT_EQ(a["data"].value("status", -1), 3);
    // An address that names no order, with no order_id either, is refused with 20001 although the
    // signature is right.
    json none = Post("charge/webview/commit", Signed({{"end_url", "http://127.0.0.1/elsewhere"}, {"timestamp", backend->Ts()}}, true));
    EXPECT_EQ(none.value("code", -1), 20001);
}

TEST_F(GameServer, RetriedCreationGivesTheSameOrder) {
    // The client retries with the same timestamp, so with the same signature.
    const std::string ts = backend->Ts();
    json a = Create(100, ts);
    json b = Create(100, ts);
    // The defaults differ on purpose: if both answers lacked an order_id, "a" and "b" would not be
    // equal and the check would fail. In the check for a new order below both defaults are "a", so
    // missing ids fail there as well.
    EXPECT_EQ(a.value("order_id", "a"), b.value("order_id", "b"));
    json c = Create(100, backend->Ts(1));
    EXPECT_NE(a.value("order_id", "a"), c.value("order_id", "a"));
}

TEST_F(GameServer, ClosingBeforePayingEndsTheOrderUnpaid) {
    if (!backend->Own()) GTEST_SKIP() << "clicks the sandbox's own pages";
    json created = Create(50, backend->Ts());
    const std::string id = created.value("order_id", "");
    // The address given is the payment page itself, as when the window is closed before a button
    // was clicked. The commit then ends the order with status 9 instead of 3.
    json closed = Commit(id, backend->Ts(), created.value("url", ""));
    EXPECT_EQ(closed.value("status", -1), 9);
    EXPECT_NE(Click("/pages/pay", {{"order", id}}).find("result=closed"), std::string::npos);
    // A later commit must repeat the 9: neither the click on "pay" in between nor the new request
    // may reopen the order.
    EXPECT_EQ(Commit(id, backend->Ts(2)).value("status", -1), 9);

    // The shifted timestamp is needed: with the same charge id and the earlier timestamp this
    // would give back the order closed above.
    json cancelled = Create(50, backend->Ts(3));
    const std::string id2 = cancelled.value("order_id", "");
    EXPECT_NE(Click("/pages/cancel", {{"order", id2}}).find("result=cancelled"), std::string::npos);
    // The cancel click has already ended this order, so the commit needs no end address to report
    // 9.
    EXPECT_EQ(Commit(id2, backend->Ts(4)).value("status", -1), 9);
}

TEST_F(GameServer, BadCallsGetWellFormedRefusals) {
    const std::string ts = backend->Ts();
    struct Case {
        const char* api;
        Fields fields;
        int code;
    } cases[] = {
        {"charge/create/", {{"name", "paypal"}, {"charge_id", "51"}, {"timestamp", ts}}, 20001},
        {"charge/create/", {{"charge_id", "50"}, {"timestamp", ts}}, 20001},
        {"charge/webview/commit", {{"order_id", "paypal_1"}, {"timestamp", ts}}, 20001},
        {"no/such/api", {{"timestamp", ts}}, 1000},
    };
    for (const auto& c : cases) {
        // The fields are signed properly here, so the refusal comes from the call itself: an
        // unknown charge id, a missing name, an unknown order or an unknown API.
        json a = Post(c.api, Signed(c.fields, true));
        // The exact codes are checked on the sandbox alone; from an outside back end any code but
        // 0 counts as a refusal.
        if (backend->Own()) { EXPECT_EQ(a.value("code", -1), c.code) << c.api << ": " << a.dump(); }
        else { EXPECT_NE(a.value("code", 0), 0) << c.api << ": " << a.dump(); }
        EXPECT_TRUE(a.contains("error")) << c.api;
    }
}

TEST_F(GameServer, EveryCatalogueCallAnswersItsRecord) {
    const std::string ts = backend->Ts();
    // The fields lack a timestamp, which the loop adds before signing. An empty member name marks
    // the call whose data is an array and not an object.
    struct Case {
        const char* api;
        Fields fields;
        const char* member;  // a member the record must hold
    } cases[] = {
        {"charge/mall", {}, "list"},
        {"charge/channel", {}, ""},
        {"charge/recommend/channel", {}, "channel"},
        {"charge/create/credit_card", {}, "fields"},
        {"charge/form/commit", {}, "step"},
        {"payment/user/channel", {}, "channel_list"},
        {"payment/order", {{"name", "paypal"}, {"charge_id", "500"}, {"use_channel_recommend", "0"}, {"session_id", "abcdefghijklmnopqrstuvwxyz012345"}}, "app_order_id"},
        {"kyc/token", {{"kyc_level", "1"}}, "token"},
        {"kyc/submit", {{"kyc_level", "1"}, {"kyc_type", "1"}}, "kyc_status"},
        {"kyc/info", {{"kyc_level", "1"}}, "need_kyc"},
        {"kyc/reward", {{"kyc_level", "1"}}, "reward_bonus"},
        {"kyc/status", {{"kyc_level", "1"}}, "kyc_level"},
    };
    std::string appOrderId;
    for (const auto& c : cases) {
        Fields f = c.fields;
        f.emplace_back("timestamp", ts);
        json a = Post(c.api, Signed(f, true));
        // Fatal, because the checks that follow read into "data", which a refusal need not have.
        ASSERT_EQ(a.value("code", -1), 0) << c.api << ": " << a.dump();
        ASSERT_TRUE(a.contains("data")) << c.api;
        if (*c.member) { EXPECT_TRUE(a["data"].contains(c.member)) << c.api << ": " << a.dump(); }
        else { EXPECT_TRUE(a["data"].is_array()) << c.api; }
        // Keeps the id that payment/order gave out, so that the query after the loop asks for an
        // order that exists.
        if (std::string(c.api) == "payment/order") appOrderId = a["data"].value("app_order_id", "");
    }
    json q = Post("payment/query", Signed({{"app_order_id", appOrderId}, {"timestamp", ts}}, true));
    EXPECT_EQ(q.value("code", -1), 0) << q.dump();
    // The charge id was sent as the text "500" and must come back as a number, which shows that
    // the query found the order made in the loop.
    EXPECT_EQ(q["data"].value("charge_id", 0), 500);
}

}  // namespace
