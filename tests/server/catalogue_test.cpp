// The API catalogue: each request's path, parameters and settings, the answer records and
// their computed members, an honest back end meeting one signed call of each kind, the TLS
// checks and a log that never holds a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "courier_support.h"
#include "engine/platform.h"
#include "engine/random.h"
#include "server/api_requests.h"
#include "server/api_responses.h"
#include "server/http_request.h"
#include "server/server_time_tool.h"

using namespace NetWork;
using namespace couriertest;

namespace {

// Joins the parameters in stored order, so comparing the result checks their order as well as
// their values. Nothing is escaped: a url_params of "a=1" comes out as "url_params=a=1;".
std::string Keys(const HttpRequest& r) {
    std::string out;
    for (const auto& p : r.Params) out += p.first + "=" + ParamText(p.second) + ";";
    return out;
}

class Catalogue : public ContextTest {};

TEST_F(Catalogue, RequestsSetTheirPathParametersAndSettings) {
    engine::testing::Harness h;
    engine::Random::InitState(3);
    auto cb = [](const Response&) {};
    struct Case {
        std::shared_ptr<HttpRequest> r;
        std::string api;
        std::string params;  // "" for none; "session_id" is checked apart
        int repeat;
        float repeatSpace;
        int timeout;
        bool once;
    };
    Case cases[] = {
        {std::make_shared<ChargeMallRequest>(cb), "charge/mall", "", 1, 1.0f, 15, false},
        {std::make_shared<ChargeChannelRequest>(cb), "charge/channel", "", 1, 1.0f, 15, false},
        {std::make_shared<ChargeRecommendChannelRequest>(cb), "charge/recommend/channel", "", 1, 1.0f, 15, false},
        {std::make_shared<ChargeCreateRequest>("", "paypal", 3, cb), "charge/create/", "name=paypal;charge_id=3;", 1,
         1.0f, 15, false},
        {std::make_shared<ChargeCreateRequest>("paypal", "paypal", 9, cb), "charge/create/paypal",
         "name=paypal;charge_id=9;", 1, 1.0f, 15, false},
        {std::make_shared<ChargeCreateCreditRequest>(cb), "charge/create/credit_card", "", 1, 1.0f, 15, false},
        {std::make_shared<ChargeFormCommitRequest>(cb), "charge/form/commit", "", 1, 1.0f, 150, false},
        {std::make_shared<ChargeWebviewCommitRequest>("o-1", "", "", cb), "charge/webview/commit", "order_id=o-1;", 5,
         0.0f, 150, true},
        {std::make_shared<ChargeWebviewCommitRequest>("o-1", "http://e/end", "a=1", cb), "charge/webview/commit",
         "order_id=o-1;end_url=http://e/end;url_params=a=1;", 5, 0.0f, 150, true},
        {std::make_shared<ChargeChannelPayCRequest>(cb), "payment/user/channel", "", 1, 1.0f, 15, false},
        {std::make_shared<QueryOrderPayCRequest>("app-7", cb), "payment/query", "app_order_id=app-7;", 3, 0.0f, 60,
         true},
        {std::make_shared<KYCTokenRequest>("L1", cb), "kyc/token", "kyc_level=L1;", 1, 1.0f, 15, false},
        {std::make_shared<KYCCompleteRequest>("L1", 2, cb), "kyc/submit", "kyc_level=L1;kyc_type=2;", 1, 1.0f, 15,
         false},
        {std::make_shared<KYCOptionalInfoRequest>("L1", cb), "kyc/info", "kyc_level=L1;", 1, 1.0f, 15, false},
        {std::make_shared<KYCOptionalGetRewardRequest>("L1", cb), "kyc/reward", "kyc_level=L1;", 3, 1.0f, 15, false},
        {std::make_shared<KYCStatusRequest>("L1", cb), "kyc/status", "kyc_level=L1;", 1, 1.0f, 15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.api);
        EXPECT_EQ(c.r->api, c.api);
        EXPECT_EQ(Keys(*c.r), c.params);
        EXPECT_EQ(c.r->repeat, c.repeat);
        EXPECT_FLOAT_EQ(c.r->repeatSpace, c.repeatSpace);
        EXPECT_EQ(c.r->timeout, c.timeout);
        EXPECT_EQ(c.r->CallOnceWhenError, c.once);
    }
    CraeteOrderPayCRequest order("paypal", 4, 1, cb);
    ASSERT_EQ(order.Params.size(), 4u);
    EXPECT_EQ(Keys(order).substr(0, 46), "name=paypal;charge_id=4;use_channel_recommend=");
    EXPECT_EQ(order.Params[3].first, "session_id");
    std::string sid = ParamText(order.Params[3].second);
    EXPECT_EQ(sid.size(), 32u);
    EXPECT_EQ(sid.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST_F(Catalogue, AnswerRecordsReadEveryMember) {
    ServerTimeTool::Set(1000);
    auto credit = Response::ToObject<ChargeCreateCreditResponse>(R"({"code":0,"data":{
        "step":"wait_form","charge_id":2,"order_id":"card_55","url":"u","js":"j","monitor":{"sub_string":["s"]},
        "javascript":[{"sub_string":"secure","script":"all();"}],
        "fields":[{"key":"k","type":"t","title":"T","placeholder":"p"}],"user_id":9000000000,"id":4,
        "error":"bad","error_handle":1,"error_code":500,"charge_activity_id":8,"channel":"card","debug":1}})");
    EXPECT_EQ(credit.code, 0);
    auto& d = credit.data;
    EXPECT_TRUE(d.WaitForm());
    ASSERT_EQ(d.javascript.size(), 1u);
    EXPECT_EQ(d.javascript[0].script, "all();");
    EXPECT_EQ(d.fields[0].placeholder, "p");
    EXPECT_EQ(d.user_id, 9000000000LL);
    EXPECT_EQ(d.id, 4);
    EXPECT_TRUE(d.Failed());
    EXPECT_EQ(d.ErrorCode(), 500);
    EXPECT_EQ(d.ErrorEx(), "bad");
    EXPECT_EQ(d.ChannelName(), "card");
    EXPECT_EQ(d._channel, "card");

    auto commit = Response::ToObject<ChargeWebviewCommitResponse>(R"({"code":0,"data":{"status":3,
        "balance":{"money":1.5,"chips":7,"bonus":0.5},"charge_amount":{"chips":2},"net_amount":"4.99",
        "adjust":{"amount":4.99,"is_push":1},"error_handle":2}})");
    EXPECT_EQ(commit.data.status, 3);
    EXPECT_DOUBLE_EQ(commit.data.balance.Cash(), 2.0);
    EXPECT_EQ(commit.data.charge_amount.Diamond(), 2);
    EXPECT_EQ(commit.data.net_amount, "4.99");
    EXPECT_EQ(commit.data.adjust.is_push, 1);

    auto query = Response::ToObject<QueryOrderPayCResponse>(R"({"code":0,"data":{"status":3,"source_name":"paypal",
        "error_msg":"e","tips_msg":"","recommend_charge":{"id":5,"productId":"gold2000"},
        "kyc_info_optional":{"token":"t","need_certification":1}}})");
    EXPECT_EQ(query.data.ChannelName(), "paypal");
    EXPECT_EQ(query.data.TipsMsg(), "e");
    EXPECT_EQ(query.data.recommend_charge.productId, "gold2000");
    EXPECT_EQ(query.data.kyc_info_optional.need_certification, 1);

    auto channels = Response::ToObject<ChargeChannelPayCResponse>(
        R"({"code":0,"data":{"white_list":["a"],"channel_list":{"paypal":["x"],"card":[]}}})");
    auto list = channels.ToChargeChannels();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "card");
    EXPECT_EQ(list[1].name, "paypal");
    EXPECT_TRUE(list[1].method.empty());
    EXPECT_TRUE(Response::ToObject<ChargeChannelPayCResponse>(R"({"code":0})").ToChargeChannels().empty());

    auto chans = Response::ToObject<ChargeChannelResponse>(R"({"code":0,"data":[{"name":"n","method":"m","merchant_id":"i"}]})");
    ASSERT_EQ(chans.data.size(), 1u);
    EXPECT_EQ(chans.data[0].merchant_id, "i");

    auto form = Response::ToObject<ChargeFormCommitResponse>(R"({"code":0,"data":{"step":"complete"}})");
    EXPECT_EQ(form.data.step, "complete");
    auto bad = Response::ToObject<KYCStatusResponse>(R"({"code":0,"data":{"status":"three"}})");
    EXPECT_EQ(bad.code, HttpRespCode::SerializeFail);
}

TEST_F(Catalogue, ComputedMembers) {
    ServerTimeTool::Set(2000);
    int32_t now = ServerTimeTool::ServerTimeSpanSecondsInt32();
    struct Risk {
        std::string step;
        std::optional<int32_t> end;
        bool except;
        bool create, order;
    };
    for (Risk c : {Risk{"risk_control", now + 60, false, true, true}, Risk{"risk_control", std::nullopt, false, false, false},
                   Risk{"risk_control", now - 1, false, false, false}, Risk{"risk_control", now + 60, true, true, false},
                   Risk{"webview", now + 60, false, false, false}, Risk{"", now + 60, false, false, false}}) {
        SCOPED_TRACE(c.step);
        ChargeCreateResponse::Data a;
        a.step = c.step;
        a.risk_charge_end_time = c.end;
        EXPECT_EQ(a.IsInRisk(), c.create);
        CraeteOrderPayCResponse::Data b;
        b.step = c.step;
        b.risk_charge_end_time = c.end;
        b.except_risk_control = c.except;
        EXPECT_EQ(b.IsInRisk(), c.order);
    }
    CraeteOrderPayCResponse::Data user;
    user.step = "risk_user";
    EXPECT_TRUE(user.IsRiskUser());

    struct Channel {
        std::string channel, order, expect;
    };
    for (Channel c : {Channel{"", "paypal_123", "paypal"}, Channel{"", "_123", ""}, Channel{"", "abc", ""},
                      Channel{"", "", ""}, Channel{"given", "paypal_1", "given"}, Channel{"", "a_b_c", "a_b"}}) {
        ChargeCreateCreditResponse::Data d;
        d._channel = c.channel;
        d.order_id = c.order;
        EXPECT_EQ(d.ChannelName(), c.expect) << c.order;
    }
    struct Err {
        std::optional<int32_t> code;
        std::string error, ex;
    };
    for (Err c : {Err{400, "declined", "Fail"}, Err{500, "declined", "declined"}, Err{std::nullopt, "x", ""}}) {
        ChargeCreateCreditResponse::Data d;
        d.error_code = c.code;
        d.error = c.error;
        EXPECT_EQ(d.ErrorEx(), c.ex);
        EXPECT_EQ(d.Failed(), c.code.has_value());
    }

    CraeteOrderPayCResponse::Data o;
    std::string extra = o.GetExtraParamJson();
    auto j = nlohmann::ordered_json::parse(extra);
    EXPECT_EQ(j["platform"], "Android");
    EXPECT_EQ(j["app_vesion"], engine::Application::version());
    EXPECT_EQ(j["user_agent"], engine::Application::operatingSystem());
    EXPECT_EQ(j["device_model"], engine::Application::deviceModel());
    EXPECT_EQ(j["language"], engine::Application::systemLanguage());
    EXPECT_EQ(j["mobile_uid"], 0);
    EXPECT_EQ(j["client_ips"], 0);
    EXPECT_EQ(o.GetExtraParamJson(), "");  // a second call
}

// One signed call of each kind, checked the way an honest back end checks it. With
// FISHGAME_TEST_BACKEND set, the same calls go to that back end instead.
TEST(CourierBackend, OneSignedCallOfEachKindIsAccepted) {
    StubServer stub;
    stub.OnAny([](const Seen& s) {
        std::string why = CheckSigned(s);
        return Answer{200, why.empty() ? R"({"code":0})" : R"({"code":1099,"error":")" + why + "\"}"};
    });
    const char* outside = std::getenv("FISHGAME_TEST_BACKEND");
    std::string base = outside && *outside ? outside : stub.base();
    CourierWorld world(base);
    struct Case {
        const char* what;
        std::function<std::shared_ptr<HttpRequest>(HttpRequest::delegate_OnResult)> make;
        bool get;
    };
    Case cases[] = {
        {"GET", [](auto cb) { return std::make_shared<ChargeMallRequest>(cb); }, true},
        {"URL-encoded form", [](auto cb) { return std::make_shared<ChargeChannelRequest>(cb); }, false},
        {"multipart form with a file",
         [](auto cb) {
             auto r = std::make_shared<KYCCompleteRequest>("L1", 1, cb);
             r->AddFile("fake-id-document-bytes");
             return r;
         },
         false},
        {"raw JSON",
         [](auto cb) {
             auto r = std::make_shared<KYCStatusRequest>("L1", cb);
             r->useRawData = true;
             return r;
         },
         false},
        {"encrypted envelope",
         [](auto cb) {
             auto r = std::make_shared<KYCOptionalInfoRequest>("L1", cb);
             r->UseEncrypt();
             return r;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> codes;
        std::string error;
        auto r = c.make([&](const Response& resp) {
            codes.push_back(resp.code);
            error = resp.error;
        });
        if (c.get)
            r->Get();
        else
            r->Post();
        ASSERT_TRUE(world.Settle());
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0], 0) << error;
    }
}

TEST(CourierTls, FailsClosedUnlessTheTestCaIsTrusted) {
    testsupport::TestCertificates certs;
    ASSERT_TRUE(certs.ok());
    struct Case {
        const char* cert;
        bool trust;
        int32_t code;
    };
    for (Case c : {Case{"selfsigned", true, HttpRespCode::Error}, Case{"expired", true, HttpRespCode::Error},
                   Case{"otherhost", true, HttpRespCode::Error}, Case{"valid", false, HttpRespCode::Error},
                   Case{"valid", true, 0}}) {
        SCOPED_TRACE(std::string(c.cert) + (c.trust ? " trusting the test CA" : ""));
        testsupport::HttpServer server(certs.cert(c.cert), certs.key(c.cert));
        server.server().Get(".*", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_content(R"({"code":0})", "application/json");
        });
        server.Start();
        CourierWorld world(server.base());
        engine::http::SetCaFile(c.trust ? certs.ca() : "");  // the world's own transfers
        std::vector<int32_t> codes;
        auto r = std::make_shared<ChargeMallRequest>([&](const Response& resp) { codes.push_back(resp.code); });
        r->Get();
        ASSERT_TRUE(world.Settle());
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0], c.code);
    }
}

// Every line written while the calls of a full run go out and come back: no signing key, no
// base string, no message key, no token value.
TEST(CourierLog, HoldsNoKeyBaseStringOrToken) {
    const std::string token = "tok-3f9a-private-value";
    StubServer stub;
    stub.OnAny([&](const Seen& s) {
        if (s.path == "/api/kyc/token") return Answer{200, R"({"code":0,"data":{"status":1,"token":")" + token + "\"}}"};
        if (s.path == "/api/kyc/status") return Answer{500, R"({"token":")" + token + "\"}"};
        if (s.path == "/api/kyc/info") return Answer{200, R"({"code":1000,"data":{"token" : ")" + token + "\"}}"};
        if (s.path == "/api/kyc/reward") return Answer{200, R"({"code":1099,"token":")" + token + "\"}"};
        if (s.path == "/api/kyc/submit") return Answer{200, R"({"code":777,"data":{"token":")" + token + "\"}}"};
        return Answer{200, R"({"code":0})"};
    });
    CourierWorld world(stub.base());
    auto& log = world.harness().log();
    log.clear();
    std::vector<std::string> bases;
    auto cb = [](const Response&) {};
    std::vector<std::shared_ptr<HttpRequest>> calls = {
        std::make_shared<KYCTokenRequest>("L1", cb),          std::make_shared<KYCStatusRequest>("L1", cb),
        std::make_shared<KYCOptionalInfoRequest>("L1", cb),   std::make_shared<KYCOptionalGetRewardRequest>("L1", cb),
        std::make_shared<KYCCompleteRequest>("L1", 1, cb),    std::make_shared<ChargeMallRequest>(cb),
        std::make_shared<ChargeWebviewCommitRequest>("o", "", "", cb)};
    calls[1]->UseEncrypt();
    calls[2]->UseGZipCompress();
    calls[3]->repeatSpace = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (i == 5)
            calls[i]->Get();
        else
            calls[i]->Post();
    }
    ASSERT_TRUE(world.Settle());
    for (auto& c : calls) {
        if (!c->signature.empty()) bases.push_back(c->signature);
        if (!c->encryptSignature.empty()) bases.push_back(c->encryptSignature);
    }
    ASSERT_GE(bases.size(), calls.size());
    ASSERT_GT(log.lines().size(), 10u);
    bool sawMasked = false;
    for (const auto& l : log.lines()) {
        EXPECT_EQ(l.text.find(kAuthKey), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find(kMessageKey), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find(token), std::string::npos) << l.text;
        for (const auto& b : bases) EXPECT_EQ(l.text.find(b), std::string::npos) << l.text;
        sawMasked = sawMasked || l.text.find("\"token\":\"******\"") != std::string::npos;
    }
    EXPECT_TRUE(sawMasked);
}

TEST(CourierLog, MaskTokensCases) {
    struct Case {
        std::string in, out;
    };
    // Only the value of a "token" key is masked, and the spacing around it is kept. An escaped
    // quote does not end the value, so x\"y disappears whole. A number becomes six stars without
    // quotes, while an object is left as it is. The word token used as a value or under another
    // key is untouched. An unterminated string is masked to its end and gains a closing quote.
    Case cases[] = {
        {R"({"token":"abc"})", R"({"token":"******"})"},
        {R"({"a":1, "token" : "x\"y" ,"b":2})", R"({"a":1, "token" : "******" ,"b":2})"},
        {R"({"token":12345})", R"({"token":******})"},
        {R"({"token":{"k":"v"}})", R"({"token":{"k":"v"}})"},
        {R"({"name":"token","x":"token"})", R"({"name":"token","x":"token"})"},
        {R"([{"token":"a"},{"token":"b"}])", R"([{"token":"******"},{"token":"******"}])"},
        {R"({"token":"unterminated)", R"({"token":"******")"},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) EXPECT_EQ(CourierManager::MaskTokens(c.in), c.out) << c.in;
}

}  // namespace
