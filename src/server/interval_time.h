#pragma once
// Polled timers on the scaled game clock. They allocate nothing; owners poll them each frame.
// Times are kept in double: float game seconds lose whole frames after a few hours.
#include "engine/math.h"

namespace NetWork {

// Fires once `interval` has passed since it last fired; lateness is not made up.
class IntervalTime {
public:
    explicit IntervalTime(float interval);
    IntervalTime(float start_interval, float interval);
    bool IsNextTime();
    void ForceNextTime() { nextTime = 0; }

    float interval;
    double nextTime;
};

// Fires on a fixed grid of `interval` steps: a late poll is made up by the next ones,
// so a poll after a long pause fires once for every step that was missed.
class HighIntervalTime {
public:
    explicit HighIntervalTime(float interval) : interval(interval) {}
    bool IsNextTime();

    float interval;
    double nextTime = 0;
};

// Fires after a random interval drawn from [x, y] (the engine's global random source).
class IntervalRandomTime {
public:
    IntervalRandomTime(float x, float y) : time(x, y) {}
    void RandomNextTime();
    bool IsAutoNextTime();  // fires and draws the next time
    bool IsNextTime() const;  // only asks
    float x() const { return time.x; }
    float y() const { return time.y; }

    engine::Vec2 time;
    double nextTime = 0;
};

}  // namespace NetWork
