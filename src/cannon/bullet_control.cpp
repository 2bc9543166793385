/*
 * Flies a bullet from where it was created to a target point, then replaces it with a net.
 * InitBullet picks the picture and starts a tween; when that ends, arrive creates the net, turns
 * it the same way, passes the level on and destroys the bullet.
 */
#include "cannon/bullet_control.h"

#include <cassert>

#include "cannon/web_control.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "engine/world.h"

using namespace engine;

void BulletControl::Awake() { _sprite = GetComponent<SpriteRenderer>(); }

void BulletControl::InitBullet(int level, Transform* Gun, Vec2 target) {
    assert(level >= 1 && level <= 9);
    if (SpriteRenderer* s = _sprite.get(); s && size_t(level - 1) < ListBullet.size()) s->sprite = ListBullet[size_t(level - 1)];
    Transform* t = transform();
    if (Gun) t->setUp(Gun->up());
    Vec3 from = t->position();
    // Flight time grows with distance: at 0.05 a target 4 units away is reached in 0.2 s.
    float d = Vec2::Distance(from.xy(), target);
    // A tap on the muzzle itself gives a flight of no length: the net opens at once.
    Tween::Move(this, gameObject(), {target.x, target.y, from.z}, speed * d).onComplete(this, [this, level] { arrive(level); });
}

void BulletControl::arrive(int level) {
    Transform* t = transform();
    if (GameObject* templ = _web.get()) {
        if (GameObject* net = Instantiate(templ, t->position(), 0)) {
            net->transform()->setUp(t->up());
            if (auto* web = net->GetComponent<WebControl>()) web->InitWeb(level);
        }
    }
    Destroy(gameObject());
}
