#pragma once
// Looking for a card datum in text the game or a back end wrote (logs, the settings file).
#include <cctype>
#include <cstddef>
#include <string_view>

namespace testsupport {

// Whether `digits` (a CVC) stands in `text` as a value of its own. It does not inside a longer
// run of digits (order ids, time stamps), nor inside a letters-and-digits run of 16 or more
// (signatures, digests, nonces): three given digits turn up there by chance now and then.
inline bool HoldsStandaloneNumber(std::string_view text, std::string_view digits) {
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    auto alnum = [&](size_t i) { return std::isalnum(static_cast<unsigned char>(text[i])) != 0; };
    for (size_t p = text.find(digits); p != std::string_view::npos; p = text.find(digits, p + 1)) {
        const size_t end = p + digits.size();
        if ((p > 0 && digit(p - 1)) || (end < text.size() && digit(end))) continue;
        size_t from = p, to = end;
        while (from > 0 && alnum(from - 1)) --from;
        while (to < text.size() && alnum(to)) ++to;
        if (to - from >= 16) continue;
        return true;
    }
    return false;
}

}  // namespace testsupport
