// The stored time text: its exact form, strict reading, whole minutes between two times, and
// independence from the machine's locale.
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "menus/datetime.h"

using menus::FormatDateTime;
using menus::LocalDateTime;
using menus::ParseDateTime;

// The hour is written without a leading zero, while the day, minutes and year are padded to two,
// two and four digits. Hour 0 becomes 12 AM and hour 12 becomes 12 PM. Seconds are dropped, not
// rounded: 15:07:42 gives 3:07 PM.
TEST(DateTimeText, WritesDayDateTwelveHourClockAndYear) {
    struct Case {
        LocalDateTime t;
        const char* text;
    } cases[] = {
        {{2019, 3, 5, 15, 7, 42}, "Tue 05 Mar 3:07 PM 2019"},
        {{2019, 3, 5, 0, 0, 0}, "Tue 05 Mar 12:00 AM 2019"},
        {{2024, 2, 29, 12, 30, 0}, "Thu 29 Feb 12:30 PM 2024"},
        {{2000, 1, 1, 9, 5, 59}, "Sat 01 Jan 9:05 AM 2000"},
        {{1969, 12, 31, 23, 59, 0}, "Wed 31 Dec 11:59 PM 1969"},
        {{2026, 11, 16, 10, 0, 0}, "Mon 16 Nov 10:00 AM 2026"},
        {{987, 7, 4, 1, 1, 0}, "Wed 04 Jul 1:01 AM 0987"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.t), c.text);
}

TEST(DateTimeText, ReadsWhatItWritesToTheMinute) {
    // Every 97 minutes and 13 seconds over some years, across month ends, leap days and noon.
    for (int64_t s = menus::ToSeconds({2019, 12, 30, 0, 0, 0}); s < menus::ToSeconds({2024, 3, 2, 0, 0, 0});
         s += 97 * 60 + 13) {
        LocalDateTime t = menus::FromSeconds(s);
        auto back = ParseDateTime(FormatDateTime(t));
        ASSERT_TRUE(back) << FormatDateTime(t);
        LocalDateTime want = t;
        // The text carries no seconds, so the value read back has second 0. The second step of the
        // loop, 01:37:13, is written as 1:37 AM and comes back as 01:37:00.
        want.second = 0;
        ASSERT_EQ(*back, want) << FormatDateTime(t);
    }
}

TEST(DateTimeText, ReadsNamesInAnyCase) {
    auto t = ParseDateTime("tue 05 MAR 3:07 pm 2019");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (LocalDateTime{2019, 3, 5, 15, 7, 0}));
    auto late = ParseDateTime("Tue 05 Mar 11:59 PM 2019");
    ASSERT_TRUE(late);
    // The hour gets 12 added for PM, so 11 PM reads as 23.
    EXPECT_EQ(late->hour, 23);
}

TEST(DateTimeText, RejectsAnythingElse) {
    // The day name has to agree with the date, the day and minutes need two digits, and the hour
    // runs from 1 to 12. The entry for year 0000 carries the weekday the calendar gives when
    // counted back, so it is the year itself that is refused.
    const char* bad[] = {
        "",
        "Tue 05 Mar 3:07 PM 2019 ",
        " Tue 05 Mar 3:07 PM 2019",
        "Mon 05 Mar 3:07 PM 2019",   // 5 March 2019 was a Tuesday
        "Tue 5 Mar 3:07 PM 2019",
        "Tue 05 Mar 03:07 PM 2019x",
        "Tue 05 Mar 13:07 PM 2019",
        "Tue 05 Mar 0:07 AM 2019",
        "Tue 05 Mar 3:7 PM 2019",
        "Tue 05 Mar 3:60 PM 2019",
        "Tue 05 Mar 3:07 XM 2019",
        "Tue 05 Mar 3:07 PM 19",
        "Tue 05 Mar 3:07 PM 20190",
        "Tue 05 Mrz 3:07 PM 2019",
        "Tue 05 Mar 3:07PM 2019",
        "Thu 31 Feb 3:07 PM 2019",
        "Tue 00 Mar 3:07 PM 2019",
        "Sat 01 Jan 3:07 PM 0000",
        "2019-03-05T15:07:00",
        "Tue 05 Mar 3:07 PM",
        "Di 05 März 15:07 2019",
    };
    for (const char* text : bad) EXPECT_FALSE(ParseDateTime(text)) << '"' << text << '"';
}

// The sign follows the direction from the first time to the second. From 15:01:00 to 15:00:30 is
// -30 seconds and gives 0, where rounding down would give -1; from 15:02:00 it is -90 seconds and
// gives -1, not -2.
TEST(DateTimeText, CountsWholeMinutesTruncatedTowardZero) {
    struct Case {
        LocalDateTime from, to;
        int64_t minutes;
    } cases[] = {
        {{2019, 3, 5, 15, 0, 0}, {2019, 3, 5, 15, 45, 30}, 45},
        {{2019, 3, 5, 15, 0, 0}, {2019, 3, 5, 17, 0, 0}, 120},
        {{2019, 12, 31, 23, 59, 0}, {2020, 1, 1, 0, 1, 0}, 2},
        {{2019, 3, 5, 15, 0, 0}, {2019, 3, 5, 15, 0, 59}, 0},
        {{2019, 3, 5, 15, 1, 0}, {2019, 3, 5, 15, 0, 30}, 0},
        {{2019, 3, 5, 15, 2, 0}, {2019, 3, 5, 15, 0, 30}, -1},
        {{2024, 2, 28, 12, 0, 0}, {2024, 3, 1, 12, 0, 0}, 2 * 24 * 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menus::WholeMinutes(c.from, c.to), c.minutes) << FormatDateTime(c.from) << " -> " << FormatDateTime(c.to);
}

namespace {
// A locale that groups every digit and uses other marks, as some players' machines do.
struct Odd : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string is a list of group sizes held as character codes, and the last size repeats. A
    // stream using this locale would print 2019 as 2.0.1.9.
    std::string do_grouping() const override { return "\1"; }
    std::string do_truename() const override { return "wahr"; }
};
}  // namespace

TEST(DateTimeText, IgnoresTheMachinesLocale) {
    // The new locale takes ownership of the facet, so no delete is needed. The call returns the
    // former global locale, which is kept to be put back.
    std::locale before = std::locale::global(std::locale(std::locale::classic(), new Odd));
    std::string text = FormatDateTime({2019, 3, 5, 15, 7, 0});
    auto back = ParseDateTime("Tue 05 Mar 3:07 PM 2019");
    // The old locale returns before the checks, because ASSERT_TRUE leaves the test on failure and
    // would otherwise keep the odd locale in force for later tests.
    std::locale::global(before);
    EXPECT_EQ(text, "Tue 05 Mar 3:07 PM 2019");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->year, 2019);
}

TEST(UtcText, WritesAndReadsTheUtcFormStrictly) {
    struct Case {
        const char* text;
        // Times before 1970 are negative and still valid, as the case with -60 shows. The last
        // second of 1969 would equal the marker, so it cannot serve as an accepted case here.
        int64_t seconds;  // -1: rejected
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2019-03-05T15:07:00Z", menus::ToSeconds({2019, 3, 5, 15, 7, 0})},
        {"2024-02-29T23:59:59Z", menus::ToSeconds({2024, 2, 29, 23, 59, 59})},
        {"0001-01-01T00:00:00Z", menus::ToSeconds({1, 1, 1, 0, 0, 0})},
        {"1969-12-31T23:59:00Z", -60},
        {"2023-02-29T10:00:00Z", -1},   // not a leap year
        {"2019-13-05T15:07:00Z", -1},
        {"2019-03-05T24:00:00Z", -1},
        {"2019-03-05T15:60:00Z", -1},
        {"2019-03-05 15:07:00Z", -1},
        {"2019-03-05T15:07:00", -1},    // no zone
        {"2019-03-05T15:07:00+01:00", -1},
        {"2019-3-05T15:07:00Z", -1},
        {"0000-01-01T00:00:00Z", -1},
        {"2019-03-05T15:07:00Z ", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = menus::ParseUtc(c.text);
        if (c.seconds == -1) {
            EXPECT_FALSE(t);
        } else {
            ASSERT_TRUE(t);
            EXPECT_EQ(*t, c.seconds);
            // Accepted texts must also come back unchanged, which holds the writer to the same
            // padding, such as 0001 for year 1.
            EXPECT_EQ(menus::FormatUtc(*t), c.text);
        }
    }
}
