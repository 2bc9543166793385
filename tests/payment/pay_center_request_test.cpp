// The pay-center request on the wire: parameters, nonce, timestamp, signature, query, form
// and JSON bodies, and the five request kinds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/context.h"
#include "engine/crypto.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/testing.h"
#include "payment/pay_center_request.h"
#include "payment/services.h"
#include "server/http_resp_code.h"
#include "server/server_time_tool.h"

using namespace NetWorkPayC;

namespace {

constexpr const char* kSecret = "test-secret-0001";

// The current context's services (a context of its own when there is none) sign with the
// test keys.
struct TestSettings {
    std::unique_ptr<engine::Context> own;
    std::optional<engine::Context::Scope> scope;
    TestSettings() {
        if (!engine::Context::currentOrNull()) {
            own = std::make_unique<engine::Context>();
            scope.emplace(*own);
        }
        payment::Services::Current().options().payCenterSettings = [] {
            return PayCenterSettings{"test-app-key-0001", kSecret, 23456, "build-7"};
        };
    }
};

std::string Keys(const PayCenterRequest& r) {
    std::string keys;
    for (const Param& p : r.Params) keys += p.key + ",";
    return keys;
}

TEST(PayCenterRequest, StartsWithNonceAppKeyAndUserIdAndTheDefaults) {
    TestSettings settings;
    engine::Random::InitState(11);
    PayCenterRequest r([](const auto&) {});
    ASSERT_EQ(r.Params.size(), 3u);
    EXPECT_EQ(r.Params[0].key, "nonce");
    std::string nonce = std::get<std::string>(r.Params[0].value);
    EXPECT_EQ(nonce.size(), 16u);
    for (char c : nonce) EXPECT_NE(PayCenterRequest::nonceChars.find(c), std::string_view::npos) << c;
    EXPECT_EQ(r.Params[1].key, "app_key");
    EXPECT_EQ(std::get<std::string>(r.Params[1].value), "test-app-key-0001");
    EXPECT_EQ(r.Params[2].key, "app_user_id");
    EXPECT_EQ(std::get<int32_t>(r.Params[2].value), 23456) << "an integer, not a text";

    EXPECT_FALSE(r.isGet);
    EXPECT_FALSE(r.useRawData);
    EXPECT_EQ(r.delayRe, 0);
    EXPECT_EQ(r.repeat, 1);
    EXPECT_EQ(r.repeatSpace, 0);
    EXPECT_EQ(r.failDesc, "Fail");
    EXPECT_TRUE(r.needToken);
    EXPECT_TRUE(r.isUnique);
    EXPECT_EQ(r.timeout, 30);
    r.waitName("DepositInfoUI");
    EXPECT_EQ(r.waitName(), "PayC_DepositInfoUI");

    // Not from the game's seeded source: a run with the same seed must not repeat a nonce.
    engine::Random::InitState(11);
    EXPECT_NE(PayCenterRequest::CreateNoncestr(), nonce);
    std::set<std::string> nonces;
    std::map<char, int> counts;
    for (int i = 0; i < 2000; ++i) {
        std::string n = PayCenterRequest::CreateNoncestr();
        nonces.insert(n);
        for (char c : n) ++counts[c];
    }
    EXPECT_EQ(nonces.size(), 2000u);
    EXPECT_EQ(counts.size(), PayCenterRequest::nonceChars.size()) << "every character turns up";
    for (auto [c, k] : counts) EXPECT_GT(k, 600) << c;  // 32000 / 36 = 889 on average
}

TEST(PayCenterRequest, CatalogueFixesPathsParametersAndRetries) {
    TestSettings settings;
    auto noop = [](const auto&) {};
    LaunchPaypalRequest paypal(noop);
    LaunchCreditCardRequest card(noop);
    QueryOrderRequest query("PC-1", noop);
    GetMerchantRequest merchant("vip", noop);
    LaunchApplePayRequest apple(noop);
    const struct {
        const PayCenterRequest* r;
        const char* api;
        const char* keys;
        int repeat;
        float space;
        int timeout;
    } cases[] = {
        {&paypal, "payments/paypal", "nonce,app_key,app_user_id,", 5, 1.0f, 30},
        {&card, "payments/credit_card", "nonce,app_key,app_user_id,", 5, 1.0f, 30},
        {&query, "client/orders/query", "nonce,app_key,app_user_id,order_no,", 5, 2.0f, 60},
        {&merchant, "pay/merchant", "nonce,app_key,app_user_id,group,version,", 5, 1.0f, 30},
        {&apple, "payments/apple_pay", "nonce,app_key,app_user_id,", 5, 1.0f, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r->api, c.api);
        EXPECT_EQ(Keys(*c.r), c.keys) << c.api;
        EXPECT_EQ(c.r->repeat, c.repeat) << c.api;
        EXPECT_EQ(c.r->repeatSpace, c.space) << c.api;
        EXPECT_EQ(c.r->timeout, c.timeout) << c.api;
    }
    EXPECT_EQ(std::get<std::string>(query.Params[3].value), "PC-1");
    EXPECT_EQ(std::get<std::string>(merchant.Params[4].value), "build-7");
}

TEST(PayCenterRequest, SignsBase64OfKeysAndValuesWithoutEqualsThenTheSecret) {
    TestSettings settings;
    PayCenterRequest r([](const auto&) {});
    r.Params.clear();
    r.AddParam("timestamp", 100);
    r.AddParam("amount", 5.0);
    r.GenSignature();
    EXPECT_EQ(r.SignatureInputForTest(), std::string("YW1vdW50NQ==&dGltZXN0YW1wMTAw&") + kSecret);
    EXPECT_EQ(r.signature, "53b10a661ec4894da872301773735ee6");
    EXPECT_EQ(r.Params[0].key, "amount") << "sorted in place";
}

TEST(PayCenterRequest, ValueTextOfEachKind) {
    const struct {
        ParamValue v;
        const char* text;
    } cases[] = {
        {int32_t(5), "5"},          {int32_t(-12), "-12"},       {int64_t(1) << 40, "1099511627776"},
        {5.0, "5"},                 {4.99, "4.99"},               {999.0, "999"},
        {0.1 + 0.2, "0.3"},         {1e20, "1e+20"},              {std::string("a&b"), "a&b"},
        {true, "True"},             {std::monostate{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueText(c.v), c.text) << c.text;
}

TEST(PayCenterRequest, SortsKeysUnderscoreFirstAndAlphabetically) {
    TestSettings settings;
    PayCenterRequest r([](const auto&) {});
    r.AddParam("app_order_id", std::string("o"));
    r.AddParam("amount", 5.0);
    r.AddParam("callback_url", std::string("http://"));
    r.AddParam("currency", std::string("USD"));
    r.AddParam("appkey2", 1);
    r.GenSignature();
    EXPECT_EQ(Keys(r), "amount,app_key,app_order_id,app_user_id,appkey2,callback_url,currency,nonce,");
}

TEST(PayCenterRequest, GetQueryStartsWithTheSignatureAndEscapesOnlyAmpersands) {
    engine::testing::Harness h;
    TestSettings settings;
    NetWork::ServerTimeTool::Set(1800000000);
    QueryOrderRequest r("A&B C=D", [](const auto&) {});
    std::string query = r.GenGetParams();
    std::string nonce;
    for (const Param& p : r.Params)
        if (p.key == "nonce") nonce = std::get<std::string>(p.value);
    std::string ts = std::to_string(NetWork::ServerTimeTool::ServerTimeSpanSecondsInt32());
    EXPECT_EQ(query, "signature=" + r.signature + "&app_key=test-app-key-0001&app_user_id=23456&nonce=" + nonce +
                         "&order_no=A%26B C=D&timestamp=" + ts);
    EXPECT_EQ(r.signature.size(), 32u);
    for (char c : r.signature) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << r.signature;
    // The signature covers the raw value, not its escaped form.
    std::string input = r.SignatureInputForTest();
    EXPECT_NE(input.find(engine::crypto::Base64Encode("A&B C=D")), std::string::npos);
}

TEST(PayCenterRequest, RetryKeepsNonceRefreshesTimestampAndSignature) {
    engine::testing::Harness h;
    TestSettings settings;
    NetWork::ServerTimeTool::Set(1800000000);
    LaunchPaypalRequest r([](const auto&) {});
    r.AddParam("app_order_id", std::string("2026-12-24-1-100000-23456"));
    r.AddParam("amount", 5.0);
    engine::http::Request first;
    r.SetCourierFields(first);
    std::string sig1 = r.signature;
    auto field = [](const engine::http::Request& q, const std::string& k) {
        for (const auto& [name, value] : q.fields)
            if (name == k) return value;
        return std::string("<none>");
    };
    // First attempt: insertion order, timestamp appended, signature last.
    std::string names;
    for (const auto& f : first.fields) names += f.first + ",";
    EXPECT_EQ(names, "nonce,app_key,app_user_id,app_order_id,amount,timestamp,signature,");
    EXPECT_EQ(field(first, "amount"), "5");

    h.RunFor(3.0);  // the server clock follows the real-time clock
    engine::http::Request second;
    r.SetCourierFields(second);
    names.clear();
    for (const auto& f : second.fields) names += f.first + ",";
    EXPECT_EQ(names, "amount,app_key,app_order_id,app_user_id,nonce,timestamp,signature,")
        << "a retry sends the sorted list";
    EXPECT_EQ(field(second, "nonce"), field(first, "nonce"));
    EXPECT_NE(field(second, "timestamp"), field(first, "timestamp"));
    EXPECT_EQ(std::stoll(field(second, "timestamp")) - std::stoll(field(first, "timestamp")), 3);
    EXPECT_NE(r.signature, sig1);
    int timestamps = 0;
    for (const Param& p : r.Params) timestamps += p.key == "timestamp";
    EXPECT_EQ(timestamps, 1) << "replaced in place";
}

TEST(PayCenterRequest, BodiesLeaveOutEntriesWithoutKeyOrValue) {
    TestSettings settings;
    engine::LogCapture log;
    PayCenterRequest r([](const auto&) {});
    r.api = "payments/paypal";
    r.AddParam("", std::string("x"));
    r.AddParam("missing", std::monostate{});
    engine::http::Request form;
    r.SetCourierFields(form);
    for (const auto& f : form.fields) {
        EXPECT_NE(f.first, "");
        EXPECT_NE(f.first, "missing");
    }
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "HttpRequest WWWForm 错误 api=payments/paypal error:Key=null"));
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "HttpRequest WWWForm 错误 api=payments/paypal error:Value=null"));
    EXPECT_EQ(r.SignatureInputForTest().find(engine::crypto::Base64Encode("missing")), std::string::npos)
        << "signed exactly what is sent";

    log.clear();
    r.useRawData = true;
    std::string body = r.GenPostJsonData();
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "PayCenterRequest GenPostData 错误 api=payments/paypal error:Key=null"));
    EXPECT_TRUE(
        log.contains(engine::LogLevel::Error, "PayCenterRequest GenPostData 错误 api=payments/paypal error:Value=null"));
    auto j = nlohmann::json::parse(body);
    EXPECT_FALSE(j.contains("missing"));
    EXPECT_FALSE(j.contains(""));
}

TEST(PayCenterRequest, JsonBodyKeepsTypesAndEndsWithTheSignature) {
    TestSettings settings;
    PayCenterRequest r([](const auto&) {});
    r.useRawData = true;
    r.AddParam("amount", 4.99);
    r.AddParam("count", int64_t(1) << 40);
    r.AddParam("flag", true);
    r.AddParam("currency", std::string("USD"));
    std::string body = r.GenPostJsonData();
    auto j = nlohmann::ordered_json::parse(body);
    EXPECT_TRUE(j["amount"].is_number_float());
    EXPECT_EQ(j["amount"].get<double>(), 4.99);
    EXPECT_TRUE(j["count"].is_number_integer());
    EXPECT_TRUE(j["app_user_id"].is_number_integer());
    EXPECT_TRUE(j["flag"].is_boolean());
    EXPECT_EQ(j["currency"], "USD");
    EXPECT_EQ(j.items().begin().key(), "nonce") << "members in the list's current order";
    std::string last;
    for (auto& [k, v] : j.items()) last = k;
    EXPECT_EQ(last, "signature");
    EXPECT_EQ(j["signature"], r.signature);
}

TEST(PayCenterRequest, LogsTheSignatureButNeverTheSecretOrWhatWasSigned) {
    TestSettings settings;
    engine::LogCapture log;
    LaunchPaypalRequest r([](const auto&) {});
    r.GenGetParams();
    EXPECT_TRUE(log.contains(engine::LogLevel::Info,
                             "<color=purple>【PayCenterRequest payments/paypal】</color> signatured=" + r.signature));
    std::string input = r.SignatureInputForTest();
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(input.substr(0, 20)), std::string::npos) << line.text;
    }
}

TEST(PayCenterRequest, DigestHelpers) {
    EXPECT_EQ(PayCenterRequest::GetMD5x2("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(PayCenterRequest::GetMD5X2("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(PayCenterRequest::Hash("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(PayCenterRequest::GetMD5x2("é"), PayCenterRequest::GetMD5x2("\xc3\xa9")) << "UTF-8 bytes";
}

}  // namespace

// Each request reads its answers as its own record and hands its callback that record; a call
// that got no answer gets the failed envelope as that record too.
TEST(PayCenterRequest, EachRequestReadsAndMakesItsAnswerAsItsRecord) {
    TestSettings settings;
    std::string heard;
    LaunchPaypalRequest paypal([&](const LaunchPaypalResponse& a) { heard = "paypal " + a.data.url; });
    LaunchCreditCardRequest card([&](const LaunchCreditCardResponse& a) { heard = "card " + a.data.request_id; });
    QueryOrderRequest query("PC-1", [&](const QueryOrderResponse& a) { heard = "query " + a.data.amount; });
    GetMerchantRequest merchant("vip", [&](const GetMerchantResponse& a) { heard = "merchant " + a.data.gateway; });
    LaunchApplePayRequest apple([&](const LaunchApplePayResponse& a) { heard = "apple " + a.data.step; });
    const struct {
        PayCenterRequest* r;
        const char* text;
        const char* heard;
    } cases[] = {
        {&paypal, R"({"status":1,"data":{"url":"http://p"}})", "paypal http://p"},
        {&card, R"({"status":1,"data":{"request_id":"q-1"}})", "card q-1"},
        {&query, R"({"status":1,"data":{"amount":4.99}})", "query 4.99"},
        {&merchant, R"({"status":1,"data":{"gateway":"g"}})", "merchant g"},
        {&apple, R"({"status":1,"data":{"step":"complete"}})", "apple complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r->api);
        auto read = c.r->ReadAnswer(c.text);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->IsFailed());
        heard.clear();
        c.r->OnResult(*read);
        EXPECT_EQ(heard, c.heard);

        auto busy = c.r->MakeFailed("a call to this path is in flight", NetWork::HttpRespCode::BusyPath);
        EXPECT_TRUE(busy->IsFailed());
        EXPECT_EQ(busy->Status(), 0);
        ASSERT_TRUE(busy->error);
        EXPECT_EQ(busy->error->error_code, NetWork::HttpRespCode::BusyPath);
        EXPECT_EQ(busy->ErrorString(), "error_code=100004,error_msg=a call to this path is in flight");
        heard.clear();
        c.r->OnResult(*busy);
        EXPECT_NE(heard, "") << "the failure reaches the typed callback";

        auto broken = c.r->ReadAnswer("not json");
        EXPECT_TRUE(broken->IsFailed());
        EXPECT_FALSE(broken->parseError.empty());
    }
    // The failed envelope's reason reads as it would from the wire, bytes that are not UTF-8
    // replaced.
    auto odd = query.MakeFailed("Text: \xff", 0);
    ASSERT_TRUE(odd->error);
    EXPECT_EQ(odd->error->error_code, 0);
    EXPECT_EQ(odd->error->error_msg, "Text: \xEF\xBF\xBD");
}
