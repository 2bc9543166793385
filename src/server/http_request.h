#pragma once
// One call to the game server: its API path, parameters, retry and timing settings, waiting
// indicator settings and result callback, and the three wire forms of its parameters (GET
// query, JSON body, form) with the signature the server checks. Sent through CourierManager.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"
#include "server/callback_def.h"
#include "server/response.h"

namespace engine::http {
struct Request;
}

namespace NetWork {

// A parameter value. monostate is a missing value: the body builders leave such entries out,
// and so does the signature, so the server can check exactly what it received.
using ParamValue = std::variant<std::monostate, int32_t, int64_t, double, bool, std::string>;
// Integers in decimal, strings as they are, doubles in the shortest text that reads back the
// same ("." decimals), booleans "true"/"false".
std::string ParamText(const ParamValue& v);

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    // The answer: the call's answer type (see ApiRequest) or a plain Response.
    using delegate_OnResult = std::function<void(const Response& response)>;
    using Param = std::pair<std::string, ParamValue>;

    static constexpr const char* SignatureName = "signature";
    static constexpr int32_t defTimeOut = 15;
    static constexpr int32_t userLoginTimeOut = 30;
    static inline const std::string Authorization = "";

    // What login calls tell the server about the device, per context.
    struct Locale {
        std::string timezone;     // cached by Timezone()
        std::string crackCommon;  // put before the system language
    };
    // The current context's.
    static Locale& locale();

    delegate_OnResult OnResult;
    std::string api;
    bool isGet = false;
    std::string postContentType;
    bool useRawData = false;
    float delayReq = 0;
    int32_t repeat = 1;
    float repeatSpace = 1.0f;
    bool CallOnceWhenError = false;
    int32_t failType = 0;
    std::string failDesc = "fail";
    CallbackDef::OnCallBackParams0 OnFailedOK;
    int32_t needLog = 2;
    std::vector<Param> Params;
    std::optional<std::string> fileData;
    std::string signature;   // the last base string: it holds the signing key, never logged
    std::string signatured;  // 40 lower-case hex digits
    std::string encryptSignature;
    std::string encryptSignatured;
    bool needToken = true;
    int32_t timeout = defTimeOut;
    bool isUnique = true;
    bool doWithNoToken = true;
    std::string waitName;
    engine::Ref<engine::GameObject> waitParent;
    engine::Ref<engine::GameObject> waitParentEx;
    std::string waitDesc;
    bool updateTimestamp = false;
    bool zip = false;
    bool isEncrypt = false;
    int64_t UserId = 0;
    std::string shownWaitName;  // the indicator name this call last showed (its node may be gone by the hide)

    explicit HttpRequest(delegate_OnResult onResult = nullptr);
    virtual ~HttpRequest() = default;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void AddParam(std::string key, ParamValue value);
    void AddFile(std::string bytes);
    void AddLoginParams(const std::string& distinct_id);
    void UseGZipCompress();
    void UseEncrypt();
    void SetNotUpdateTimestamp(int32_t timestamp);
    void AutoTimestampParam();
    int32_t GetParamTimeStamp() const;

    // Sorts Params and signs every entry that is sent (a "file" entry never).
    void GenSignature();
    // Signs an envelope's "encrypted" and "timestamp" members; returns encryptSignatured.
    std::string GenEncryptSignature(const nlohmann::ordered_json& envelope);
    // The same from the members' texts (the Base64 text, the timestamp as written).
    std::string GenEncryptSignature(std::string_view encrypted, std::string_view timestamp);
    // SHA-1 of the UTF-8 bytes, 40 upper-case hex digits.
    static std::string Hash(const std::string& text);

    std::string GenGetParams();
    std::string GenPostJsonData();
    std::string GenPostByteData() { return GenPostJsonData(); }
    void SetCourierFields(engine::http::Request& form);

    static const std::string& Timezone();
    static const std::string& crackTimezone() { return Timezone(); }
    // The whole-hours part of a UTC offset in seconds, truncated toward zero ("5", "-3", "0").
    static std::string TimezoneText(long offsetSeconds);

    // Hand this request to the dispatcher (it must be owned by a shared_ptr).
    void Post();
    void Get();

    // The answer of this call's own type (ApiRequest<T> reads a T), read from the server's
    // text (a text that does not read gives code SerializeFail, never null), or made for a
    // call that got no usable answer. Every answer OnResult sees is made by one of these.
    virtual std::shared_ptr<Response> ReadAnswer(std::string_view text) const;
    virtual std::shared_ptr<Response> MakeAnswer(int32_t code, std::string error) const;

private:
    // Signs the given (key, value text) entries, already in order.
    void signEntries(const std::vector<std::pair<std::string, std::string>>& entries);
    void signBase(std::string base);  // "k=v&k=v" of the entries
    std::string applyKey(std::string base) const;
    void sortParams();
    bool sendable(const Param& p, const char* what) const;
};

}  // namespace NetWork
