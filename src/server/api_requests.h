/*
 * Declares one class per API call, each an HttpRequest that adds nothing but a constructor. A
 * caller picks the class, passes the call's arguments and a result callback, and gets an object
 * ready to send. The path set in the constructor also leads to the answer class, so callers do not
 * name it.
 */
#pragma once
// The request classes of the game-server API catalogue: each sets its API path, parameters
// and settings in its constructor. Made with std::make_shared and sent with Post() or Get().
#include <string>

#include "server/http_request.h"

namespace NetWork {

class ChargeMallRequest : public HttpRequest {
public:
    explicit ChargeMallRequest(delegate_OnResult onResult);
};

class ChargeChannelRequest : public HttpRequest {
public:
    explicit ChargeChannelRequest(delegate_OnResult onResult);
};

class ChargeRecommendChannelRequest : public HttpRequest {
public:
    explicit ChargeRecommendChannelRequest(delegate_OnResult onResult);
};

// "charge/create/" + _method (an empty method keeps the trailing "/").
class ChargeCreateRequest : public HttpRequest {
public:
    // _channel is sent as "name".
    ChargeCreateRequest(const std::string& _method, const std::string& _channel, int32_t charge_id,
                        delegate_OnResult onResult);
};

// Adds no parameters itself; card orders have their own answer class.
class ChargeCreateCreditRequest : public HttpRequest {
public:
    explicit ChargeCreateCreditRequest(delegate_OnResult onResult);
};

// Its answer is read by the same code as the card order's.
class ChargeFormCommitRequest : public HttpRequest {
public:
    explicit ChargeFormCommitRequest(delegate_OnResult onResult);
};

class ChargeWebviewCommitRequest : public HttpRequest {
public:
    // Pass an empty end_url or url_params to omit it.
    ChargeWebviewCommitRequest(const std::string& order_id, const std::string& end_url,
                               const std::string& url_params, delegate_OnResult onResult);
};

class ChargeChannelPayCRequest : public HttpRequest {
public:
    explicit ChargeChannelPayCRequest(delegate_OnResult onResult);
};

// Sends a random session_id along with the three arguments.
class CraeteOrderPayCRequest : public HttpRequest {
public:
    CraeteOrderPayCRequest(const std::string& name, int32_t charge_id, int32_t use_channel_recommend,
                           delegate_OnResult onResult);
};

// Takes an app_order_id, a field the payment/order answer also carries.
class QueryOrderPayCRequest : public HttpRequest {
public:
    QueryOrderPayCRequest(const std::string& app_order_id, delegate_OnResult onResult);
};

class KYCTokenRequest : public HttpRequest {
public:
    KYCTokenRequest(const std::string& kycLevel, delegate_OnResult onResult);
};

// Goes to "kyc/submit", with authType sent as "kyc_type".
class KYCCompleteRequest : public HttpRequest {
public:
    KYCCompleteRequest(const std::string& kycLevel, int32_t authType, delegate_OnResult onResult);
};

class KYCOptionalInfoRequest : public HttpRequest {
public:
    KYCOptionalInfoRequest(const std::string& kycLevel, delegate_OnResult onResult);
};

class KYCOptionalGetRewardRequest : public HttpRequest {
public:
    KYCOptionalGetRewardRequest(const std::string& kycLevel, delegate_OnResult onResult);
};

class KYCStatusRequest : public HttpRequest {
public:
    KYCStatusRequest(const std::string& kycLevel, delegate_OnResult onResult);
};

}  // namespace NetWork
