#pragma once
// A word from outside input (a script, the command line) inside an error message: quoted, at
// most its first 80 bytes, with quotes, backslashes and bytes that are not printable ASCII
// escaped, so a message stays one short readable line whatever was read.
#include <cstddef>
#include <string>
#include <string_view>

namespace app {

inline constexpr size_t kQuotedBytes = 80;

inline std::string Quote(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    size_t n = s.size() < kQuotedBytes ? s.size() : kQuotedBytes;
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

}  // namespace app
