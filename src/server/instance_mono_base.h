#pragma once
// Base of the scene singletons of the server and payment code: the first copy created in a
// context wins and survives scene loads; a later copy (a scene holding one is loaded again)
// destroys its own object before its set-up runs. Each context has its own, so two games (two
// tests) side by side each have their own dispatcher, settings and views.
#include "engine/context.h"
#include "engine/object.h"
#include "engine/world.h"

namespace NetWork {

namespace detail {
// The copy of T registered in a context (a service of the context).
template <class T>
struct Registered {
    engine::Ref<T> ref;
    const void* copy = nullptr;  // which copy registered, so that only its end clears this
};
}  // namespace detail

template <class T>
class InstanceMonoBase : public engine::Component {
public:
    // Reads like a handle: the current context's registered copy, null without a context, until
    // the first copy registers, and again once that copy's memory is gone.
    struct InstanceRef {
        T* get() const {
            engine::Context* c = engine::Context::currentOrNull();
            const detail::Registered<T>* r = c ? c->find<detail::Registered<T>>() : nullptr;
            return r ? r->ref.get() : nullptr;
        }
        T* operator->() const { return get(); }
        T& operator*() const { return *get(); }
        explicit operator bool() const { return get() != nullptr; }
        bool alive() const { return get() != nullptr; }
        operator engine::Ref<T>() const { return engine::Ref<T>(get()); }
        friend bool operator==(const InstanceRef& a, const engine::Ref<T>& b) { return engine::Ref<T>(a) == b; }
    };
    static constexpr InstanceRef Instance{};

    void Awake() final {
        engine::Context& ctx = engine::Context::current();
        auto& registered = ctx.get<detail::Registered<T>>();
        if (T* first = registered.ref.get(); first && !first->destroyed()) {
            engine::Destroy(gameObject());
            return;
        }
        registered.ref = engine::Ref<T>(static_cast<T*>(this));
        registered.copy = this;
        registeredIn_ = &ctx;
        engine::DontDestroyOnLoad(gameObject());
        Init();
    }

protected:
    InstanceMonoBase() = default;
    ~InstanceMonoBase() override {
        // The context outlives its world's objects. A later copy that registered after this
        // one was destroyed keeps its place.
        if (!registeredIn_) return;
        if (auto* r = registeredIn_->find<detail::Registered<T>>(); r && r->copy == this) *r = {};
    }

    // The class's own set-up, run once, by the copy that registered.
    virtual void Init() {}

private:
    engine::Context* registeredIn_ = nullptr;
};

}  // namespace NetWork
