#include "payment/pay_center_response.h"

#include "payment/pay_center_request.h"
#include "server/aes.h"
#include "server/debug_log.h"

namespace NetWorkPayC {
namespace {

using NetWork::JsonHelper;

// Gives compact text. The replace handler swaps bytes that are not valid UTF-8 for U+FFFD, where
// the library's default would throw and the whole ToJson call with it.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string PayCenterResponse::ErrorString() const {
    if (!error) return {};
    return "error_code=" + std::to_string(error->error_code) + ",error_msg=" + error->error_msg;
}

// The fixed text stands in when there is no message, and also when the message contains "Request
// Successfully", which would read as a success in a failure notice. The match is case-sensitive
// and may sit anywhere in the message.
std::string PayCenterResponse::ErrorStringToUser() const {
    if (!error || error->error_msg.empty() || error->error_msg.find("Request Successfully") != std::string::npos)
        return "Charge Failed";
    return error->error_msg;
}

std::string LaunchPaypalResponse::ToJson() const { return JsonHelper::ToJson(*this); }
std::string LaunchCreditCardResponse::ToJson() const { return JsonHelper::ToJson(*this); }
std::string QueryOrderResponse::ToJson() const { return JsonHelper::ToJson(*this); }
std::string GetMerchantResponse::ToJson() const { return JsonHelper::ToJson(*this); }
std::string LaunchApplePayResponse::ToJson() const { return JsonHelper::ToJson(*this); }

std::optional<std::vector<JavaScript>> LaunchCreditCardResponse::Data::HelperToJavaScript() const {
    return HelperToJavaScript(CurrentSettings().appSecret);
}

std::optional<std::vector<JavaScript>> LaunchCreditCardResponse::Data::HelperToJavaScript(
    std::string_view appSecret) const {
    // nullopt means that there were no helpers to work on. If there were some but each was
    // skipped, the result is an empty vector, so callers must allow for both. Skipped entries also
    // shift positions: match a script to its page by sub_string, not by index.
    if (!helpers || helpers->empty()) return std::nullopt;
    std::vector<JavaScript> scripts;
    for (const Helper& h : *helpers) {
        if (h.sub_string.empty() || h.content.empty()) continue;
        size_t hash = h.content.find('#');
        // Exactly one "#" is required: "abc#QUJD" splits into the IV text "abc" and the ciphertext
        // "QUJD", while "abc" and "a#b#c" are skipped without a log line. Each entry brings its
        // own IV, hence a new tool for each.
        if (hash == std::string::npos || h.content.find('#', hash + 1) != std::string::npos) continue;
        NetWork::AESTool tool(std::string(appSecret), h.content.substr(0, hash));
        auto plain = tool.Decipher(std::string_view(h.content).substr(hash + 1));
        if (!plain.ok) {
            // The reason names the cipher's complaint only, never the key.
            NetWork::DebugLog::LogWarning("HelperToJavaScript: skipped the script for " + h.sub_string + ": " +
                                          plain.error);
            continue;
        }
        scripts.push_back(JavaScript{h.sub_string, std::move(plain.value)});
    }
    return scripts;
}

std::string FailedEnvelopeText(std::string_view errorText, int32_t errorCode) {
    Json j{{"info", ""}, {"status", 0}, {"error", {{"error_code", errorCode}, {"error_msg", std::string(errorText)}}}};
    return dump(j);
}

}  // namespace NetWorkPayC
