#pragma once
// Base of the scene singletons of the server and payment code: the first copy created wins
// and survives scene loads; a later copy (a scene holding one is loaded again) destroys its
// own object before its set-up runs.
#include "engine/object.h"
#include "engine/world.h"

namespace NetWork {

template <class T>
class InstanceMonoBase : public engine::Component {
public:
    // Empty until the first copy registers; empty again once that copy's memory is gone.
    static inline engine::Ref<T> Instance;

    void Awake() final {
        if (T* first = Instance.get(); first && !first->destroyed()) {
            engine::Destroy(gameObject());
            return;
        }
        Instance = engine::Ref<T>(static_cast<T*>(this));
        registered_ = this;
        engine::DontDestroyOnLoad(gameObject());
        Init();
    }

protected:
    InstanceMonoBase() = default;
    ~InstanceMonoBase() override {
        // A handle outliving its world could name an object of the next one.
        if (registered_ == this) {
            Instance = nullptr;
            registered_ = nullptr;
        }
    }

    // The class's own set-up, run once, by the copy that registered.
    virtual void Init() {}

private:
    static inline const InstanceMonoBase* registered_ = nullptr;
};

}  // namespace NetWork
