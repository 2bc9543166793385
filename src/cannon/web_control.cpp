/*
 * Opens a net and damages the fish that come into contact with it. InitWeb sets picture, radius
 * and damage, then starts a timer that ends the catching and a growth tween that ends in
 * destruction. Hits arrive through OnTriggerEnter2D, which uses the damage InitWeb stored.
 */
#include "cannon/web_control.h"

#include <algorithm>
#include <cassert>

#include "engine/physics.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "playfield/fish_control.h"

using namespace engine;

namespace {
constexpr int kMaxDamage = 7;
constexpr float kCatchWindow = 0.1f;
constexpr float kOpenSeconds = 0.4f;
constexpr float kLinger = 0.5f;
}  // namespace

int WebControl::DamageOf(int level) { return std::min(level, kMaxDamage); }

void WebControl::Awake() {
    _sprite = GetComponent<SpriteRenderer>();
    _Collider = GetComponent<CircleCollider2D>();
}

void WebControl::InitWeb(int level) {
    assert(level >= 1 && level <= 9);
    size_t i = size_t(level - 1);
    if (SpriteRenderer* s = _sprite.get(); s && i < ListWeb.size()) s->sprite = ListWeb[i];
    // Level 1 reads entry 0; when the list is too short, the collider keeps the radius it had.
    if (CircleCollider2D* c = _Collider.get(); c && i < ListRadius.size()) c->setRadius(ListRadius[i]);
    dame = DamageOf(level);
    Invoke(&WebControl::DisableCollision, kCatchWindow);
    // The circle scales with the net, so it grows with the opening animation.
    Tween::Scale(this, gameObject(), Vec3::one(), kOpenSeconds).ease(Ease::OutElastic).onComplete(this, [this] {
        // Counted from the end of the opening, so the net is gone about 0.4 + 0.5 = 0.9 s after
        // InitWeb.
        Destroy(gameObject(), kLinger);
    });
}

void WebControl::DisableCollision() {
    if (CircleCollider2D* c = _Collider.get()) c->setEnabled(false);
}

void WebControl::OnTriggerEnter2D(Collider2D* other) {
    if (!other->CompareTag("fish")) return;
    if (auto* fish = other->GetComponent<FishControl>()) fish->hitDame(dame, gameObject());
}
