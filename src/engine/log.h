#pragma once
// The debug log: information, warning and error lines. Colour tags stay in the text; only the
// echo to a terminal draws them as terminal colours.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);

// Where lines go besides the capture sinks; stderr by default. Pass nullptr to silence.
using Sink = std::function<void(const LogLine&)>;
void SetSink(Sink sink);
void SetEcho(bool echo);  // echo to stderr (on by default)

// Outside text inside a message: quoted, at most its first kQuotedBytes bytes, with quotes,
// backslashes and bytes that are not printable ASCII escaped, so a line stays one short
// readable line whatever was read.
inline constexpr size_t kQuotedBytes = 80;
std::string Quote(std::string_view s);
}  // namespace Log

// Collects every line written while it lives (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    bool contains(std::string_view fragment) const;
    bool contains(LogLevel level, std::string_view fragment) const;
    int count(std::string_view fragment) const;
    void clear() { lines_.clear(); }

private:
    friend void Log::Write(LogLevel, std::string_view);
    std::vector<LogLine> lines_;
};

}  // namespace engine
