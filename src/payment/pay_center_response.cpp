#include "payment/pay_center_response.h"

#include "payment/pay_center_request.h"
#include "server/aes.h"
#include "server/debug_log.h"

namespace NetWorkPayC {
namespace {

using NetWork::JsonHelper;

// Decimal members arrive as text; a pay center that writes them as numbers is read the same.
void readDecimal(const Json& j, std::string_view name, std::string& out) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return;
    if (it->is_string()) out = it->get<std::string>();
    else if (it->is_number()) out = it->dump();
    else throw NetWork::JsonMapError(std::string(name) + ": expected a decimal, got " + it->type_name());
}

Json envelope(const PayCenterResponse& r) {
    Json j = Json::object();
    j["info"] = r.info;
    if (r.status) j["status"] = *r.status;
    if (r.error) j["error"] = Json{{"error_code", r.error->error_code}, {"error_msg", r.error->error_msg}};
    return j;
}

Json monitorJson(const Monitor& m) { return Json{{"sub_string", m.sub_string}}; }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string PayCenterResponse::ErrorString() const {
    if (!error) return {};
    return "error_code=" + std::to_string(error->error_code) + ",error_msg=" + error->error_msg;
}

std::string PayCenterResponse::ErrorStringToUser() const {
    if (!error || error->error_msg.empty() || error->error_msg.find("Request Successfully") != std::string::npos)
        return "Charge Failed";
    return error->error_msg;
}

void from_json(const Json& j, PayCenterResponse::Error& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "error_code", r.error_code);
    JsonHelper::Read(j, "error_msg", r.error_msg);
}

void from_json(const Json& j, PayCenterResponse& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "info", r.info);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "error", r.error);
}

void from_json(const Json& j, Monitor& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "sub_string", r.sub_string);
}

void from_json(const Json& j, CardField& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "key", r.key);
    JsonHelper::Read(j, "type", r.type);
    JsonHelper::Read(j, "title", r.title);
    JsonHelper::Read(j, "placeholder", r.placeholder);
}

void from_json(const Json& j, Helper& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "sub_string", r.sub_string);
    JsonHelper::Read(j, "content", r.content);
}

void from_json(const Json& j, LaunchPaypalResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "order_no", r.order_no);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "url", r.url);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "monitor", r.monitor);
}

void from_json(const Json& j, LaunchPaypalResponse& r) {
    from_json(j, static_cast<PayCenterResponse&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, LaunchCreditCardResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "order_no", r.order_no);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "url", r.url);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "monitor", r.monitor);
    JsonHelper::Read(j, "fields", r.fields);
    JsonHelper::Read(j, "request_id", r.request_id);
    JsonHelper::Read(j, "helpers", r.helpers);
}

void from_json(const Json& j, LaunchCreditCardResponse& r) {
    from_json(j, static_cast<PayCenterResponse&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, QueryOrderResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "request_id", r.request_id);
    JsonHelper::Read(j, "order_no", r.order_no);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "currency", r.currency);
    readDecimal(j, "amount", r.amount);
    readDecimal(j, "fee", r.fee);
    readDecimal(j, "net_amount", r.net_amount);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "created_at", r.created_at);
    JsonHelper::Read(j, "pay_at", r.pay_at);
}

void from_json(const Json& j, QueryOrderResponse& r) {
    from_json(j, static_cast<PayCenterResponse&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, GetMerchantResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "id", r.id);
    JsonHelper::Read(j, "merchant_id", r.merchant_id);
    JsonHelper::Read(j, "gateway", r.gateway);
    JsonHelper::Read(j, "group", r.group);
}

void from_json(const Json& j, GetMerchantResponse& r) {
    from_json(j, static_cast<PayCenterResponse&>(r));
    JsonHelper::Read(j, "data", r.data);
}

void from_json(const Json& j, LaunchApplePayResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "step", r.step);
    JsonHelper::Read(j, "order_no", r.order_no);
    JsonHelper::Read(j, "app_order_id", r.app_order_id);
    JsonHelper::Read(j, "status", r.status);
}

void from_json(const Json& j, LaunchApplePayResponse& r) {
    from_json(j, static_cast<PayCenterResponse&>(r));
    JsonHelper::Read(j, "data", r.data);
}

std::string LaunchPaypalResponse::ToJson() const {
    Json j = envelope(*this);
    j["data"] = Json{{"step", data.step},     {"order_no", data.order_no}, {"app_order_id", data.app_order_id},
                     {"url", data.url},       {"status", data.status},     {"monitor", monitorJson(data.monitor)}};
    return dump(j);
}

std::string LaunchCreditCardResponse::ToJson() const {
    Json j = envelope(*this);
    Json fields = Json::array();
    for (const CardField& f : data.fields)
        fields.push_back({{"key", f.key}, {"type", f.type}, {"title", f.title}, {"placeholder", f.placeholder}});
    Json d{{"step", data.step},     {"order_no", data.order_no}, {"app_order_id", data.app_order_id},
           {"url", data.url},       {"status", data.status},     {"monitor", monitorJson(data.monitor)},
           {"fields", fields},      {"request_id", data.request_id}};
    if (data.helpers) {
        Json helpers = Json::array();
        for (const Helper& h : *data.helpers) helpers.push_back({{"sub_string", h.sub_string}, {"content", h.content}});
        d["helpers"] = helpers;
    }
    j["data"] = d;
    return dump(j);
}

std::string QueryOrderResponse::ToJson() const {
    Json j = envelope(*this);
    j["data"] = Json{{"request_id", data.request_id}, {"order_no", data.order_no},
                     {"app_order_id", data.app_order_id}, {"currency", data.currency},
                     {"amount", data.amount},         {"fee", data.fee},
                     {"net_amount", data.net_amount}, {"status", data.status},
                     {"created_at", data.created_at}, {"pay_at", data.pay_at}};
    return dump(j);
}

std::string GetMerchantResponse::ToJson() const {
    Json j = envelope(*this);
    j["data"] = Json{{"id", data.id}, {"merchant_id", data.merchant_id}, {"gateway", data.gateway}, {"group", data.group}};
    return dump(j);
}

std::string LaunchApplePayResponse::ToJson() const {
    Json j = envelope(*this);
    j["data"] = Json{{"step", data.step}, {"order_no", data.order_no}, {"app_order_id", data.app_order_id},
                     {"status", data.status}};
    return dump(j);
}

std::optional<std::vector<JavaScript>> LaunchCreditCardResponse::Data::HelperToJavaScript() const {
    return HelperToJavaScript(CurrentSettings().appSecret);
}

std::optional<std::vector<JavaScript>> LaunchCreditCardResponse::Data::HelperToJavaScript(
    std::string_view appSecret) const {
    if (!helpers || helpers->empty()) return std::nullopt;
    std::vector<JavaScript> scripts;
    for (const Helper& h : *helpers) {
        if (h.sub_string.empty() || h.content.empty()) continue;
        size_t hash = h.content.find('#');
        if (hash == std::string::npos || h.content.find('#', hash + 1) != std::string::npos) continue;
        NetWork::AESTool tool(std::string(appSecret), h.content.substr(0, hash));
        auto plain = tool.Decipher(std::string_view(h.content).substr(hash + 1));
        if (!plain.ok) {
            // The reason names the cipher's complaint only, never the key.
            NetWork::DebugLog::LogWarning("HelperToJavaScript: skipped the script for " + h.sub_string + ": " +
                                          plain.error);
            continue;
        }
        scripts.push_back(JavaScript{h.sub_string, std::move(plain.value)});
    }
    return scripts;
}

std::string FailedEnvelopeText(std::string_view errorText, int32_t errorCode) {
    Json j{{"info", ""}, {"status", 0}, {"error", {{"error_code", errorCode}, {"error_msg", std::string(errorText)}}}};
    return dump(j);
}

}  // namespace NetWorkPayC
