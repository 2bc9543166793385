#pragma once
// The dropped bomb: follows the pointer and explodes where the pointer is released.
#include "engine/math.h"
#include "engine/object.h"

namespace items {
inline constexpr int kBombDamage = 1000;
inline constexpr float kBombRadius = 2.0f;
inline constexpr float kBombDepth = -6.0f;
inline constexpr float kExplosionSeconds = 1.5f;
}  // namespace items

class BoomControl : public engine::Component {
public:
    engine::Ref<engine::GameObject> eff;  // explosion template
    engine::Vec3 _posMouse;               // the pointer in world coordinates

    void Update() override;

private:
    void explode();
};
