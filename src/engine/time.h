#pragma once
// The game clock, sampled once a frame by the loop. All values in seconds.

namespace engine {

struct Time {
    static float time();                 // scaled time since start
    static double timeAsDouble();
    static float deltaTime();            // scaled frame time
    static float unscaledDeltaTime();
    static double deltaTimeAsDouble();
    static double unscaledDeltaTimeAsDouble();
    static float smoothDeltaTime();
    static float realtimeSinceStartup(); // real time, unaffected by the time scale
    static double realtimeSinceStartupAsDouble();
    static float timeSinceLevelLoad();   // scaled time since the current scene was loaded
    static float timeScale();
    static void setTimeScale(float s);
    static long frameCount();
};

namespace detail {
struct TimeState {
    double time = 0;
    double realtime = 0;
    double levelLoadTime = 0;
    float delta = 0;
    float unscaledDelta = 0;
    double deltaD = 0;
    double unscaledDeltaD = 0;
    float smoothDelta = 1.0f / 60.0f;
    float scale = 1;
    long frame = 0;
};
TimeState& timeState();
// Advances the clock by one frame: dt of game time (before the time scale) and realDt of
// wall-clock time (negative: the same as dt).
void AdvanceTime(double dt, double realDt = -1);
}  // namespace detail

}  // namespace engine
