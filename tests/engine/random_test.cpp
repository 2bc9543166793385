#include <gtest/gtest.h>

#include "engine/context.h"
#include "engine/random.h"

using namespace engine;

TEST(Random, RangesAndSeeds) {
    Context context;
    Context::Scope scope(context);
    Random::InitState(42);
    for (int i = 0; i < 1000; ++i) {
        int v = Random::Range(3, 7);
        EXPECT_GE(v, 3);
        EXPECT_LT(v, 7);
        float f = Random::Range(-1.0f, 2.0f);
        EXPECT_GE(f, -1.0f);
        EXPECT_LE(f, 2.0f);
        Vec2 p = Random::insideUnitCircle();
        EXPECT_LE(p.sqrLength(), 1.0f + 1e-6f);
    }
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(2.5f, 2.5f), 2.5f);
    Random::InitState(7);
    uint32_t a = Random::NextU32();
    Random::InitState(7);
    EXPECT_EQ(a, Random::NextU32());
}

TEST(Random, IntegerRangeIsUniformEnough) {
    Context context;
    Context::Scope scope(context);
    Random::InitState(1);
    int counts[2] = {0, 0};
    for (int i = 0; i < 20000; ++i) counts[Random::Range(0, 2)]++;
    EXPECT_NEAR(counts[0], 10000, 400);
}
