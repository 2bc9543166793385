#pragma once
// One fish: its hit points, the damage it takes, its death and its place in the registry.
#include <cstdint>
#include <string>

#include "engine/event.h"
#include "engine/object.h"

namespace engine {
class Animator;
}
class Swim;

class FishControl : public engine::Component {
public:
    using CallDie = engine::Event<>;

    // Per-kind values, set on the template.
    std::string AnimationName;
    std::string AnimationNameDie;
    engine::Ref<engine::Animator> _ani;
    int32_t Hp = 1;
    int32_t RndHp = 0;
    int32_t HpMax = 1;
    int32_t RndHpMax = 0;
    engine::Ref<Swim> _swim;
    int32_t _hp = 0;
    engine::Ref<engine::GameObject> _checkCollsion;  // the last damage source
    bool _checkInvisible = false;
    CallDie _callDie;
    int32_t _gold = 0;

    // The one way to damage a fish. A fish dies once: hits that reach it while it is dying
    // (only the shark and squid strikes can, through their lists) change nothing and pay
    // nothing.
    // A hit that does not kill flashes the fish (kHitTint on its sprite for kHitFlashSeconds).
    void hitDame(int dame, engine::GameObject* obj);
    static constexpr engine::Color kHitTint{1.0f, 0.42f, 0.38f, 1.0f};
    static constexpr float kHitFlashSeconds = 0.1f;
    // Washed away by the sweep: the death event, no reward. Nothing for a fish already dying.
    void CollisionWithWave();
    bool dying() const { return dying_; }

    void OnEnable() override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    void OnDestroy() override;

private:
    bool dying_ = false;
    // Whether this fish may still be in the registry's lists: its removal skips the scans
    // that cannot find it (a fish is unregistered twice, on leaving and on destruction).
    bool listed_ = false;
    void die();
    void unregister();
    void endFlash();
};
