/*
 * Forwards to the engine's global generator and keeps no state here, so InitState, or the first
 * use that constructs the instance, restarts the sequence for other users of that generator too.
 */
#include "server/random_center.h"

#include "engine/random.h"
#include "server/local_clock.h"

namespace NetWork {

RandomCenter::RandomCenter() { engine::Random::InitState(uint64_t(LocalWallClock::Now().Millisecond())); }

void RandomCenter::InitState(uint64_t seed) { engine::Random::InitState(seed); }
float RandomCenter::GetRandom() { return engine::Random::value(); }
float RandomCenter::GetFloatRange(float min, float max) { return engine::Random::Range(min, max); }
int32_t RandomCenter::GetIntRange(int32_t min, int32_t max) { return engine::Random::Range(min, max); }

}  // namespace NetWork
