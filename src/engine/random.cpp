#include "engine/random.h"

#include <cmath>

#include "engine/context.h"

namespace engine::Random {
namespace {
// xoshiro128** with splitmix64 seeding: fast, small state, same sequence on every platform.
struct State {
    uint32_t s[4];
    uint64_t seed;
};
uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
State seeded(uint64_t seed) {
    State s{};
    s.seed = seed;
    uint64_t x = seed;
    uint64_t a = splitmix(x), b = splitmix(x);
    s.s[0] = uint32_t(a);
    s.s[1] = uint32_t(a >> 32);
    s.s[2] = uint32_t(b);
    s.s[3] = uint32_t(b >> 32);
    if ((s.s[0] | s.s[1] | s.s[2] | s.s[3]) == 0) s.s[0] = 1;
    return s;
}
struct Stream {
    State state = seeded(0x5EED5EEDu);
};
State& st() { return Context::current().module<Stream>(detail::Module::Random).state; }
inline uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

void InitState(uint64_t seed) { st() = seeded(seed); }

uint64_t Seed() { return st().seed; }

uint32_t NextU32() {
    uint32_t* s = st().s;
    uint32_t result = rotl(s[1] * 5, 7) * 9;
    uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 11);
    return result;
}

int Range(int min, int max) {
    if (min == max) return min;
    // 64-bit span so that extreme bounds do not overflow; max < min mirrors the range.
    int64_t span = int64_t(max) - int64_t(min);
    uint64_t mag = span < 0 ? uint64_t(-span) : uint64_t(span);
    uint64_t r = (uint64_t(NextU32()) * mag) >> 32;  // [0, mag)
    return span < 0 ? int(int64_t(min) - int64_t(r)) : int(int64_t(min) + int64_t(r));
}

float value() {
    // 24 bits over 2^24 - 1 so that both ends of [0, 1] can come out.
    return float(NextU32() >> 8) / float((1u << 24) - 1);
}

float Range(float min, float max) { return min + (max - min) * value(); }

Vec2 insideUnitCircle() {
    float r = std::sqrt(float(NextU32() >> 8) / float(1u << 24));
    float a = float(NextU32() >> 8) / float(1u << 24) * 2.0f * kPi;
    return {r * std::cos(a), r * std::sin(a)};
}

}  // namespace engine::Random
