#include <gtest/gtest.h>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/random.h"
#include "server/culture_converter.h"
#include "server/debug_log.h"
#include "server/random_center.h"
#include "server/singleton.h"

using namespace NetWork;
using engine::LogCapture;
using engine::LogLevel;

namespace {

struct Counted : CSingleton<Counted> {
    static inline int made = 0;
    Counted() { ++made; }
    int value = 0;
};

// Plain singletons live in the current context.
class PlainSingleton : public ::testing::Test {
protected:
    engine::Context ctx_;
    engine::Context::Scope scope_{ctx_};
};
class RandomSource : public PlainSingleton {};

TEST_F(PlainSingleton, IsMadeOnceOnFirstUse) {
    EXPECT_EQ(Counted::made, 0);
    Counted::Instance().value = 5;
    EXPECT_EQ(Counted::made, 1);
    EXPECT_EQ(Counted::Instance().value, 5);
    EXPECT_EQ(&Counted::Instance(), &Counted::Instance());
    EXPECT_EQ(Counted::made, 1);
}

TEST_F(RandomSource, DrivesTheEngineGenerator) {
    RandomCenter& rc = RandomCenter::Instance();
    EXPECT_EQ(&rc, &RandomCenter::Instance());
    rc.InitState(9);
    int a = rc.GetIntRange(0, 1000);
    float f = rc.GetFloatRange(2, 3);
    engine::Random::InitState(9);
    EXPECT_EQ(engine::Random::Range(0, 1000), a);
    EXPECT_EQ(engine::Random::Range(2.0f, 3.0f), f);

    bool sawLow = false;
    for (int i = 0; i < 5000; ++i) {
        int r = rc.GetIntRange(100000, 999999);
        EXPECT_GE(r, 100000);
        EXPECT_LT(r, 999999);
        float u = rc.GetRandom();
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
        sawLow |= rc.GetIntRange(0, 2) == 0;
    }
    EXPECT_TRUE(sawLow);
    EXPECT_EQ(rc.GetIntRange(4, 4), 4);
}

// Commas are dropped without checking groups of three, so "1,5" reads as 15. They are refused at
// the start and after the decimal point. Outer spaces are trimmed, but an inner one makes the text
// unreadable.
TEST(Culture, ReadsNumbersTheEnUsWay) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5},           {"1,234.5", 1234.5}, {" -2.5e3 ", -2500}, {"+7", 7},
        {".5", 0.5},            {"1,5", 15},         {"0", 0},            {"", std::nullopt},
        {"abc", std::nullopt},  {"1.2.3", std::nullopt}, {"1,5.2,1", std::nullopt}, {",5", std::nullopt},
        {"1e", std::nullopt},   {"-", std::nullopt}, {"1 000", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CultureConverter::ToDouble(c.text), c.value) << c.text;
    EXPECT_EQ(CultureConverter::ToSingle("3.25"), 3.25f);
    // 1e39 is a valid double but lies above the largest float, about 3.4e38. It is reported as no
    // value instead of infinity.
    EXPECT_EQ(CultureConverter::ToSingle("1e39"), std::nullopt);
    EXPECT_EQ(CultureConverter::ToSingle(2.5), 2.5f);
    EXPECT_EQ(CultureConverter::culture.name, "en-US");
}

TEST(DebugLogLines, LevelsAndColourTags) {
    LogCapture log;
    DebugLog::Log("info");
    DebugLog::LogWarning("warn");
    DebugLog::LogError("err");
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Info);
    EXPECT_EQ(log.lines()[1].level, LogLevel::Warning);
    EXPECT_EQ(log.lines()[2].level, LogLevel::Error);

    const struct {
        void (*write)(std::string_view);
        const char* line;
    } colours[] = {
        {DebugLog::Red, "<color=red>x</color>"},       {DebugLog::Yellow, "<color=yellow>x</color>"},
        {DebugLog::Green, "<color=green>x</color>"},   {DebugLog::Blue, "<color=blue>x</color>"},
        {DebugLog::Orange, "<color=orange>x</color>"}, {DebugLog::Purple, "<color=purple>x</color>"},
        {DebugLog::Black, "<color=black>x</color>"},   {DebugLog::Grey, "<color=grey>x</color>"},
    };
    for (const auto& c : colours) {
        // Clearing first lets the size check prove that one call writes exactly one line.
        log.clear();
        c.write("x");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, LogLevel::Info);
        EXPECT_EQ(log.lines()[0].text, c.line);
    }
    log.clear();
    // HttpError holds the opening tag and End the closing one, so callers put their text between
    // the two.
    DebugLog::Log(std::string(DebugLog::HttpError) + "Failed" + DebugLog::End);
    EXPECT_TRUE(log.contains("<color=orange>Failed</color>"));
}

}  // namespace
