#pragma once
// The pay-center dispatcher: sends a request over HTTP, refuses a second call of the same API
// path while one is in flight, retries transport failures, shows the waiting indicator and
// hands each answer text to the request's callback. Every call hears once how it ended: a call
// refused (path busy, no dispatcher, unusable address or keys) or whose last attempt failed
// gets a failed envelope with error code 0. A scene singleton.
#include <memory>
#include <set>
#include <string>

#include "engine/http.h"
#include "engine/routine.h"
#include "payment/pay_center_request.h"
#include "server/instance_mono_base.h"

namespace NetWorkPayC {

class CourierPayCenterManager : public NetWork::InstanceMonoBase<CourierPayCenterManager> {
public:
    static inline std::set<std::string> uniqueAPIs;  // API paths with a call in flight
    static inline std::string APIURL;               // the API root
    static constexpr const char* APIVersion = "v1";

    // Without a dispatcher the request is refused (its callback hears it).
    static void Post(std::shared_ptr<PayCenterRequest> request);
    static void Get(std::shared_ptr<PayCenterRequest> request);

    void _Post(std::shared_ptr<PayCenterRequest> request);
    void _Get(std::shared_ptr<PayCenterRequest> request);

    // "Request Successfully, but server error. Status Code: {0}-{1}, Text: {2}".
    static std::string StatusErrorText(const engine::http::Response& r);
    // "result={0}, error={1}" with the end state's name and the failure ("No Exception").
    static std::string RequestErrorText(const engine::http::Response& r);

protected:
    void Init() override;

private:
    engine::Routine Request(std::shared_ptr<PayCenterRequest> request);
    engine::Routine DoRequest(std::shared_ptr<PayCenterRequest> request);
    void OnRequestFinished(const std::shared_ptr<PayCenterRequest>& request, const engine::http::Response& r);
    static void ShowWaitting(const PayCenterRequest& request);
    static void HideWaitting(const PayCenterRequest& request);
};

}  // namespace NetWorkPayC
