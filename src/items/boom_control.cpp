/*
 * Moves the bomb with the pointer every frame and, on the frame the button is released, damages
 * the fish in reach, plays the effects and removes the bomb. The position is set before the
 * release is tested, so the blast is centred on the pointer's latest place.
 */
#include "items/boom_control.h"

#include <vector>

#include "economy/audio_control.h"
#include "engine/input.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/world.h"
#include "playfield/fish_control.h"

using namespace engine;
using namespace items;

void BoomControl::Update() {
    if (Camera* cam = Camera::main()) {
        Vec2 s = Input::mousePosition();
        _posMouse = cam->ScreenToWorldPoint({s.x, s.y, 0});
        transform()->setPosition({_posMouse.x, _posMouse.y, kBombDepth});
    }
    if (Input::GetMouseButtonUp(0)) explode();
}

void BoomControl::explode() {
    Vec3 at = transform()->position();
    // Held as Refs because a hit may change what exists: a collider gone by its turn reads as null
    // and is skipped.
    std::vector<Ref<Collider2D>> found;
    for (Collider2D* c : Physics2D::OverlapCircleAll(at.xy(), kBombRadius)) found.emplace_back(c);
    if (AudioControl* a = AudioControl::Instance.get()) a->boom();
    for (const Ref<Collider2D>& ref : found) {
        Collider2D* c = ref.get();
        if (!c || !c->CompareTag("fish")) continue;
        if (auto* fish = c->GetComponent<FishControl>()) fish->hitDame(kBombDamage, gameObject());
    }
    if (GameObject* templ = eff.get())
        if (GameObject* fx = Instantiate(templ, at, 0)) Destroy(fx, kExplosionSeconds);
    Destroy(gameObject());
}
