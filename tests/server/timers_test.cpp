#include <gtest/gtest.h>

#include "engine/context.h"
#include "engine/random.h"
#include "engine/time.h"
#include "server/interval_time.h"
#include "server/server_time_tool.h"

using namespace NetWork;

namespace {

class GameClock : public ::testing::Test {
protected:
    engine::Context ctx_;
    engine::Context::Scope scope_{ctx_};
    void SetUp() override { engine::detail::timeState() = {}; }
    void TearDown() override { engine::detail::timeState() = {}; }
    // Pinned rather than accumulated, so the boundaries below are the exact values named.
    static void At(double gameTime) { engine::detail::timeState().time = gameTime; }
};

struct Poll {
    double time;
    bool fires;
};

TEST_F(GameClock, IntervalTimeFiresAfterItsIntervalAndRestartsFromThePoll) {
    At(10);
    // Made at 10, it is due after 12. The poll at 12.1 fires and sets 14.1, and the one at 14.15
    // sets 16.15.
    IntervalTime timer(2);
    const Poll polls[] = {
        {11.9, false}, {12.0, false},  // strictly after the interval
        {12.1, true},                  // next at 14.1: lateness is not made up
        {12.2, false}, {14.0, false}, {14.1, false}, {14.15, true}, {14.2, false},
    };
    for (const auto& p : polls) {
        At(p.time);
        EXPECT_EQ(timer.IsNextTime(), p.fires) << "at " << p.time;
    }
    // Forcing makes the next poll fire, and that poll schedules anew, so the second one is false.
    timer.ForceNextTime();
    EXPECT_TRUE(timer.IsNextTime());
    EXPECT_FALSE(timer.IsNextTime());
}

TEST_F(GameClock, IntervalTimeWithAStartInterval) {
    At(3);
    // The first wait is the start interval, 3 + 0.5 = 3.5. From the poll at 3.6 on, the normal
    // interval of 4 applies, giving 7.6.
    IntervalTime timer(0.5f, 4);
    const Poll polls[] = {{3.4, false}, {3.6, true}, {7.5, false}, {7.7, true}};
    for (const auto& p : polls) {
        At(p.time);
        EXPECT_EQ(timer.IsNextTime(), p.fires) << "at " << p.time;
    }
}

TEST_F(GameClock, HighIntervalTimeCatchesUpOnItsGrid) {
    HighIntervalTime timer(1);
    // First polled at 5.3: the grid steps 0 -> 1 -> ... -> 6, one step per poll.
    const Poll polls[] = {
        {5.3, true}, {5.4, true}, {5.5, true}, {5.6, true}, {5.7, true}, {5.8, true},
        {5.9, false}, {5.99, false},
        {6.0, true},  // on the grid point itself
        {6.5, false}, {6.99, false}, {7.0, true}, {7.01, false},
        {8.2, true},  // late: the next one is still due at 9, not 9.2
        {8.3, false}, {9.0, true},
    };
    for (const auto& p : polls) {
        At(p.time);
        EXPECT_EQ(timer.IsNextTime(), p.fires) << "at " << p.time;
    }
    // Exact equality is fine here, because steps of 1 from 0 are exact in a double and lateness
    // never enters the sum.
    EXPECT_EQ(timer.nextTime, 10.0);
}

TEST_F(GameClock, IntervalRandomTimeDrawsWithinItsRange) {
    engine::Random::InitState(11);
    IntervalRandomTime timer(1, 3);
    EXPECT_EQ(timer.x(), 1);
    EXPECT_EQ(timer.y(), 3);
    EXPECT_FALSE(timer.IsNextTime());  // 0 is not before 0
    At(0.5);
    EXPECT_TRUE(timer.IsNextTime());
    EXPECT_TRUE(timer.IsNextTime()) << "asking does not reschedule";
    // Unlike IsNextTime, this call also draws a new due time when it fires: 0.5 plus 1 to 3, hence
    // 1.5 to 3.5.
    EXPECT_TRUE(timer.IsAutoNextTime());
    EXPECT_GE(timer.nextTime, 1.5);
    EXPECT_LE(timer.nextTime, 3.5);
    EXPECT_FALSE(timer.IsAutoNextTime());
    At(timer.nextTime);
    EXPECT_FALSE(timer.IsNextTime()) << "due strictly after the drawn time";

    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < 2000; ++i) {
        timer.RandomNextTime();
        double d = timer.nextTime - engine::Time::timeAsDouble();
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    EXPECT_GE(lo, 1.0);
    EXPECT_LE(hi, 3.0);
    // With 2000 draws over a width of 2, about 50 should fall within 0.05 of either end, so a
    // range that is too narrow shows up.
    EXPECT_LT(lo, 1.05);
    EXPECT_GT(hi, 2.95);
}

// The fixture resets the engine clock but not the last value given to ServerTimeTool. A scenario
// must therefore start with a value different from the one set before it, or Set ignores it and
// the old base stays.
class ServerClock : public GameClock {};

TEST_F(ServerClock, SetIgnoresNonPositiveAndRepeatedValues) {
    ServerTimeTool::Set(1000);
    engine::detail::AdvanceTime(2.5);
    EXPECT_DOUBLE_EQ(ServerTimeTool::ServerTimeSpanSeconds(), 1002.5);

    ServerTimeTool::Set(0);
    ServerTimeTool::Set(-5);
    EXPECT_DOUBLE_EQ(ServerTimeTool::ServerTimeSpanSeconds(), 1002.5);

    // The same value again keeps the real-time base it was set at.
    ServerTimeTool::Set(1000);
    EXPECT_DOUBLE_EQ(ServerTimeTool::ServerTimeSpanSeconds(), 1002.5);

    ServerTimeTool::Set(2000);
    EXPECT_DOUBLE_EQ(ServerTimeTool::ServerTimeSpanSeconds(), 2000);
    engine::detail::AdvanceTime(1);
    EXPECT_DOUBLE_EQ(ServerTimeTool::ServerTimeSpanSeconds(), 2001);
}

// Ties go to the even second, so 100.5 gives 100 but 101.5 gives 102. The halves are exact in
// binary, so these are true ties.
TEST_F(ServerClock, WholeSecondsRoundTiesToEven) {
    const struct {
        double set;
        int32_t whole;
    } cases[] = {{100.5, 100}, {101.5, 102}, {102.5, 102}, {99.4, 99}, {99.6, 100}, {1709812800.5, 1709812800}};
    for (const auto& c : cases) {
        ServerTimeTool::Set(c.set);
        EXPECT_EQ(ServerTimeTool::ServerTimeSpanSecondsInt32(), c.whole) << c.set;
    }
    // The clock moves on with real time, not with the scaled game clock.
    ServerTimeTool::Set(500);
    // A scale of 0 freezes game time while 3 real seconds pass, so 503 can come from real time
    // alone.
    engine::Time::setTimeScale(0);
    engine::detail::AdvanceTime(3);
    engine::Time::setTimeScale(1);
    EXPECT_EQ(ServerTimeTool::ServerTimeSpanSecondsInt32(), 503);
}

TEST_F(ServerClock, EachContextKeepsItsOwn) {
    ServerTimeTool::Set(1000);
    {
        engine::Context other;
        engine::Context::Scope scope(other);
        EXPECT_EQ(ServerTimeTool::ServerTimeSpanSecondsInt32(), 0);
        ServerTimeTool::Set(5000);
        EXPECT_EQ(ServerTimeTool::ServerTimeSpanSecondsInt32(), 5000);
    }
    EXPECT_EQ(ServerTimeTool::ServerTimeSpanSecondsInt32(), 1000);
}

}  // namespace
