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
    // Paths of a world that ended mid-call would otherwise stay blocked.
    uniqueAPIs.clear();
    const payment::FunctionDefine* config = payment::FunctionDefine::Instance.get();
    APIURL = (config ? config->payCenterUrl : std::string()) + "/api/" + APIVersion;
}

namespace {

// Every call hears once how it ended: a call that is not sent gets a failed envelope.
void refuse(const std::shared_ptr<PayCenterRequest>& request, const std::string& why) {
    DebugLog::LogWarning("【PayCenter Courier fail " + request->api + "】:" + why);
    if (request->OnResult) request->OnResult(FailedEnvelopeText(why));
}

// What a call needs before it may leave: a base address and the keys it is signed with.
std::string unusableSetting() {
    const payment::FunctionDefine* config = payment::FunctionDefine::Instance.get();
    if (!config) return "no payment configuration";
    for (const char* member : {"payCenterUrl", "payCenterAppKey", "payCenterAppSecret"})
        if (!config->usable(member)) return std::string("the setting ") + member + " is unusable";
    if (config->payCenterUrl.empty() || config->payCenterAppKey.empty() || config->payCenterAppSecret.empty())
        return "the pay center is not configured";
    return "";
}

}  // namespace

void CourierPayCenterManager::Post(std::shared_ptr<PayCenterRequest> request) {
    if (!request) return;
    if (CourierPayCenterManager* m = Instance.get())
        m->_Post(std::move(request));
    else
        refuse(request, "no pay-center dispatcher");
}

void CourierPayCenterManager::Get(std::shared_ptr<PayCenterRequest> request) {
    if (!request) return;
    if (CourierPayCenterManager* m = Instance.get())
        m->_Get(std::move(request));
    else
        refuse(request, "no pay-center dispatcher");
}

void CourierPayCenterManager::_Post(std::shared_ptr<PayCenterRequest> request) {
    if (std::string bad = unusableSetting(); !bad.empty()) return refuse(request, bad);
    if (!uniqueAPIs.insert(request->api).second) return refuse(request, "a call to this path is in flight");
    StartCoroutine(Request(std::move(request)));
}

void CourierPayCenterManager::_Get(std::shared_ptr<PayCenterRequest> request) {
    if (std::string bad = unusableSetting(); !bad.empty()) return refuse(request, bad);
    if (!uniqueAPIs.insert(request->api).second) return refuse(request, "a call to this path is in flight");
    request->isGet = true;
    StartCoroutine(Request(std::move(request)));
}

std::string CourierPayCenterManager::StatusErrorText(const engine::http::Response& r) {
    return "Request Successfully, but server error. Status Code: " + std::to_string(r.status) + "-" + r.statusMessage +
           ", Text: " + r.body;
}

std::string CourierPayCenterManager::RequestErrorText(const engine::http::Response& r) {
    return "result=" + std::string(engine::http::StateName(r.state)) +
           ", error=" + (r.error.empty() ? std::string("No Exception") : r.error);
}

void CourierPayCenterManager::ShowWaitting(const PayCenterRequest& request) {
    payment::WaittingUI* w = payment::WaittingUI::Instance.get();
    if (!w) return;
    if (engine::GameObject* ex = request.waitParentEx.get()) {
        w->Show(ex, request.waitDesc);
    } else if (!request._waitName.empty()) {
        w->Show(request._waitName, request.waitParent.get(), request.waitDesc);
    }
}

void CourierPayCenterManager::HideWaitting(const PayCenterRequest& request) {
    payment::WaittingUI* w = payment::WaittingUI::Instance.get();
    if (!w) return;
    if (engine::GameObject* ex = request.waitParentEx.get()) {
        w->Hide(ex->name);
    } else if (!request._waitName.empty()) {
        w->Hide(request._waitName);
    }
}

engine::Routine CourierPayCenterManager::Request(std::shared_ptr<PayCenterRequest> request) {
    if (request->delayRe > 0) co_await engine::WaitForSeconds{request->delayRe};
    request->repeat -= 1;

    engine::http::Request http;
    std::string url = APIURL + "/" + request->api;
    if (request->isGet) {
        http.method = engine::http::Method::Get;
        http.url = url + "?" + request->GenGetParams();
    } else {
        http.method = engine::http::Method::Post;
        http.url = url;
        if (request->useRawData) {
            http.SetRawBody(request->GenPostJsonData(), "application/json");
        } else {
            request->SetCourierFields(http);
        }
    }
    http.timeout = request->timeout;

    engine::Ref<CourierPayCenterManager> self(this);
    engine::http::Send(std::move(http), [self, request](const engine::http::Response& r) {
        if (CourierPayCenterManager* m = self.get()) {
            m->OnRequestFinished(request, r);
        } else {
            uniqueAPIs.erase(request->api);
        }
    });
    ShowWaitting(*request);
}

engine::Routine CourierPayCenterManager::DoRequest(std::shared_ptr<PayCenterRequest> request) {
    ShowWaitting(*request);
    uniqueAPIs.insert(request->api);
    if (request->repeatSpace > 0) co_await engine::WaitForSeconds{request->repeatSpace};
    co_await Request(request);
}

void CourierPayCenterManager::OnRequestFinished(const std::shared_ptr<PayCenterRequest>& request,
                                                const engine::http::Response& r) {
    HideWaitting(*request);
    uniqueAPIs.erase(request->api);
    if (r.succeeded()) {
        DebugLog::Log(std::string(DebugLog::Deposit) + "【PayCenter Response " + request->api + "】 " + DebugLog::End +
                      r.body);
        if (request->OnResult) request->OnResult(r.body);
        return;
    }
    if (r.finished()) {
        std::string error = StatusErrorText(r);
        if (request->OnResult) request->OnResult(FailedEnvelopeText(error));
        DebugLog::LogWarning("【PayCenter Courier fail " + request->api + "】:" + error);
        return;
    }
    DebugLog::LogWarning("【PayCenter Courier fail " + request->api + "】:" + RequestErrorText(r));
    if (request->repeat >= 1) {
        StartCoroutine(DoRequest(request));
        return;
    }
    // The last attempt failed: the caller hears it, as a failed envelope without a code.
    if (request->OnResult) request->OnResult(FailedEnvelopeText(RequestErrorText(r)));
}

}  // namespace NetWorkPayC
