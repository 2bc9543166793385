// Placeholder until the Box2D-backed implementation lands.
#include "engine/physics.h"

#include "engine/phases.h"

namespace engine {
Collider2D::~Collider2D() = default;
void Collider2D::Awake() {}
void Collider2D::OnEnable() {}
void Collider2D::OnDisable() {}
void Collider2D::OnDestroy() {}
Rect Collider2D::bounds() const { return {}; }
std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vec2, float, uint16_t) { return {}; }
int Physics2D::BodyCount() { return 0; }
void detail::PhysicsStep() {}
void detail::PhysicsReset() {}
}  // namespace engine
