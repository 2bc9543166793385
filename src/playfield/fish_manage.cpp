/*
 * Tracks fish in three lists and switches the scene between normal play and a bonus round.
 * ChangeToBonus stops both spawner groups and launches the wave; BonusTime switches the bonus
 * spawners on and schedules encheck, which sets _checkTimeBonus after 2 s. Once that flag is set,
 * Update waits until nothing in _FishMange is alive, then hands play back to the normal spawners.
 */
#include "playfield/fish_manage.h"

#include <algorithm>
#include <array>

#include "engine/log.h"
#include "engine/world.h"

using namespace engine;

namespace {
constexpr std::array<std::string_view, 2> kSharkNames{"Fish12FreeSign(Clone)", "Fish11FreeSign(Clone)"};
constexpr std::array<std::string_view, 6> kSquidNames{
    "Fish7Follow(Clone)", "Fish7FollowBonus(Clone)", "Fish7FreeSign(Clone)",
    "Fish6Follow(Clone)", "Fish6FollowBonus(Clone)", "Fish6FreeSign(Clone)",
};
constexpr Vec3 kWaveStart{8, 0, 0};
constexpr float kEffWaveDelay = 0.2f;
constexpr float kBonusArmDelay = 2.0f;
}  // namespace

FishManage::Special FishManage::Classify(std::string_view name) {
    if (std::find(kSharkNames.begin(), kSharkNames.end(), name) != kSharkNames.end()) return Special::Shark;
    if (std::find(kSquidNames.begin(), kSquidNames.end(), name) != kSquidNames.end()) return Special::Squid;
    return Special::None;
}

FishManage::FishList* FishManage::specialList(Special s) {
    switch (s) {
        case Special::Shark: return &_CaMapManage;
        case Special::Squid: return &_MucManager;
        case Special::None: break;
    }
    return nullptr;
}

// Takes out one entry at most: a fish listed twice stays listed once, and an absent one changes
// nothing.
void FishManage::RemoveFirst(FishList& list, const Transform* t) {
    auto it = std::find(list.begin(), list.end(), t);
    if (it != list.end()) list.erase(it);
}

bool FishManage::AnyAlive(const FishList& list) {
    return std::any_of(list.begin(), list.end(), [](const Ref<Transform>& t) { return t.alive(); });
}

void FishManage::Start() {
    Instance = this;
    _FishMange.clear();
    _CaMapManage.clear();
    _MucManager.clear();
    _checkTimeBonus = false;
}

void FishManage::OnDestroy() {
    // Another manager may have started already and taken Instance; clearing it unconditionally
    // would drop that one.
    if (Instance == this) Instance = nullptr;
}

void FishManage::ChangeToBonus() {
    // Fish already swimming stay; only the spawners stop.
    if (GameObject* n = Normal.get()) n->SetActive(false);
    // Update does nothing while Bonus is inactive, so a flag still set from an earlier round
    // cannot end this one during the sweep.
    if (GameObject* b = Bonus.get()) b->SetActive(false);
    if (GameObject* w = wave.get())
        Instantiate(w, kWaveStart, 0);
    else
        Log::Warning("FishManage: no wave template; the bonus round waits for BonusTime");
    Invoke(&FishManage::activeeffwave, kEffWaveDelay);
}

void FishManage::activeeffwave() {
    if (GameObject* e = effwave.get()) e->SetActive(true);
}

void FishManage::BonusTime() {
    if (GameObject* n = Normal.get()) n->SetActive(false);
    if (GameObject* b = Bonus.get()) b->SetActive(true);
    // A round that begins while an older one was armed (a level-up during a bonus round) gets
    // its own 2 s: without this it could end in its first frame.
    _checkTimeBonus = false;
    // A call still pending from an earlier round would arm this one too soon: with BonusTime at 0
    // s and 1.5 s, it would fire 0.5 s into the second.
    CancelInvoke(&FishManage::encheck);
    Invoke(&FishManage::encheck, kBonusArmDelay);
}

void FishManage::encheck() { _checkTimeBonus = true; }

void FishManage::Update() {
    if (!_checkTimeBonus) return;
    GameObject* b = Bonus.get();
    if (!b || !b->activeInHierarchy()) return;
    if (AnyAlive(_FishMange)) return;
    if (GameObject* n = Normal.get()) n->SetActive(true);
    b->SetActive(false);
    _checkTimeBonus = false;
}
