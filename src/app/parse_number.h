#pragma once
// Whole-token number parsing for the command line and scripts: no trailing characters, no
// infinities or NaNs.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace app {

inline bool ParseDouble(std::string_view s, double& out) {
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

inline bool ParseUnsigned(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    out = v;
    return true;
}

}  // namespace app
