#pragma once
// The request classes of the game-server API catalogue: each names its answer type, and sets
// its API path, parameters and settings in its constructor. Made with std::make_shared and
// sent with Post() or Get(); the callback receives the answer type.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/api_responses.h"
#include "server/http_request.h"

namespace NetWork {

// A call whose answer is a T. Every answer of it, read or made for a failure, is a T, so its
// callback gets the T itself.
template <class T>
class ApiRequest : public HttpRequest {
public:
    using Answer = T;
    using OnAnswer = std::function<void(const T&)>;

    explicit ApiRequest(OnAnswer onAnswer = nullptr) {
        if (onAnswer) OnResult = [f = std::move(onAnswer)](const Response& r) { f(static_cast<const T&>(r)); };
    }
    std::shared_ptr<Response> ReadAnswer(std::string_view text) const override {
        return std::make_shared<T>(Response::ToObject<T>(text));
    }
    std::shared_ptr<Response> MakeAnswer(int32_t code, std::string error) const override {
        auto a = std::make_shared<T>();
        a->code = code;
        a->error = std::move(error);
        return a;
    }
};

class ChargeMallRequest : public ApiRequest<ChargeMallResponse> {
public:
    explicit ChargeMallRequest(OnAnswer onResult);
};

class ChargeChannelRequest : public ApiRequest<ChargeChannelResponse> {
public:
    explicit ChargeChannelRequest(OnAnswer onResult);
};

class ChargeRecommendChannelRequest : public ApiRequest<ChargeRecommendChannelResponse> {
public:
    explicit ChargeRecommendChannelRequest(OnAnswer onResult);
};

// "charge/create/" + _method (an empty method keeps the trailing "/").
class ChargeCreateRequest : public ApiRequest<ChargeCreateResponse> {
public:
    ChargeCreateRequest(const std::string& _method, const std::string& _channel, int32_t charge_id,
                        OnAnswer onResult);
};

class ChargeCreateCreditRequest : public ApiRequest<ChargeCreateCreditResponse> {
public:
    explicit ChargeCreateCreditRequest(OnAnswer onResult);
};

class ChargeFormCommitRequest : public ApiRequest<ChargeFormCommitResponse> {
public:
    explicit ChargeFormCommitRequest(OnAnswer onResult);
};

class ChargeWebviewCommitRequest : public ApiRequest<ChargeWebviewCommitResponse> {
public:
    ChargeWebviewCommitRequest(const std::string& order_id, const std::string& end_url,
                               const std::string& url_params, OnAnswer onResult);
};

class ChargeChannelPayCRequest : public ApiRequest<ChargeChannelPayCResponse> {
public:
    explicit ChargeChannelPayCRequest(OnAnswer onResult);
};

class CraeteOrderPayCRequest : public ApiRequest<CraeteOrderPayCResponse> {
public:
    CraeteOrderPayCRequest(const std::string& name, int32_t charge_id, int32_t use_channel_recommend,
                           OnAnswer onResult);
};

class QueryOrderPayCRequest : public ApiRequest<QueryOrderPayCResponse> {
public:
    QueryOrderPayCRequest(const std::string& app_order_id, OnAnswer onResult);
};

class KYCTokenRequest : public ApiRequest<KYCTokenResponse> {
public:
    KYCTokenRequest(const std::string& kycLevel, OnAnswer onResult);
};

class KYCCompleteRequest : public ApiRequest<KYCCompleteResponse> {
public:
    KYCCompleteRequest(const std::string& kycLevel, int32_t authType, OnAnswer onResult);
};

class KYCOptionalInfoRequest : public ApiRequest<KYCOptionalInfoResponse> {
public:
    KYCOptionalInfoRequest(const std::string& kycLevel, OnAnswer onResult);
};

class KYCOptionalGetRewardRequest : public ApiRequest<KYCOptionalGetRewardResponse> {
public:
    KYCOptionalGetRewardRequest(const std::string& kycLevel, OnAnswer onResult);
};

class KYCStatusRequest : public ApiRequest<KYCStatusResponse> {
public:
    KYCStatusRequest(const std::string& kycLevel, OnAnswer onResult);
};

}  // namespace NetWork
