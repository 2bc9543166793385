#include "server/server_time_tool.h"

#include <cmath>
#include <limits>

#include "engine/time.h"

namespace NetWork {

void ServerTimeTool::Set(double seconds) {
    if (!(seconds > 0) || seconds == serverTimeSpanSeconds) return;
    serverTimeSpanSeconds = seconds;
    realtimeSinceStartup = engine::Time::realtimeSinceStartupAsDouble();
}

double ServerTimeTool::ServerTimeSpanSeconds() {
    return serverTimeSpanSeconds + (engine::Time::realtimeSinceStartupAsDouble() - realtimeSinceStartup);
}

int32_t ServerTimeTool::ServerTimeSpanSecondsInt32() {
    // nearbyint rounds ties to even in the default rounding mode. Clamped: past 2038 a
    // wrapped value would be worse than a stuck one.
    double r = std::nearbyint(ServerTimeSpanSeconds());
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (!(r >= lo)) return std::numeric_limits<int32_t>::min();
    if (r > hi) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

}  // namespace NetWork
