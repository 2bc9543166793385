#pragma once
// The shared random source, one per context. Creating it seeds the context's generator, so
// every later draw of the game follows from that seed.
#include <cstdint>

#include "server/singleton.h"

namespace NetWork {

class RandomCenter : public CSingleton<RandomCenter> {
public:
    void InitState(uint64_t seed);
    float GetRandom();                        // [0, 1]
    float GetFloatRange(float min, float max);  // [min, max]
    int32_t GetIntRange(int32_t min, int32_t max);  // [min, max)

private:
    friend class CSingleton<RandomCenter>;
    RandomCenter();  // seeds with the millisecond of the local time
};

}  // namespace NetWork
