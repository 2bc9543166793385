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
#include "engine/tween.h"
#include "engine/ui.h"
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

Vec2 PointerScreen() {
    if (Input::touchCount() > 0) return Input::GetTouch(0).position;
    return Input::mousePosition();
}

Vec3 Direction(Vec3 from, Vec3 to) { return (to - from).normalized(); }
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
    BonusCoin = 1;
    showBet(false);
}

void GunControl::Update() {
    if (Input::GetKeyDown(Key::Up) || Input::GetKeyDown(Key::Right) || Input::GetKeyDown(Key::Plus)) PlusGun();
    if (Input::GetKeyDown(Key::Down) || Input::GetKeyDown(Key::Left) || Input::GetKeyDown(Key::Minus)) MinusGun();
    if (Input::GetKeyDown(Key::Space)) {
        // What covers the field (the pop-up, a shop panel) stops a key shot as it stops a tap.
        GameObject* area = fireArea.get();
        UiGraphic* under = area ? UI::HitTest(PointerScreen()) : nullptr;
        if (!area || (under && under->gameObject() == area)) Fire();
    }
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
    if (Instance == this) Instance = nullptr;
}

void GunControl::PlusGun() {
    if (!_checkfire) return;
    _levelGun = _levelGun >= kMaxLevel ? 1 : _levelGun + 1;
    if (Animator* a = _ani.get()) a->SetFloat("level", float(_levelGun));
    showBet(true);
}

void GunControl::MinusGun() {
    if (!_checkfire) return;
    _levelGun = _levelGun <= 1 ? kMaxLevel : _levelGun - 1;
    if (Animator* a = _ani.get()) a->SetFloat("level", float(_levelGun));
    showBet(true);
}

void GunControl::Fire() {
    Camera* cam = Camera::main();
    if (!cam) return;
    Vec2 screen = PointerScreen();
    Vec3 p = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
    Vec3 onField = p + Vec3{0, 0, kAimDepth};
    Transform* t = transform();
    // The cannon turns on every tap, also when nothing is fired.
    t->setUp(Direction(t->position(), onField));

    int gold = economy::ReadGold();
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
    _tenlua = false;
    GameObject* rocket = tenlua.get();
    _checkfire = false;
    if (!rocket) {
        ready();
        return;
    }
    Transform* rt = rocket->transform();
    rt->setUp(Direction(rt->position(), p + Vec3{0, 0, kAimDepth}));
    float d = Vec2::Distance(p.xy(), rt->position().xy());
    Tween::Move(this, rocket, {p.x, p.y, 0}, kRocketSecondsPerUnit * d).onComplete(this, [this] { explode(); });
}

void GunControl::explode() {
    GameObject* rocket = tenlua.get();
    if (!rocket) return;
    Transform* rt = rocket->transform();
    Vec3 at = rt->position();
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
    rocket->SetActive(false);

    if (auto* sprite = GetComponent<SpriteRenderer>()) sprite->setEnabled(true);
    Transform* t = transform();
    t->setUp(Vec3::up());
    t->setLocalScale({0, 0, 0});
    Tween::Scale(this, gameObject(), Vec3::one(), kMorphSeconds).ease(Ease::OutBack).onComplete(this, [this] { ready(); });
}

void GunControl::ready() {
    _checkfire = true;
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
        rt->setPosition({c.x, c.y, 0});
        rt->setUp(Vec3::up());
        Tween::Scale(this, rocket, Vec3::one(), kMorphSeconds).ease(Ease::OutBack);
    }
}
