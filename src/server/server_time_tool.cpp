#include "server/server_time_tool.h"

#include <cmath>
#include <limits>

#include "engine/context.h"
#include "engine/time.h"

namespace NetWork {
namespace {
// The context's server clock: the value last set and the real time it was set at.
struct ServerClock {
    double serverTimeSpanSeconds = 0;
    double realtimeSinceStartup = 0;
};
ServerClock& clock() { return engine::Context::current().get<ServerClock>(); }
}  // namespace

void ServerTimeTool::Set(double seconds) {
    ServerClock& c = clock();
    if (!(seconds > 0) || seconds == c.serverTimeSpanSeconds) return;
    c.serverTimeSpanSeconds = seconds;
    c.realtimeSinceStartup = engine::Time::realtimeSinceStartupAsDouble();
}

double ServerTimeTool::ServerTimeSpanSeconds() {
    const ServerClock& c = clock();
    return c.serverTimeSpanSeconds + (engine::Time::realtimeSinceStartupAsDouble() - c.realtimeSinceStartup);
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
