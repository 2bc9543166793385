#pragma once
// The stored "datetime" text: a local date and time in the form "Tue 05 Mar 3:07 PM 2019",
// written and read with fixed English names whatever the machine's locale, and the local
// clock it is taken from (replaceable in tests).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace menus {

inline constexpr const char* kDateTimeKey = "datetime";
// Our own key beside it: the same moment in UTC, "2019-03-05T15:07:00Z", so that a move to
// another time zone neither pays nor loses time away.
inline constexpr const char* kDateTimeUtcKey = "datetime_utc";

// A civil date and time as a clock in the player's zone shows it.
struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
    bool operator==(const LocalDateTime&) const = default;
};

// Seconds from 1970-01-01 00:00 as if the local clock were UTC, and back.
int64_t ToSeconds(const LocalDateTime& t);
LocalDateTime FromSeconds(int64_t seconds);
int DayOfWeek(const LocalDateTime& t);  // 0 Sunday .. 6 Saturday

// "ddd dd MMM h:mm tt yyyy"; seconds are dropped.
std::string FormatDateTime(const LocalDateTime& t);
// The same form, names matched without regard to case, the day name checked against the date.
// Anything else (missing parts, extra text, a 13th month, a Monday that is a Tuesday) is empty.
std::optional<LocalDateTime> ParseDateTime(std::string_view text);

// Whole minutes from `from` to `to`, truncated toward zero (negative when `from` is later).
int64_t WholeMinutes(const LocalDateTime& from, const LocalDateTime& to);

// Unix seconds as "YYYY-MM-DDTHH:MM:SSZ", and back (that form only, years 0001 to 9999).
std::string FormatUtc(int64_t unixSeconds);
std::optional<int64_t> ParseUtc(std::string_view text);

namespace LocalClock {
LocalDateTime Now();
// Tests pass a clock of their own for the current context; an empty function restores the
// device's.
void Set(std::function<LocalDateTime()> clock);
}  // namespace LocalClock

// The device's clock in Unix seconds. While a test replaces only the local clock, this one
// follows it as if the zone were UTC.
namespace UtcClock {
int64_t Now();
void Set(std::function<int64_t()> clock);
}  // namespace UtcClock

}  // namespace menus
