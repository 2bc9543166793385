#include "menus/free_gold.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "economy/gold.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/datetime.h"

using namespace engine;
using namespace economy;
using menus::LocalDateTime;

namespace {
constexpr int kGoldPerMinute = 10;
constexpr int kCountdownSeconds = 60;
constexpr int kCountdownGold = 10;
}  // namespace

void CheckTimeControll::StoreNow() {
    Settings::SetString(menus::kDateTimeKey, menus::FormatDateTime(menus::LocalClock::Now()));
}

void CheckTimeControll::Awake() {
    DontDestroyOnLoad(gameObject());
    LocalDateTime now = menus::LocalClock::Now();
    std::string stored = Settings::GetString(menus::kDateTimeKey, menus::FormatDateTime(now));
    std::optional<LocalDateTime> then = menus::ParseDateTime(stored);
    timeEner = 0;
    if (!then) {
        // Left as it is until the next quit rewrites it.
        Log::Warning("CheckTimeControll: the stored time \"" + stored + "\" does not parse; no refill");
        return;
    }
    int64_t minutes = menus::WholeMinutes(*then, now);
    if (minutes < 0) {
        // The clock was set back: no refill, and the count starts again from now.
        Log::Warning("CheckTimeControll: the stored time lies ahead of the clock; no refill");
        minutes = 0;
    }
    timeEner = int(std::min<int64_t>(minutes, INT32_MAX));
    int gold = ReadGold();
    if (gold < kInitGoldCount) {
        int64_t refilled = int64_t(gold) + int64_t(timeEner) * kGoldPerMinute;
        Settings::SetInt(kGoldKey, int(std::min<int64_t>(refilled, kInitGoldCount)));
    }
    Settings::SetString(menus::kDateTimeKey, menus::FormatDateTime(now));
}

void CheckTimeControll::OnApplicationPause(bool paused) {
    if (paused) StoreNow();
}

void CheckTimeControll::OnApplicationQuit() { StoreNow(); }

void texttimecontrol::Awake() {
    timequa = kCountdownSeconds;
    _this = GetComponent<UiText>();
}

void texttimecontrol::Start() { StartCoroutine(countdown()); }

Routine texttimecontrol::countdown() {
    while (true) {
        co_await WaitForSeconds{1};
        tick();
    }
}

void texttimecontrol::tick() {
    if (timequa > 0) {
        timequa -= 1;
        if (UiText* t = _this.get()) t->text = std::to_string(int(timequa));
        return;
    }
    int gold = ReadGold();
    if (gold >= kInitGoldCount) return;  // waits at 0 until the balance drops
    Settings::SetInt(kGoldKey, gold + kCountdownGold);
    if (UiText* t = _lb.get()) t->text = std::to_string(ReadGold());
    timequa = kCountdownSeconds;
}
