#include "payment/courier_pay_center_manager.h"

#include "engine/world.h"
#include "payment/function_define.h"
#include "payment/pay_center_response.h"
#include "payment/waitting_ui.h"
#include "server/debug_log.h"

namespace NetWorkPayC {

using NetWork::DebugLog;

void PayCenterRequest::Post() { CourierPayCenterManager::Post(shared_from_this()); }
void PayCenterRequest::Get() { CourierPayCenterManager::Get(shared_from_this()); }

void CourierPayCenterManager::Init() {
    const payment::FunctionDefine* config = payment::FunctionDefine::Instance.get();
    APIURL = (config ? config->payCenterUrl : std::string()) + "/api/" + APIVersion;
}

std::string CourierPayCenterManager::StatusErrorText(const engine::http::Response& r) {
    return "Request Successfully, but server error. Status Code: " + std::to_string(r.status) + "-" + r.statusMessage +
           ", Text: " + r.body;
}

std::string CourierPayCenterManager::RequestErrorText(const engine::http::Response& r) {
    return "result=" + std::string(engine::http::StateName(r.state)) +
           ", error=" + (r.error.empty() ? std::string("No Exception") : r.error);
}

// What a call needs before it may leave: a base address and the keys it is signed with.
std::string PayCenterWire::Unsendable(const Request&) {
    const payment::FunctionDefine* config = payment::FunctionDefine::Instance.get();
    if (!config) return "no payment configuration";
    for (const char* member : {"payCenterUrl", "payCenterAppKey", "payCenterAppSecret"})
        if (!config->usable(member)) return std::string("the setting ") + member + " is unusable";
    if (config->payCenterUrl.empty() || config->payCenterAppKey.empty() || config->payCenterAppSecret.empty())
        return "the pay center is not configured";
    return "";
}

PayCenterWire::Answer PayCenterWire::Refused(const Request& r, int32_t code, const std::string& why) {
    DebugLog::LogWarning("【PayCenter Courier fail " + r.api + "】:" + why);
    // Only a busy path has a code of its own; the rest never reached the pay center (0).
    return r.MakeFailed(why, code == NetWork::HttpRespCode::BusyPath ? code : 0);
}

void PayCenterWire::Deliver(Request& r, const Answer& a) {
    if (r.OnResult && a) r.OnResult(*a);
}

void PayCenterWire::ShowWait(Request& request) {
    payment::WaittingUI* w = payment::WaittingUI::Instance.get();
    if (!w) return;
    if (engine::GameObject* ex = request.waitParentEx.get()) {
        w->Show(ex, request.waitDesc);
    } else if (!request._waitName.empty()) {
        w->Show(request._waitName, request.waitParent.get(), request.waitDesc);
    }
}

void PayCenterWire::HideWait(Request& request) {
    payment::WaittingUI* w = payment::WaittingUI::Instance.get();
    if (!w) return;
    if (engine::GameObject* ex = request.waitParentEx.get()) {
        w->Hide(ex->name);
    } else if (!request._waitName.empty()) {
        w->Hide(request._waitName);
    }
}

std::string PayCenterWire::Build(Request& request, engine::http::Request& http) {
    const CourierPayCenterManager* m = CourierPayCenterManager::Instance.get();
    std::string url = (m ? m->APIURL : std::string()) + "/" + request.api;
    if (request.isGet) {
        http.method = engine::http::Method::Get;
        http.url = url + "?" + request.GenGetParams();
    } else {
        http.method = engine::http::Method::Post;
        http.url = url;
        if (request.useRawData) {
            http.SetRawBody(request.GenPostJsonData(), "application/json");
        } else {
            request.SetCourierFields(http);
        }
    }
    http.timeout = request.timeout;
    return "";
}

NetWork::AttemptEnd<PayCenterWire::Answer> PayCenterWire::Read(Request& request, const engine::http::Response& r) {
    if (r.succeeded()) {
        DebugLog::Log(std::string(DebugLog::Deposit) + "【PayCenter Response " + request.api + "】 " + DebugLog::End +
                      r.body);
        return {request.ReadAnswer(r.body), false};
    }
    if (r.finished()) {
        // The pay center answered with an HTTP error: asking again would get the same.
        std::string error = CourierPayCenterManager::StatusErrorText(r);
        DebugLog::LogWarning("【PayCenter Courier fail " + request.api + "】:" + error);
        return {request.MakeFailed(error, 0), false};
    }
    std::string error = CourierPayCenterManager::RequestErrorText(r);
    DebugLog::LogWarning("【PayCenter Courier fail " + request.api + "】:" + error);
    return {request.MakeFailed(error, 0), true};
}

}  // namespace NetWorkPayC
