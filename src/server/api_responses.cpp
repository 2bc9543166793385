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

std::string CraeteOrderPayCResponse::Data::GetExtraParamJson() {
    if (!extra_params) extra_params.emplace();
    auto& m = *extra_params;
    static constexpr const char* members[] = {"user_agent", "platform", "app_vesion", "device_model",
                                              "mobile_uid", "language", "client_ips"};
    bool present = false;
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

}  // namespace NetWork
