#include "server/http_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "engine/context.h"
#include "engine/crypto.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "server/courier_manager.h"
#include "server/culture_converter.h"
#include "server/debug_log.h"
#include "server/server_links.h"
#include "server/server_time_tool.h"

namespace NetWork {
namespace {

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, or the loop would not end.
void ReplaceAll(std::string& s, std::string_view what, std::string_view with) {
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
}

// Keeps an "&" inside a value from starting a new query entry: "a&b" becomes "a%26b".
std::string Escaped(std::string s) {
    ReplaceAll(s, "&", "%26");
    return s;
}

}  // namespace

std::string ParamText(const ParamValue& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(int32_t i) const { return std::to_string(i); }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(double d) const {
            // to_chars would write "nan" and "inf", so these values are spelled out here.
            if (std::isnan(d)) return "NaN";
            if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            return std::string(buf, r.ptr);
        }
    };
    return std::visit(Visitor{}, v);
}

HttpRequest::HttpRequest(delegate_OnResult onResult) : OnResult(std::move(onResult)) {}

// Keys are not checked for duplicates. The JSON body keeps the last value of a repeated key, while
// the query and the form send each one.
void HttpRequest::AddParam(std::string key, ParamValue value) { Params.emplace_back(std::move(key), std::move(value)); }

// A request holds one file; a second call replaces the first. Of the three builders, only
// SetCourierFields sends it.
void HttpRequest::AddFile(std::string bytes) { fileData = std::move(bytes); }

void HttpRequest::AddLoginParams(const std::string& distinct_id) {
    AddParam("timezone", crackTimezone());
    AddParam("language", locale().crackCommon + engine::Application::systemLanguage());
    AddParam("distinct_id", distinct_id);
}

// Compresses nothing itself: it sets the flag and adds the parameter that announces it.
void HttpRequest::UseGZipCompress() {
    zip = true;
    AddParam("gz_compress", int32_t(1));
}

void HttpRequest::UseEncrypt() {
    isEncrypt = true;
    useRawData = true;
}

// Pins the timestamp: with updateTimestamp off, AutoTimestampParam leaves an existing entry as it
// is. If an entry was already there, that earlier one is still the one looked up.
void HttpRequest::SetNotUpdateTimestamp(int32_t timestamp) {
    updateTimestamp = false;
    AddParam("timestamp", timestamp);
}

// Refreshes only the first "timestamp" entry, and only if updateTimestamp is set. Since that is
// off by default, a request that is built again keeps its first timestamp.
void HttpRequest::AutoTimestampParam() {
    for (auto& p : Params) {
        if (p.first != "timestamp") continue;
        if (updateTimestamp) p.second = ServerTimeTool::ServerTimeSpanSecondsInt32();
        return;
    }
    AddParam("timestamp", ServerTimeTool::ServerTimeSpanSecondsInt32());
}

int32_t HttpRequest::GetParamTimeStamp() const {
    for (const auto& p : Params) {
        if (p.first != "timestamp") continue;
        const ParamValue& v = p.second;
        if (auto* i = std::get_if<int32_t>(&v)) return *i;
        if (auto* l = std::get_if<int64_t>(&v)) return static_cast<int32_t>(*l);
        double d = 0;
        if (auto* f = std::get_if<double>(&v)) {
            d = *f;
        } else if (auto* s = std::get_if<std::string>(&v)) {
            d = CultureConverter::ToDouble(*s).value_or(0);
        }
        // Written as a negated range test so that NaN also gives 0. Both limits are excluded,
        // which keeps the rounded value within int32_t: 2147483646.7 passes and rounds to
        // 2147483647.
        if (!(d > std::numeric_limits<int32_t>::min() && d < std::numeric_limits<int32_t>::max())) return 0;
        return static_cast<int32_t>(std::nearbyint(d));
    }
    // Without an entry, the current server time is returned but not added to Params.
    return ServerTimeTool::ServerTimeSpanSecondsInt32();
}

// Puts the token in front and the signing key at the end, each only when there is one. The result
// contains secrets, so it must stay out of the log.
std::string HttpRequest::applyKey(std::string base) const {
    if (!Authorization.empty() && needToken) base = Authorization + base;
    const GameServerSettings* s = ServerLinks::Settings();
    if (s) base += s->authKey;
    return base;
}

void HttpRequest::signEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string base;
    for (const auto& [k, v] : entries) {
        if (!base.empty()) base += '&';
        base += k;
        base += '=';
        base += v;
    }
    signBase(std::move(base));
}

void HttpRequest::signBase(std::string base) {
    signature = applyKey(std::move(base));
    signatured = engine::crypto::ToHex(engine::crypto::Sha1(signature), false);
    if (needLog >= 1) DebugLog::Log(std::string(DebugLog::HttpRequest) + "【Request " + api + "】" + DebugLog::End);
}

void HttpRequest::sortParams() {
    // Byte order equals the culture-aware order for the keys in use (lower-case ASCII and "_").
    std::stable_sort(Params.begin(), Params.end(), [](const Param& a, const Param& b) { return a.first < b.first; });
}

void HttpRequest::GenSignature() {
    sortParams();
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& p : Params) {
        if (p.first.empty() || std::holds_alternative<std::monostate>(p.second) || p.first == "file") continue;
        std::string text = ParamText(p.second);
        // In a GET, such a value is signed in the escaped form that the query carries; other
        // values are signed unescaped.
        if (isGet && p.first.find("picture") != std::string::npos) text = Escaped(std::move(text));
        entries.emplace_back(p.first, std::move(text));
    }
    signEntries(entries);
}

std::string HttpRequest::GenEncryptSignature(const nlohmann::ordered_json& envelope) {
    std::string enc = envelope.value("encrypted", std::string());
    std::string ts;
    if (auto it = envelope.find("timestamp"); it != envelope.end()) ts = it->dump();
    return GenEncryptSignature(enc, ts);
}

std::string HttpRequest::GenEncryptSignature(std::string_view encrypted, std::string_view timestamp) {
    std::string base;
    base.reserve(encrypted.size() + timestamp.size() + 64);
    base.append("encrypted=").append(encrypted).append("&timestamp=").append(timestamp);
    encryptSignature = applyKey(std::move(base));
    encryptSignatured = engine::crypto::ToHex(engine::crypto::Sha1(encryptSignature), false);
    if (needLog >= 1) DebugLog::Log(std::string(DebugLog::HttpRequest) + "【Request " + api + "】EncryptSignature");
    return encryptSignatured;
}

std::string HttpRequest::Hash(const std::string& text) { return engine::crypto::ToHex(engine::crypto::Sha1(text), true); }

// The body builders skip an entry that fails here and still send the rest. The query and the
// signature skip the same entries without logging.
bool HttpRequest::sendable(const Param& p, const char* what) const {
    if (p.first.empty()) {
        engine::Log::Error(std::string("HttpRequest ") + what + " 错误 api=" + api + " error:Key=null");
        return false;
    }
    if (std::holds_alternative<std::monostate>(p.second)) {
        engine::Log::Error(std::string("HttpRequest ") + what + " 错误 api=" + api + " error:Value=null");
        return false;
    }
    return true;
}

std::string HttpRequest::GenGetParams() {
    AutoTimestampParam();
    // Must run after the timestamp is set and before the query is put together, since the
    // signature leads it and the sort fixes the order of the rest.
    GenSignature();
    std::string q = std::string(SignatureName) + "=" + signatured;
    for (const auto& p : Params) {
        if (p.first.empty() || std::holds_alternative<std::monostate>(p.second)) continue;
        q += '&';
        q += p.first;
        q += '=';
        q += Escaped(ParamText(p.second));
    }
    return q;
}

std::string HttpRequest::GenPostJsonData() {
    AutoTimestampParam();
    // The body's members in the order first given; a key given again keeps its place and takes
    // the later value (as a JSON object assigned member by member). Written directly rather
    // than through a document: a document costs an allocation a member and escapes byte by byte.
    std::vector<std::pair<std::string, std::string>> body;
    body.reserve(Params.size() + 1);
    auto set = [&body](const std::string& key, std::string text) {
        for (auto& m : body)
            if (m.first == key) return void(m.second = std::move(text));
        body.emplace_back(key, std::move(text));
    };
    auto valueOf = [&body](const std::string& key) -> const std::string& {
        for (const auto& m : body)
            if (m.first == key) return m.second;
        static const std::string none;
        return none;
    };
    for (const auto& p : Params) {
        if (!sendable(p, "GenPostData")) continue;
        set(p.first, ParamText(p.second));  // every value travels as a JSON string
    }
    sortParams();
    // A key given twice reaches the server once, with the body's value: sign that.
    std::string base;
    const std::string* last = nullptr;
    for (const auto& p : Params) {
        if (p.first.empty() || std::holds_alternative<std::monostate>(p.second) || p.first == "file") continue;
        if (last && *last == p.first) continue;
        last = &p.first;
        const std::string& v = valueOf(p.first);
        if (!base.empty()) base += '&';
        base.append(p.first).append(1, '=').append(v);
    }
    signBase(std::move(base));
    set(SignatureName, signatured);
    std::string out;
    size_t size = 2;
    for (const auto& [k, v] : body) size += k.size() + v.size() + 6;
    out.reserve(size);
    out += '{';
    for (const auto& [k, v] : body) {
        if (out.size() > 1) out += ',';
        JsonHelper::AppendString(out, k);
        out += ':';
        JsonHelper::AppendString(out, v);
    }
    out += '}';
    return out;
}

void HttpRequest::SetCourierFields(engine::http::Request& form) {
    AutoTimestampParam();
    bool longValue = false;
    for (const auto& p : Params) {
        if (!sendable(p, "WWWForm")) continue;
        std::string text = ParamText(p.second);
        // Has to be read before the text is moved into the form. A value of 257 bytes or more
        // makes the form multipart; 256 does not.
        longValue = longValue || text.size() > 256;
        form.AddField(p.first, std::move(text));
    }
    if (fileData) form.files.push_back({"file", "file", "application/octet-stream", *fileData});
    GenSignature();
    form.AddField(SignatureName, signatured);
    // Only ever switches multipart on, so a caller's own setting is kept.
    form.multipart = form.multipart || longValue || fileData.has_value();
}

// 19800 seconds (5:30) give "5", and -12600 (-3:30) give "-3".
std::string HttpRequest::TimezoneText(long offsetSeconds) { return std::to_string(offsetSeconds / 3600); }

HttpRequest::Locale& HttpRequest::locale() { return engine::Context::current().get<Locale>(); }

const std::string& HttpRequest::Timezone() {
    std::string& timezone = locale().timezone;
    if (timezone.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        timezone = TimezoneText(local.tm_gmtoff);
        DebugLog::Log(std::string(DebugLog::HttpError) + "本地时区 => UTC：" + timezone + DebugLog::End);
    }
    return timezone;
}

std::shared_ptr<Response> HttpRequest::ReadAnswer(std::string_view text) const {
    return std::make_shared<Response>(Response::ToObject<Response>(text));
}

std::shared_ptr<Response> HttpRequest::MakeAnswer(int32_t code, std::string error) const {
    return std::make_shared<Response>(code, std::move(error));
}

void HttpRequest::Post() {
    if (auto self = weak_from_this().lock()) {
        CourierManager::Post(self);
    } else {
        engine::Log::Error("HttpRequest.Post: api=" + api + " is not owned by a shared_ptr; not sent");
        if (OnResult) OnResult(*MakeAnswer(HttpRespCode::Error, "[" + api + "]: error=not sent"));
    }
}

void HttpRequest::Get() {
    if (auto self = weak_from_this().lock()) {
        CourierManager::Get(self);
    } else {
        engine::Log::Error("HttpRequest.Get: api=" + api + " is not owned by a shared_ptr; not sent");
        if (OnResult) OnResult(*MakeAnswer(HttpRespCode::Error, "[" + api + "]: error=not sent"));
    }
}

}  // namespace NetWork
