#pragma once
// The server clock in Unix seconds: set once, then advanced by the engine's real-time clock.
// One per context.
#include <cstdint>

namespace NetWork {

class ServerTimeTool {
public:
    // Ignored unless positive and different from the stored value, so a repeated setting
    // does not move the real-time base.
    static void Set(double seconds);
    static double ServerTimeSpanSeconds();
    // Rounded to the nearest second, ties to even.
    static int32_t ServerTimeSpanSecondsInt32();
};

}  // namespace NetWork
