/*
 * Slides the coin to a fixed spot in one second, keeping its depth, then destroys it; the cue
 * sounds at the start if a controller exists.
 */
#include "economy/coin_eff_control.h"

#include "economy/audio_control.h"
#include "engine/tween.h"
#include "engine/world.h"

using namespace engine;

namespace {
constexpr float kTargetX = 3.4f, kTargetY = 3.4f;
constexpr float kFlightSeconds = 1.0f;
}  // namespace

void coinEffControl::Awake() {
    Vec3 p = transform()->position();
    Tween::Move(this, gameObject(), {kTargetX, kTargetY, p.z}, kFlightSeconds).onComplete(this, [this] {
        Destroy(gameObject());
    });
    if (AudioControl* a = AudioControl::Instance.get()) a->coin();
}
