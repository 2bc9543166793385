/*
 * Carries a fish from its appearance to its removal. OnEnable draws its hit points, becoming
 * visible enters it in FishManage's lists, and hitDame wears it down until die pays the gold. It
 * can also end by the wave or by leaving the screen, both without reward. dying_ guards the two
 * death paths so that the death event fires once, and OnDestroy clears whatever list entries are
 * left.
 */
#include "playfield/fish_control.h"

#include "economy/ui_text_spawm_control.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/world.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

using namespace engine;

namespace {
constexpr float kDyingSeconds = 0.8f;
constexpr float kCoinRise = 0.5f;
}  // namespace

void FishControl::OnEnable() {
    _checkInvisible = false;
    _ani = GetComponent<Animator>();
    // A random point of the cycle, so that fish of one kind do not move in step.
    if (Animator* a = _ani.get()) a->Play(AnimationName, 0, Random::Range(0.0f, 1.0f));
    _swim = GetComponent<Swim>();
    // An even draw picks one of two ranges, and the upper bound is excluded: Hp 10 with RndHp 3
    // gives 7 to 12.
    if (Random::Range(0, 2) == 1)
        _hp = Random::Range(HpMax - RndHpMax, HpMax + RndHpMax);
    else
        _hp = Random::Range(Hp - RndHp, Hp + RndHp);
}

void FishControl::hitDame(int dame, GameObject* obj) {
    if (dying_) return;
    // One source hurts a fish once in a row, however often it reports the hit. Only the latest
    // source is remembered, so hits from A, B and A again all count.
    if (_checkCollsion.alive() && _checkCollsion == obj) return;
    _checkCollsion = obj;
    _hp -= dame;
    if (_hp > 0) {
        // The net found it: the player sees the hit even when it takes more nets.
        if (auto* sr = GetComponent<SpriteRenderer>()) sr->color = kHitTint;
        // Drops the pending reset, so a second hit during the flash gets its full time.
        CancelInvoke(&FishControl::endFlash);
        Invoke(&FishControl::endFlash, kHitFlashSeconds);
        return;
    }
    die();
}

void FishControl::endFlash() {
    if (auto* sr = GetComponent<SpriteRenderer>()) sr->color = Color::white();
}

void FishControl::die() {
    // Set before the event goes out, so a listener that strikes this fish again cannot start a
    // second death.
    dying_ = true;
    _callDie.Invoke();
    CancelInvoke(&FishControl::endFlash);
    // The pending reset was just cancelled, so the tint has to be removed here or it would last
    // through the death animation.
    endFlash();
    if (Swim* s = _swim.get()) s->setEnabled(false);
    if (Animator* a = _ani.get()) a->Play(AnimationNameDie, 0, 0.0f);
    if (auto* box = GetComponent<Collider2D>()) box->setEnabled(false);

    Vec3 raised = transform()->position() + Vec3::up() * kCoinRise;
    if (GameObject* coin = LoadTemplate("coinEff")) Instantiate(coin, raised, 0);
    if (UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get()) ledger->CallTextEff(raised, _gold);
    // Leaves only the main list now. An entry in a special list stays until unregister runs, which
    // is why hitDame must check dying_.
    if (FishManage* m = FishManage::Instance.get()) FishManage::RemoveFirst(m->_FishMange, transform());
    // The delay leaves time for the death animation and coin.
    Destroy(gameObject(), kDyingSeconds);
}

void FishControl::CollisionWithWave() {
    if (dying_) return;
    dying_ = true;
    _callDie.Invoke();
    if (FishManage* m = FishManage::Instance.get()) FishManage::RemoveFirst(m->_FishMange, transform());
    Destroy(gameObject());
}

void FishControl::OnBecameVisible() {
    if (!CompareTag("fish") || _checkInvisible) return;
    // Makes a fish register once per activation, even if it becomes visible repeatedly.
    _checkInvisible = true;
    FishManage* m = FishManage::Instance.get();
    if (!m) return;
    m->_FishMange.emplace_back(transform());
    if (auto* special = m->specialList(FishManage::Classify(name()))) special->emplace_back(transform());
    listed_ = true;
}

void FishControl::OnBecameInvisible() {
    unregister();
    // Tagged or not, a fish that swims off the screen is gone for good.
    Destroy(gameObject());
}

void FishControl::OnDestroy() { unregister(); }

void FishControl::unregister() {
    if (!listed_ || !CompareTag("fish")) return;
    FishManage* m = FishManage::Instance.get();
    if (!m) return;
    FishManage::RemoveFirst(m->_FishMange, transform());
    // The list is chosen by name again, so a fish must keep its name while it is registered.
    if (auto* special = m->specialList(FishManage::Classify(name()))) FishManage::RemoveFirst(*special, transform());
    listed_ = false;
}
