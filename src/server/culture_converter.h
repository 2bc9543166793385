#pragma once
// Number text in the "en-US" culture ("." decimals, "," groups), whatever the device's locale.
#include <optional>
#include <string_view>

namespace NetWork {

struct Culture {
    std::string_view name;
    char decimalSeparator;
    char groupSeparator;
};

struct CultureConverter {
    static constexpr Culture culture{"en-US", '.', ','};

    // Accepts surrounding white space, a leading sign, group separators in the whole part, a
    // fraction and an exponent. Empty when the text is not a number in that form.
    static std::optional<double> ToDouble(std::string_view text);
    static double ToDouble(double value) { return value; }
    static std::optional<float> ToSingle(std::string_view text);
    static float ToSingle(double value) { return static_cast<float>(value); }
};

}  // namespace NetWork
