#include "cannon/gun_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cannon/bullet_control.h"
#include "economy/audio_control.h"
#include "economy/gold.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/input.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/time.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/ui_focus.h"
#include "engine/world.h"
#include "playfield/fish_control.h"

using namespace engine;

namespace {
constexpr int kMaxLevel = 9;
constexpr float kAnimatorSpeed = 2;
constexpr float kMuzzle = 0.5f;
constexpr float kAimDepth = 10;
constexpr float kRocketSecondsPerUnit = 0.2f;
constexpr float kRocketRadius = 2;
constexpr int kRocketDamage = 1000;
constexpr float kBoomOffset = 0.5f, kBoomLifetime = 1.5f;
constexpr float kMorphSeconds = 0.5f;
constexpr float kBetPulseScale = 1.5f, kBetPulseSeconds = 0.3f;

// A touch wins over the mouse position when both exist.
Vec2 PointerScreen() {
    if (Input::touchCount() > 0) return Input::GetTouch(0).position;
    return Input::mousePosition();
}

Vec3 Direction(Vec3 from, Vec3 to) { return (to - from).normalized(); }

constexpr float kLockPickRadius = 0.4f;   // world units around the pressed point
constexpr float kLongPressSlack = 24;     // screen pixels a long press may wander

bool PointerHeld() { return Input::touchCount() > 0 || Input::GetMouseButton(0); }

// The circle finds colliders, but the fish whose centre is nearest wins: of two touched with
// centres 0.3 and 0.9 away, the first is taken. Dying fish are passed over; without a camera or a
// fish the result is null.
FishControl* FishAt(Vec2 screen) {
    Camera* cam = Camera::main();
    if (!cam) return nullptr;
    Vec3 p = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
    FishControl* best = nullptr;
    float bestD = 0;
    for (Collider2D* c : Physics2D::OverlapCircleAll(p.xy(), kLockPickRadius)) {
        if (!c->CompareTag("fish")) continue;
        auto* f = c->GetComponent<FishControl>();
        if (!f || f->dying()) continue;
        float d = Vec2::Distance(f->transform()->position().xy(), p.xy());
        if (!best || d < bestD) best = f, bestD = d;
    }
    return best;
}

bool OnScreen(Vec2 s) { return s.x >= 0 && s.x <= 1920 && s.y >= 0 && s.y <= 1080; }
}  // namespace

void GunControl::Start() {
    _checkfire = true;
    _tenlua = false;
    Instance = this;
    _ani = GetComponent<Animator>();
    if (Animator* a = _ani.get()) {
        a->Play("Idle", 0, 0.0f);
        a->SetFloat("level", 0);
        a->speed = kAnimatorSpeed;
    }
    _levelGun = 1;
    if (!betKey.empty()) _levelGun = std::clamp(store::Settings::GetInt(betKey, 1), 1, kMaxLevel);
    if (Animator* a = _ani.get(); a && _levelGun > 1) a->SetFloat("level", float(_levelGun));
    BonusCoin = 1;
    showBet(false);
}

std::string cannon::BetKey(std::string_view room) { return "bet_" + std::string(room); }

void GunControl::storeBet() {
    if (!betKey.empty()) store::Settings::SetInt(betKey, _levelGun);
}

FishControl* GunControl::lockedFish() const { return locked_.get(); }

void GunControl::ReleaseLock() { locked_ = nullptr; }

void GunControl::LateUpdate() {
    FishControl* f = locked_.get();
    if (f && f->dying()) f = nullptr;
    if (GameObject* m = lockMarker.get()) {
        if (m->activeSelf() != (f != nullptr)) m->SetActive(f != nullptr);
        if (f) {
            Vec3 p = f->transform()->position();
            m->transform()->setPosition({p.x, p.y, 0});
            // About the fish's size: a ring round a clownfish, a sight on a shark.
            float size = 1;
            if (auto* box = f->GetComponent<BoxCollider2D>()) size = std::max(box->size.x, box->size.y);
            float s = std::clamp(size * 0.9f, 0.7f, 2.2f);
            m->transform()->setLocalScale({s, s, 1});
        }
    }
    if (GameObject* sw = lockSwitch.get(); sw && sw->activeSelf() != (f != nullptr)) sw->SetActive(f != nullptr);
}

void GunControl::holdAndLock() {
    double now = Time::timeAsDouble();
    GameObject* area = fireArea.get();
    if (Input::GetMouseButtonDown(0)) {
        Vec2 at = PointerScreen();
        UiGraphic* under = area ? UI::HitTest(at) : nullptr;
        holding_ = !area || (under && under->gameObject() == area);
        if (holding_) {
            // A new press on the sea lets go of the locked fish; the press itself has fired.
            locked_ = nullptr;
            heldSince_ = now;
            pressedAt_ = at;
            nextAutoShot_ = now + cannon::kAutoFireSeconds;
        }
    }
    if (!PointerHeld()) holding_ = false;
    bool autoFire = store::Settings::GetInt(cannon::kAutoFireKey, 0) != 0;
    bool targetLock = store::Settings::GetInt(cannon::kTargetLockKey, 0) != 0;

    if (holding_ && targetLock && !locked_.alive() && now - heldSince_ >= cannon::kLongPressSeconds &&
        Vec2::Distance(PointerScreen(), pressedAt_) <= kLongPressSlack) {
        if (FishControl* f = FishAt(PointerScreen())) {
            locked_ = f;
            holding_ = false;  // the lock fires from now on, not the hold
            nextAutoShot_ = now;
        }
    }

    if (FishControl* f = locked_.get()) {
        Camera* cam = Camera::main();
        Vec3 s = cam ? cam->WorldToScreenPoint(f->transform()->position()) : Vec3{-1, -1, 0};
        if (!targetLock || f->dying() || !OnScreen(s.xy())) {
            locked_ = nullptr;
        } else if (now + 1e-6 >= nextAutoShot_) {
            fireAt(s.xy());
            nextAutoShot_ = now + cannon::kAutoFireSeconds;
        }
        return;
    }
    if (holding_ && autoFire && now + 1e-6 >= nextAutoShot_) {
        // Held on as a panel opened over the sea (the pop-up): no shot through it.
        UiGraphic* under = area ? UI::HitTest(PointerScreen()) : nullptr;
        if (!area || (under && under->gameObject() == area)) Fire();
        nextAutoShot_ = now + cannon::kAutoFireSeconds;
    }
}

bool GunControl::fieldAt(Vec2 screen) const {
    // What covers the field (the pop-up, a shop panel) stops a shot as it stops a tap.
    GameObject* area = fireArea.get();
    UiGraphic* under = area ? UI::HitTest(screen) : nullptr;
    return !area || (under && under->gameObject() == area);
}

void GunControl::gamepad() {
    if (!Gamepad::connected() && !aimMarker_.alive()) return;
    if (!aimMarker_.alive()) {
        GameObject* m = CreateGameObject("AimMarker");
        auto* sr = m->AddComponent<SpriteRenderer>();
        sr->setSprite("fx_lock_marker");
        sr->setSortingLayer("fx");
        sr->sortingOrder = 4;
        sr->color = Color(0.45f, 1, 1, 0.9f);  // not the lock's red: this one is only where the stick points
        m->transform()->setLocalScale({0.8f, 0.8f, 1});
        aimMarker_ = m;
    }
    GameObject* marker = aimMarker_.get();
    if (marker->activeSelf() != Gamepad::connected()) marker->SetActive(Gamepad::connected());
    if (!Gamepad::connected()) return;

    Vec2 stick = Gamepad::leftStick();
    aim_ += stick * (cannon::kAimPixelsPerSecond * Time::unscaledDeltaTime());
    aim_ = {std::clamp(aim_.x, 0.0f, 1920.0f), std::clamp(aim_.y, 0.0f, 1080.0f)};
    if (Camera* cam = Camera::main()) {
        Vec3 w = cam->ScreenToWorldPoint({aim_.x, aim_.y, 0});
        marker->transform()->setPosition({w.x, w.y, 0});
    }

    if (Gamepad::GetButtonDown(PadButton::RightShoulder)) PlusGun();
    if (Gamepad::GetButtonDown(PadButton::LeftShoulder)) MinusGun();

    double now = Time::timeAsDouble();
    // While the focus ring shows, A presses the focused button instead.
    const bool aIsOurs = !UiFocus::ringShown();
    const bool pressed = (aIsOurs && Gamepad::GetButtonDown(PadButton::A)) || Gamepad::GetButtonDown(PadButton::RightTrigger);
    const bool held = (aIsOurs && Gamepad::GetButton(PadButton::A)) || Gamepad::GetButton(PadButton::RightTrigger);
    if (pressed) {
        if (fieldAt(aim_)) fireAt(aim_);
        nextPadShot_ = now + cannon::kAutoFireSeconds;
    } else if (held && store::Settings::GetInt(cannon::kAutoFireKey, 0) != 0 && now + 1e-6 >= nextPadShot_) {
        if (fieldAt(aim_)) fireAt(aim_);
        nextPadShot_ = now + cannon::kAutoFireSeconds;
    }
}

void GunControl::Update() {
    holdAndLock();
    gamepad();
    if (Input::GetKeyDown(Key::Up) || Input::GetKeyDown(Key::Right) || Input::GetKeyDown(Key::Plus)) PlusGun();
    if (Input::GetKeyDown(Key::Down) || Input::GetKeyDown(Key::Left) || Input::GetKeyDown(Key::Minus)) MinusGun();
    if (Input::GetKeyDown(Key::Space) && fieldAt(PointerScreen())) Fire();
}

void GunControl::showBet(bool pulse) {
    UiText* label = TextBet.get();
    if (!label) return;
    label->text = std::to_string(_levelGun);
    if (!pulse) return;
    GameObject* node = label->gameObject();
    node->transform()->setLocalScale({kBetPulseScale, kBetPulseScale, 1});
    Tween::Scale(this, node, Vec3::one(), kBetPulseSeconds).ease(Ease::OutBack);
}

void GunControl::OnDestroy() {
    // Another cannon may have put itself in Instance by now; that one must not be cleared.
    if (Instance == this) Instance = nullptr;
}

void GunControl::PlusGun() {
    if (!_checkfire) return;
    _levelGun = _levelGun >= kMaxLevel ? 1 : _levelGun + 1;
    if (Animator* a = _ani.get()) a->SetFloat("level", float(_levelGun));
    showBet(true);
    storeBet();
}

void GunControl::MinusGun() {
    if (!_checkfire) return;
    _levelGun = _levelGun <= 1 ? kMaxLevel : _levelGun - 1;
    if (Animator* a = _ani.get()) a->SetFloat("level", float(_levelGun));
    showBet(true);
    storeBet();
}

void GunControl::Fire() { fireAt(PointerScreen()); }

void GunControl::fireAt(Vec2 screen) {
    Camera* cam = Camera::main();
    if (!cam) return;
    Vec3 p = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
    Vec3 onField = p + Vec3{0, 0, kAimDepth};
    Transform* t = transform();
    // The cannon turns on every tap, also when nothing is fired.
    t->setUp(Direction(t->position(), onField));

    int gold = economy::ReadGold();
    // A shot costs its bet level: with 3 gold at level 5 the pop-up opens instead. An armed rocket
    // skips both branches, so it costs nothing and needs no gold.
    if (gold < _levelGun && !_tenlua) {
        if (GameObject* pop = popUp.get()) pop->SetActive(true);
    } else if (gold >= _levelGun && _checkfire && !_tenlua) {
        if (Animator* a = _ani.get()) a->Play("Fire", 0, 0.0f);
        if (AudioControl* audio = AudioControl::Instance.get()) audio->shoot();
        if (GameObject* templ = Bullet.get()) {
            GameObject* b = Instantiate(templ, t->position() + t->up() * kMuzzle, 0);
            if (auto* bc = b ? b->GetComponent<BulletControl>() : nullptr) bc->InitBullet(_levelGun, t, {p.x, p.y});
        }
        if (UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get()) ledger->MinusGold(_levelGun);
    }
    if (_tenlua && _checkfire) launchRocket(p);
}

void GunControl::launchRocket(Vec3 p) {
    // Both flags go off before the flight: a second tap can neither launch the rocket again nor
    // fire a bullet until ready runs.
    _tenlua = false;
    GameObject* rocket = tenlua.get();
    _checkfire = false;
    if (!rocket) {
        ready();
        return;
    }
    Transform* rt = rocket->transform();
    rt->setUp(Direction(rt->position(), p + Vec3{0, 0, kAimDepth}));
    // Measured in the plane, leaving out z: 5 units take 0.2 * 5 = 1 s.
    float d = Vec2::Distance(p.xy(), rt->position().xy());
    Tween::Move(this, rocket, {p.x, p.y, 0}, kRocketSecondsPerUnit * d).onComplete(this, [this] { explode(); });
}

void GunControl::explode() {
    GameObject* rocket = tenlua.get();
    if (!rocket) return;
    Transform* rt = rocket->transform();
    Vec3 at = rt->position();
    // Held as Refs and looked up again before each hit, so a collider that goes away during the
    // loop is skipped.
    std::vector<Ref<Collider2D>> struck;
    for (Collider2D* c : Physics2D::OverlapCircleAll(at.xy(), kRocketRadius)) struck.emplace_back(c);
    if (AudioControl* audio = AudioControl::Instance.get()) audio->boom();
    for (const Ref<Collider2D>& ref : struck) {
        Collider2D* c = ref.get();
        if (!c || !c->CompareTag("fish")) continue;
        // The cannon is the source of every rocket hit.
        if (auto* fish = c->GetComponent<FishControl>()) fish->hitDame(kRocketDamage, gameObject());
    }
    if (GameObject* templ = _effboom.get())
        if (GameObject* boom = Instantiate(templ, at + rt->up() * kBoomOffset, 0)) Destroy(boom, kBoomLifetime);
    // Switched off, not destroyed, because ChangtoRocket uses the same object for the next rocket.
    rocket->SetActive(false);

    if (auto* sprite = GetComponent<SpriteRenderer>()) sprite->setEnabled(true);
    Transform* t = transform();
    t->setUp(Vec3::up());
    // Starts from nothing so the cannon, visible again, grows back in. Shots are accepted only
    // when this tween ends and calls ready.
    t->setLocalScale({0, 0, 0});
    Tween::Scale(this, gameObject(), Vec3::one(), kMorphSeconds).ease(Ease::OutBack).onComplete(this, [this] { ready(); });
}

void GunControl::ready() {
    _checkfire = true;
    // Must be cleared before ChangtoRocket is called, or that call would only put the rocket back
    // in the queue. With two waiting, one starts now and one stays pending.
    rocketBusy_ = false;
    if (pendingRockets_ > 0) {
        --pendingRockets_;
        ChangtoRocket();
    }
}

void GunControl::ChangtoRocket() {
    if (rocketBusy_) {
        ++pendingRockets_;
        return;
    }
    rocketBusy_ = true;
    _checkfire = false;
    // The cannon shrinks while the rocket grows in its place. Only when the shrinking ends is the
    // rocket armed, so taps during that half second turn the cannon but launch nothing.
    Tween::Scale(this, gameObject(), Vec3::zero(), kMorphSeconds).onComplete(this, [this] {
        if (auto* sprite = GetComponent<SpriteRenderer>()) sprite->setEnabled(false);
        _checkfire = true;
        _tenlua = true;
    });
    if (GameObject* rocket = tenlua.get()) {
        rocket->SetActive(true);
        Transform* rt = rocket->transform();
        rt->setLocalScale(Vec3::zero());
        Vec3 c = transform()->position();
        // The last flight left the rocket at its target, so it is brought back to the cannon.
        rt->setPosition({c.x, c.y, 0});
        rt->setUp(Vec3::up());
        Tween::Scale(this, rocket, Vec3::one(), kMorphSeconds).ease(Ease::OutBack);
    }
}
