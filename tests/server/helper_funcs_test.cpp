#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "engine/context.h"
#include "engine/random.h"
#include "server/helper_funcs.h"
#include "server/local_clock.h"

using namespace NetWork;

namespace {

// A tick is 100 ns. The tables write whole milliseconds as ms * kTicksPerMs and use raw ticks for
// fractions, so 15'000 ticks is 1.5 ms.
constexpr int64_t kTicksPerMs = 10'000;

// The generator and the random source live in the current context.
class WithContext : public ::testing::Test {
protected:
    engine::Context ctx_;
    engine::Context::Scope scope_{ctx_};
};
class RandomIds : public WithContext {};
class OrderId : public WithContext {};

// The cut comes before the rounding up, and the order matters: 2.00004 is first cut to 2.0000 and
// stays "2", where rounding up directly would give 2.01. 1.234 survives the cut and goes up to
// 1.24, and 99.991 goes up to 100.00, which loses its decimals.
TEST(MoneyText, CutsToFourDecimalsRoundsUpToCentsAndDropsZeroDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5, "5"},         {9.9, "9.9"},     {9.99, "9.99"},   {1.234, "1.24"},   {0.001, "0.01"},
        {2.00004, "2"},   {12.5, "12.5"},   {12.05, "12.05"}, {0, "0"},          {19.999, "20"},
        {0.00001, "0"},   {1234567.5, "1234567.5"},  // no group separators
        {-0.001, "0"},    // ceiling to zero writes no minus sign
        {99.991, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(HelperFuncs::AutoDoubleCash(c.value), c.text) << c.value;
}

TEST_F(RandomIds, DrawFromTheTableWithTheGlobalGenerator) {
    engine::Random::InitState(3);
    std::string ids = HelperFuncs::CreateRandomIds(32);
    ASSERT_EQ(ids.size(), 32u);
    for (char c : ids) EXPECT_NE(HelperFuncs::DistinctIdTable.find(c), std::string_view::npos) << c;
    engine::Random::InitState(3);
    EXPECT_EQ(HelperFuncs::CreateRandomIds(32), ids) << "follows the global seed";

    EXPECT_EQ(HelperFuncs::CreateRandomIds(0), "");
    EXPECT_EQ(HelperFuncs::CreateRandomIds(-4), "");

    // Every one of the 36 characters turns up, the first and last included.
    std::string many = HelperFuncs::CreateRandomIds(3600);
    EXPECT_EQ(std::set<char>(many.begin(), many.end()).size(), 36u);
}

TEST(TimeStamp, WholeMillisecondsOfTheLocalClockTiesToEven) {
    const struct {
        int64_t ticks;
        const char* stamp;
    } cases[] = {
        {0, "0"},
        {4'999, "0"},
        {5'000, "0"},   // 0.5 ms: to even
        {15'000, "2"},  // 1.5 ms: to even
        {25'000, "2"},
        {25'001, "3"},
        {-15'000, "-2"},
        {1709812800123 * kTicksPerMs, "1709812800123"},  // 2024-03-07 12:00:00.123
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelperFuncs::GetTimeStamp(LocalWallClock::FromTicks(c.ticks)), c.stamp) << c.ticks;
    }

    LocalWallClock before = LocalWallClock::Now();
    int64_t now = std::stoll(HelperFuncs::GetTimeStamp());
    LocalWallClock after = LocalWallClock::Now();
    EXPECT_GE(now, before.ticks / kTicksPerMs);
    // The stamp rounds to the nearest millisecond while this division truncates, so the stamp may
    // be one higher: 25'001 ticks give stamp 3 but quotient 2.
    EXPECT_LE(now, after.ticks / kTicksPerMs + 1);
}

TEST_F(OrderId, DateTimeStampRandomAndUser) {
    const struct {
        int64_t ms;
        const char* date;
    } cases[] = {
        {1709812800123, "2024-3-7"},  // no leading zeros
        {1956009599999, "2031-12-25"},
        {0, "1970-1-1"},
    };
    for (const auto& c : cases) {
        std::string id = HelperFuncs::GenerateOrderId(42, LocalWallClock::FromTicks(c.ms * kTicksPerMs));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(id, m, std::regex(R"(^(\d+-\d+-\d+)-(\d+)-(\d{6})-42$)"))) << id;
        EXPECT_EQ(m[1], c.date);
        EXPECT_EQ(m[2], std::to_string(c.ms));
        int r = std::stoi(m[3]);
        EXPECT_GE(r, 100000);
        EXPECT_LE(r, 999998);
    }
    EXPECT_TRUE(HelperFuncs::GenerateOrderId(-3).ends_with("--3"));
}

TEST(EmailCheck, FollowsThePatternAfterLowerCasing) {
    const struct {
        const char* email;
        bool ok;
    } cases[] = {
        {"John.Doe-X_Y@Example.COM", true},  // upper case, ".", "-", "_" in the local part
        {"a@b.co", true},
        {"player1@163.com", true},
        {"a@mail.com.cn", true},  // a third label of exactly two letters
        {"a@b.c", false},         // one letter after the domain's dot
        {"a@b.comm", false},
        {"a@b.c0m", false},
        {"a@b.com.net", false},   // a third label that is not two letters
        {"a@b.com.c", false},
        {"a@mail.example.com", false},
        {"a@b.c.com", false},
        {"a@b.com.cn.uk", false},
        {"@b.com", false},
        {"a@.com", false},
        {"a@b.", false},
        {"a@bcom", false},
        {"ab.com", false},
        {"a@b@c.com", false},
        {"a b@c.com", false},
        {"a+tag@b.com", false},
        {"a@b.com\n", false},
        {"a@b-c.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HelperFuncs::IsEmailString(c.email), c.ok) << c.email;
    // A very long local part must give a plain false. A recursive matcher, such as the one in
    // libstdc++'s std::regex, can run out of stack at this length.
    EXPECT_FALSE(HelperFuncs::IsEmailString(std::string(100000, 'a') + "@b"));
}

TEST(InputChars, EachFieldAllowsItsCharacters) {
    using Filter = bool (*)(char16_t);
    const struct {
        const char* name;
        Filter filter;
        std::u16string allowed, refused;
    } cases[] = {
        {"number", HelperFuncs::IsNumberChar, u"0123456789", u"a .+-/\u0663\uFF11"},
        {"letter/number", HelperFuncs::IsLetterNumberChar, u"azAZ09", u" ._\u00E9"},
        {"name", HelperFuncs::IsEnNameChar, u"azAZ", u"0 -\u00E9"},
        {"country", HelperFuncs::IsCountryCodeChar, u"USvn", u"1 "},
        {"state", HelperFuncs::IsStateChar, u"New York", u"-1."},
        {"city", HelperFuncs::IsCityChar, u"Ho Chi Minh", u"'1\u1EE9"},
        {"phone", HelperFuncs::IsPhoneNumberChar, u"+84909", u" -()"},
        {"card", HelperFuncs::IsCardNumberChar, u"4111 1111", u"-/a"},
        {"date", HelperFuncs::IsCardDateChar, u"12/29", u"- ."},
        {"email", HelperFuncs::IsEmailChar, u"aZ09.@_-", u" +!#\u00E9"},
    };
    for (const auto& c : cases) {
        // The character is printed as a number because C++20 deletes the output of char16_t to a
        // narrow stream.
        for (char16_t ch : c.allowed) EXPECT_TRUE(c.filter(ch)) << c.name << " " << int(ch);
        for (char16_t ch : c.refused) EXPECT_FALSE(c.filter(ch)) << c.name << " " << int(ch);
    }
}

// The filters see the text typed so far and the next character, since whether "." or "$" is
// allowed depends on what already stands there.
TEST(InputChars, CashTakesOneDotAndOneDollarSign) {
    const struct {
        const char* text;
        char16_t c;
        bool cash, noMark;
    } cases[] = {
        {"12.5", u'.', false, false},  // a second "."
        {"$1", u'$', false, false},    // a second "$"
        {"12", u'.', true, true},      // the first "."
        {"12", u'$', true, false},
        {"", u'7', true, true},
        {"$1.5", u'9', true, true},
        {"1", u'a', false, false},
        {"1", u',', false, false},
        {"1", u'-', false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelperFuncs::IsCashChar(c.text, c.c), c.cash) << c.text << " + " << char(c.c);
        EXPECT_EQ(HelperFuncs::IsCashCharNoMark(c.text, c.c), c.noMark) << c.text << " + " << char(c.c);
    }
}

}  // namespace

namespace {

// Milliseconds are floored here, not rounded as in GetTimeStamp: 9'999 extra ticks still leave
// 123. Flooring also matters below zero, where truncating -1 tick would give 1970-1-1 instead of
// the last millisecond of 1969.
TEST(LocalClock, CalendarPartsOfTheWallClock) {
    const struct {
        int64_t ticks;
        int year, month, day, ms;
    } cases[] = {
        {1709812800123 * kTicksPerMs + 9'999, 2024, 3, 7, 123},
        {1956009599999 * kTicksPerMs, 2031, 12, 25, 999},
        {0, 1970, 1, 1, 0},
        {-1, 1969, 12, 31, 999},  // before the epoch counts down from the previous day
        {951782400000 * kTicksPerMs, 2000, 2, 29, 0},
    };
    for (const auto& c : cases) {
        LocalWallClock t = LocalWallClock::FromTicks(c.ticks);
        EXPECT_EQ(t.Year(), c.year) << c.ticks;
        EXPECT_EQ(t.Month(), c.month) << c.ticks;
        EXPECT_EQ(t.Day(), c.day) << c.ticks;
        EXPECT_EQ(t.Millisecond(), c.ms) << c.ticks;
    }
}

}  // namespace
