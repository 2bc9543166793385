#pragma once
// The one component that sends game-server requests: one call per API path at a time, the
// start delay and retries of each request, the three request kinds (GET, raw JSON with the
// optional encrypted envelope, form), default headers, the waiting indicator, compressed
// answers, the answer code table with its log lines and callbacks. A scene singleton.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/routine.h"
#include "server/http_request.h"
#include "server/instance_mono_base.h"
#include "server/result.h"

namespace engine::http {
struct Response;
}

namespace NetWork {

// The texts of failed exchanges, as the dispatcher writes them.
struct HTTPHelper {
    // "result={state}, error={message}\n{detail}", or "result={state}, error=No Exception".
    static std::string ToRequestErrorString(const engine::http::Response& resp);
    // "Request Successfully, but server error. Status Code: {0}-{1}, Text: {2}"
    static std::string ToHTTPResponseErrorString(const engine::http::Response& resp);
};

class CourierManager : public InstanceMonoBase<CourierManager> {
public:
    using Request_t = std::shared_ptr<HttpRequest>;

    static inline std::set<std::string> uniqueAPIs;
    static inline std::string GSAPIURL;
    static inline std::vector<std::pair<std::string, std::string>> headers;
    static inline const std::set<std::string> callbackPopupNoticeAPIs = {"game/start"};
    static inline const std::set<std::string> noHandleResponseAPIs = {"client/report"};

    // Dropped silently when doWithNoToken is false; without a dispatcher the call is answered
    // at once with code Error (-4), and a call to a path that is busy with InProgress (-1).
    static void Post(const Request_t& request);
    static void Get(const Request_t& request);

    void _Post(const Request_t& request);
    void _Get(const Request_t& request);
    bool IsUniqued(const Request_t& request);

    engine::Routine Request(Request_t request);
    engine::Routine DoRequest(Request_t request);
    void OnRequestFinished(const Request_t& request, const engine::http::Response& resp);
    bool DoResponse(const Request_t& request, const engine::http::Response& resp);
    // The raw POST body: the plain JSON body, or the encrypted envelope when both switches
    // are on. Fails when the envelope cannot be made (an unusable message key).
    static Result<std::string> CheckUseEncryptData(HttpRequest& request);
    static void SetDefHeaders(engine::http::Request& req);
    static void ShowWaittingUI(HttpRequest& request);
    static void HideWaittingUI(HttpRequest& request);
    static void _SendClientLogError(const std::string& text, bool flag);

    // The value of every member named "token" replaced by asterisks (for written lines).
    static std::string MaskTokens(const std::string& text);

    void Start() override;
    void OnDestroy() override;

protected:
    void Init() override;

private:
    void Busy(const Request_t& request);
    static void NoDispatcher(const Request_t& request);
    // Ends an attempt whose request could not be built: the caller hears of it once.
    void FailAttempt(const Request_t& request, const std::string& reason);
};

// Registers the answer class of every API path of the catalogue with ResponseParser.
void RegisterCatalogueParsers();

}  // namespace NetWork
