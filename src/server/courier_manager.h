#pragma once
// The game server's dispatcher: the shared courier (server/courier.h) with the game server's
// wire policy: the three request kinds (GET, raw JSON with the optional encrypted envelope,
// form), default headers, the waiting indicator, compressed answers, the answer code table
// with its log lines. A scene singleton.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/courier.h"
#include "server/http_request.h"
#include "server/result.h"

namespace NetWork {

// The texts of failed exchanges, as the dispatcher writes them.
struct HTTPHelper {
    // "result={state}, error={message}\n{detail}", or "result={state}, error=No Exception".
    static std::string ToRequestErrorString(const engine::http::Response& resp);
    // "Request Successfully, but server error. Status Code: {0}-{1}, Text: {2}"
    static std::string ToHTTPResponseErrorString(const engine::http::Response& resp);
};

// The game server on the wire: SHA-1 signature, the encrypted envelope, compressed answers
// and the answer code table.
struct GameServerWire {
    using Request = HttpRequest;
    using Answer = std::shared_ptr<Response>;
    static constexpr const char* NoDispatcherText = "no game-server dispatcher";
    static constexpr int32_t UnsendableCode = HttpRespCode::Error;

    static float Delay(const Request& r) { return r.delayReq; }
    static std::string Unsendable(const Request& r);
    static Answer Refused(const Request& r, int32_t code, const std::string& why);
    static std::string Build(Request& r, engine::http::Request& h);
    static AttemptEnd<Answer> Read(Request& r, const engine::http::Response& resp);
    static void Deliver(Request& r, const Answer& a);
    static void ShowWait(Request& r);
    static void HideWait(Request& r);
};

class CourierManager : public Courier<CourierManager, GameServerWire> {
public:
    std::string GSAPIURL;  // the API root, from the configuration at start (or at the first call)
    std::vector<std::pair<std::string, std::string>> headers;  // sent with every call
    // Paths whose answer is not read: the caller hears only how the exchange ended.
    static inline const std::set<std::string> noHandleResponseAPIs = {"client/report"};

    // Each call is answered once: not sent (doWithNoToken false, code Error -4), no
    // dispatcher (-4), its path busy (BusyPath), or how its last attempt ended.
    static void Post(const Request_t& request) { Send(request, false); }
    static void Get(const Request_t& request) { Send(request, true); }

    // The raw POST body: the plain JSON body, or the encrypted envelope when both switches
    // are on. Fails when the envelope cannot be made (an unusable message key).
    static Result<std::string> CheckUseEncryptData(HttpRequest& request);
    void SetDefHeaders(engine::http::Request& req) const;

    // The value of every member named "token" replaced by asterisks (for written lines).
    static std::string MaskTokens(std::string_view text);

    void Start() override;

protected:
    void Init() override;
};

}  // namespace NetWork
