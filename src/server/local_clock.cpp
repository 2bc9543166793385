/*
 * Computes the local wall clock by adding the zone offset to UTC and keeping the sum as ticks,
 * from which the calendar and millisecond getters derive their results without asking for the zone
 * again.
 */
#include "server/local_clock.h"

#include <chrono>
#include <ctime>

namespace NetWork {
namespace {
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;

// Rounds towards negative infinity where plain division rounds towards zero. One tick before 1970
// gives day -1, which is 1969-12-31, not day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::chrono::year_month_day date(int64_t ticks) {
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{floorDiv(ticks, kTicksPerDay)}}};
}
}  // namespace

LocalWallClock LocalWallClock::Now() {
    using namespace std::chrono;
    auto utc = system_clock::now();
    std::time_t secs = system_clock::to_time_t(utc);
    std::tm local{};
    localtime_r(&secs, &local);  // tm_gmtoff: the zone offset in force at that instant
    int64_t utcTicks = duration_cast<duration<int64_t, std::ratio<1, kTicksPerSecond>>>(utc.time_since_epoch()).count();
    return LocalWallClock{utcTicks + int64_t(local.tm_gmtoff) * kTicksPerSecond};
}

int LocalWallClock::Year() const { return int(date(ticks).year()); }
int LocalWallClock::Month() const { return int(unsigned(date(ticks).month())); }
int LocalWallClock::Day() const { return int(unsigned(date(ticks).day())); }
int LocalWallClock::Millisecond() const {
    // The floored remainder is never negative: ticks of -1 leave 9,999,999, which is millisecond
    // 999.
    int64_t inSecond = ticks - floorDiv(ticks, kTicksPerSecond) * kTicksPerSecond;
    return int(inSecond / 10'000);
}

}  // namespace NetWork
