/*
 * Slides the wave along its own left axis, passes touched fish to their own wave handling, and
 * ends by starting the bonus round and switching itself off.
 */
#include "playfield/wave.h"

#include "engine/physics.h"
#include "engine/time.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"

using namespace engine;

void WaveControl::Update() {
    Transform* t = transform();
    t->setPosition(t->position() - t->right() * (speed * Time::smoothDeltaTime()));
}

void WaveControl::OnTriggerEnter2D(Collider2D* other) {
    if (!other->CompareTag("fish")) return;
    if (auto* fish = other->GetComponent<FishControl>()) fish->CollisionWithWave();
}

void WaveControl::OnBecameInvisible() {
    // Without a live FishManage there is no bonus round, but the wave still switches off.
    if (FishManage* m = FishManage::Instance.get()) m->BonusTime();
    gameObject()->SetActive(false);
}
