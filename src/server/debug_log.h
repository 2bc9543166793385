#pragma once
// The debug log of the server and payment code: three levels, and rich-text colour tags kept
// in the text.
#include <string_view>

namespace NetWork {

struct DebugLog {
    static constexpr const char* End = "</color>";
    static constexpr const char* HttpRequest = "<color=#00C4FDFF>";
    static constexpr const char* HttpResponse = "<color=#8D6DFFFF>";
    static constexpr const char* HttpWarning = "<color=yellow>";
    static constexpr const char* HttpError = "<color=orange>";
    static constexpr const char* Deposit = "<color=purple>";
    static constexpr const char* DepositWarning = "<color=yellow>";
    static constexpr const char* DepositError = "<color=orange>";

    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);

    // "<color=name>" + text + "</color>" at information level.
    static void Red(std::string_view text);
    static void Yellow(std::string_view text);
    static void Green(std::string_view text);
    static void Blue(std::string_view text);
    static void Orange(std::string_view text);
    static void Purple(std::string_view text);
    static void Black(std::string_view text);
    static void Grey(std::string_view text);
};

}  // namespace NetWork
