#include "server/courier_manager.h"

#include <algorithm>

#include "engine/http.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "server/aes.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"
#include "server/server_links.h"
#include "server/utf8.h"

namespace NetWork {
namespace {

constexpr const char* kRule = "----------------------------------------------------------------";

// Used for exchanges that did not finish. Finished leaves the switch and shares the Error result
// with any value outside the enumeration.
int32_t CodeOf(engine::http::State s) {
    using engine::http::State;
    switch (s) {
        case State::Initial: return HttpRespCode::Initial;
        case State::Queued: return HttpRespCode::Queued;
        case State::Processing: return HttpRespCode::Processing;
        case State::Error: return HttpRespCode::Error;
        case State::Aborted: return HttpRespCode::Aborted;
        case State::ConnectionTimedOut: return HttpRespCode::ConnectionTimedOut;
        case State::TimedOut: return HttpRespCode::TimedOut;
        case State::Finished: break;
    }
    return HttpRespCode::Error;
}

// "{0}".."{9}" replaced in one pass, so an argument holding such a mark stays as it is.
std::string Format(std::string_view pattern, std::initializer_list<std::string> args) {
    // Pointers suffice because the argument list outlives the call.
    std::vector<const std::string*> a;
    for (const std::string& s : args) a.push_back(&s);
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A mark is replaced only if an argument with that index exists: with two arguments "{1}"
        // is filled and "{5}" is copied as it stands.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0' &&
            pattern[i + 1] <= '9' && size_t(pattern[i + 1] - '0') < a.size()) {
            out += *a[size_t(pattern[i + 1] - '0')];
            // Together with the loop's own step this passes the three characters of the mark.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string HTTPHelper::ToRequestErrorString(const engine::http::Response& resp) {
    std::string err = resp.error.empty()
                          ? std::string("No Exception")
                          : resp.error + "\n" + "transport code " + std::to_string(resp.transportCode);
    return "result=" + std::string(engine::http::StateName(resp.state)) + ", error=" + err;
}

std::string HTTPHelper::ToHTTPResponseErrorString(const engine::http::Response& resp) {
    return "Request Successfully, but server error. Status Code: " + std::to_string(resp.status) + "-" +
           resp.statusMessage + ", Text: " + detail::ToValidUtf8(resp.body);
}

std::string CourierManager::MaskTokens(std::string_view text) {
    static constexpr std::string_view key = "\"token\"";
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t k = text.find(key, pos);
        if (k == std::string::npos) break;
        size_t i = k + key.size();
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != ':') {
            out.append(text, pos, k + key.size() - pos);
            pos = k + key.size();
            continue;
        }
        ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        out.append(text, pos, i - pos);
        if (i < text.size() && text[i] == '"') {
            size_t j = i + 1;
            while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            out += "\"******\"";
            pos = std::min(j + 1, text.size());
        } else if (i < text.size() && text[i] != '{' && text[i] != '[') {
            size_t j = i;
            while (j < text.size() && text[j] != ',' && text[j] != '}' && text[j] != ']' && !IsSpace(text[j])) ++j;
            out += "******";
            pos = j;
        } else {
            pos = i;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

void CourierManager::Init() {
    headers = {{"LoomVer", engine::Application::engineVersion()},
               {"AppVer", engine::Application::version()},
               {"AppPlatform", engine::Application::platform()}};
}

void CourierManager::Start() {
    const GameServerSettings* s = ServerLinks::Settings();
    GSAPIURL = (s ? s->payCenterUrl : std::string()) + "/api";
}

void CourierManager::SetDefHeaders(engine::http::Request& req) const {
    for (const auto& [name, value] : headers) req.SetHeader(name, value);
}

Result<std::string> CourierManager::CheckUseEncryptData(HttpRequest& r) {
    std::string plain = r.GenPostByteData();
    const GameServerSettings* s = ServerLinks::Settings();
    if (!s || !s->isOpenMessageEncrypt || !r.isEncrypt) return Result<std::string>::Ok(std::move(plain));
    if (!s->usable("messageEncryptKey"))
        return Result<std::string>::Fail("the message encryption key is unusable (" +
                                         s->unusable.at("messageEncryptKey") + ")");
    auto sealed = AESUtils::AESEncrypt(s->messageEncryptKey, plain);
    if (!sealed) return Result<std::string>::Fail("the body cannot be encrypted: " + sealed.error);
    std::string encrypted = HelperFuncs::ZipCompress(sealed.value);
    if (encrypted.empty()) return Result<std::string>::Fail("the encrypted body cannot be compressed");
    // {"encrypted":…,"timestamp":…,"signature":…} written directly: Base64 and hex need no
    // escaping, and a document would copy and scan the whole ciphertext twice.
    const std::string timestamp = std::to_string(r.GetParamTimeStamp());
    const std::string signature = r.GenEncryptSignature(encrypted, timestamp);
    std::string envelope;
    envelope.reserve(encrypted.size() + timestamp.size() + signature.size() + 44);
    envelope.append("{\"encrypted\":\"").append(encrypted).append("\",\"timestamp\":").append(timestamp);
    envelope.append(",\"signature\":\"").append(signature).append("\"}");
    return Result<std::string>::Ok(std::move(envelope));
}

std::string GameServerWire::Unsendable(const Request& r) {
    return r.doWithNoToken ? std::string() : std::string("this call may not be sent now");
}

GameServerWire::Answer GameServerWire::Refused(const Request& r, int32_t code, const std::string& why) {
    auto answer = r.MakeAnswer(code, "[" + r.api + "]: error=" + why);
    DebugLog::LogWarning(answer->error);
    return answer;
}

void GameServerWire::Deliver(Request& r, const Answer& a) {
    if (r.OnResult && a) r.OnResult(*a);
}

void GameServerWire::ShowWait(HttpRequest& r) {
    const ServerLinks* links = ServerLinks::Find();
    if (!links || !links->showWaitting) return;
    if (engine::GameObject* p = r.waitParentEx.get()) {
        r.shownWaitName = p->name;
        links->showWaitting(p->name, p, r.waitDesc);
    } else if (!r.waitName.empty()) {
        r.shownWaitName = r.waitName;
        links->showWaitting(r.waitName, r.waitParent.get(), r.waitDesc);
    }
}

void GameServerWire::HideWait(HttpRequest& r) {
    const ServerLinks* links = ServerLinks::Find();
    if (!links || !links->hideWaitting) return;
    if (engine::GameObject* p = r.waitParentEx.get()) {
        links->hideWaitting(p->name);
    } else if (!r.shownWaitName.empty()) {
        links->hideWaitting(r.shownWaitName);
    } else if (!r.waitName.empty()) {
        links->hideWaitting(r.waitName);
    }
}

std::string GameServerWire::Build(HttpRequest& r, engine::http::Request& h) {
    const GameServerSettings* s = ServerLinks::Settings();
    if (!s) return "no payment configuration";
    for (const char* needed : {"payCenterUrl", "authKey"}) {
        if (!s->usable(needed))
            return std::string("the setting ") + needed + " is unusable (" + s->unusable.at(needed) + ")";
    }
    // Only the running dispatcher builds calls.
    CourierManager* m = CourierManager::Instance.get();
    if (!m) return "no game-server dispatcher";
    std::string& root = m->GSAPIURL;
    if (root.empty()) root = s->payCenterUrl + "/api";

    const std::string url = root + "/" + r.api;
    if (r.isGet) {
        h.method = engine::http::Method::Get;
        h.url = url + "?" + r.GenGetParams();
    } else if (r.useRawData) {
        auto body = CourierManager::CheckUseEncryptData(r);
        if (!body) return body.error;
        h.method = engine::http::Method::Post;
        h.url = url;
        h.SetRawBody(std::move(body.value), "application/json");
    } else {
        h.method = engine::http::Method::Post;
        h.url = url;
        r.SetCourierFields(h);
    }
    // A timeout of 0 or less sets no limit on the whole exchange (connecting still has one).
    h.timeout = r.timeout > 0 ? r.timeout : 0;
    h.connectTimeout = r.timeout > 0 ? std::min(10.0, h.timeout) : 10.0;
    m->SetDefHeaders(h);
    return "";
}

AttemptEnd<GameServerWire::Answer> GameServerWire::Read(HttpRequest& r, const engine::http::Response& resp) {
    const std::string& api = r.api;
    const bool mayRetry = r.doWithNoToken;
    if (CourierManager::noHandleResponseAPIs.count(api)) {
        // Not read and not logged: the caller hears only how the exchange ended.
        if (!resp.finished()) return {r.MakeAnswer(CodeOf(resp.state), HTTPHelper::ToRequestErrorString(resp)), false};
        if (resp.succeeded()) return {r.MakeAnswer(HttpRespCode::Succ, std::string()), false};
        return {r.MakeAnswer(HttpRespCode::CourierError, "[" + api + "]: error=" + HTTPHelper::ToHTTPResponseErrorString(resp)),
                false};
    }

    if (!resp.finished()) {
        std::string err = HTTPHelper::ToRequestErrorString(resp);
        DebugLog::LogWarning(" Courier.HTTPRequest fail: api=【" + api + "】, error=" + err);
        return {r.MakeAnswer(CodeOf(resp.state), err), mayRetry};
    }

    std::shared_ptr<Response> response;
    // The answer is read where it lies; a copy only when its bytes must change.
    std::string owned;
    std::string_view text;
    if (resp.succeeded()) {
        text = resp.body;
        if (!detail::IsValidUtf8(text)) text = owned = detail::ToValidUtf8(resp.body);
        if (r.zip && text.find('{') == std::string_view::npos) {
            std::string inflated = HelperFuncs::ZipDecompress(text);
            text = owned = std::move(inflated);
        }
        if (r.needLog >= 1) {
            DebugLog::Log(std::string(DebugLog::HttpResponse) + "【Response " + api + "】" + DebugLog::End +
                          " \njson text start " + kRule + "\n" + CourierManager::MaskTokens(text) +
                          "\njson text end " + kRule);
        }
        if (text.empty()) {
            response = r.MakeAnswer(HttpRespCode::UnZipFail, "[" + api + "]: error=解压 http text 失败");
        } else {
            response = r.ReadAnswer(text);
        }
    } else {
        response = r.MakeAnswer(HttpRespCode::CourierError,
                                "[" + api + "]: error=" + HTTPHelper::ToHTTPResponseErrorString(resp));
    }

    const int32_t code = response->code;
    const std::string masked = code == HttpRespCode::Succ ? std::string() : CourierManager::MaskTokens(text);
    switch (code) {
        case HttpRespCode::Succ:
            break;
        case HttpRespCode::ServerError:
            DebugLog::LogWarning(Format("服务器错误：code={0} api={1} json={2}", {std::to_string(code), api, masked}));
            break;
        case HttpRespCode::SignError:
            DebugLog::LogError(Format("签名错误：code={0} api={1} json={2}", {std::to_string(code), api, masked}));
            break;
        // The server's refusals without a line of their own; the caller decides what they mean.
        case HttpRespCode::ReLogin:
        case HttpRespCode::Black:
        case HttpRespCode::Frozen:
        case HttpRespCode::CommonErrorCode:
        case HttpRespCode::WithdrawCannotBeCancelled:
        case HttpRespCode::ServerStopped:
        case HttpRespCode::LimitLogin:
        case HttpRespCode::NoAccount:
        case HttpRespCode::WillStopServer:
            break;
        case HttpRespCode::SerializeFail:
        case HttpRespCode::UnZipFail:
        case HttpRespCode::CourierError:
        case HttpRespCode::SerializeFailEx:
            if (code != HttpRespCode::SerializeFailEx) DebugLog::LogWarning(CourierManager::MaskTokens(response->error));
            return {std::move(response), mayRetry};
        default:
            DebugLog::Log(Format("{0} Courier.HTTPRequest Success! but srever api={1} code={2} message={3} error={4}{5}"
                                 "\njson text start " + std::string(kRule) + "\n{6}\njson text end " + std::string(kRule),
                                 {DebugLog::HttpError, api, std::to_string(code), response->message,
                                  CourierManager::MaskTokens(response->error), DebugLog::End, masked}));
            break;
    }
    return {std::move(response), false};
}

}  // namespace NetWork
