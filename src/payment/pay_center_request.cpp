#include "payment/pay_center_request.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/crypto.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/random.h"
#include "payment/services.h"
#include "server/debug_log.h"
#include "server/server_time_tool.h"

namespace NetWorkPayC {
namespace {

// Keys sort as the platform's default comparison orders them: "_" before digits before
// letters, letters without regard to case, and lower case first between otherwise equal keys.
int primary(char c) {
    // Ranks: underscore 0, digits 1 to 10, letters 20 to 45, everything else from 100 up.
    if (c == '_') return 0;
    if (c >= '0' && c <= '9') return 1 + (c - '0');
    if (c >= 'a' && c <= 'z') return 20 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 20 + (c - 'A');
    // Without the cast, byte 0x80 would be -128 where char is signed and rank at -28, ahead of the
    // underscore.
    return 100 + static_cast<unsigned char>(c);
}

// "app_key" sorts before "app_user_id" because k ranks 30 and u 40; "order" sorts before
// "order_no" because a prefix comes first. Case is looked at only when ranks and lengths are
// equal, so "a" precedes "A". Identical keys give false, as std::stable_sort requires.
bool keyLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int pa = primary(a[i]), pb = primary(b[i]);
        if (pa != pb) return pa < pb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] >= 'a' && a[i] <= 'z';
    }
    return false;
}

// Continues after the inserted text, so a replacement that contains the search text cannot loop
// forever. The search text must not be empty, as it would then match at every position.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

}  // namespace

PayCenterSettings CurrentSettings() {
    const payment::Services* services = payment::Services::Find();
    if (services && services->options().payCenterSettings) return services->options().payCenterSettings();
    return ConfiguredSettings();
}

// The signature is computed over this text, and the query and form send the same text, so a format
// change alters both. Booleans become "True" and "False".
std::string ValueText(const ParamValue& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(int32_t i) const { return std::to_string(i); }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(float f) const {
            char buf[40];
            // Seven digits turn 0.1f into "0.1"; fifteen would expose the widened value
            // 0.100000001490116.
            std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(f));
            return buf;
        }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, v);
}

PayCenterRequest::PayCenterRequest(ResultCallback callback) : OnResult(std::move(callback)) {
    PayCenterSettings s = CurrentSettings();
    AddParam("nonce", CreateNoncestr());
    AddParam("app_key", s.appKey);
    AddParam("app_user_id", s.userId);
}

// Appends without looking for an existing key. AutoTimestampParam searches first for that reason,
// as it can run more than once on the same request.
void PayCenterRequest::AddParam(std::string key, ParamValue value) {
    Params.push_back(Param{std::move(key), std::move(value)});
}

std::string PayCenterRequest::CreateNoncestr() {
    // From the system's generator, not the game's seeded one: a seeded run (every headless
    // run, a replayed session) would repeat its nonces, and the pay center refuses a nonce
    // it has seen.
    std::string nonce(16, ' ');
    // Counts across batches, so bytes dropped from one batch are made up by the next. Without the
    // limit, 252 to 255 would land on the first four characters and favour them.
    size_t filled = 0;
    while (filled < nonce.size()) {
        unsigned char bytes[32];
        if (!engine::crypto::RandomBytes(bytes, sizeof bytes)) {
            // No system randomness: the game's source beats no request at all.
            for (; filled < nonce.size(); ++filled)
                nonce[filled] = nonceChars[size_t(engine::Random::Range(0, int(nonceChars.size())))];
            break;
        }
        // 252 = 7 x 36: bytes above it are dropped so every character is equally likely.
        for (unsigned char b : bytes)
            if (b < 252 && filled < nonce.size()) nonce[filled++] = nonceChars[b % nonceChars.size()];
    }
    return nonce;
}

void PayCenterRequest::AutoTimestampParam() {
    int32_t now = NetWork::ServerTimeTool::ServerTimeSpanSecondsInt32();
    for (Param& p : Params) {
        if (p.key == "timestamp") {
            p.value = now;
            return;
        }
    }
    AddParam("timestamp", now);
}

// Expects Params to be sorted already. The key "pay" with the value 123 adds "cGF5MTIz&", and the
// secret follows after the last pair. Empty keys and null values are skipped here just as the
// render methods skip them, so what is signed matches what is sent.
std::string PayCenterRequest::signatureInput() const {
    std::string input;
    for (const Param& p : Params) {
        if (p.key.empty() || std::holds_alternative<std::monostate>(p.value)) continue;
        input += engine::crypto::Base64Encode(p.key);
        input += engine::crypto::Base64Encode(ValueText(p.value));
        input += '&';
    }
    input += CurrentSettings().appSecret;
    return input;
}

std::string PayCenterRequest::SignatureInputForTest() const { return signatureInput(); }

// The sort stays in effect afterwards, so the query built by GenGetParams lists its parameters in
// signing order. Being stable, it keeps equal keys in the order they were added.
void PayCenterRequest::GenSignature() {
    std::stable_sort(Params.begin(), Params.end(), [](const Param& a, const Param& b) { return keyLess(a.key, b.key); });
    signature = GetMD5x2(signatureInput());
    NetWork::DebugLog::Log(std::string(NetWork::DebugLog::Deposit) + "【PayCenterRequest " + api + "】" +
                           NetWork::DebugLog::End + " signatured=" + signature);
}

std::string PayCenterRequest::GenGetParams() {
    AutoTimestampParam();
    GenSignature();
    std::string query = std::string(SignatureName) + "=" + signature;
    for (const Param& p : Params) {
        if (p.key.empty() || std::holds_alternative<std::monostate>(p.value)) continue;
        // A value "a&b" is sent as "a%26b", so it does not split into two parameters. The
        // signature was made over the unescaped text.
        query += "&" + p.key + "=" + replaceAll(ValueText(p.value), "&", "%26");
    }
    return query;
}

// The fields are added in their current order, before GenSignature sorts. That does no harm,
// because the signature is built from the sorted list.
void PayCenterRequest::SetCourierFields(engine::http::Request& request) {
    AutoTimestampParam();
    for (const Param& p : Params) {
        if (p.key.empty()) {
            NetWork::DebugLog::LogError("HttpRequest WWWForm 错误 api=" + api + " error:Key=null");
            continue;
        }
        if (std::holds_alternative<std::monostate>(p.value)) {
            NetWork::DebugLog::LogError("HttpRequest WWWForm 错误 api=" + api + " error:Value=null");
            continue;
        }
        request.AddField(p.key, ValueText(p.value));
    }
    GenSignature();
    request.AddField(SignatureName, signature);
}

// Values keep their JSON types here: a boolean is sent as true, although the signature is computed
// over its text "True".
std::string PayCenterRequest::GenPostJsonData() {
    AutoTimestampParam();
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (const Param& p : Params) {
        if (p.key.empty()) {
            NetWork::DebugLog::LogError("PayCenterRequest GenPostData 错误 api=" + api + " error:Key=null");
            continue;
        }
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>)
                    NetWork::DebugLog::LogError("PayCenterRequest GenPostData 错误 api=" + api + " error:Value=null");
                else
                    body[p.key] = v;
            },
            p.value);
    }
    GenSignature();
    body[SignatureName] = signature;
    // Invalid UTF-8 in a string is replaced instead of making dump throw, and the output is
    // compact, without line breaks.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::shared_ptr<PayCenterResponse> PayCenterRequest::ReadAnswer(std::string_view text) const {
    return std::make_shared<PayCenterResponse>(PayCenterResponse::ToObject<PayCenterResponse>(text));
}

std::shared_ptr<PayCenterResponse> PayCenterRequest::MakeFailed(std::string_view why, int32_t code) const {
    return std::make_shared<PayCenterResponse>(PayCenterResponse::ToObject<PayCenterResponse>(FailedEnvelopeText(why, code)));
}

std::string PayCenterRequest::GetMD5x2(std::string_view text) {
    return engine::crypto::ToHex(engine::crypto::Md5(text), false);
}

std::string PayCenterRequest::GetMD5X2(std::string_view text) {
    return engine::crypto::ToHex(engine::crypto::Md5(text), true);
}

std::string PayCenterRequest::Hash(std::string_view text) {
    return engine::crypto::ToHex(engine::crypto::Sha1(text), true);
}

LaunchPaypalRequest::LaunchPaypalRequest(OnAnswer callback) : PayCenterCall(std::move(callback)) {
    api = "payments/paypal";
    repeat = 5;
    repeatSpace = 1.0f;
    timeout = 30;
}

LaunchCreditCardRequest::LaunchCreditCardRequest(OnAnswer callback) : PayCenterCall(std::move(callback)) {
    api = "payments/credit_card";
    repeat = 5;
    repeatSpace = 1.0f;
    timeout = 30;
}

QueryOrderRequest::QueryOrderRequest(std::string order_no, OnAnswer callback) : PayCenterCall(std::move(callback)) {
    api = "client/orders/query";
    AddParam("order_no", std::move(order_no));
    repeat = 5;
    repeatSpace = 2.0f;
    timeout = 60;
}

GetMerchantRequest::GetMerchantRequest(std::string group, OnAnswer callback) : PayCenterCall(std::move(callback)) {
    api = "pay/merchant";
    AddParam("group", std::move(group));
    AddParam("version", CurrentSettings().buildCode);
    repeat = 5;
    repeatSpace = 1.0f;
    timeout = 30;
}

LaunchApplePayRequest::LaunchApplePayRequest(OnAnswer callback) : PayCenterCall(std::move(callback)) {
    api = "payments/apple_pay";
    repeat = 5;
    repeatSpace = 1.0f;
    timeout = 30;
}

}  // namespace NetWorkPayC
