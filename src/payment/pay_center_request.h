#pragma once
// One call to the pay center: its parameters, signature, wire forms, and the retry, time-out
// and waiting-indicator settings the dispatcher (CourierPayCenterManager) reads. The object is
// built by its caller for one call and kept by the dispatcher across attempts: the first
// signature sorts Params in place and the first body adds "timestamp", so a retry sends the
// same nonce in sorted order with a fresh timestamp and a new signature. Each API's request
// class names its answer record (PayCenterCall<T>), and its callback receives that record.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/object.h"
#include "payment/pay_center_response.h"

namespace engine::http {
struct Request;
}

namespace NetWorkPayC {

// monostate is a missing value: the body builders leave such entries out, and so does the
// signature, so both sides sign exactly what is sent.
using ParamValue = std::variant<std::monostate, int32_t, int64_t, double, float, bool, std::string>;

struct Param {
    std::string key;
    ParamValue value;
};

// The default text of a value: integers in decimal, strings as they are, doubles in general
// format with up to 15 significant digits and "." (5 is "5", 4.99 is "4.99").
std::string ValueText(const ParamValue& v);

// What a request signs with and reads at construction. Filled from the payment configuration
// by default; tests give their own through the services' options (services.h).
struct PayCenterSettings {
    std::string appKey;
    std::string appSecret;
    int32_t userId = 0;
    std::string buildCode;
};
using SettingsSource = std::function<PayCenterSettings()>;
PayCenterSettings CurrentSettings();
PayCenterSettings ConfiguredSettings();  // from the payment configuration

class PayCenterRequest : public std::enable_shared_from_this<PayCenterRequest> {
public:
    // The answer as the request's record type (see PayCenterCall), or the bare envelope.
    using ResultCallback = std::function<void(const PayCenterResponse& answer)>;
    using FailedOK = std::function<void()>;

    static constexpr const char* SignatureName = "signature";
    static constexpr std::string_view nonceChars = "abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int32_t defTimeOut = 30;

    explicit PayCenterRequest(ResultCallback callback = nullptr);
    virtual ~PayCenterRequest() = default;
    PayCenterRequest(const PayCenterRequest&) = delete;
    PayCenterRequest& operator=(const PayCenterRequest&) = delete;

    ResultCallback OnResult;  // the call's one answer
    std::string api;          // below the API root, no leading "/"
    bool isGet = false;
    std::string postContentType;  // not used
    bool useRawData = false;      // JSON body instead of form fields
    float delayRe = 0;            // seconds before each attempt
    int32_t repeat = 1;           // attempts left
    float repeatSpace = 0;        // seconds before a retry
    int32_t failType = 0;
    std::string failDesc = "Fail";
    FailedOK OnFailedOK;
    std::vector<Param> Params;
    std::string signature;  // the last one computed
    bool needToken = true;
    int32_t timeout = defTimeOut;  // seconds, whole request, each attempt
    bool isUnique = true;
    std::string _waitName;
    engine::Ref<engine::GameObject> waitParent;
    engine::Ref<engine::GameObject> waitParentEx;
    std::string waitDesc;

    void AddParam(std::string key, ParamValue value);  // appends; duplicates are not checked
    void waitName(std::string_view name) { _waitName = "PayC_" + std::string(name); }
    const std::string& waitName() const { return _waitName; }

    // Hand this request to the dispatcher; it must be owned by a shared_ptr.
    void Post();
    void Get();

    static std::string CreateNoncestr();
    void AutoTimestampParam();
    // Sorts Params and signs them; logs the signature, never what was signed.
    void GenSignature();
    std::string GenGetParams();
    void SetCourierFields(engine::http::Request& request);
    std::string GenPostJsonData();
    std::string GenPostByteData() { return GenPostJsonData(); }

    static std::string GetMD5x2(std::string_view text);  // 32 lower-case hex digits
    static std::string GetMD5X2(std::string_view text);  // upper case
    static std::string Hash(std::string_view text);      // SHA-1, 40 upper-case hex digits

    // The text that is signed (ends with the secret): for tests of the wire form only.
    std::string SignatureInputForTest() const;

    // The call's answer read from the pay center's text, or made for a call that got none
    // (the failed envelope: status 0, error code 0 or the client's code, and why). Every
    // answer OnResult sees is made by one of these.
    virtual std::shared_ptr<PayCenterResponse> ReadAnswer(std::string_view text) const;
    virtual std::shared_ptr<PayCenterResponse> MakeFailed(std::string_view why, int32_t code) const;

private:
    std::string signatureInput() const;
};

// A call whose answer is a T. Every answer of it, read or made for a failure, is a T, so its
// callback gets the T itself.
template <class T>
class PayCenterCall : public PayCenterRequest {
public:
    using Answer = T;
    using OnAnswer = std::function<void(const T&)>;

    explicit PayCenterCall(OnAnswer onAnswer) {
        if (onAnswer)
            OnResult = [f = std::move(onAnswer)](const PayCenterResponse& r) { f(static_cast<const T&>(r)); };
    }
    std::shared_ptr<PayCenterResponse> ReadAnswer(std::string_view text) const override {
        return std::make_shared<T>(PayCenterResponse::ToObject<T>(text));
    }
    std::shared_ptr<PayCenterResponse> MakeFailed(std::string_view why, int32_t code) const override {
        // Through the envelope's text: a reason that is not UTF-8 (a body quoted in it) reads
        // as it would from the wire.
        return std::make_shared<T>(PayCenterResponse::ToObject<T>(FailedEnvelopeText(why, code)));
    }
};

class LaunchPaypalRequest : public PayCenterCall<LaunchPaypalResponse> {
public:
    explicit LaunchPaypalRequest(OnAnswer callback);
};

class LaunchCreditCardRequest : public PayCenterCall<LaunchCreditCardResponse> {
public:
    explicit LaunchCreditCardRequest(OnAnswer callback);
};

class QueryOrderRequest : public PayCenterCall<QueryOrderResponse> {
public:
    QueryOrderRequest(std::string order_no, OnAnswer callback);
};

class GetMerchantRequest : public PayCenterCall<GetMerchantResponse> {
public:
    GetMerchantRequest(std::string group, OnAnswer callback);
};

class LaunchApplePayRequest : public PayCenterCall<LaunchApplePayResponse> {
public:
    explicit LaunchApplePayRequest(OnAnswer callback);
};

}  // namespace NetWorkPayC
