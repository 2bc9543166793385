#pragma once
// 2D trigger areas. Contacts that begin during a step are delivered after it, to
// OnTriggerEnter2D of both objects' components; callbacks see handles checked first.
// Bodies follow their object's transform (position, z rotation, lossy scale) at every step;
// a collider's fields may be changed at any time and are picked up at the next step. A step
// re-places only the colliders whose transform changed (its change count moved), whose fields
// changed, that are children (an ancestor may have moved) or that have a body.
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
    // Every collider is a trigger: nothing here is pushed apart, so false behaves as true.
    bool isTrigger = true;
    Vec2 offset;  // in the object's local space, scaled with it
    uint16_t categoryBits = kCollideDefault;
    uint16_t maskBits = kCollideAll;
    // Passive colliders (the many fish) are cheap: their cost grows linearly with their number.
    // They report contacts only with active ones, never with each other. Changing it on a live collider starts its contacts over (what it
    // touches begins again), as disabling and enabling it would.
    bool passive = false;

    ~Collider2D() override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // World-space bounds of the shape as placed at the last step (from the transform before
    // the first one).
    Rect bounds() const;
    void* body() const { return body_; }  // engine use only (active colliders)

protected:
    enum class Kind : uint8_t { Box, Circle };
    explicit Collider2D(Kind kind);
    bool shapeDirty_ = true;

private:
    friend struct PhysicsAccess;
    // What every step reads first; the rest is read only when the collider is re-placed.
    // Ordered so that nothing is padded.
    Kind kind_;
    bool hadParent_ = false;  // at the last sync
    bool syncedPassive_ = false;
    uint16_t syncedCategory_ = 0;
    uint16_t syncedMask_ = 0;
    int32_t passiveSlot_ = -1;  // index in the passive arrays while placed as passive
    detail::PoseMark mark_;     // the transform's change count at the last placement
    void* body_ = nullptr;
    Vec2 syncedExtent_;  // box size, or (radius, 0)
    Vec2 syncedOffset_;
    Transform* transform_ = nullptr;  // its object's, while enabled
    Vec2 syncedPos_;
    float syncedRot_ = 0;
    Vec2 syncedScale_;
    int32_t slot_ = -1;       // index in the physics world's list while enabled
    int32_t activeSlot_ = -1;   // index in the active list while it has a body
    uint32_t serial_ = 0;     // creation order, for stable query results
};

class BoxCollider2D : public Collider2D {
public:
    BoxCollider2D() : Collider2D(Kind::Box) {}
    Vec2 size{1, 1};
    void setSize(Vec2 s) { size = s; shapeDirty_ = true; }
};

class CircleCollider2D : public Collider2D {
public:
    CircleCollider2D() : Collider2D(Kind::Circle) {}
    float radius = 0.5f;
    void setRadius(float r) { radius = r; shapeDirty_ = true; }
};

namespace Physics2D {
// Every enabled collider whose shape overlaps the circle, exactly (not just by bounds), in
// creation order. Sees this frame's transforms.
std::vector<Collider2D*> OverlapCircleAll(Vec2 center, float radius, uint16_t mask = kCollideAll);
int BodyCount();
}  // namespace Physics2D

}  // namespace engine
