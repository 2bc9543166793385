// Pay-center answers: the envelope's derived values, the data records, the failed envelope of
// an HTTP error, and the helper scripts of a card launch.
#include <gtest/gtest.h>

#include <string>

#include "payment/pay_center_response.h"
#include "server/aes.h"

using namespace NetWorkPayC;

namespace {

// Parses literal JSON answers with PayCenterResponse::ToObject and checks both layers of the
// result: the envelope (status, failure flag, the two error texts) and the typed data record
// inside it. The last test goes a step further and turns the helpers of a card launch into
// scripts, enciphering its own input with Enciphered so that no fixed ciphertext has to be kept
// here. kSecret serves both sides of that round trip, so changing it on one side alone makes the
// entries undecipherable. No test leaves state behind for another.
constexpr const char* kSecret = "test-secret-0001";  // 16 bytes: an AES-128 key
constexpr const char* kIv = "0123456789abcdef";

// Each row is one whole answer. A status that is absent, is a string, or sits in text that is no
// JSON object reads as -1, and -1, 0 and 2 count as failed while 1 does not. ErrorString keeps the
// code and message as sent. ErrorStringToUser passes on "card declined" but replaces the
// server-error message, and a missing one, with "Charge Failed".
TEST(PayCenterResponse, StatusErrorStringsAndFailure) {
    const struct {
        const char* json;
        int status;
        bool failed;
        const char* error;
        const char* toUser;
    } cases[] = {
        {R"({"info":"ok","status":1,"data":{}})", 1, false, "", "Charge Failed"},
        {R"({"info":""})", -1, true, "", "Charge Failed"},
        {R"({"status":0,"error":{"error_code":4003,"error_msg":"card declined"}})", 0, true,
         "error_code=4003,error_msg=card declined", "card declined"},
        {R"({"status":2,"error":{"error_code":0,"error_msg":"Request Successfully, but server error. Status Code: 500-x"}})",
         2, true, "error_code=0,error_msg=Request Successfully, but server error. Status Code: 500-x", "Charge Failed"},
        {R"({"status":0,"error":{"error_code":7}})", 0, true, "error_code=7,error_msg=", "Charge Failed"},
        {"not json", -1, true, "", "Charge Failed"},
        {"[1,2]", -1, true, "", "Charge Failed"},
        {R"({"status":"1"})", -1, true, "", "Charge Failed"},
    };
    for (const auto& c : cases) {
        auto r = PayCenterResponse::ToObject<QueryOrderResponse>(c.json);
        // EXPECT lets the loop go on after a mismatch, so the JSON is printed to tell which row
        // failed.
        EXPECT_EQ(r.Status(), c.status) << c.json;
        EXPECT_EQ(r.IsFailed(), c.failed) << c.json;
        EXPECT_EQ(r.ErrorString(), c.error) << c.json;
        EXPECT_EQ(r.ErrorStringToUser(), c.toUser) << c.json;
    }
}

TEST(PayCenterResponse, HttpErrorBecomesAFailedEnvelope) {
    // The message is wrapped into envelope text and read back through ToObject, so an HTTP failure
    // reaches callers by the same path as a real answer: status 0, error code 0, the message
    // intact.
    std::string text = FailedEnvelopeText("Request Successfully, but server error. Status Code: 500-Internal Server Error, Text: boom");
    auto r = PayCenterResponse::ToObject<LaunchPaypalResponse>(text);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_TRUE(r.IsFailed());
    EXPECT_EQ(r.info, "");
    EXPECT_EQ(r.ErrorString(),
              "error_code=0,error_msg=Request Successfully, but server error. Status Code: 500-Internal Server Error, "
              "Text: boom");
    EXPECT_EQ(r.ErrorStringToUser(), "Charge Failed");
}

TEST(PayCenterResponse, ReadsEachDataRecord) {
    // "extra" has no check of its own; it is there to show that an unexpected member does not stop
    // the others from being read.
    auto paypal = PayCenterResponse::ToObject<LaunchPaypalResponse>(
        R"({"status":1,"data":{"step":"webview","order_no":"PC-9","app_order_id":"a-1","url":"http://127.0.0.1:1/pay",
            "status":1,"monitor":{"sub_string":["/done","/cancel"]},"extra":5}})");
    EXPECT_EQ(paypal.data.step, "webview");
    EXPECT_EQ(paypal.data.order_no, "PC-9");
    EXPECT_EQ(paypal.data.app_order_id, "a-1");
    EXPECT_EQ(paypal.data.url, "http://127.0.0.1:1/pay");
    // The parentheses around the vector are needed: without them the preprocessor takes the comma
    // between the braces as a separator of macro arguments.
    EXPECT_EQ(paypal.data.monitor.sub_string, (std::vector<std::string>{"/done", "/cancel"}));
    // What ToJson writes must be readable by ToObject, down to the list nested in "monitor".
    auto again = PayCenterResponse::ToObject<LaunchPaypalResponse>(paypal.ToJson());
    EXPECT_EQ(again.data.monitor.sub_string, paypal.data.monitor.sub_string);
    EXPECT_EQ(again.Status(), 1);

    // Two members are called status: the envelope's 1 says the query worked, the record's 3 is the
    // state of the order. Amounts are kept as text, whether they arrive quoted or, like fee, as a
    // number.
    auto order = PayCenterResponse::ToObject<QueryOrderResponse>(
        R"({"status":1,"data":{"order_no":"PC-9","app_order_id":"a-1","currency":"USD","amount":"5.00","fee":0.15,
            "net_amount":"4.85","status":3,"created_at":"2026-12-24 10:00:00","pay_at":"2026-12-24 10:01:00"}})");
    EXPECT_FALSE(order.IsFailed());
    EXPECT_EQ(order.data.status, int32_t(QueryOrderState::PaySuccess));
    EXPECT_EQ(order.data.amount, "5.00");
    EXPECT_EQ(order.data.fee, "0.15") << "a number is read as its text";
    EXPECT_EQ(order.data.net_amount, "4.85");
    EXPECT_EQ(order.data.pay_at, "2026-12-24 10:01:00");

    auto empty = PayCenterResponse::ToObject<QueryOrderResponse>(R"({"status":1})");
    EXPECT_EQ(empty.data.status, 0) << "absent members keep their defaults";

    auto merchant = PayCenterResponse::ToObject<GetMerchantResponse>(
        R"({"status":1,"data":{"id":4,"merchant_id":"m","gateway":"g","group":"vip"}})");
    EXPECT_EQ(merchant.data.id, 4);
    EXPECT_EQ(merchant.data.group, "vip");
    auto apple = PayCenterResponse::ToObject<LaunchApplePayResponse>(R"({"status":1,"data":{"step":"complete","status":2}})");
    EXPECT_EQ(apple.data.step, "complete");
    EXPECT_EQ(apple.data.status, 2);

    // Pins the enum's numbers, because data.status arrives as a bare integer. They are not
    // contiguous: PayCancel is 9, not 6, so inserting or reordering enumerators would misread
    // answers.
    const int states[] = {0, 1, 2, 3, 4, 5, 9};
    const QueryOrderState named[] = {QueryOrderState::Creat,      QueryOrderState::Paying,    QueryOrderState::PayFailed,
                                     QueryOrderState::PaySuccess, QueryOrderState::PayBacking, QueryOrderState::PayBacked,
                                     QueryOrderState::PayCancel};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(int(named[i]), states[i]);
}

// Builds a helper's content in the form the decipherer splits: the IV in clear, one '#', then the
// ciphertext. A failed encryption is reported with EXPECT because ASSERT can't be used in a
// function that returns a value.
std::string Enciphered(const std::string& plain, const std::string& iv = kIv) {
    auto c = NetWork::AESTool(kSecret, iv).Encrypt(plain);
    EXPECT_TRUE(c.ok) << c.error;
    return iv + "#" + c.value;
}

TEST(PayCenterResponse, HelperScriptsDecipherAndSkipMalformedEntries) {
    LaunchCreditCardResponse::Data none;
    EXPECT_FALSE(none.HelperToJavaScript(kSecret).has_value()) << "no \"helpers\"";
    // The optional now holds a list with no entries, which must give the same "no value" as an
    // absent one.
    none.helpers.emplace();
    EXPECT_FALSE(none.HelperToJavaScript(kSecret).has_value()) << "an empty array";

    LaunchCreditCardResponse::Data d;
    // Seven entries, of which the first and the last survive. The ones between break a single rule
    // each, such as no '#', two of them, or a ciphertext that can't be decoded. The last uses an
    // IV of its own, which shows that the IV is taken from the entry and not from a constant.
    d.helpers = std::vector<Helper>{
        {"3ds", Enciphered("ZG9jdW1lbnQudGl0bGU=")},
        {"nohash", "0123456789abcdefAAAA"},
        {"twohash", std::string(kIv) + "#aa#bb"},
        {"", Enciphered("eA==")},
        {"emptycontent", ""},
        {"badcipher", std::string(kIv) + "#not-base64!"},
        {"arcot", Enciphered("YWxlcnQoMSk=", "fedcba9876543210")},
    };
    auto scripts = d.HelperToJavaScript(kSecret);
    ASSERT_TRUE(scripts.has_value());
    // Fatal on purpose: the lines below index both elements. Skipped entries leave no gap, so
    // "arcot" moves up to index 1.
    ASSERT_EQ(scripts->size(), 2u);
    EXPECT_EQ((*scripts)[0].sub_string, "3ds");
    EXPECT_EQ((*scripts)[0].script, "ZG9jdW1lbnQudGl0bGU=") << "still Base64: the web view decodes it";
    EXPECT_EQ((*scripts)[1].sub_string, "arcot");
    EXPECT_EQ((*scripts)[1].script, "YWxlcnQoMSk=");

    // The key has the same length as kSecret, so the entries fail while deciphering and not
    // because the key is refused. The result is then a present but empty list, unlike the missing
    // value for no helpers at all.
    auto wrongKey = d.HelperToJavaScript("test-secret-0002");
    ASSERT_TRUE(wrongKey.has_value());
    EXPECT_TRUE(wrongKey->empty()) << "nothing deciphers under another key (padding fails)";

    // The ciphertext is spliced into the JSON without escaping, which works as long as it holds no
    // quote or backslash.
    auto parsed = PayCenterResponse::ToObject<LaunchCreditCardResponse>(
        R"({"status":1,"data":{"step":"webview","fields":[{"key":"card_number","type":"text","title":"Card",
            "placeholder":"0000"}],"request_id":"r1","helpers":[{"sub_string":"3ds","content":")" +
        Enciphered("eA==") + R"("}]}})");
    ASSERT_EQ(parsed.data.fields.size(), 1u);
    EXPECT_EQ(parsed.data.fields[0].key, "card_number");
    EXPECT_EQ(parsed.data.request_id, "r1");
    auto fromAnswer = parsed.data.HelperToJavaScript(kSecret);
    ASSERT_TRUE(fromAnswer && fromAnswer->size() == 1u);
    EXPECT_EQ((*fromAnswer)[0].script, "eA==");
}

}  // namespace
