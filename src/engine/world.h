#pragma once
// The world: every live object, the frame loop, scenes and templates.
// A world is made in a context (context.h), one world in a context's life; the free functions
// below use the current context's world.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace engine {

using SceneBuilder = std::function<void()>;
using TemplateBuilder = std::function<void(GameObject& root)>;

class World {
public:
    explicit World(Context& ctx);
    // In the current context; without one, in a context of its own that is current while the
    // world lives.
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World& current();
    static World* currentOrNull();

    // One frame of game duration dt: input, time, Start, Update, routines and timed calls,
    // tweens, physics and triggers, LateUpdate, visibility, pollers, end of frame.
    // realDt is the wall-clock time that passed (a stall the loop clamps for the game still
    // counts in full for the real-time clock); negative means the same as dt.
    void Frame(double dt, double realDt = -1);

    GameObject* CreateObject(std::string_view name, GameObject* parent = nullptr);
    void Destroy(Object* obj, float delay = 0);
    void DontDestroyOnLoad(GameObject* obj);

    Context& context() const { return *ctx_; }

    // Scenes and templates are named builders, kept by the current context; builders run with hooks deferred until they return,
    // so that fields set by the builder are in place when Awake and OnEnable run.
    static void RegisterScene(std::string name, SceneBuilder builder);
    static void RegisterTemplate(std::string name, TemplateBuilder builder);
    static bool HasScene(std::string_view name);
    static bool HasTemplate(std::string_view name);
    void LoadScene(std::string_view name);     // at the end of the frame
    void LoadSceneNow(std::string_view name);  // at once (start-up, tests)
    const std::string& activeScene() const { return activeScene_; }
    GameObject* LoadTemplate(std::string_view name);  // the template object itself, inactive
    GameObject* Instantiate(std::string_view templateName, Vec3 pos = {}, float rotZ = 0,
                            GameObject* parent = nullptr);
    GameObject* Instantiate(const GameObject* templ, Vec3 pos = {}, float rotZ = 0, GameObject* parent = nullptr);

    // Runs fn with hooks deferred until it returns (for building objects by hand in tests).
    void Build(const std::function<void()>& fn);

    void SetPaused(bool paused);  // OnApplicationPause to every live component
    void Quit();                  // OnApplicationQuit to every live component, then quitRequested
    bool quitRequested() const { return quit_; }
    bool paused() const { return paused_; }

    // Called once a frame after visibility (HTTP and web-view completions). A poller may add
    // or remove pollers (itself too) while they run: one added runs from the next frame, one
    // removed does not run again, and none of the others is skipped.
    int AddPoller(std::function<void()> fn);
    void RemovePoller(int id);

    // Iteration over live objects (not templates).
    template <class T>
    std::vector<T*> FindAll(bool includeInactive = false) const;
    GameObject* FindByName(std::string_view name) const;  // active objects only
    std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
    const std::vector<GameObject*>& roots() const { return roots_; }
    size_t objectCount() const;

    // Engine internals.
    Object* resolve(ObjectId id) const;
    void registerComponent(Component* c);
    void activationChanged(GameObject* go);
    void componentEnabledChanged(Component* c);
    void reparented(GameObject* go, GameObject* oldParent);
    uint64_t startRoutine(Component* owner, Routine&& r);
    void stopRoutine(Component* owner, uint64_t id);
    void stopRoutines(Component* owner);
    void addTimedCall(Component* owner, const detail::MemberKey* key, std::function<void()> fn, float delay,
                      uint64_t id);
    void cancelTimedCalls(Component* owner, const detail::MemberKey* key, uint64_t id);
    bool hasTimedCalls(const Component* owner, const detail::MemberKey* key) const;
    uint64_t nextId() { return ++idCounter_; }
    void deliverTrigger(GameObject* go, Collider2D* other);
    template <class Fn>
    void forEachComponentWithHook(uint32_t hook, Fn&& fn);

private:
    struct Slot {
        Object* obj = nullptr;
        uint32_t generation = 0;  // 0 while free
    };
    struct RoutineEntry {
        Ref<Component> owner;
        Routine::Handle handle;
        uint64_t id;
        bool dead = false;
    };
    struct TimedCall {
        Ref<Component> owner;
        detail::MemberKey key;
        bool hasKey = false;
        std::function<void()> fn;
        double due;
        long frame;
        uint64_t id;
        bool dead = false;
    };
    struct DelayedDestroy {
        ObjectId target;
        double due;
    };
    struct Poller {
        int id;
        std::function<void()> fn;
    };

    explicit World(Context* ctx);
    ObjectId allocate(Object* o);
    void release(ObjectId id);
    void applyActivation(GameObject* go, bool parentActive);
    void refreshComponent(Component* c);
    void disableComponent(Component* c);
    void runDeferred();
    void destroyNow(GameObject* go);
    void destroyComponentNow(Component* c);
    void endOfFrame();
    void runStarts();
    void runRoutines();
    void sweepRoutines();  // frees the frames of finished and stopped routines
    void endRoutinesNow(Component* owner);  // stops and frees its frames at once
    void runTimedCalls();
    void runBuilder(const std::function<void()>& fn);
    GameObject* buildFromTemplate(std::string_view name, bool asTemplate, Vec3 pos, float rotZ,
                                  GameObject* parent);
    void unlist(Component* c);  // out of the flat list, which closes up at compactLists
    void compactLists();
    void runPollers();
    void dropRemovedPollers();

    std::unique_ptr<Context> ownContext_;  // before ctx_: it outlives the objects
    std::unique_ptr<Context::Scope> ownScope_;
    Context* ctx_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<GameObject*> roots_;
    std::vector<std::unique_ptr<GameObject>> owned_;  // every live object, created order
    std::vector<Component*> components_;               // every component, created order
    // The hook bits of components_, side by side: a hook's loop reads this and visits only
    // the components that have it (0 where a component left the list).
    std::vector<uint32_t> componentHooks_;
    // Where in components_ the Update and LateUpdate hooks are (ascending): those loops run
    // every frame, and most components have neither.
    std::vector<uint32_t> updaters_, lateUpdaters_;
    size_t firstHole_ = SIZE_MAX;  // the lowest index left null since the last compaction
    std::vector<ObjectId> pendingStart_;
    std::vector<ObjectId> destroyQueue_;
    std::vector<ObjectId> deferred_;
    int buildDepth_ = 0;
    std::vector<RoutineEntry> routines_;
    std::vector<TimedCall> timed_;
    std::vector<TimedCall> timedAdded_;
    bool inTimedPhase_ = false;
    std::vector<DelayedDestroy> delayedDestroy_;
    std::vector<Poller> pollers_;
    int pollerSerial_ = 0;
    int pollersRunning_ = 0;  // above 0 while pollers run: removal only blanks the entry
    std::vector<GameObject*> templates_;
    std::string activeScene_;
    std::string pendingScene_;
    bool hasPendingScene_ = false;
    bool paused_ = false;
    bool quit_ = false;
    bool inFrame_ = false;
    bool listsDirty_ = false;
    uint64_t idCounter_ = 0;
    uint32_t serial_ = 0;
    int resuming_ = 0;  // routine resumes in progress (they may nest)
};

// The current world's common operations.
GameObject* CreateGameObject(std::string_view name, GameObject* parent = nullptr);
GameObject* Instantiate(std::string_view templateName, Vec3 pos = {}, float rotZ = 0, GameObject* parent = nullptr);
GameObject* Instantiate(const GameObject* templ, Vec3 pos = {}, float rotZ = 0, GameObject* parent = nullptr);
GameObject* LoadTemplate(std::string_view name);
void Destroy(Object* obj, float delay = 0);
void Destroy(Component* c, float delay = 0);
void DontDestroyOnLoad(GameObject* obj);
void LoadScene(std::string_view name);
const std::string& ActiveScene();
GameObject* FindGameObject(std::string_view name);
template <class T>
T* FindObjectOfType() {
    auto all = World::current().FindAll<T>();
    return all.empty() ? nullptr : all.front();
}
template <class T>
std::vector<T*> FindObjectsOfType() {
    return World::current().FindAll<T>();
}

template <class T>
std::vector<T*> World::FindAll(bool includeInactive) const {
    std::vector<T*> out;
    for (Component* c : components_) {
        if (!c || c->destroyed_) continue;
        GameObject* go = c->gameObject();
        if (go->isTemplate()) continue;
        if (!includeInactive && !go->activeInHierarchy()) continue;
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    }
    return out;
}

template <class Fn>
void World::forEachComponentWithHook(uint32_t hook, Fn&& fn) {
    if (hook == kHookUpdate || hook == kHookLateUpdate) {
        // Those made during the loop (appended) wait for the next frame, as below.
        const std::vector<uint32_t>& list = hook == kHookUpdate ? updaters_ : lateUpdaters_;
        size_t n = list.size();
        for (size_t k = 0; k < n && k < list.size(); ++k) {
            size_t i = list[k];
            Component* c = i < components_.size() ? components_[i] : nullptr;
            if (!c || c->destroyed_ || !c->onEnabled_) continue;
            fn(c);
        }
        return;
    }
    size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
        if (!(componentHooks_[i] & hook)) continue;
        Component* c = components_[i];
        if (!c || c->destroyed_ || !c->onEnabled_) continue;
        fn(c);
    }
}

}  // namespace engine
