#pragma once
// 2D trigger areas on Box2D. Contacts that begin during a step are delivered after it, to
// OnTriggerEnter2D of both objects' components; callbacks see handles checked first.
#include <cstdint>
#include <vector>

#include "engine/object.h"

namespace engine {

enum CollisionBits : uint16_t {
    kCollideDefault = 0x0001,
    kCollideFish = 0x0002,
    kCollideAll = 0xFFFF,
};

class Collider2D : public Component {
public:
    bool isTrigger = true;
    Vec2 offset;
    uint16_t categoryBits = kCollideDefault;
    uint16_t maskBits = kCollideAll;
    // Passive colliders (the many fish) cost nothing in the solver; they report contacts only
    // with active ones, never with each other.
    bool passive = false;

    ~Collider2D() override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // World-space bounds of the shape as placed at the last step.
    Rect bounds() const;
    void* body() const { return body_; }  // engine use only

protected:
    friend struct PhysicsAccess;
    void* body_ = nullptr;
    Vec3 syncedPos_{};
    float syncedRot_ = 0;
    Vec3 syncedScale_{};
    uint32_t syncedVersion_ = ~0u;
    bool shapeDirty_ = true;
};

class BoxCollider2D : public Collider2D {
public:
    Vec2 size{1, 1};
    void setSize(Vec2 s) { size = s; shapeDirty_ = true; }
};

class CircleCollider2D : public Collider2D {
public:
    float radius = 0.5f;
    void setRadius(float r) { radius = r; shapeDirty_ = true; }
};

namespace Physics2D {
// Every enabled collider whose shape overlaps the circle, exactly (not just by bounds).
std::vector<Collider2D*> OverlapCircleAll(Vec2 center, float radius, uint16_t mask = kCollideAll);
int BodyCount();
}  // namespace Physics2D

}  // namespace engine
