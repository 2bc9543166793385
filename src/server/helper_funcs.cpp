/*
 * Builds time stamps, order ids, random ids and price text, and checks e-mail addresses and single
 * typed characters. The overloads without a clock argument read the wall clock once and pass that
 * reading on, so the result rests on a single moment. An order id embeds the time stamp of the
 * same moment. The character filters keep no state, so the cash filters need the field's current
 * text to refuse a second "." or "$".
 */
#include "server/helper_funcs.h"

#include <charconv>
#include <cmath>

#include "engine/random.h"
#include "server/random_center.h"

namespace NetWork::HelperFuncs {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isLowerLetterOrDigit(char c) { return isLowerLetter(c) || (c >= '0' && c <= '9'); }

// True for empty text, so a caller that needs at least one character must test the length itself.
template <class Pred>
bool all(std::string_view s, Pred pred) {
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}

}  // namespace

std::string GetTimeStamp() { return GetTimeStamp(LocalWallClock::Now()); }

std::string GetTimeStamp(LocalWallClock now) {
    constexpr int64_t kTicksPerMs = 10'000;
    int64_t ms = now.ticks / kTicksPerMs;
    int64_t rest = now.ticks % kTicksPerMs;
    // Division truncates toward zero, so times before 1970 are moved down to the millisecond
    // below: -15000 ticks first give -1 and -5000, then -2 and 5000.
    if (rest < 0) {
        rest += kTicksPerMs;
        --ms;
    }
    // A tie goes to the even millisecond: 25000 ticks stay at 2, while 35000 go up from 3 to 4.
    if (rest > kTicksPerMs / 2 || (rest == kTicksPerMs / 2 && (ms & 1) != 0)) ++ms;
    return std::to_string(ms);
}

std::string GenerateOrderId(int32_t userId) { return GenerateOrderId(userId, LocalWallClock::Now()); }

// The date and the time stamp come from the same `now`, so they cannot disagree around midnight.
// Month and day are not padded with zeros.
std::string GenerateOrderId(int32_t userId, LocalWallClock now) {
    std::string id = std::to_string(now.Year());
    id += '-';
    id += std::to_string(now.Month());
    id += '-';
    id += std::to_string(now.Day());
    id += '-';
    id += GetTimeStamp(now);
    id += '-';
    id += std::to_string(RandomCenter::Instance().GetIntRange(100000, 999999));
    id += '-';
    id += std::to_string(userId);
    return id;
}

std::string CreateRandomIds(int n) {
    std::string ids;
    if (n <= 0) return ids;
    ids.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        // Range has to exclude its upper bound here, because the table's size is one past its last
        // index.
        ids.push_back(DistinctIdTable[std::size_t(engine::Random::Range(0, int(DistinctIdTable.size())))]);
    }
    return ids;
}

std::string AutoDoubleCash(double value) {
    // A price that is not a number shows as nothing to pay rather than as "nan".
    if (!std::isfinite(value)) return "0";
    // The floor drops everything past four decimals, so tiny excess does not add a cent: 9.98001
    // becomes 99800, then 998 cents, then 9.98. A real fraction of a cent still rounds up: 9.981
    // gives 998.1, then 999, then 9.99.
    double v = std::ceil(std::floor(value * 10000) / 100) / 100 + 0.0;  // + 0.0: no "-0"
    // A huge finite price can overflow to infinity in the multiplication above.
    if (!std::isfinite(v)) return "0";
    // to_chars, not printf: the decimal point must not follow the C locale.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0";
    std::string text(buf, end);
    std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot + 3 != text.size()) return text;
    // Two decimals are present from here on: "9.99" stays, "9.90" loses one character, and "5.00"
    // loses its point as well.
    if (text[dot + 2] != '0') return text;
    if (text[dot + 1] != '0') return text.substr(0, dot + 2);
    return text.substr(0, dot);
}

bool IsEmailString(std::string_view email) {
    // The pattern ^([0-9A-Za-z\-_\.]+)@([0-9a-z]+\.[a-z]{2,3}(\.[a-z]{2})?)$ over the
    // lower-cased text, matched by hand: linear, and no regex engine recursion on long input.
    std::string s(email);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // Splitting at the first "@" is enough, since a second one lands in the domain, where no part
    // allows it.
    std::size_t at = s.find('@');
    if (at == std::string::npos || at == 0) return false;
    std::string_view local(s.data(), at);
    std::string_view domain(s.data() + at + 1, s.size() - at - 1);
    if (!all(local, [](char c) { return isLowerLetterOrDigit(c) || c == '-' || c == '_' || c == '.'; })) {
        return false;
    }
    std::size_t dot1 = domain.find('.');
    if (dot1 == std::string_view::npos || dot1 == 0) return false;
    std::string_view host = domain.substr(0, dot1);
    std::string_view rest = domain.substr(dot1 + 1);
    std::size_t dot2 = rest.find('.');
    std::string_view top = rest.substr(0, dot2);
    std::string_view country = dot2 == std::string_view::npos ? std::string_view() : rest.substr(dot2 + 1);
    if (!all(host, isLowerLetterOrDigit)) return false;
    if (top.size() < 2 || top.size() > 3 || !all(top, isLowerLetter)) return false;
    if (dot2 != std::string_view::npos && (country.size() != 2 || !all(country, isLowerLetter))) return false;
    return true;
}

bool IsNumberChar(char16_t c) { return isDigit(c); }
bool IsLetterNumberChar(char16_t c) { return isLetter(c) || isDigit(c); }
bool IsEnNameChar(char16_t c) { return isLetter(c); }
bool IsCountryCodeChar(char16_t c) { return isLetter(c); }
bool IsStateChar(char16_t c) { return isLetter(c) || c == u' '; }
bool IsCityChar(char16_t c) { return isLetter(c) || c == u' '; }
bool IsPhoneNumberChar(char16_t c) { return isDigit(c) || c == u'+'; }
bool IsCardNumberChar(char16_t c) { return isDigit(c) || c == u' '; }
bool IsCardDateChar(char16_t c) { return isDigit(c) || c == u'/'; }
bool IsEmailChar(char16_t c) {
    return isLetter(c) || isDigit(c) || c == u'.' || c == u'@' || c == u'_' || c == u'-';
}

bool IsCashChar(std::string_view text, char16_t c) {
    if (c == u'$') return text.find('$') == std::string_view::npos;
    return IsCashCharNoMark(text, c);
}

bool IsCashCharNoMark(std::string_view text, char16_t c) {
    if (isDigit(c)) return true;
    if (c == u'.') return text.find('.') == std::string_view::npos;
    return false;
}

}  // namespace NetWork::HelperFuncs
