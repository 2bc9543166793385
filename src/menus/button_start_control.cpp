#include "menus/button_start_control.h"

#include <string>

#include "economy/audio_control.h"
#include "economy/gold.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "store/settings.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/free_gold.h"

using namespace engine;

namespace {
constexpr int kVideoReward = 50;
constexpr float kNoticeSeconds = 3;

// Both bounds are exclusive: {10, 30} admits levels 11 to 29.
struct Gate {
    int above, below;
};
// Rooms 2, 3 and 4.
constexpr Gate kGates[] = {{10, 30}, {30, 50}, {50, 750}};
}  // namespace

bool menus::RoomOpen(int room, int level) {
    if (room == 1) return true;
    // Rejects unknown rooms and also keeps the index below inside the table, whose first row is
    // room 2.
    if (room < 2 || room > 4) return false;
    const Gate& g = kGates[room - 2];
    return level > g.above && level < g.below;
}

int menus::StoredLevelForGates() { return store::Settings::GetInt(economy::kLevelKey, 0); }

// Enable is an ordinary method, separate from the OnEnable hook, so it has to be called here for
// the labels to be filled.
void ButtonStartControl::Awake() { Enable(); }

namespace {
// Prefers the box, so that frame and text hide together, and falls back to the label's own object.
// Null when neither is set, so callers must check.
GameObject* NoticeNode(const Ref<GameObject>& box, const Ref<UiText>& label) {
    if (GameObject* b = box.get()) return b;
    UiText* t = label.get();
    return t ? t->gameObject() : nullptr;
}
}  // namespace

void ButtonStartControl::Start() {
    // Hidden before the away gold is looked at; the other way round, the welcome message would
    // vanish at once.
    if (GameObject* n = NoticeNode(noticeBox, notice)) n->SetActive(false);
    int away = CheckTimeControll::TakeAwayGold();
    if (away > 0) ShowNotice("Welcome back, +" + std::to_string(away) + " gold");
}

// Meant for a level RoomOpen has refused, so one that is not too low must be too high. For room 2,
// level 10 gives "opens at level 11" and level 30 gives "is for levels 11 to 29".
std::string ButtonStartControl::GateHint(int room, int level) {
    if (room < 2 || room > 4) return {};
    const Gate& g = kGates[room - 2];
    std::string name = "ROOM " + std::to_string(room);
    if (level <= g.above) return name + " opens at level " + std::to_string(g.above + 1);
    return name + " is for levels " + std::to_string(g.above + 1) + " to " + std::to_string(g.below - 1);
}

void ButtonStartControl::ShowNotice(const std::string& text) {
    UiText* t = notice.get();
    if (!t) return;
    t->text = text;
    if (GameObject* n = NoticeNode(noticeBox, notice)) n->SetActive(true);
    // Drops the hide still pending from an earlier notice, which would cut this one short: with
    // notices at 0 s and 2 s, the second stays until 5 s, not 3 s.
    CancelInvoke(&ButtonStartControl::hideNotice);
    Invoke(&ButtonStartControl::hideNotice, kNoticeSeconds);
}

void ButtonStartControl::hideNotice() {
    if (GameObject* n = NoticeNode(noticeBox, notice)) n->SetActive(false);
}

void ButtonStartControl::Enable() {
    if (UiText* t = goldtext.get()) t->text = std::to_string(economy::ReadGold());
    if (UiText* t = leveltext.get()) t->text = "LEVEL " + std::to_string(economy::ReadLevel());
}

void ButtonStartControl::load(const char* scene) {
    // The scene changes at the end of the frame, so the rest of this method still runs in the old
    // one.
    LoadScene(scene);
    // The sound controller survives the load, so the click is heard across it.
    if (AudioControl* a = AudioControl::Instance.get()) a->clickButton();
}

// upTo is a room number and is included: 3 hides the masks of rooms 2 and 3. It must not exceed 4,
// or the index leaves the array.
void ButtonStartControl::hideLocks(int upTo) {
    const Ref<GameObject>* locks[] = {&mask_lock2, &mask_lock3, &mask_lock4};
    for (int room = 2; room <= upTo; ++room)
        if (GameObject* m = locks[room - 2]->get()) m->SetActive(false);
}

void ButtonStartControl::Play() { load("Play"); }

void ButtonStartControl::Check_Level1() {
    // Read again on every tap, so a level gained since the menu opened counts.
    current_level = menus::StoredLevelForGates();
    if (!menus::RoomOpen(2, current_level)) {
        ShowNotice(GateHint(2, current_level));
        return;
    }
    hideLocks(2);
    Play_level2();
}

void ButtonStartControl::Check_Level2() {
    current_level = menus::StoredLevelForGates();
    if (!menus::RoomOpen(3, current_level)) {
        ShowNotice(GateHint(3, current_level));
        return;
    }
    hideLocks(3);
    Play_level3();
}

void ButtonStartControl::Check_Level3() {
    current_level = menus::StoredLevelForGates();
    if (!menus::RoomOpen(4, current_level)) {
        ShowNotice(GateHint(4, current_level));
        return;
    }
    hideLocks(4);
    Play_level4();
}

// The Play_level methods load without asking RoomOpen; the gate is applied only in the Check_Level
// handlers.
void ButtonStartControl::Play_level2() { load("Play2"); }
void ButtonStartControl::Play_level3() { load("Play3"); }
void ButtonStartControl::Play_level4() { load("Play4"); }
void ButtonStartControl::Shop() { load("Shop"); }
void ButtonStartControl::Shop_IAP() { load("Shop_IAP"); }

void ButtonStartControl::rate() {
    // This build has no rating page, and a button that does nothing reads as broken: the
    // player is thanked either way; a blank link is not handed on to be refused.
    if (menus::RateUrlUsable(menus::kRateUrl)) Application::OpenURL(menus::kRateUrl);
    ShowNotice(menus::kRateThanks);
}

bool menus::RateUrlUsable(std::string_view url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

void ButtonStartControl::Show_message(std::string /*level*/) {
    ShowSimpleDialog("Simple Dialog", "This is a simple <i>modal</i> Dialog.", false, menus::DialogIcon::Info);
}

SimpleDialog* ButtonStartControl::ShowSimpleDialog(std::string title, std::string text, bool closeButton,
                                                   menus::DialogIcon /*type*/) {
    return SimpleDialog::Create(title, text, closeButton);
}

void ButtonStartControl::showAds() { HandleShowResult(1); }
void ButtonStartControl::ShowRewardedVideo() { HandleShowResult(1); }

// Only result 1 pays gold; 2 and 3 are just logged, and other values do nothing.
void ButtonStartControl::HandleShowResult(int result) {
    switch (result) {
        case 1:
            Log::Info("Video completed - Offer a reward to the player");
            economy::AddGold(kVideoReward);
            if (UiText* t = goldtext.get()) t->text = std::to_string(economy::ReadGold());
            ShowNotice("+" + std::to_string(kVideoReward) + " gold");  // the balance alone changes unseen
            break;
        case 2: Log::Warning("Video was skipped - Do NOT reward the player"); break;
        case 3: Log::Error("Video failed to show"); break;
        default: break;
    }
}
