#include "engine/tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/phases.h"
#include "engine/time.h"
#include "engine/world.h"

namespace engine {

float Evaluate(Ease e, float t) {
    // Progress is clamped here, but the result may leave 0 to 1: OutBack and OutElastic overshoot
    // the target and InBack first dips below the start.
    t = Clamp01(t);
    constexpr float c1 = 1.70158f;
    constexpr float c3 = c1 + 1.0f;
    constexpr float c4 = (2.0f * kPi) / 3.0f;
    switch (e) {
        case Ease::Linear: return t;
        case Ease::OutBack: {
            float u = t - 1.0f;
            return 1.0f + c3 * u * u * u + c1 * u * u;
        }
        case Ease::InBack: return c3 * t * t * t - c1 * t * t;
        case Ease::OutElastic:
            if (t == 0.0f) return 0.0f;
            if (t == 1.0f) return 1.0f;
            return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * c4) + 1.0f;
        case Ease::OutQuad: return 1.0f - (1.0f - t) * (1.0f - t);
        case Ease::InQuad: return t * t;
        case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    }
    return t;
}

namespace {
// Delays are compared with the slack routines use: steps like 1/60 do not add up exactly.
constexpr double kDelayEpsilon = 1e-6;

enum class Kind { Move, MoveLocal, Scale, Rotate, Value };
struct TweenData {
    uint64_t id;
    Ref<Component> owner;
    Ref<GameObject> target;
    Kind kind;
    // from stays unset until the first step past the delay, except for Value tweens, which get it
    // at creation.
    Vec3 from, to;
    bool fromSet = false;
    double duration;
    double elapsed = 0;
    double delay = 0;
    Ease ease = Ease::Linear;
    bool unscaled = false;
    bool dead = false;
    Ref<Component> completeOwner;
    std::function<void()> complete;
    // Tells a completion given without an owner, which needs none to run, from one whose owner has
    // since gone; both leave completeOwner null.
    bool hasCompleteOwner = false;
    Ref<Component> updateOwner;
    std::function<void(float)> update;
};
struct Store {
    std::vector<TweenData> tweens;
    uint64_t next = 0;
};
Store& st() { return Context::current().module<Store>(detail::Module::Tween); }
TweenData* find(uint64_t id) {
    for (auto& t : st().tweens)
        if (t.id == id && !t.dead) return &t;
    return nullptr;
}
TweenHandle add(const Component* owner, GameObject* obj, Kind kind, Vec3 to, double duration) {
    if (!obj) return {};
    if (!owner || owner->destroyed() || !owner->gameObject()->activeInHierarchy()) {
        Log::Warning("Tween: the owner of \"" + obj->name + "\"'s tween is inactive or gone; it does not start");
        return {};
    }
    TweenData d;
    d.id = ++st().next;
    d.owner = owner;
    d.target = obj;
    d.kind = kind;
    d.to = to;
    d.duration = duration < 0 ? 0 : duration;
    st().tweens.push_back(std::move(d));
    return TweenHandle(st().tweens.back().id);
}
Vec3 read(const TweenData& d, GameObject* g) {
    Transform* t = g->transform();
    switch (d.kind) {
        case Kind::Move: return t->position();
        case Kind::MoveLocal: return t->localPosition();
        case Kind::Scale: return t->localScale();
        case Kind::Rotate: return {0, 0, t->localRotationZ()};
        case Kind::Value: return d.from;
    }
    return {};
}
void write(const TweenData& d, GameObject* g, Vec3 v) {
    Transform* t = g->transform();
    switch (d.kind) {
        case Kind::Move: t->setPosition(v); break;
        case Kind::MoveLocal: t->setLocalPosition(v); break;
        case Kind::Scale: t->setLocalScale(v); break;
        case Kind::Rotate: t->setLocalRotationZ(v.z); break;
        case Kind::Value: break;
    }
}
}  // namespace

TweenHandle& TweenHandle::ease(Ease e) {
    if (auto* d = find(id_)) d->ease = e;
    return *this;
}
TweenHandle& TweenHandle::delay(double s) {
    if (auto* d = find(id_)) d->delay = s;
    return *this;
}
TweenHandle& TweenHandle::unscaled(bool on) {
    if (auto* d = find(id_)) d->unscaled = on;
    return *this;
}
TweenHandle& TweenHandle::onComplete(const Component* owner, std::function<void()> fn) {
    if (auto* d = find(id_)) {
        d->completeOwner = owner;
        d->hasCompleteOwner = owner != nullptr;
        d->complete = std::move(fn);
    }
    return *this;
}
TweenHandle& TweenHandle::onUpdate(const Component* owner, std::function<void(float)> fn) {
    if (auto* d = find(id_)) {
        d->updateOwner = owner;
        d->update = std::move(fn);
    }
    return *this;
}
void TweenHandle::cancel() {
    if (auto* d = find(id_)) d->dead = true;
}
bool TweenHandle::active() const { return find(id_) != nullptr; }

TweenHandle Tween::Move(const Component* owner, GameObject* obj, Vec3 to, double duration) {
    return add(owner, obj, Kind::Move, to, duration);
}
TweenHandle Tween::MoveLocal(const Component* owner, GameObject* obj, Vec3 to, double duration) {
    return add(owner, obj, Kind::MoveLocal, to, duration);
}
TweenHandle Tween::Scale(const Component* owner, GameObject* obj, Vec3 to, double duration) {
    return add(owner, obj, Kind::Scale, to, duration);
}
TweenHandle Tween::Rotate(const Component* owner, GameObject* obj, float toZ, double duration) {
    return add(owner, obj, Kind::Rotate, {0, 0, toZ}, duration);
}
TweenHandle Tween::Value(const Component* owner, float from, float to, double duration) {
    // The owner's own object is the target, so IsTweening and CancelAll on that object count
    // number tweens too.
    TweenHandle h = add(owner, owner ? owner->gameObject() : nullptr, Kind::Value, {to, 0, 0}, duration);
    if (auto* d = find(h.id())) {
        d->from = {from, 0, 0};
        d->fromSet = true;
    }
    return h;
}
TweenHandle Tween::Move(GameObject* obj, Vec3 to, double duration) {
    // A null obj gives a null owner as well; add tests obj first and returns an empty handle
    // without a warning.
    return Move(obj ? obj->transform() : nullptr, obj, to, duration);
}
TweenHandle Tween::MoveLocal(GameObject* obj, Vec3 to, double duration) {
    return MoveLocal(obj ? obj->transform() : nullptr, obj, to, duration);
}
TweenHandle Tween::Scale(GameObject* obj, Vec3 to, double duration) {
    return Scale(obj ? obj->transform() : nullptr, obj, to, duration);
}
TweenHandle Tween::Rotate(GameObject* obj, float toZ, double duration) {
    return Rotate(obj ? obj->transform() : nullptr, obj, toZ, duration);
}
TweenHandle Tween::Value(GameObject* obj, float from, float to, double duration) {
    return Value(obj ? obj->transform() : nullptr, from, to, duration);
}

void detail::StopTweensOf(const Component* owner) {
    for (auto& t : st().tweens)
        if (!t.dead && t.owner == owner) t.dead = true;
}
void Tween::CancelAll(GameObject* obj) {
    for (auto& t : st().tweens)
        if (t.target == obj) t.dead = true;
}
bool Tween::IsTweening(const GameObject* obj) {
    for (auto& t : st().tweens)
        if (!t.dead && t.target == obj) return true;
    return false;
}
int Tween::ActiveCount() {
    int n = 0;
    for (auto& t : st().tweens)
        if (!t.dead) ++n;
    return n;
}

void detail::TweenStep() {
    auto& v = st().tweens;
    // Index loop: callbacks may start new tweens (appended, first stepped next frame).
    size_t n = v.size();
    // Entries are reached by index each time, since a push_back from a callback can move the whole
    // list.
    for (size_t i = 0; i < n; ++i) {
        if (v[i].dead) continue;
        GameObject* g = v[i].target.get();
        Component* owner = v[i].owner.get();
        if (!g || !owner || owner->destroyed() || !owner->gameObject()->activeInHierarchy()) {
            v[i].dead = true;
            continue;
        }
        double dt = v[i].unscaled ? Time::unscaledDeltaTimeAsDouble() : Time::deltaTimeAsDouble();
        if (v[i].delay > 0) {
            v[i].delay -= dt;
            if (v[i].delay > kDelayEpsilon) continue;
            // The part of the frame beyond the delay counts as running time: with 0.05 left and
            // frames of 0.02, the third frame leaves -0.01 and the tween starts with 0.01 elapsed.
            dt = std::max(0.0, -v[i].delay);
            v[i].delay = 0;
        }
        if (!v[i].fromSet) {  // the start is where the object is when the tween begins to run
            v[i].from = read(v[i], g);
            v[i].fromSet = true;
        }
        v[i].elapsed += dt;
        double done = v[i].duration <= 0 ? 1.0 : std::min(1.0, v[i].elapsed / v[i].duration);
        // Close enough counts as finished, so rounding can't cost an extra frame. Up to one second
        // long the slack is a millionth of the progress; beyond that it is a millionth of a
        // second, such as 1e-7 of a 10-second tween.
        float t = done >= 1.0 - kDelayEpsilon / std::max(v[i].duration, 1.0) ? 1.0f : float(done);
        float k = Evaluate(v[i].ease, t);
        Vec3 val = v[i].from + (v[i].to - v[i].from) * k;
        // Lands on the exact target, free of rounding in the easing and interpolation.
        if (t >= 1.0f) val = v[i].to;
        write(v[i], g, val);
        if (v[i].update && v[i].updateOwner.get()) {
            // Runs a copy, because a new tween started inside may reallocate the list and with it
            // the stored function. An onUpdate without an owner is not called.
            auto fn = v[i].update;
            fn(val.x);
        }
        // The update callback may have cancelled this tween, in which case complete must not run.
        if (t >= 1.0f && !v[i].dead) {
            // Marked dead before the callback, so inside it the handle is inactive and IsTweening
            // no longer counts this tween.
            v[i].dead = true;
            if (v[i].complete && (!v[i].hasCompleteOwner || v[i].completeOwner.get())) {
                auto fn = std::move(v[i].complete);
                fn();
            }
        }
    }
    v.erase(std::remove_if(v.begin(), v.end(), [](const TweenData& t) { return t.dead; }), v.end());
}

}  // namespace engine
