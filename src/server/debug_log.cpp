/*
 * Passes text to the engine's log at three levels. The colour methods share one helper that wraps
 * the text in a rich-text tag and logs it at information level, so text logged through Red or
 * Orange is still not a warning or an error.
 */
#include "server/debug_log.h"

#include <string>

#include "engine/log.h"

namespace NetWork {
namespace {
void coloured(std::string_view colour, std::string_view text) {
    std::string line;
    // The fixed parts take 7 + 1 + 8 = 16 characters, so this reserve covers the whole line and
    // the appends below never reallocate.
    line.reserve(colour.size() + text.size() + 17);
    line.append("<color=").append(colour).append(">").append(text).append(DebugLog::End);
    engine::Log::Info(line);
}
}  // namespace

void DebugLog::Log(std::string_view text) { engine::Log::Info(text); }
void DebugLog::LogWarning(std::string_view text) { engine::Log::Warning(text); }
void DebugLog::LogError(std::string_view text) { engine::Log::Error(text); }

void DebugLog::Red(std::string_view text) { coloured("red", text); }
void DebugLog::Yellow(std::string_view text) { coloured("yellow", text); }
void DebugLog::Green(std::string_view text) { coloured("green", text); }
void DebugLog::Blue(std::string_view text) { coloured("blue", text); }
void DebugLog::Orange(std::string_view text) { coloured("orange", text); }
void DebugLog::Purple(std::string_view text) { coloured("purple", text); }
void DebugLog::Black(std::string_view text) { coloured("black", text); }
void DebugLog::Grey(std::string_view text) { coloured("grey", text); }

}  // namespace NetWork
