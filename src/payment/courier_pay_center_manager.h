#pragma once
// The pay-center dispatcher: the shared courier (server/courier.h) with the pay center's wire
// policy: MD5 signature over Base64 pairs, a nonce kept across attempts, the GET query or
// form, and the answer read as the request's record and handed to its callback. Every call
// hears once how it ended: a call refused (no dispatcher, unusable address or keys: error code
// 0; path busy: BusyPath) or whose last attempt failed gets a failed envelope. A scene singleton.
#include <memory>
#include <string>

#include "engine/http.h"
#include "payment/pay_center_request.h"
#include "server/courier.h"

namespace NetWorkPayC {

struct PayCenterWire {
    using Request = PayCenterRequest;
    using Answer = std::shared_ptr<PayCenterResponse>;
    static constexpr const char* NoDispatcherText = "no pay-center dispatcher";
    static constexpr int32_t UnsendableCode = 0;

    static float Delay(const Request& r) { return r.delayRe; }
    static std::string Unsendable(const Request& r);
    static Answer Refused(const Request& r, int32_t code, const std::string& why);
    static std::string Build(Request& r, engine::http::Request& h);
    static NetWork::AttemptEnd<Answer> Read(Request& r, const engine::http::Response& resp);
    static void Deliver(Request& r, const Answer& a);
    static void ShowWait(Request& r);
    static void HideWait(Request& r);
};

class CourierPayCenterManager : public NetWork::Courier<CourierPayCenterManager, PayCenterWire> {
public:
    std::string APIURL;  // the API root
    static constexpr const char* APIVersion = "v1";

    static void Post(std::shared_ptr<PayCenterRequest> request) { Send(request, false); }
    static void Get(std::shared_ptr<PayCenterRequest> request) { Send(request, true); }

    // "Request Successfully, but server error. Status Code: {0}-{1}, Text: {2}".
    static std::string StatusErrorText(const engine::http::Response& r);
    // "result={0}, error={1}" with the end state's name and the failure ("No Exception").
    static std::string RequestErrorText(const engine::http::Response& r);

protected:
    void Init() override;
};

}  // namespace NetWorkPayC
