// Free gold: the refill for time away, when the time is stored, and the menu countdown.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/datetime.h"
#include "menus/free_gold.h"

using namespace engine;
using engine::testing::Harness;
using menus::LocalDateTime;

namespace {

// The local clock for one test.
struct Clock {
    // The half minute is there to be dropped: the stored text for this moment reads 3:45 PM, and
    // the time since 3:00 PM counts as 45 minutes.
    LocalDateTime now{2019, 3, 5, 15, 45, 30};
    Clock() {
        // The function reads the field on each call, so a test moves the clock by assigning to it.
        // It holds a pointer to this object, which is why the destructor takes it out again.
        menus::LocalClock::Set([this] { return now; });
    }
    ~Clock() { menus::LocalClock::Set(nullptr); }
};

// A harness must exist, and the settings must be written beforehand: the refill is done by the
// time this returns, and the tests check its result without a step.
CheckTimeControll* StartRefill() {
    CheckTimeControll* c = nullptr;
    World::current().Build([&] { c = CreateGameObject("CheckTime")->AddComponent<CheckTimeControll>(); });
    return c;
}

std::string Stored() { return store::Settings::GetString("datetime", "<none>"); }

}  // namespace

TEST(AwayRefill, PaysTenAMinuteUpToTheStartingBalance) {
    struct Case {
        const char* name;
        int gold;              // -1: none stored
        const char* stored;    // null: none stored
        int wantGold;          // -1: still none stored
        int wantMinutes;
        bool rewritten;
        int paid;  // what the home menu's greeting says
    } cases[] = {
        {"first launch", -1, nullptr, -1, 0, true, 0},
        {"45 minutes and a half", 400, "Tue 05 Mar 3:00 PM 2019", 850, 45, true, 450},
        {"two hours", 400, "Tue 05 Mar 1:45 PM 2019", 1000, 120, true, 600},
        {"a rich player", 1200, "Tue 05 Mar 1:45 PM 2019", 1200, 120, true, 0},
        {"exactly the start", 1000, "Tue 05 Mar 3:00 PM 2019", 1000, 45, true, 0},
        {"a day and a year", 0, "Mon 05 Mar 3:45 PM 2018", 1000, 525600, true, 1000},
        {"within the minute", 10, "Tue 05 Mar 3:45 PM 2019", 10, 0, true, 0},
        {"a negative balance", -500, "Tue 05 Mar 3:00 PM 2019", -50, 45, true, 450},
        // Ten gold a minute would overflow a 32-bit balance.
        {"centuries away", 0, "Mon 01 Jan 12:00 AM 0001", 1000, 1061456625, true, 1000},
        {"the clock was set back", 400, "Tue 05 Mar 4:45 PM 2019", 400, 0, true, 0},
        {"unparsable", 400, "05/03/2019 15:00", 400, 0, false, 0},
        {"a wrong day name", 400, "Mon 05 Mar 3:00 PM 2019", 400, 0, false, 0},
    };
    for (const Case& c : cases) {
        Harness h;
        Clock clock;  // the clock is the harness's context's
        if (c.gold != -1) store::Settings::SetInt("gold", c.gold);
        if (c.stored) store::Settings::SetString("datetime", c.stored);
        CheckTimeControll* refill = StartRefill();
        EXPECT_EQ(refill->timeEner, c.wantMinutes) << c.name;
        if (c.wantGold == -1)
            EXPECT_FALSE(store::Settings::HasKey("gold")) << c.name;
        else
            EXPECT_EQ(store::Settings::GetInt("gold", 0), c.wantGold) << c.name;
        EXPECT_EQ(Stored(), c.rewritten ? "Tue 05 Mar 3:45 PM 2019" : c.stored) << c.name;
        EXPECT_EQ(CheckTimeControll::TakeAwayGold(), c.paid) << c.name;
        EXPECT_EQ(CheckTimeControll::TakeAwayGold(), 0) << c.name << ": said once";
    }
}

TEST(AwayRefill, StoresTheTimeWhenTheGameGoesToTheBackgroundAndAtQuitAndSurvivesSceneLoads) {
    Harness h;
    Clock clock;  // the clock is the harness's context's
    World::RegisterScene("RefillTestNext", [] {});
    store::Settings::SetString("datetime", "garbage");
    StartRefill();
    EXPECT_EQ(Stored(), "garbage");

    h.world().LoadSceneNow("RefillTestNext");
    ASSERT_EQ(FindObjectsOfType<CheckTimeControll>().size(), 1u);

    clock.now = {2019, 3, 5, 16, 10, 5};
    h.world().SetPaused(false);
    EXPECT_EQ(Stored(), "garbage");
    h.world().SetPaused(true);
    EXPECT_EQ(Stored(), "Tue 05 Mar 4:10 PM 2019");

    clock.now = {2019, 3, 6, 9, 0, 0};
    h.world().SetPaused(false);
    h.world().Quit();
    EXPECT_EQ(Stored(), "Wed 06 Mar 9:00 AM 2019");
}

TEST(AwayRefill, AStoredTimeAheadOfTheClockStartsTheCountAgainFromNow) {
    {
        Harness h;
        Clock clock;  // the clock is the harness's context's
        store::Settings::SetInt("gold", 400);
        store::Settings::SetString("datetime", "Wed 06 Mar 3:45 PM 2019");
        StartRefill();
        EXPECT_EQ(store::Settings::GetInt("gold", 0), 400);
        EXPECT_EQ(Stored(), "Tue 05 Mar 3:45 PM 2019");
        // The next start ten minutes later pays those ten minutes only (as if the quit was
        // never seen: both stored times put back).
        std::string kept = Stored();
        std::string keptUtc = store::Settings::GetString("datetime_utc");
        clock.now.minute += 10;
        h.world().Quit();
        store::Settings::SetString("datetime", kept);
        store::Settings::SetString("datetime_utc", keptUtc);
        StartRefill();
        EXPECT_EQ(store::Settings::GetInt("gold", 0), 500);
    }
}

// A device clock in a time zone: the UTC moment and the local clock that shows it.
struct ZoneClock {
    int64_t utc = menus::ToSeconds({2019, 3, 5, 15, 45, 30});
    int offsetMinutes = 0;
    ZoneClock() {
        menus::UtcClock::Set([this] { return utc; });
        // The local time is worked out from the UTC seconds, so a test can change the moment and
        // the zone separately. With an offset of 540, 15:45:30 UTC shows as 00:45:30 on the next
        // day.
        menus::LocalClock::Set([this] { return menus::FromSeconds(utc + offsetMinutes * 60); });
    }
    // Both functions hold a pointer to this object, so both are removed before it goes away.
    ~ZoneClock() {
        menus::UtcClock::Set(nullptr);
        menus::LocalClock::Set(nullptr);
    }
};

TEST(AwayRefill, CountsRealTimeAwayAcrossTimeZonesAndWritesBothTimes) {
    struct Case {
        const char* name;
        int fromOffset, toOffset;  // minutes east of UTC at the quit and at the next start
        int awayMinutes;           // real time between them
        bool utcStored;            // false: only "datetime", as older builds left it
        int wantMinutes;
    } cases[] = {
        {"east by nine hours, one minute later", 0, 540, 1, true, 1},
        {"west by nine hours, five hours later", 0, -540, 300, true, 300},
        {"west by an hour, ten minutes later", 60, 0, 10, true, 10},
        {"same zone", 120, 120, 45, true, 45},
        {"east, without the UTC time: the local text counts", 0, 540, 1, false, 541},
        {"west, without the UTC time: the clock seems set back", 0, -540, 300, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ZoneClock clock;  // the clocks are the harness's context's
        clock.offsetMinutes = c.fromOffset;
        store::Settings::SetInt("gold", 100);
        CheckTimeControll::StoreNow();  // the quit
        std::string utcAtQuit = store::Settings::GetString("datetime_utc", "none");
        EXPECT_EQ(utcAtQuit, menus::FormatUtc(clock.utc - 30));  // the minute "datetime" shows
        if (!c.utcStored) store::Settings::DeleteKey("datetime_utc");

        clock.utc += c.awayMinutes * 60;
        clock.offsetMinutes = c.toOffset;
        CheckTimeControll* refill = StartRefill();
        EXPECT_EQ(refill->timeEner, c.wantMinutes);
        EXPECT_EQ(store::Settings::GetInt("gold", 0), std::min(1000, 100 + 10 * c.wantMinutes));
        EXPECT_EQ(Stored(), menus::FormatDateTime(menus::FromSeconds(clock.utc + c.toOffset * 60)));
        EXPECT_EQ(store::Settings::GetString("datetime_utc"), menus::FormatUtc(clock.utc - 30));
    }
}

TEST(AwayRefill, AMalformedUtcTimeFallsBackToTheLocalText) {
    Harness h;
    ZoneClock clock;  // the clocks are the harness's context's
    store::Settings::SetInt("gold", 100);
    store::Settings::SetString("datetime", "Tue 05 Mar 3:40 PM 2019");
    store::Settings::SetString("datetime_utc", "yesterday");
    CheckTimeControll* refill = StartRefill();
    EXPECT_EQ(refill->timeEner, 5);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 150);
    EXPECT_TRUE(h.log().contains(LogLevel::Warning, "UTC"));
    EXPECT_EQ(store::Settings::GetString("datetime_utc"), "2019-03-05T15:45:00Z");
}

namespace {
struct Countdown {
    Ref<texttimecontrol> timer;
    Ref<UiText> own, balance;
};

Countdown MakeCountdown(Harness& h) {
    Countdown c;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        c.balance = UI::AddText(UI::CreateNode("Gold", canvas, {100, 100}, {200, 50}), "", 30);
        GameObject* node = UI::CreateNode("Timer", canvas, {300, 100}, {100, 50});
        c.own = UI::AddText(node, "60", 30);
        auto* t = node->AddComponent<texttimecontrol>();
        // The timer writes the new balance to this label when it pays; its own countdown goes to
        // the text on its node.
        t->_lb = c.balance.get();
        c.timer = t;
    });
    return c;
}
}  // namespace

TEST(MenuCountdown, CountsSixtyDownThenPaysTenOnTheSixtyFirstSecondAndStartsAgain) {
    Harness h(0.1);
    store::Settings::SetInt("gold", 980);
    Countdown c = MakeCountdown(h);
    h.Step();
    EXPECT_EQ(c.own->text, "+10 gold in 60 s");
    h.RunFor(0.95);
    EXPECT_EQ(c.own->text, "+10 gold in 59 s");
    h.RunFor(59);
    EXPECT_EQ(c.own->text, "+10 gold in 0 s");
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 980);
    h.RunFor(0.9);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 980);
    h.RunFor(0.1);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 990);
    EXPECT_EQ(c.balance->text, "990");
    EXPECT_EQ(c.own->text, "+10 gold in 60 s");
    EXPECT_EQ(c.timer->timequa, 60);
    h.RunFor(1);
    EXPECT_EQ(c.own->text, "+10 gold in 59 s");
    // The payment that reaches the start balance ends the count: the refill is full.
    h.RunFor(60);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 1000);
    EXPECT_EQ(c.own->text, "Free gold: full");
    h.RunFor(61);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 1000);
    EXPECT_EQ(c.timer->timequa, 0);
    EXPECT_EQ(c.own->text, "Free gold: full");
}

TEST(MenuCountdown, TheLabelSaysTheSecondsWithTheirUnitOrThatTheRefillIsFull) {
    struct Case {
        int seconds, gold;
        const char* text;
    } cases[] = {{60, 0, "+10 gold in 60 s"},   {1, 999, "+10 gold in 1 s"},  {0, 999, "+10 gold in 0 s"},
                 {0, 1000, "Free gold: full"},  {42, 1000, "Free gold: full"}, {0, 250000, "Free gold: full"}};
    for (const Case& c : cases) EXPECT_EQ(texttimecontrol::Text(c.seconds, c.gold), c.text) << c.seconds << " " << c.gold;
}

TEST(MenuCountdown, WaitingAtZeroPaysAtTheFirstSecondTheBalanceIsBelowAndIsNotCapped) {
    Harness h(0.1);
    Countdown c = MakeCountdown(h);
    h.RunFor(75.05);
    EXPECT_EQ(c.timer->timequa, 0);
    EXPECT_FALSE(store::Settings::HasKey("gold"));
    store::Settings::SetInt("gold", 995);
    h.RunFor(1);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 1005);
    EXPECT_EQ(c.balance->text, "1005");
    EXPECT_EQ(c.timer->timequa, 60);
}

TEST(MenuCountdown, StopsWithItsScene) {
    Harness h(0.1);
    World::RegisterScene("CountdownTestOther", [] {});
    store::Settings::SetInt("gold", 100);
    MakeCountdown(h);
    h.RunFor(30);
    h.world().LoadSceneNow("CountdownTestOther");
    h.RunFor(120);
    EXPECT_EQ(store::Settings::GetInt("gold", 0), 100);
}
