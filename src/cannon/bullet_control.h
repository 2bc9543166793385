#pragma once
// A bullet: flies straight from the muzzle to the tapped point, touching nothing, and opens
// a net there.
#include <vector>

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class SpriteRenderer;
}

class BulletControl : public engine::Component {
public:
    std::vector<engine::SpriteId> ListBullet;  // level L shows entry L - 1
    float speed = 0.05f;                       // seconds of flight per world unit
    engine::Ref<engine::GameObject> _web;      // template carrying WebControl
    engine::Ref<engine::SpriteRenderer> _sprite;

    void InitBullet(int level, engine::Transform* Gun, engine::Vec2 target);

    void Awake() override;

private:
    void arrive(int level);
};
