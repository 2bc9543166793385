/*
 * Turns the JSON answers of the charge, payment and KYC calls into typed records, and answers a
 * few questions about them. An answer is read from the outside in: the wrapper overload reads the
 * common Response part, then "data", and the overload for the data record reads that object key by
 * key. The key strings are the contract with the server, so a member can be renamed but its string
 * cannot. The methods at the top work on data already read; GetExtraParamJson and ChannelName also
 * write to their record.
 */
#include "server/api_responses.h"

#include "engine/platform.h"
#include "server/json_helper.h"
#include "server/server_time_tool.h"

namespace NetWork {

// True while the step is a risk step, an end time is set, and server time is still before it: with
// an end time of 1000, 999 is in risk and 1000 is not. The presence test must stay ahead of the
// dereference.
bool ChargeCreateResponse::Data::IsInRisk() const {
    return IsRiskStep() && risk_charge_end_time && ServerTimeTool::ServerTimeSpanSecondsInt32() < *risk_charge_end_time;
}

// Same test as for ChargeCreateResponse with one more way out: when except_risk_control tests
// true, the result is false even before the end time.
bool CraeteOrderPayCResponse::Data::IsInRisk() const {
    return IsRiskStep() && risk_charge_end_time &&
           ServerTimeTool::ServerTimeSpanSecondsInt32() < *risk_charge_end_time && !except_risk_control;
}

// Adds seven device and app entries to extra_params and returns the whole map as JSON, entries
// that were there before included. If one of the seven is already present, nothing is written and
// the result is empty, so a second call on the same record returns an empty string.
std::string CraeteOrderPayCResponse::Data::GetExtraParamJson() {
    if (!extra_params) extra_params.emplace();
    auto& m = *extra_params;
    // These names must match the assignments below letter for letter, "app_vesion" included, or
    // the presence test misses an entry.
    static const char* members[] = {"user_agent", "platform", "app_vesion", "device_model",
                                    "mobile_uid", "language", "client_ips"};
    bool present = false;
    // count looks without inserting; operator[] would create the key it is asked about.
    for (const char* k : members) present = present || m.count(k);
    if (present) return "";
    m["user_agent"] = engine::Application::operatingSystem();
    m["platform"] = "Android";
    m["app_vesion"] = engine::Application::version();
    m["device_model"] = engine::Application::deviceModel();
    m["mobile_uid"] = 0;
    m["language"] = engine::Application::systemLanguage();
    m["client_ips"] = 0;
    return JsonHelper::ToJson(m);
}

// Prefers a stored _channel. Otherwise it cuts order_id at the last underscore, so that
// underscores inside the name survive, and keeps the result for later calls: "pay_card_77" gives
// "pay_card".
std::string ChargeCreateCreditResponse::Data::ChannelName() {
    if (!_channel.empty()) return _channel;
    if (order_id.empty()) return "";
    size_t us = order_id.rfind('_');
    // No underscore, as in "77", or nothing before it, as in "_77", gives no name; _channel stays
    // empty and the next call tries again.
    if (us == std::string::npos || us == 0) return "";
    _channel = order_id.substr(0, us);
    return _channel;
}

// Without a code the result is empty, even when error is filled. Code 400 gives the fixed word
// "Fail" in place of the server's text; code 500 with "declined" gives "declined".
std::string ChargeCreateCreditResponse::Data::ErrorEx() const {
    if (!error_code) return "";
    if (*error_code == 400) return "Fail";
    return error;
}

// Makes one entry per channel name, in the order channel_list iterates. Only name is set, so
// method and merchant_id keep their defaults. Without data the list is empty.
std::vector<ChargeChannel> ChargeChannelPayCResponse::ToChargeChannels() const {
    std::vector<ChargeChannel> out;
    if (!data) return out;
    for (const auto& [name, methods] : data->channel_list) {
        ChargeChannel c;
        c.name = name;
        out.push_back(c);
    }
    return out;
}

// RequireObject comes before the first key lookup, here and in the other record readers. The
// overloads sit in the namespace of their types so that argument-dependent lookup finds them.
void from_json(const Json& j, ChargeChannel& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "name", r.name);
    JsonHelper::Read(j, "method", r.method);
    JsonHelper::Read(j, "merchant_id", r.merchant_id);
}

void from_json(const Json& j, JavaScript& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "sub_string", r.sub_string);
    JsonHelper::Read(j, "script", r.script);
}

// Takes the three ChargeChannel keys plus five order keys that the payment/order answer also has.
void from_json(const Json& j, DepositChargeData& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "name", r.name);
    JsonHelper::Read(j, "method", r.method);
    JsonHelper::Read(j, "merchant_id", r.merchant_id);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "amount", r.amount);
    JsonHelper::Read(j, "call_back_url", r.call_back_url);
    JsonHelper::Read(j, "currency", r.currency);
    JsonHelper::Read(j, "charge_id", r.charge_id);
}

void from_json(const Json& j, ChargeRecommendChannelResponse::Field& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "key", r.key);
    JsonHelper::Read(j, "type", r.type);
    JsonHelper::Read(j, "title", r.title);
    JsonHelper::Read(j, "placeholder", r.placeholder);
}

void from_json(const Json& j, ChargeRecommendChannelResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "channel", r.channel);
    JsonHelper::Read(j, "fields", r.fields);
}

void from_json(const Json& j, ChargeCreateResponse::Monitor& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "sub_string", r.sub_string);
}

void from_json(const Json& j, ChargeCreateResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "charge_id", r.charge_id);
    JsonHelper::Read(j, "order_id", r.order_id);
    JsonHelper::Read(j, "url", r.url);
    JsonHelper::Read(j, "risk_charge_end_time", r.risk_charge_end_time);
    JsonHelper::Read(j, "monitor", r.monitor);
}

// Serves card orders and, through ChargeFormCommitResponse, form commits. ChannelName depends on
// order_id and _channel, ErrorEx on error and error_code.
void from_json(const Json& j, ChargeCreateCreditResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "charge_id", r.charge_id);
    JsonHelper::Read(j, "order_id", r.order_id);
    JsonHelper::Read(j, "url", r.url);
    JsonHelper::Read(j, "js", r.js);
    JsonHelper::Read(j, "monitor", r.monitor);
    JsonHelper::Read(j, "javascript", r.javascript);
    JsonHelper::Read(j, "fields", r.fields);
    // A different key from "channel" below: a non-empty value here is what ChannelName returns
    // without looking at order_id.
    JsonHelper::Read(j, "_channel", r._channel);
    JsonHelper::Read(j, "user_id", r.user_id);
    JsonHelper::Read(j, "id", r.id);
    JsonHelper::Read(j, "error", r.error);
    JsonHelper::Read(j, "error_handle", r.error_handle);
    JsonHelper::Read(j, "error_code", r.error_code);
    JsonHelper::Read(j, "charge_activity_id", r.charge_activity_id);
    JsonHelper::Read(j, "channel", r.channel);
}

// Shares nine keys with the card answer but reads no error_code; status, balance, charge_amount,
// net_amount and adjust come on top.
void from_json(const Json& j, ChargeWebviewCommitResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "charge_id", r.charge_id);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "order_id", r.order_id);
    JsonHelper::Read(j, "balance", r.balance);
    JsonHelper::Read(j, "user_id", r.user_id);
    JsonHelper::Read(j, "id", r.id);
    JsonHelper::Read(j, "error", r.error);
    JsonHelper::Read(j, "error_handle", r.error_handle);
    JsonHelper::Read(j, "charge_activity_id", r.charge_activity_id);
    JsonHelper::Read(j, "charge_amount", r.charge_amount);
    JsonHelper::Read(j, "channel", r.channel);
    JsonHelper::Read(j, "net_amount", r.net_amount);
    JsonHelper::Read(j, "adjust", r.adjust);
}

void from_json(const Json& j, ChargeChannelPayCResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "white_list", r.white_list);
    // Keyed by channel name; ToChargeChannels turns these keys into its entries.
    JsonHelper::Read(j, "channel_list", r.channel_list);
}

// Also loads what the methods above work on: the risk fields for IsInRisk, and extra_params, which
// GetExtraParamJson extends.
void from_json(const Json& j, CraeteOrderPayCResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "amount", r.amount);
    JsonHelper::Read(j, "call_back_url", r.call_back_url);
    JsonHelper::Read(j, "currency", r.currency);
    JsonHelper::Read(j, "charge_id", r.charge_id);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "risk_charge_end_time", r.risk_charge_end_time);
    JsonHelper::Read(j, "except_risk_control", r.except_risk_control);
    JsonHelper::Read(j, "app_data", r.app_data);
    JsonHelper::Read(j, "white_list", r.white_list);
    JsonHelper::Read(j, "kyc_info", r.kyc_info);
    JsonHelper::Read(j, "extra_params", r.extra_params);
}

// Eleven keys, the first eight of which KYCOptionalInfoResponse::Data reads too; a change to a
// shared key has to be made in both.
void from_json(const Json& j, KYCOptionalInfoData& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "token", r.token);
    JsonHelper::Read(j, "kyc_level", r.kyc_level);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "need_kyc", r.need_kyc);
    JsonHelper::Read(j, "reward_bonus", r.reward_bonus);
    JsonHelper::Read(j, "kyc_type", r.kyc_type);
    JsonHelper::Read(j, "kyc_source", r.kyc_source);
    JsonHelper::Read(j, "is_artificial", r.is_artificial);
    JsonHelper::Read(j, "kyc_trigger_source", r.kyc_trigger_source);
    JsonHelper::Read(j, "real_certification", r.real_certification);
    JsonHelper::Read(j, "need_certification", r.need_certification);
}

// id, order_no and app_order_id are separate identifiers; app_order_id is the one
// QueryOrderPayCRequest sends.
void from_json(const Json& j, QueryOrderPayCResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "id", r.id);
    JsonHelper::Read(j, "order_no", r.order_no);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "charge_id", r.charge_id);
    JsonHelper::Read(j, "amount", r.amount);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "source_name", r.source_name);
    JsonHelper::Read(j, "balance", r.balance);
    JsonHelper::Read(j, "net_amount", r.net_amount);
    JsonHelper::Read(j, "recommend_charge", r.recommend_charge);
    JsonHelper::Read(j, "error_code", r.error_code);
    JsonHelper::Read(j, "error_msg", r.error_msg);
    JsonHelper::Read(j, "tips_msg", r.tips_msg);
    JsonHelper::Read(j, "kyc_info_optional", r.kyc_info_optional);
    JsonHelper::Read(j, "adjust", r.adjust);
}

void from_json(const Json& j, KYCTokenResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "token", r.token);
}

void from_json(const Json& j, KYCCompleteResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "kyc_status", r.kyc_status);
}

// Stops at is_artificial: the trigger source and the two certification keys are read only for
// KYCOptionalInfoData.
void from_json(const Json& j, KYCOptionalInfoResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "token", r.token);
    JsonHelper::Read(j, "kyc_level", r.kyc_level);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "need_kyc", r.need_kyc);
    JsonHelper::Read(j, "reward_bonus", r.reward_bonus);
    JsonHelper::Read(j, "kyc_type", r.kyc_type);
    JsonHelper::Read(j, "kyc_source", r.kyc_source);
    JsonHelper::Read(j, "is_artificial", r.is_artificial);
}

void from_json(const Json& j, KYCOptionalGetRewardResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "reward_bonus", r.reward_bonus);
}

// kyc_level comes back under the same name KYCStatusRequest sends it by.
void from_json(const Json& j, KYCStatusResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "kyc_level", r.kyc_level);
}

void from_json(const Json& j, ChargeChannelResponse& r) {
    // The cast picks the Response overload; without it this function would call itself without
    // end. The wrappers below rely on the same cast.
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, ChargeRecommendChannelResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, ChargeCreateResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, ChargeCreateCreditResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, ChargeWebviewCommitResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, ChargeChannelPayCResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, CraeteOrderPayCResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, QueryOrderPayCResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, KYCTokenResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, KYCCompleteResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, KYCOptionalInfoResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, KYCOptionalGetRewardResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, KYCStatusResponse& r) {
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

// A form commit answer is a card answer by inheritance: the ChargeCreateCreditResponse overload
// reads the Response part and then data. Casting straight to Response would leave data unread.
void from_json(const Json& j, ChargeFormCommitResponse& r) { from_json(j, static_cast<ChargeCreateCreditResponse&>(r)); }

}  // namespace NetWork
