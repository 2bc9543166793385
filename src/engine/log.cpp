#include "engine/log.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "engine/rich_text.h"

namespace engine {
namespace {
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> c;
    return c;
}
Log::Sink& sink() {
    static Log::Sink s;
    return s;
}
bool& echo() {
    static bool e = true;
    return e;
}
const char* levelName(LogLevel l) {
    switch (l) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "?";
}
}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
    LogLine line{level, std::string(text)};
    for (LogCapture* c : captures()) c->lines_.push_back(line);
    if (sink()) sink()(line);
    if (!echo()) return;
    // A terminal draws the colour tags; a file or a pipe keeps the line as written.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    const std::string shown = terminal ? TerminalText(line.text) : line.text;
    std::fprintf(stderr, "[%s] %s\n", levelName(level), shown.c_str());
}
std::string Log::Quote(std::string_view s) {
    constexpr const char* hex = "0123456789abcdef";
    std::string out = "\"";
    size_t n = std::min(s.size(), kQuotedBytes);
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
    if (s.size() > n) out += "...";
    return out;
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }
void Log::SetSink(Sink s) { sink() = std::move(s); }
void Log::SetEcho(bool e) { echo() = e; }

LogCapture::LogCapture() { captures().push_back(this); }
// Write appends through these raw pointers, so a capture must leave the list before its memory
// goes.
LogCapture::~LogCapture() {
    auto& c = captures();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}
bool LogCapture::contains(std::string_view fragment) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; });
}
bool LogCapture::contains(LogLevel level, std::string_view fragment) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& l) {
        return l.level == level && l.text.find(fragment) != std::string::npos;
    });
}
// Counts matching lines, not occurrences: a line holding the fragment twice adds one.
int LogCapture::count(std::string_view fragment) const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) {
        return l.text.find(fragment) != std::string::npos;
    }));
}

}  // namespace engine
