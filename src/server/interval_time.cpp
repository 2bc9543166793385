/*
 * Compares the scaled game clock with a stored due time; nothing fires unless it is polled.
 */
#include "server/interval_time.h"

#include "engine/random.h"
#include "engine/time.h"

namespace NetWork {
namespace {
double now() { return engine::Time::timeAsDouble(); }
}  // namespace

IntervalTime::IntervalTime(float interval) : interval(interval), nextTime(now() + interval) {}

IntervalTime::IntervalTime(float start_interval, float interval)
    : interval(interval), nextTime(now() + start_interval) {}

bool IntervalTime::IsNextTime() {
    double t = now();
    if (t > nextTime) {
        // Counts from the poll, not the due time: due at 10, polled at 10.4 with interval 1, next
        // is 11.4.
        nextTime = t + interval;
        return true;
    }
    return false;
}

bool HighIntervalTime::IsNextTime() {
    if (now() - nextTime >= 0) {
        // Steps from the due time: due at 10 and polled at 12.5 with interval 1, it fires three
        // times.
        nextTime += interval;
        return true;
    }
    return false;
}

void IntervalRandomTime::RandomNextTime() { nextTime = now() + engine::Random::Range(time.x, time.y); }

bool IntervalRandomTime::IsAutoNextTime() {
    if (nextTime < now()) {
        RandomNextTime();
        return true;
    }
    return false;
}

bool IntervalRandomTime::IsNextTime() const { return nextTime < now(); }

}  // namespace NetWork
