#pragma once
// The one global random source, seedable. Not for keys or ids that must be unguessable.
#include <cstdint>

#include "engine/math.h"

namespace engine::Random {
void InitState(uint64_t seed);
uint64_t Seed();  // the seed last set
// Uniform integer in [min, max); equal bounds give min; max < min is swapped like the range it names.
int Range(int min, int max);
// Uniform float in the closed range [min, max].
float Range(float min, float max);
float value();  // [0, 1]
Vec2 insideUnitCircle();
uint32_t NextU32();
}  // namespace engine::Random
