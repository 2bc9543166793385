#pragma once
// The engine's state for one game: every module's state (input, time, tweens, physics, HTTP,
// assets, drawing, UI, sound), the platform's hooks, the world made in it and the long-lived
// services of the code above the engine. Nothing of it is kept per process, so two contexts
// (two games, two tests) can live side by side and share nothing.
//
// The free functions of the modules (Input::GetKey, Time::deltaTime, ...) work on the current
// context: the one a Scope made current, and the world's own while its frame runs. A module's
// state is made on first use and lives until its context ends; states are destroyed in the
// reverse order of their making.
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Context;
class World;
struct PlatformHooks;

namespace detail {
// One slot per engine module, so that a module reaches its state without a lookup.
enum class Module : uint8_t {
    Time,
    Input,
    Tween,
    Physics,
    Http,
    Assets,
    Render,
    Ui,
    UiInput,
    Scroll,
    Focus,
    Display,
    Sound,
    Random,
    WebViews,
    Platform,
    Hooks,
    Scenes,
    Crypto,
    StoredSettings,  // the store above the engine keeps its object here (the hottest lookup)
    kCount
};

// The one value the engine keeps for the process: which context the free functions use
// (set by Context::Scope only).
inline Context* gCurrentContext = nullptr;

// A type's key: the address of a constant, unique for each type.
template <class T>
struct TypeKey {
    static constexpr char id = 0;
};
}  // namespace detail

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The current context; current() asserts that there is one. Inline: every module's
    // state is reached through it.
    static Context& current() {
        assert(detail::gCurrentContext && "no current context");
        return *detail::gCurrentContext;
    }
    static Context* currentOrNull() { return detail::gCurrentContext; }

    // Makes a context current while it lives and restores the previous one after.
    class Scope {
    public:
        explicit Scope(Context& c);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Context* previous_;
    };

    // The world made in this context (null before it and after it ends); a context holds
    // one world in its life.
    World* world() const { return world_; }

    // An engine module's state, made (default-constructed) on first use.
    template <class T>
    T& module(detail::Module m) {
        Slot& s = modules_[size_t(m)];
        if (!s.ptr) make<T>(s);
        return *static_cast<T*>(s.ptr);
    }
    // Hands the context a module's state made elsewhere (one that needs arguments).
    template <class T>
    T& adopt(detail::Module m, std::unique_ptr<T> v) {
        Slot& s = modules_[size_t(m)];
        assert(!s.ptr && "a module's state is made once");
        s.ptr = v.release();
        s.destroy = [](void* p) { delete static_cast<T*>(p); };
        order_.push_back(s.ptr);
        return *static_cast<T*>(s.ptr);
    }
    // The module's state if it was made, else null.
    template <class T>
    T* moduleIfMade(detail::Module m) const {
        return static_cast<T*>(modules_[size_t(m)].ptr);
    }

    // The services of the code above the engine, one of each type: put hands one to the
    // context (replacing one of its type), find looks it up, get makes it on first use.
    template <class T>
    T& put(std::unique_ptr<T> v) {
        erase<T>();
        Slot& s = services_.emplace_back(Service{&detail::TypeKey<T>::id, {}}).slot;
        s.ptr = v.release();
        s.destroy = [](void* p) { delete static_cast<T*>(p); };
        order_.push_back(s.ptr);
        return *static_cast<T*>(s.ptr);
    }
    template <class T>
    T* find() const {
        for (const Service& e : services_)
            if (e.key == &detail::TypeKey<T>::id) return static_cast<T*>(e.slot.ptr);
        return nullptr;
    }
    template <class T>
    T& get() {
        if (T* t = find<T>()) return *t;
        return put<T>(std::make_unique<T>());
    }
    template <class T>
    void erase() {
        for (size_t i = 0; i < services_.size(); ++i) {
            if (services_[i].key != &detail::TypeKey<T>::id) continue;
            Slot s = services_[i].slot;
            services_.erase(services_.begin() + long(i));
            forget(s.ptr);
            s.destroy(s.ptr);
            return;
        }
    }

    // Calls the code above the engine asks for at moments of the world's life, in the order
    // added (the stored settings' retries and housekeeping, for one): at the end of every
    // frame, or at safe moments for slow work (a scene load, a pause, the quit). Returns an id
    // for RemoveHook; a hook may add or remove hooks while they run.
    enum class Moment : uint8_t { FrameEnd, Idle };
    int AddHook(Moment when, std::function<void()> fn);
    void RemoveHook(int id);
    void RunHooks(Moment when);

    // Engine internals.
    void attach(World* w);
    void detach(World* w);

private:
    struct Slot {
        void* ptr = nullptr;
        void (*destroy)(void*) = nullptr;
    };
    struct Service {
        const void* key;
        Slot slot;
    };
    struct Hook {
        int id;
        Moment when;
        std::function<void()> fn;
    };

    template <class T>
    void make(Slot& s) {
        s.ptr = new T();
        s.destroy = [](void* p) { delete static_cast<T*>(p); };
        order_.push_back(s.ptr);
    }
    void forget(void* p);

    std::array<Slot, size_t(detail::Module::kCount)> modules_{};
    std::vector<Service> services_;
    std::vector<void*> order_;  // every state and service, in the order made
    std::vector<Hook> hooks_;
    int hookSerial_ = 0;
    World* world_ = nullptr;
    bool hadWorld_ = false;
};

}  // namespace engine
