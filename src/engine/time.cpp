#include "engine/time.h"

#include "engine/context.h"

namespace engine {
namespace detail {
TimeState& timeState() { return Context::current().module<TimeState>(Module::Time); }
void AdvanceTime(double dt, double realDt) {
    TimeState& s = timeState();
    if (dt < 0) dt = 0;
    if (realDt < 0) realDt = dt;
    s.unscaledDeltaD = dt;
    s.deltaD = dt * s.scale;
    s.unscaledDelta = float(s.unscaledDeltaD);
    s.delta = float(s.deltaD);
    s.time += dt * s.scale;
    s.realtime += realDt;
    // Exponential smoothing, like a frame-time display would want.
    s.smoothDelta = s.smoothDelta + (s.delta - s.smoothDelta) * 0.2f;
    ++s.frame;
}
}  // namespace detail

float Time::time() { return float(detail::timeState().time); }
double Time::timeAsDouble() { return detail::timeState().time; }
float Time::deltaTime() { return detail::timeState().delta; }
float Time::unscaledDeltaTime() { return detail::timeState().unscaledDelta; }
double Time::deltaTimeAsDouble() { return detail::timeState().deltaD; }
double Time::unscaledDeltaTimeAsDouble() { return detail::timeState().unscaledDeltaD; }
float Time::smoothDeltaTime() { return detail::timeState().smoothDelta; }
float Time::realtimeSinceStartup() { return float(detail::timeState().realtime); }
double Time::realtimeSinceStartupAsDouble() { return detail::timeState().realtime; }
float Time::timeSinceLevelLoad() {
    auto& s = detail::timeState();
    return float(s.time - s.levelLoadTime);
}
float Time::timeScale() { return detail::timeState().scale; }
// Negative values become 0: scaled time can stop but not run backwards.
void Time::setTimeScale(float v) { detail::timeState().scale = v < 0 ? 0 : v; }
long Time::frameCount() { return detail::timeState().frame; }

}  // namespace engine
