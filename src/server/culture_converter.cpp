#include "server/culture_converter.h"

#include <charconv>
#include <cmath>
#include <string>

namespace NetWork {
namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<double> CultureConverter::ToDouble(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);

    // Rebuild the text in the one form from_chars reads (it ignores the C locale): no plus
    // sign, no group separators. Group separators are allowed only among the whole digits.
    std::string plain;
    plain.reserve(text.size());
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain.push_back('-');
        ++i;
    }
    bool digits = false;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == culture.groupSeparator); ++i) {
        if (text[i] == culture.groupSeparator) {
            // A separator needs a digit before it, so ",5" fails if the comma is the group
            // separator.
            if (!digits) return std::nullopt;
            // Dropped without checking group sizes: "1,234" and "12,34" both become 1234.
            continue;
        }
        digits = true;
        plain.push_back(text[i]);
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        // This also keeps out "inf" and "nan", which from_chars would accept.
        if (!(isDigit(c) || c == culture.decimalSeparator || c == 'e' || c == 'E' || c == '+' || c == '-')) {
            return std::nullopt;
        }
        plain.push_back(c);
    }
    if (plain.empty() || plain == "-") return std::nullopt;

    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::general);
    // The whole text must be used up: "1.5-2" stops at the minus and is refused, as is "1e999" for
    // its range.
    if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

std::optional<float> CultureConverter::ToSingle(std::string_view text) {
    auto d = ToDouble(text);
    if (!d) return std::nullopt;
    float f = static_cast<float>(*d);
    // For example, 1e39 fits a double but becomes infinite as a float.
    if (std::isinf(f) && !std::isinf(*d)) return std::nullopt;  // out of float range
    return f;
}

}  // namespace NetWork
