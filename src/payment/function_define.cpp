#include "payment/function_define.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/platform.h"
#include "engine/random.h"
#include "store/settings.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"
#include "server/server_time_tool.h"

namespace payment {
namespace {

constexpr const char* kUserIdKey = "GlowRaiders_UserId";
constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:8765";

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// untouched.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The search goes on behind the inserted text, so a replacement that itself contains the pattern
// is not replaced again. The pattern must not be empty, since an empty one matches everywhere.
void Replace(std::string& s, const std::string& what, const std::string& with) {
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size())) s.replace(p, what.size(), with);
}

void ErrorLine(const std::string& where, const std::string& member, const std::string& why) {
    engine::Log::Error("payment settings: " + where + ": \"" + member + "\" " + why);
}

constexpr const char* kMembers[] = {"payCenterUrl", "payCenterAppKey", "payCenterAppSecret",
                                    "isOpenMessageEncrypt", "messageEncryptKey", "authKey",
                                    "buildCode", "isPayCenter", "serverEmail"};
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxFileBytes = 64 * 1024;

enum class FileRead { kRead, kAbsent, kRefused };

// Opens without waiting (a FIFO would block the start until someone writes to it) and reads
// only a regular file of at most kMaxFileBytes; `why` says why one is refused.
FileRead ReadSettingsFile(const std::string& path, std::string& text, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileRead::kAbsent;
        why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return FileRead::kRefused;
    }
    const std::string tooLarge = "is larger than " + std::to_string(kMaxFileBytes / 1024) + " KB";
    FileRead result = FileRead::kRefused;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be examined (") + std::strerror(errno) + ")";
    } else if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
    } else if (st.st_size > off_t(kMaxFileBytes)) {
        why = tooLarge;
    } else {
        result = FileRead::kRead;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::string("cannot be read (") + std::strerror(errno) + ")";
                result = FileRead::kRefused;
                break;
            }
            if (n == 0) break;
            text.append(buf, size_t(n));
            if (text.size() > kMaxFileBytes) {  // it grew after fstat
                why = tooLarge;
                result = FileRead::kRefused;
                break;
            }
        }
    }
    ::close(fd);
    if (result != FileRead::kRead) text.clear();
    return result;
}

// The base URL and keys of the built-in test values never mix with a file's or stand in for
// a configuration that is not there.
void ClearUrlAndKeys(PaymentSettings& s) {
    s.payCenterUrl.clear();
    s.payCenterAppKey.clear();
    s.payCenterAppSecret.clear();
    s.messageEncryptKey.clear();
    s.authKey.clear();
}

void MarkNotSetUp(PaymentSettings& s, const std::string& why) {
    ClearUrlAndKeys(s);
    s.source.clear();
    s.namedBackEnd = false;
    for (const char* m : {"payCenterUrl", "payCenterAppKey", "payCenterAppSecret", "messageEncryptKey", "authKey"})
        s.unusable[m] = why;
}

// "http://" and a loopback host (127.0.0.0/8, ::1, localhost) with an optional port; `l` is
// lower case. The host part may hold only what a host and port are written with: user info
// ("a@b") or a backslash would let a client read another host out of it than this does.
bool IsLoopbackHttp(const std::string& l) {
    if (l.rfind("http://", 0) != 0) return false;
    size_t end = l.find_first_of("/?#", 7);
    std::string authority = l.substr(7, end == std::string::npos ? std::string::npos : end - 7);
    for (char c : authority) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                  c == ']';
        if (!ok) return false;
    }
    std::string host, port;
    bool loopback = false;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
        if (!rest.empty()) port = rest.substr(1);
        in6_addr a{};
        loopback = ::inet_pton(AF_INET6, host.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
        if (!rest.empty() && port.empty()) return false;
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return false;
        }
        in_addr a{};
        loopback = host == "localhost" || (::inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127);
    }
    if (!loopback || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return port.empty() || (std::stoi(port) >= 1 && std::stoi(port) <= 65535);
}

}  // namespace

PaymentSettings DefaultPaymentSettings() {
    PaymentSettings s;
    s.payCenterUrl = kDefaultBaseUrl;
    s.payCenterAppKey = "test-app-key-0001";
    s.payCenterAppSecret = "test-secret-0001";
    s.isOpenMessageEncrypt = true;
    s.messageEncryptKey = "0123456789abcdef";
    s.authKey = "test-auth-key-0001";
    s.buildCode = "1";
    s.isPayCenter = true;
    s.serverEmail = "support@example.com";
    s.source = "the built-in test values";
    s.namedBackEnd = true;
    return s;
}

// The first variable that is set and not empty wins; an empty one counts as unset. The last resort
// is a file in the working directory.
std::string PaymentSettingsPath() {
    if (const char* p = std::getenv("FISHGAME_PAYMENT_CONFIG"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/fishgame/payment.json";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/fishgame/payment.json";
    return "payment.json";
}

std::string CheckBaseUrl(const std::string& url) {
    std::string l = Lower(url);
    auto hasHost = [&](size_t prefix) { return l.size() > prefix && l[prefix] != '/'; };
    if ((l.rfind("http://", 0) == 0 && hasHost(7)) || (l.rfind("https://", 0) == 0 && hasHost(8))) {
        for (unsigned char c : url)
            if (c <= ' ' || c == 0x7f) return "holds a space or a control character";
        return "";
    }
    return "is not an http:// or https:// address";
}

// Counts bytes, not characters: 15 plain letters and one "é" look like 16 but make 17 bytes, and
// are refused.
std::string CheckEncryptKey(const std::string& key) {
    size_t n = key.size();  // the text is UTF-8 already
    if (n == 16 || n == 24 || n == 32) return "";
    return "is " + std::to_string(n) + " bytes in UTF-8; an AES key must be 16, 24 or 32";
}

PaymentSettings LoadPaymentSettingsFrom(const std::string& path, const std::string& urlOverride) {
    PaymentSettings s = DefaultPaymentSettings();
    s.namedBackEnd = false;
    std::string content, refused;
    FileRead read = ReadSettingsFile(path, content, refused);
    if (read == FileRead::kAbsent) {
        // The test values serve only a back end FISHGAME_SERVER_URL names; the built-in base
        // is a port any local user may be listening on. No line: a game without a back end is
        // an ordinary start, and the checkout says why it does not sell.
        if (urlOverride.empty()) {
            MarkNotSetUp(s, "not set up (no settings file and no FISHGAME_SERVER_URL)");
            return s;
        }
    } else {
        s.source = path;
        ClearUrlAndKeys(s);
    }
    if (read == FileRead::kRefused) {
        engine::Log::Error("payment settings: " + path + ": " + refused +
                           "; every setting is unusable until it is replaced");
        for (const char* m : kMembers) s.unusable[m] = "the settings file " + refused;
    } else if (read == FileRead::kRead) {
        nlohmann::json j = nlohmann::json::parse(content, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            engine::Log::Error("payment settings: " + path +
                               ": not a JSON object; every setting is unusable until the file is mended");
            for (const char* m : kMembers) s.unusable[m] = "the settings file is not a JSON object";
        } else {
            auto text = [&](const char* member, std::string& out, bool secret) {
                auto it = j.find(member);
                if (it == j.end()) {
                    ErrorLine(path, member, "is missing");
                    s.unusable[member] = "missing";
                    out.clear();
                } else if (!it->is_string()) {
                    ErrorLine(path, member, "must be a string");
                    s.unusable[member] = "not a string";
                    out.clear();
                } else {
                    out = it->get<std::string>();
                    if (secret && out.empty()) {
                        ErrorLine(path, member, "is empty");
                        s.unusable[member] = "empty";
                    }
                }
            };
            auto flag = [&](const char* member, bool& out) {
                auto it = j.find(member);
                if (it == j.end()) {
                    ErrorLine(path, member, std::string("is missing; it is taken as ") + (out ? "true" : "false"));
                } else if (!it->is_boolean()) {
                    ErrorLine(path, member, std::string("must be true or false; it is taken as ") + (out ? "true" : "false"));
                } else {
                    out = it->get<bool>();
                }
            };
            text("payCenterUrl", s.payCenterUrl, false);
            text("payCenterAppKey", s.payCenterAppKey, true);
            text("payCenterAppSecret", s.payCenterAppSecret, true);
            flag("isOpenMessageEncrypt", s.isOpenMessageEncrypt);
            text("messageEncryptKey", s.messageEncryptKey, false);
            text("authKey", s.authKey, true);
            text("buildCode", s.buildCode, false);
            flag("isPayCenter", s.isPayCenter);
            text("serverEmail", s.serverEmail, false);
            if (s.usable("payCenterUrl")) {
                if (std::string why = CheckBaseUrl(s.payCenterUrl); !why.empty()) {
                    ErrorLine(path, "payCenterUrl", why);
                    s.unusable["payCenterUrl"] = why;
                    s.payCenterUrl.clear();  // not every caller asks whether it is usable
                }
            }
            if (s.usable("messageEncryptKey")) {
                if (std::string why = CheckEncryptKey(s.messageEncryptKey); !why.empty()) {
                    ErrorLine(path, "messageEncryptKey", why);
                    s.unusable["messageEncryptKey"] = why;
                }
            }
            if (s.usable("serverEmail") && !NetWork::HelperFuncs::IsEmailString(s.serverEmail)) {
                ErrorLine(path, "serverEmail", "is not an e-mail address");
                s.unusable["serverEmail"] = "not an e-mail address";
            }
            for (auto it = j.begin(); it != j.end(); ++it) {
                bool found = false;
                for (const char* k : kMembers) found = found || it.key() == k;
                if (!found) engine::Log::Warning("payment settings: " + path + ": \"" + it.key() + "\" is not a setting; ignored");
            }
        }
    }
    if (!urlOverride.empty()) {
        if (std::string why = CheckBaseUrl(urlOverride); !why.empty()) {
            ErrorLine("FISHGAME_SERVER_URL", "payCenterUrl", why);
            // It names no back end: no test values then, and no base left to send to.
            if (read == FileRead::kAbsent) MarkNotSetUp(s, "not set up (FISHGAME_SERVER_URL is unusable)");
            s.payCenterUrl.clear();
            s.unusable["payCenterUrl"] = why;
        } else {
            s.payCenterUrl = urlOverride;
            s.unusable.erase("payCenterUrl");
            s.namedBackEnd = true;
        }
    }
    return s;
}

PaymentSettings LoadPaymentSettings() {
    const char* url = std::getenv("FISHGAME_SERVER_URL");
    // getenv gives null for an unset variable, from which a std::string must not be built; ""
    // means no override.
    return LoadPaymentSettingsFrom(PaymentSettingsPath(), url ? url : "");
}

void FunctionDefine::ApplySettings(const PaymentSettings& s) {
    payCenterUrl = s.payCenterUrl;
    payCenterAppKey = s.payCenterAppKey;
    payCenterAppSecret = s.payCenterAppSecret;
    isOpenMessageEncrypt = s.isOpenMessageEncrypt;
    messageEncryptKey = s.messageEncryptKey;
    authKey = s.authKey;
    buildCode = s.buildCode;
    isPayCenter = s.isPayCenter;
    serverEmail = s.serverEmail;
    unusable = s.unusable;
    namedBackEnd_ = s.namedBackEnd;
}

bool FunctionDefine::PaymentsReady(std::string* why) const {
    auto has = [&](const char* member, const std::string& value) { return usable(member) && !value.empty(); };
    bool ready = has("payCenterUrl", payCenterUrl) && CheckBaseUrl(payCenterUrl).empty() &&
                 has("payCenterAppKey", payCenterAppKey) && has("payCenterAppSecret", payCenterAppSecret) &&
                 has("authKey", authKey) &&
                 (!isOpenMessageEncrypt ||
                  (has("messageEncryptKey", messageEncryptKey) && CheckEncryptKey(messageEncryptKey).empty()));
    // The player needs no member names; the load's log line has them.
    if (!ready && why) *why = "Payments are not set up";
    return ready;
}

bool FunctionDefine::CardDataAllowed() const {
    if (!usable("payCenterUrl") || !CheckBaseUrl(payCenterUrl).empty()) return false;
    std::string l = Lower(payCenterUrl);
    return l.rfind("https://", 0) == 0 || (namedBackEnd_ && IsLoopbackHttp(l));
}

void FunctionDefine::Init() {
    ApplySettings(settingsSource ? settingsSource() : LoadPaymentSettings());
    NetWork::ServerLinks::Current().settings = []() -> const NetWork::GameServerSettings* { return Instance.get(); };

    // Desktop platforms grant these at once; the answer is not read.
    for (const auto& p : permissionStr)
        if (!engine::Permissions::HasUserAuthorizedPermission(p)) engine::Permissions::RequestUserPermission(p);

    auto now = std::chrono::system_clock::now().time_since_epoch();
    NetWork::ServerTimeTool::Set(double(std::chrono::duration_cast<std::chrono::seconds>(now).count()));

    userId = store::Settings::GetInt(kUserIdKey, 0);
    if (userId == 0) {
        userId = engine::Random::Range(10000, 50000);
        store::Settings::SetInt(kUserIdKey, userId);
    }
}

void FunctionDefine::OnDestroy() {
    if (Instance.get() == this) NetWork::ServerLinks::Current().settings = nullptr;
}

void FunctionDefine::OnChargeSucc(const Commodity& commodity) { chargeSuccessCallBackParams1.Invoke(commodity); }

// Listeners receive the commodity alone; the error code, the message and the flag end here.
void FunctionDefine::OnChargeFailed(const Commodity& commodity, int32_t, const std::string&, bool) {
    NetWork::DebugLog::Log("OnChargeFailed commondity id = " + std::to_string(commodity.id));
    chargeFailCallBackParams1.Invoke(commodity);
}

// Escapes each byte that may not stand in an address: a space becomes %20, a newline %0A and "é"
// its two bytes, %C3%A9. Marks such as ? & = pass, so the link keeps its structure. A percent sign
// is escaped as well, so text must not come in already escaped: %20 would turn into %2520.
std::string FunctionDefine::NormaliseUri(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 16);
    // Unsigned, because a negative char would give an index outside the hex table below.
    for (unsigned char c : text) {
        bool keep = c > ' ' && c < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
                    c != '{' && c != '|' && c != '}' && c != '%';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string FunctionDefine::SupportMailUrl() const {
    std::string inner = "ID:" + std::to_string(NetWork::HelperFuncs::GetUserId()) +
                        "\nVersion:" + engine::Application::version() +
                        "\nModel:" + engine::Application::deviceModel() + "\n" +
                        engine::Application::operatingSystem();
    std::string body = SupportEmailBody;
    Replace(body, "{0}", inner);
    // Escaped as a whole at the end, which also takes care of the line breaks in the body and the
    // space in the subject.
    return NormaliseUri("mailto:" + serverEmail + "?subject=Contact us&body=" + body);
}

// True only if the system accepted the link; an unusable mailbox is logged and nothing is opened.
bool FunctionDefine::SendSupportMail() const {
    if (!usable("serverEmail")) {
        engine::Log::Error("payment settings: the support mailbox is unusable (" + unusable.at("serverEmail") + ")");
        return false;
    }
    return engine::Application::OpenURL(SupportMailUrl());
}

}  // namespace payment

namespace NetWork::HelperFuncs {

// 0 stands for no user, as Init does not leave a user with that id.
int32_t GetUserId() {
    auto* f = payment::FunctionDefine::Instance.get();
    return f ? f->userId : 0;
}

// Writes to the log only; a text meant for the player goes through the purchase messages.
void ShowNotification(const std::string& text) { DebugLog::Yellow("ShowNotification = " + text); }

}  // namespace NetWork::HelperFuncs
