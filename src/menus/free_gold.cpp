#include "menus/free_gold.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "economy/gold.h"
#include "engine/context.h"
#include "engine/log.h"
#include "store/settings.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/datetime.h"

using namespace engine;
using namespace economy;
using menus::LocalDateTime;

namespace {
// The gold the refill of this launch paid, until the home menu greets the player with it.
struct AwayGold {
    int gold = 0;
    static AwayGold& current() { return Context::current().get<AwayGold>(); }
};

constexpr int kGoldPerMinute = 10;
constexpr int kCountdownSeconds = 60;
constexpr int kCountdownGold = 10;
}  // namespace

namespace {
// The UTC moment of the minute that "datetime" shows: both count from the same instant.
int64_t MinuteStart(int64_t utc) { return utc - ((utc % 60) + 60) % 60; }

void Store(const LocalDateTime& now, int64_t nowUtc) {
    store::Settings::SetString(menus::kDateTimeKey, menus::FormatDateTime(now));
    store::Settings::SetString(menus::kDateTimeUtcKey, menus::FormatUtc(MinuteStart(nowUtc)));
}
}  // namespace

void CheckTimeControll::StoreNow() { Store(menus::LocalClock::Now(), menus::UtcClock::Now()); }

void CheckTimeControll::Awake() {
    DontDestroyOnLoad(gameObject());
    LocalDateTime now = menus::LocalClock::Now();
    int64_t nowUtc = menus::UtcClock::Now();
    std::string stored = store::Settings::GetString(menus::kDateTimeKey, menus::FormatDateTime(now));
    std::optional<LocalDateTime> then = menus::ParseDateTime(stored);
    // The UTC moment counts when it is there: the local text jumps with every change of zone.
    std::optional<int64_t> thenUtc;
    if (store::Settings::HasKey(menus::kDateTimeUtcKey)) {
        std::string utc = store::Settings::GetString(menus::kDateTimeUtcKey);
        thenUtc = menus::ParseUtc(utc);
        if (!thenUtc)
            Log::Warning("CheckTimeControll: the stored UTC time does not parse; counting from \"datetime\"");
    }
    timeEner = 0;
    AwayGold::current().gold = 0;
    if (!then && !thenUtc) {
        // Left as it is until the next quit rewrites it.
        Log::Warning("CheckTimeControll: the stored time \"" + stored + "\" does not parse; no refill");
        return;
    }
    int64_t minutes = thenUtc ? (nowUtc - *thenUtc) / 60 : menus::WholeMinutes(*then, now);
    if (minutes < 0) {
        // The clock was set back: no refill, and the count starts again from now.
        Log::Warning("CheckTimeControll: the stored time lies ahead of the clock; no refill");
        minutes = 0;
    }
    timeEner = int(std::min<int64_t>(minutes, INT32_MAX));
    int gold = ReadGold();
    if (gold < kInitGoldCount) {
        int64_t refilled = int64_t(gold) + int64_t(timeEner) * kGoldPerMinute;
        int paid = int(std::min<int64_t>(refilled, kInitGoldCount));
        AwayGold::current().gold = paid - gold;
        store::Settings::SetInt(kGoldKey, paid);
    }
    Store(now, nowUtc);
}

int CheckTimeControll::TakeAwayGold() {
    int& g = AwayGold::current().gold;
    int n = g;
    g = 0;
    return n;
}

// Coming back from the background pays nothing; the refill is counted in Awake.
void CheckTimeControll::OnApplicationPause(bool paused) {
    if (paused) StoreNow();
}

void CheckTimeControll::OnApplicationQuit() { StoreNow(); }

void texttimecontrol::Awake() {
    timequa = kCountdownSeconds;
    _this = GetComponent<UiText>();
}

void texttimecontrol::Start() {
    show();
    StartCoroutine(countdown());
}

std::string texttimecontrol::Text(int secondsLeft, int gold) {
    // At the ceiling nothing is paid: a count that stops at 0 reads as broken.
    if (gold >= kInitGoldCount) return "Free gold: full";
    return "+" + std::to_string(kCountdownGold) + " gold in " + std::to_string(secondsLeft) + " s";
}

void texttimecontrol::show() {
    if (UiText* t = _this.get()) t->text = Text(int(timequa), ReadGold());
}

Routine texttimecontrol::countdown() {
    while (true) {
        co_await WaitForSeconds{1};
        tick();
    }
}

void texttimecontrol::tick() {
    if (timequa > 0) {
        timequa -= 1;
        show();
        return;
    }
    int gold = ReadGold();
    if (gold >= kInitGoldCount) {  // waits at 0 until the balance drops
        show();
        return;
    }
    AddGold(kCountdownGold);
    if (UiText* t = _lb.get()) t->text = std::to_string(ReadGold());
    timequa = kCountdownSeconds;
    show();
}
