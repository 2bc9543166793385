#pragma once
// Tweens of an object's position, scale and turn, owned by a component like routines are: a
// tween ends, without its completion, when its owner's object is deactivated or the owner or
// the target is destroyed. Times are kept in double.
//   Tween::Scale(this, go, {1, 1, 1}, 0.4f).ease(Ease::OutElastic).onComplete(this, [this] { ... });
//   Tween::Move(go, to, 1.0f)  // owned by go's own Transform: it ends with go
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
    TweenHandle& delay(double seconds);
    TweenHandle& unscaled(bool on = true);  // real time, for menus while the game is paused
    // Runs when the tween ends; skipped if `owner` (or the tween's owner) is gone by then.
    TweenHandle& onComplete(const Component* owner, std::function<void()> fn);
    TweenHandle& onUpdate(const Component* owner, std::function<void(float)> fn);
    void cancel();
    bool active() const;
    uint64_t id() const { return id_; }

private:
    uint64_t id_ = 0;
};

namespace Tween {
// Owned by `owner`, moving `obj` (which may be another object). An owner that is inactive or
// destroyed starts nothing.
TweenHandle Move(const Component* owner, GameObject* obj, Vec3 to, double duration);       // world position
TweenHandle MoveLocal(const Component* owner, GameObject* obj, Vec3 to, double duration);  // local position (UI)
TweenHandle Scale(const Component* owner, GameObject* obj, Vec3 to, double duration);
TweenHandle Rotate(const Component* owner, GameObject* obj, float toZ, double duration);
// A number from `from` to `to`, reported to onUpdate.
TweenHandle Value(const Component* owner, float from, float to, double duration);

// The same, owned by obj's own Transform.
TweenHandle Move(GameObject* obj, Vec3 to, double duration);
TweenHandle MoveLocal(GameObject* obj, Vec3 to, double duration);
TweenHandle Scale(GameObject* obj, Vec3 to, double duration);
TweenHandle Rotate(GameObject* obj, float toZ, double duration);
TweenHandle Value(GameObject* obj, float from, float to, double duration);

void CancelAll(GameObject* obj);  // every tween that moves obj
bool IsTweening(const GameObject* obj);
int ActiveCount();
}  // namespace Tween

namespace detail {
// The world calls this when a component's object is deactivated or the component destroyed.
void StopTweensOf(const Component* owner);
}  // namespace detail

}  // namespace engine
