#include "server/api_requests.h"

#include "server/courier_manager.h"
#include "server/helper_funcs.h"

namespace NetWork {

ChargeMallRequest::ChargeMallRequest(OnAnswer f) : ApiRequest(std::move(f)) { api = "charge/mall"; }

ChargeChannelRequest::ChargeChannelRequest(OnAnswer f) : ApiRequest(std::move(f)) { api = "charge/channel"; }

ChargeRecommendChannelRequest::ChargeRecommendChannelRequest(OnAnswer f) : ApiRequest(std::move(f)) {
    api = "charge/recommend/channel";
}

ChargeCreateRequest::ChargeCreateRequest(const std::string& _method, const std::string& _channel, int32_t charge_id,
                                         OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "charge/create/" + _method;
    AddParam("name", _channel);
    AddParam("charge_id", charge_id);
}

ChargeCreateCreditRequest::ChargeCreateCreditRequest(OnAnswer f) : ApiRequest(std::move(f)) {
    api = "charge/create/credit_card";
}

ChargeFormCommitRequest::ChargeFormCommitRequest(OnAnswer f) : ApiRequest(std::move(f)) {
    api = "charge/form/commit";
    timeout = 150;
}

ChargeWebviewCommitRequest::ChargeWebviewCommitRequest(const std::string& order_id, const std::string& end_url,
                                                       const std::string& url_params, OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "charge/webview/commit";
    AddParam("order_id", order_id);
    if (!end_url.empty()) AddParam("end_url", end_url);
    if (!url_params.empty()) AddParam("url_params", url_params);
    repeat = 5;
    repeatSpace = 0;
    timeout = 150;
    CallOnceWhenError = true;
}

ChargeChannelPayCRequest::ChargeChannelPayCRequest(OnAnswer f) : ApiRequest(std::move(f)) {
    api = "payment/user/channel";
    timeout = 15;
}

CraeteOrderPayCRequest::CraeteOrderPayCRequest(const std::string& name, int32_t charge_id,
                                               int32_t use_channel_recommend, OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "payment/order";
    AddParam("name", name);
    AddParam("charge_id", charge_id);
    AddParam("use_channel_recommend", use_channel_recommend);
    AddParam("session_id", HelperFuncs::CreateRandomIds(32));
}

QueryOrderPayCRequest::QueryOrderPayCRequest(const std::string& app_order_id, OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "payment/query";
    AddParam("app_order_id", app_order_id);
    repeat = 3;
    repeatSpace = 0;
    timeout = 60;
    CallOnceWhenError = true;
}

KYCTokenRequest::KYCTokenRequest(const std::string& kycLevel, OnAnswer f) : ApiRequest(std::move(f)) {
    api = "kyc/token";
    AddParam("kyc_level", kycLevel);
}

KYCCompleteRequest::KYCCompleteRequest(const std::string& kycLevel, int32_t authType, OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "kyc/submit";
    AddParam("kyc_level", kycLevel);
    AddParam("kyc_type", authType);
}

KYCOptionalInfoRequest::KYCOptionalInfoRequest(const std::string& kycLevel, OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "kyc/info";
    AddParam("kyc_level", kycLevel);
}

KYCOptionalGetRewardRequest::KYCOptionalGetRewardRequest(const std::string& kycLevel, OnAnswer f)
    : ApiRequest(std::move(f)) {
    api = "kyc/reward";
    AddParam("kyc_level", kycLevel);
    repeat = 3;
    repeatSpace = 1.0f;
}

KYCStatusRequest::KYCStatusRequest(const std::string& kycLevel, OnAnswer f) : ApiRequest(std::move(f)) {
    api = "kyc/status";
    AddParam("kyc_level", kycLevel);
}

}  // namespace NetWork
