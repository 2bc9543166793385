#include "items/items.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cannon/gun_control.h"
#include "economy/audio_control.h"
#include "economy/gold.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"

using namespace engine;
using namespace economy;
using namespace items;

namespace {
constexpr float kNoticeSeconds = 0.8f;
constexpr Color kDimmed{0.3f, 0.3f, 0.3f, 1};

// The common guard: an item the player does not own opens the shop instead.
bool Owned(const char* key, GameObject* shop) {
    if (store::Settings::GetInt(key, 0) > 0) return true;
    if (shop) shop->SetActive(true);
    return false;
}

void UseOne(const char* key) { store::Settings::SetInt(key, store::Settings::GetInt(key, 0) - 1); }

void ClickCue() {
    if (AudioControl* a = AudioControl::Instance.get()) a->clickButton();
}

// Empties a registry list, hitting every fish that still exists, killed or not; `effect`
// (optional) is played where each of them was hit.
void Drain(FishManage::FishList& list, GameObject* source, GameObject* effect = nullptr) {
    while (!list.empty()) {
        Ref<Transform> t = list.front();
        // Removed before the hit, so the loop holds no iterator or reference into the list while
        // hitDame runs and the list may change under it. Dead entries are dropped the same way,
        // which keeps the loop advancing.
        list.erase(list.begin());
        Transform* tr = t.get();
        if (!tr) continue;
        if (effect) {
            Vec3 p = tr->position();
            Instantiate(effect, {p.x, p.y, 0}, 0);
        }
        if (auto* fish = tr->GetComponent<FishControl>()) fish->hitDame(kStrikeDamage, source);
    }
}

void ShowGold(UiText* lb) {
    if (lb) lb->text = std::to_string(ReadGold());
}
}  // namespace

void ItemControl::multiplier(const char* key, int factor) {
    if (!Owned(key, shop.get())) return;
    // A second multiplier replaces the first and its 60 s start again.
    CancelInvoke(&ItemControl::ResetGoldBonus);
    GunControl::BonusCoin = factor;
    Invoke(&ItemControl::ResetGoldBonus, kMultiplierSeconds);
    // Kept for the countdown only; the Invoke above is what ends the bonus, so both must use the
    // same duration.
    bonusEnds_ = Time::timeAsDouble() + kMultiplierSeconds;
    UseOne(key);
    ClickCue();
}

void ItemControl::ItemX2() { multiplier(kItemX2Key, 2); }
void ItemControl::ItemX3() { multiplier(kItemX3Key, 3); }

void ItemControl::strike(const char* key, bool sharks) {
    if (!Owned(key, shop.get())) return;
    FishManage* m = FishManage::Instance.get();
    // Must be read before Drain, which leaves the list empty; tested afterwards it would be false
    // and the boom would not play.
    bool any = m && !(sharks ? m->_CaMapManage : m->_MucManager).empty();
    if (m) Drain(sharks ? m->_CaMapManage : m->_MucManager, efBoom.get(), efStrike.get());
    UseOne(key);
    ClickCue();
    if (AudioControl* a = AudioControl::Instance.get(); a && any) a->boom();
}

void ItemControl::DestroyCaMap() { strike(kItemCaMapKey, true); }
void ItemControl::DestroyMuc() { strike(kItemMucKey, false); }

void ItemControl::DestroyAll() {
    if (!Owned(kItemNtKey, shop.get())) return;
    if (AudioControl* a = AudioControl::Instance.get()) a->nguyentu();
    // No per-fish effect is passed: a single efNT at the world origin stands for the whole blast.
    if (FishManage* m = FishManage::Instance.get()) Drain(m->_FishMange, efBoom.get());
    if (GameObject* fx = efNT.get()) Instantiate(fx, Vec3::zero(), 0);
    UseOne(kItemNtKey);
}

void ItemControl::FocusBoom() {
    if (!Owned(kItemBomKey, shop.get())) return;
    GameObject* bomb = efBoom.get();
    Camera* cam = Camera::main();
    // Checked before UseOne, so a bomb that cannot be placed costs the player nothing.
    if (!bomb || !cam) {
        Log::Warning("ItemControl: no bomb template or no main camera; the bomb is kept");
        return;
    }
    Vec2 s = Input::mousePosition();
    Instantiate(bomb, cam->ScreenToWorldPoint({s.x, s.y, 0}), 0);
    UseOne(kItemBomKey);
}

void ItemControl::ResetGoldBonus() {
    GunControl::BonusCoin = 1;
    bonusEnds_ = 0;
}

double ItemControl::bonusSecondsLeft() const {
    if (GunControl::BonusCoin <= 1) return 0;
    // The clamp covers the moment when the deadline has passed but the timed reset has not yet
    // run.
    return std::max(0.0, bonusEnds_ - Time::timeAsDouble());
}

void ItemControl::Update() {
    UiText* badge = bonusBadge.get();
    if (!badge) return;
    // This must not be the component's own object or a parent of it: once hidden it would get no
    // Update and could not show the badge again.
    GameObject* node = bonusBox.get() ? bonusBox.get() : badge->gameObject();
    double left = bonusSecondsLeft();
    bool on = left > 0;
    if (node->activeSelf() != on) node->SetActive(on);
    // Rounded up, so the badge does not read 0 while time remains: with 44.5 s left and a factor
    // of 2 it shows "x2  45 s".
    if (on) badge->text = "x" + std::to_string(GunControl::BonusCoin) + "  " + std::to_string(int(std::ceil(left))) + " s";
}

void ItemControl::closeShop() {
    if (GameObject* s = shop.get()) s->SetActive(false);
    ShowGold(_lb.get());
}

void ItemControl::cancleads() {
    if (GameObject* p = popUp.get()) p->SetActive(false);
}

void ItemControl::homeButton() { LoadScene("Home"); }
void ItemControl::showAds() { LoadScene("Home"); }

void ButtonBuyControl::Click() {
    if (ReadGold() < price) {
        if (GameObject* p = popUp.get()) p->SetActive(true);
        return;
    }
    store::Settings::SetInt(_str, SaturatedAdd(store::Settings::GetInt(_str, 0), 1));
    AddGold(-int64_t(price));
    ShowGold(_txt.get());
}

// Acts only when the button's state disagrees with the factor, so the colour is written on changes
// and not every frame. A button disabled elsewhere is enabled again here while the factor is 1.
void enableitem::Update() {
    Button* box = _box.get();
    if (!box) return;
    if (GunControl::BonusCoin != 1 && box->enabled()) {
        box->setEnabled(false);
        if (UiImage* s = _spr.get()) s->color = kDimmed;
    } else if (GunControl::BonusCoin == 1 && !box->enabled()) {
        box->setEnabled(true);
        if (UiImage* s = _spr.get()) s->color = Color::white();
    }
}

void deactiveThuong::OnEnable() {
    // Shown again before it hid: the new showing gets its full 0.8 s.
    CancelInvoke(&deactiveThuong::hide);
    Invoke(&deactiveThuong::hide, kNoticeSeconds);
}

void deactiveThuong::hide() { gameObject()->SetActive(false); }

// The lifetime is read once, here; changing it later does not move the removal.
void TimedEffect::Start() { Destroy(gameObject(), lifetime); }
