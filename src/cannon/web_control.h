#pragma once
// A net: opens where a bullet arrived and, during its first 0.1 s, damages every fish whose
// collision box comes into contact with its circle.
#include <cstdint>
#include <vector>

#include "engine/assets.h"
#include "engine/object.h"

namespace engine {
class CircleCollider2D;
class SpriteRenderer;
}  // namespace engine

class WebControl : public engine::Component {
public:
    std::vector<engine::SpriteId> ListWeb;  // level L shows entry L - 1
    std::vector<float> ListRadius;          // catch radius at full scale, per level
    engine::Ref<engine::SpriteRenderer> _sprite;
    engine::Ref<engine::CircleCollider2D> _Collider;
    int32_t dame = 0;

    // Damage min(level, 7): levels 8 and 9 cost more for a wider net, not a stronger one.
    static int DamageOf(int level);

    void InitWeb(int level);
    void DisableCollision();

    void Awake() override;
    void OnTriggerEnter2D(engine::Collider2D* other) override;
};
