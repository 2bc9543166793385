#pragma once
// The device's local wall clock: the date and time a clock in the player's zone shows,
// counted from 1970-01-01 00:00 as if that were UTC (ahead of Unix time by the zone offset).
#include <cstdint>

namespace NetWork {

struct LocalWallClock {
    int64_t ticks = 0;  // 100-nanosecond units since 1970-01-01 00:00, local

    static LocalWallClock Now();
    static LocalWallClock FromTicks(int64_t t) { return LocalWallClock{t}; }

    int Year() const;
    int Month() const;  // 1 to 12
    int Day() const;    // 1 to 31
    int Millisecond() const;  // 0 to 999 within the current second
};

}  // namespace NetWork
