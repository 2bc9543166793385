#pragma once
// Tweens of an object's position and scale, owned by the object and gone with it.
//   Tween::Scale(go, {1, 1, 1}, 0.4f).ease(Ease::OutElastic).onComplete(this, [this] { ... });
#include <cstdint>
#include <functional>

#include "engine/object.h"

namespace engine {

enum class Ease { Linear, OutBack, InBack, OutElastic, OutQuad, InQuad, InOutQuad };

// The published easing equations, t in [0, 1].
float Evaluate(Ease e, float t);

class TweenHandle {
public:
    TweenHandle() = default;
    explicit TweenHandle(uint64_t id) : id_(id) {}
    TweenHandle& ease(Ease e);
    TweenHandle& delay(float seconds);
    TweenHandle& unscaled(bool on = true);  // real time, for menus while the game is paused
    // Runs when the tween ends; skipped if `owner` is gone by then.
    TweenHandle& onComplete(const Component* owner, std::function<void()> fn);
    TweenHandle& onUpdate(const Component* owner, std::function<void(float)> fn);
    void cancel();
    bool active() const;
    uint64_t id() const { return id_; }

private:
    uint64_t id_ = 0;
};

namespace Tween {
TweenHandle Move(GameObject* obj, Vec3 to, float duration);       // world position
TweenHandle MoveLocal(GameObject* obj, Vec3 to, float duration);  // local position (UI)
TweenHandle Scale(GameObject* obj, Vec3 to, float duration);
TweenHandle Rotate(GameObject* obj, float toZ, float duration);
// A number from `from` to `to`, reported to onUpdate; owned by obj.
TweenHandle Value(GameObject* obj, float from, float to, float duration);
void CancelAll(GameObject* obj);
bool IsTweening(const GameObject* obj);
int ActiveCount();
}  // namespace Tween

}  // namespace engine
