#include "engine/world.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <atomic>
#include <map>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/phases.h"
#include "engine/physics.h"
#include "engine/time.h"
#include "engine/tween.h"

namespace engine {

namespace {
// Slack for comparing the clock with due times. A float delay of 0.1 becomes about 0.1000000015 as
// a double, so a clock reading 0.1 would just miss it and the call would slip a frame.
constexpr double kTimeEpsilon = 1e-6;

// Removes an object listed at most once, keeping the order. Searched from the back: what is
// destroyed is mostly what was made last (nets, bullets), behind thousands of fish.
void EraseOne(std::vector<GameObject*>& v, GameObject* go) {
    auto it = std::find(v.rbegin(), v.rend(), go);
    if (it != v.rend()) v.erase(std::next(it).base());
}

// Generations come from one counter for the whole process, so a handle kept from one world
// never matches a slot of another world, earlier or side by side (a world's slots start again
// from index 1). An id allocator, not state: nothing reads it but the next allocation.
std::atomic<uint32_t> gGeneration{0};
uint32_t NextGeneration() {
    uint32_t g = gGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
    if (g == 0) g = gGeneration.fetch_add(1, std::memory_order_relaxed) + 1;  // 0 marks a free slot
    return g;
}

// The context's named scene and template builders.
struct Builders {
    std::map<std::string, SceneBuilder, std::less<>> scenes;
    std::map<std::string, TemplateBuilder, std::less<>> templates;
};
Builders& builders() { return Context::current().module<Builders>(detail::Module::Scenes); }
std::map<std::string, SceneBuilder, std::less<>>& sceneRegistry() { return builders().scenes; }
std::map<std::string, TemplateBuilder, std::less<>>& templateRegistry() { return builders().templates; }
}  // namespace

Object* detail::Resolve(ObjectId id) {
    if (!id) return nullptr;
    Context* c = Context::currentOrNull();
    World* w = c ? c->world() : nullptr;
    return w ? w->resolve(id) : nullptr;
}

// Every byte takes part in the comparison, so two keys for one member match only if any bytes the
// member does not fill were set alike.
bool detail::MemberKey::operator==(const MemberKey& o) const {
    return thunk == o.thunk && std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0;
}

// A freed slot has no object, and a reused one has a new generation. With slot 5 freed at
// generation 9 and reused at 12, the handle {5, 9} gives null and {5, 12} gives the new object.
Object* World::resolve(ObjectId id) const {
    if (id.index >= slots_.size()) return nullptr;
    const Slot& s = slots_[id.index];
    return s.obj && s.generation == id.generation ? s.obj : nullptr;
}

ObjectId World::allocate(Object* o) {
    uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = uint32_t(slots_.size());
        slots_.push_back({});
    }
    slots_[index].obj = o;
    slots_[index].generation = NextGeneration();
    o->id_ = ObjectId{index, slots_[index].generation};
    return o->id_;
}

// A stale id is ignored. Without the generation check a second release would put the slot in the
// free list twice, and two objects would end up sharing it.
void World::release(ObjectId id) {
    if (id.index >= slots_.size() || slots_[id.index].generation != id.generation) return;
    Slot& s = slots_[id.index];
    s.obj = nullptr;
    s.generation = 0;
    freeSlots_.push_back(id.index);
}

World::World() : World(Context::currentOrNull()) {}

World::World(Context& ctx) : World(&ctx) {}

World::World(Context* ctx) {
    if (!ctx) {
        // A world on its own (a benchmark, a small test): its own context, current while it lives.
        ownContext_ = std::make_unique<Context>();
        ownScope_ = std::make_unique<Context::Scope>(*ownContext_);
        ctx = ownContext_.get();
    }
    ctx_ = ctx;
    slots_.push_back({});  // index 0 is null
    ctx_->attach(this);
}

World::~World() {
    Context::Scope scope(*ctx_);
    // Tear down every object with its hooks (routine frames go with their owners), then
    // any frame whose owner was already gone. A scene still waiting to load never loads, and
    // what OnDestroy hooks create goes too (a few rounds, in case they keep creating).
    hasPendingScene_ = false;
    for (int round = 0; round < 4 && (!roots_.empty() || !templates_.empty()); ++round) {
        for (GameObject* r : std::vector<GameObject*>(roots_)) Destroy(r);
        for (GameObject* t : std::vector<GameObject*>(templates_)) Destroy(t);
        endOfFrame();
        hasPendingScene_ = false;
    }
    while (!routines_.empty()) {
        std::vector<RoutineEntry> left;
        left.swap(routines_);
        for (auto& e : left)
            if (e.handle) detail::DestroyRoutine(e.handle);
    }
    ctx_->detach(this);
}

World& World::current() {
    World* w = currentOrNull();
    assert(w && "no current world");
    return *w;
}
World* World::currentOrNull() {
    Context* c = Context::currentOrNull();
    return c ? c->world() : nullptr;
}

GameObject* World::CreateObject(std::string_view name, GameObject* parent) {
    auto go = std::make_unique<GameObject>();
    GameObject* raw = go.get();
    raw->name = std::string(name);
    raw->creationSerial_ = ++serial_;
    allocate(raw);
    raw->ownedIndex_ = owned_.size();
    owned_.push_back(std::move(go));
    raw->transform_ = raw->AddComponent<Transform>();
    if (parent && !parent->destroyed_) {
        raw->parent_ = parent;
        raw->transform_->child_ = true;
        parent->children_.push_back(raw);
        raw->isTemplate_ = parent->isTemplate_;
        raw->activeInHierarchy_ = parent->activeInHierarchy_;
    } else {
        roots_.push_back(raw);
        raw->activeInHierarchy_ = true;
    }
    return raw;
}

void World::registerComponent(Component* c) {
    allocate(c);
    c->listIndex_ = components_.size();
    components_.push_back(c);
    componentHooks_.push_back(c->hooks_);
    if (c->hooks_ & kHookUpdate) updaters_.push_back(uint32_t(c->listIndex_));
    if (c->hooks_ & kHookLateUpdate) lateUpdaters_.push_back(uint32_t(c->listIndex_));
    if (buildDepth_ > 0) {
        c->deferred_ = true;
        deferred_.push_back(c->id());
    } else {
        refreshComponent(c);
    }
}

void GameObject::attach(std::unique_ptr<Component> c, uint32_t hooks) {
    Component* raw = c.get();
    raw->owner_ = this;
    raw->objectTransform_ = transform_ ? transform_ : static_cast<Transform*>(raw);  // the first is the transform
    raw->ownerGone_ = destroyed_;
    raw->hooks_ = hooks;
    components_.push_back(std::move(c));
    World::current().registerComponent(raw);
}

// Brings a component as far as its object's state allows: Awake once in its life, OnEnable on each
// activation, and one queued Start. It can be called repeatedly, since each step checks its own
// flag.
void World::refreshComponent(Component* c) {
    GameObject* go = c->owner_;
    if (c->deferred_ || c->destroyed_ || go->destroyed_ || !go->activeInHierarchy_) return;
    if (!c->awoken_) {
        // Set before the call, so that an Awake which switches its object off and on again does
        // not run a second time.
        c->awoken_ = true;
        c->Awake();
        // Awake may have destroyed the component or switched the object off. OnEnable must not run
        // then; a later activation picks up from here.
        if (c->destroyed_ || go->destroyed_ || !go->activeInHierarchy_) return;
    }
    if (c->enabled_ && !c->onEnabled_) {
        c->onEnabled_ = true;
        c->OnEnable();
        // OnEnable may have disabled the component again, in which case no Start is queued.
        // startQueued_ keeps one that is toggled several times before its Start from being queued
        // twice.
        if (!c->started_ && !c->startQueued_ && c->onEnabled_) {
            c->startQueued_ = true;
            pendingStart_.push_back(c->id());
        }
    }
}

// The flag pairs each OnDisable with an earlier OnEnable, so a component that was never enabled
// gets no call.
void World::disableComponent(Component* c) {
    if (c->onEnabled_) {
        c->onEnabled_ = false;
        c->OnDisable();
    }
}

void World::runDeferred() {
    // Hooks of objects made by a builder run once it is done, in creation order.
    std::vector<ObjectId> ids;
    // The list is taken whole, because hooks run below may run builders of their own, which fill
    // deferred_ again.
    ids.swap(deferred_);
    // All flags are cleared before the first hook runs. An Awake that activates another new object
    // then wakes its components at once; with the flag still set, refreshComponent would skip
    // them.
    for (ObjectId id : ids)
        if (auto* c = static_cast<Component*>(resolve(id))) c->deferred_ = false;
    for (ObjectId id : ids)
        if (auto* c = static_cast<Component*>(resolve(id))) refreshComponent(c);
}

// Builders nest, and only the outermost one releases the hooks. A scene builder at depth 1 that
// instantiates a template goes to depth 2; back at 1 nothing runs, and at 0 the hooks of both run
// together.
void World::runBuilder(const std::function<void()>& fn) {
    ++buildDepth_;
    fn();
    if (--buildDepth_ == 0) runDeferred();
}

void World::Build(const std::function<void()>& fn) {
    Context::Scope scope(*ctx_);
    runBuilder(fn);
}

// A root acts as if it had an active parent, except a template root, which stays inactive whatever
// its own flag says.
void World::activationChanged(GameObject* go) {
    bool parentActive = go->parent_ ? go->parent_->activeInHierarchy_ : !go->isTemplate_;
    applyActivation(go, parentActive);
}

void World::applyActivation(GameObject* go, bool parentActive) {
    bool now = parentActive && go->activeSelf_ && !go->destroyed_;
    // Children already agree with an unchanged parent, so the walk stops here. Subtrees whose own
    // flag is off are cut short the same way.
    if (now == go->activeInHierarchy_) return;
    go->activeInHierarchy_ = now;
    if (now) {
        for (size_t i = 0; i < go->components_.size(); ++i) refreshComponent(go->components_[i].get());
    } else {
        // Loops by index, because a hook may add components and move the vector. Deactivation ends
        // routines and tweens for good; timed calls stay and still fire.
        for (size_t i = 0; i < go->components_.size(); ++i) {
            Component* c = go->components_[i].get();
            disableComponent(c);
            stopRoutines(c);
            detail::StopTweensOf(c);
        }
    }
    // The state is read again rather than taken from now, since a hook above may have switched the
    // object back.
    for (size_t i = 0; i < go->children_.size(); ++i) applyActivation(go->children_[i], go->activeInHierarchy_);
}

// Disabling only the component leaves its routines running: they end when the object is
// deactivated or the component destroyed.
void World::componentEnabledChanged(Component* c) {
    if (c->enabled_)
        refreshComponent(c);
    else if (c->owner_->activeInHierarchy_)
        disableComponent(c);
}

// Runs after parent_ has changed, so the old parent has to be passed in. The object goes to the
// end of its new siblings, and its activity is worked out afresh because the new parent may differ
// in it.
void World::reparented(GameObject* go, GameObject* oldParent) {
    if (oldParent) {
        auto& ch = oldParent->children_;
        ch.erase(std::remove(ch.begin(), ch.end(), go), ch.end());
    } else {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), go), roots_.end());
    }
    if (go->parent_)
        go->parent_->children_.push_back(go);
    else
        roots_.push_back(go);
    activationChanged(go);
}

void World::Destroy(Object* obj, float delay) {
    if (!obj) return;
    if (delay > 0) {
        delayedDestroy_.push_back({obj->id(), Time::timeAsDouble() + delay});
        return;
    }
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
        if (go->destroyed_) return;
        go->markDestroyed();
    } else if (auto* c = dynamic_cast<Component*>(obj)) {
        if (c->destroyed_) return;
        if (dynamic_cast<Transform*>(c)) {
            Log::Error("a Transform cannot be destroyed; destroy its GameObject");
            return;
        }
        c->destroyed_ = true;
    }
    destroyQueue_.push_back(obj->id());
}

void World::DontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    while (obj->parent_) obj = obj->parent_;  // only whole trees survive
    obj->dontDestroyOnLoad_ = true;
}

void World::destroyComponentNow(Component* c) {
    if (c->owner_->activeInHierarchy_) disableComponent(c);
    endRoutinesNow(c);
    detail::StopTweensOf(c);
    cancelTimedCalls(c, nullptr, 0);
    if (c->awoken_) c->OnDestroy();
    GameObject* go = c->owner_;
    for (auto it = go->components_.begin(); it != go->components_.end(); ++it) {
        if (it->get() == c) {
            unlist(c);
            release(c->id());
            go->components_.erase(it);
            break;
        }
    }
}

void World::destroyNow(GameObject* go) {
    go->markDestroyed();
    for (size_t i = 0; i < go->children_.size(); ++i) go->children_[i]->markDestroyed();
    if (go->activeInHierarchy_) {
        go->activeInHierarchy_ = false;
        for (size_t i = 0; i < go->components_.size(); ++i) disableComponent(go->components_[i].get());
    }
    // Frames go first, while the object and its children are still whole: a local or guard
    // in a frame may touch them.
    for (size_t i = 0; i < go->components_.size(); ++i) {
        endRoutinesNow(go->components_[i].get());
        detail::StopTweensOf(go->components_[i].get());
    }
    while (!go->children_.empty()) destroyNow(go->children_.back());
    for (size_t i = 0; i < go->components_.size(); ++i) {
        Component* c = go->components_[i].get();
        cancelTimedCalls(c, nullptr, 0);
        if (c->awoken_) c->OnDestroy();
    }
    EraseOne(go->parent_ ? go->parent_->children_ : roots_, go);
    EraseOne(templates_, go);
    for (auto& c : go->components_) {
        c->destroyed_ = true;
        release(c->id());
    }
    listsDirty_ = true;
    release(go->id());
    // Components leave the flat list before their memory goes.
    for (auto& c : go->components_) unlist(c.get());
    size_t i = go->ownedIndex_;
    if (i + 1 != owned_.size()) {
        std::swap(owned_[i], owned_.back());
        owned_[i]->ownedIndex_ = i;
    }
    owned_.pop_back();
}

void World::unlist(Component* c) {
    size_t i = c->listIndex_;
    components_[i] = nullptr;
    componentHooks_[i] = 0;
    firstHole_ = std::min(firstHole_, i);
    listsDirty_ = true;
}

void World::compactLists() {
    if (!listsDirty_) return;
    // Only what lies after the first hole moves (what goes is mostly recent: nets, bullets).
    size_t out = std::min(firstHole_, components_.size());
    for (size_t i = firstHole_; i < components_.size(); ++i) {
        Component* c = components_[i];
        if (!c) continue;
        components_[out] = c;
        componentHooks_[out] = componentHooks_[i];
        c->listIndex_ = out++;
    }
    // The hook lists keep what lies before the first hole and list the rest again.
    size_t from = std::min(firstHole_, components_.size());
    for (auto* list : {&updaters_, &lateUpdaters_})
        list->erase(std::lower_bound(list->begin(), list->end(), uint32_t(from)), list->end());
    for (size_t i = from; i < out; ++i) {
        if (componentHooks_[i] & kHookUpdate) updaters_.push_back(uint32_t(i));
        if (componentHooks_[i] & kHookLateUpdate) lateUpdaters_.push_back(uint32_t(i));
    }
    components_.resize(out);
    componentHooks_.resize(out);
    firstHole_ = SIZE_MAX;
    listsDirty_ = false;
}

void World::endOfFrame() {
    // Frames of routines stopped this frame; those of destroyed owners go in destroyNow.
    sweepRoutines();
    // OnDestroy hooks may destroy more, so batches are taken until none is left.
    while (!destroyQueue_.empty()) {
        std::vector<ObjectId> q;
        q.swap(destroyQueue_);
        for (ObjectId id : q) {
            // Null when the target already went in this batch, such as a component queued along
            // with its own object.
            Object* o = resolve(id);
            if (!o) continue;
            if (auto* go = dynamic_cast<GameObject*>(o))
                destroyNow(go);
            else if (auto* c = dynamic_cast<Component*>(o))
                destroyComponentNow(c);
        }
    }
    compactLists();
    if (hasPendingScene_) {
        // Both are taken before the load: LoadSceneNow calls endOfFrame itself, and hooks run
        // during the load may write pendingScene_ while the name is still in use.
        hasPendingScene_ = false;
        std::string name;
        name.swap(pendingScene_);
        LoadSceneNow(name);
    }
}

// Registering a name again replaces its builder. A later world finds the same registrations.
void World::RegisterScene(std::string name, SceneBuilder builder) { sceneRegistry()[std::move(name)] = std::move(builder); }
void World::RegisterTemplate(std::string name, TemplateBuilder builder) {
    templateRegistry()[std::move(name)] = std::move(builder);
}
bool World::HasScene(std::string_view name) { return sceneRegistry().find(name) != sceneRegistry().end(); }
bool World::HasTemplate(std::string_view name) { return templateRegistry().find(name) != templateRegistry().end(); }

// Only notes the request. Of several in one frame the last known name wins, and an unknown name
// leaves an earlier request in place.
void World::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error("LoadScene: no scene named \"" + std::string(name) + "\"");
        return;
    }
    pendingScene_ = std::string(name);
    hasPendingScene_ = true;
}

void World::LoadSceneNow(std::string_view name) {
    Context::Scope scope(*ctx_);
    auto it = sceneRegistry().find(name);
    if (it == sceneRegistry().end()) {
        Log::Error("LoadScene: no scene named \"" + std::string(name) + "\"");
        return;
    }
    if (resuming_ > 0) {
        // Tearing the scene down would free the frame that is running: wait for the frame's end.
        Log::Warning("LoadSceneNow inside a routine; \"" + std::string(name) + "\" loads at the end of the frame");
        LoadScene(name);
        return;
    }
    for (GameObject* r : std::vector<GameObject*>(roots_))
        if (!r->dontDestroyOnLoad_) Destroy(r);
    hasPendingScene_ = false;
    endOfFrame();
    activeScene_ = std::string(name);
    ctx_->RunHooks(Context::Moment::Idle);
    detail::timeState().levelLoadTime = detail::timeState().time;
    SceneBuilder builder = it->second;  // a copy: the builder may register more scenes
    runBuilder(builder);
}

// The registered builder fills a new root inside runBuilder, so parent, position and rotation are
// all in place before any Awake. For "Coin" an instance is named "Coin(Clone)", while the template
// itself keeps the plain name and stays inactive.
GameObject* World::buildFromTemplate(std::string_view name, bool asTemplate, Vec3 pos, float rotZ,
                                     GameObject* parent) {
    auto it = templateRegistry().find(name);
    if (it == templateRegistry().end()) {
        Log::Error("Instantiate: no template named \"" + std::string(name) + "\"");
        return nullptr;
    }
    TemplateBuilder builder = it->second;
    GameObject* root = nullptr;
    runBuilder([&] {
        root = CreateObject(asTemplate ? std::string(name) : std::string(name) + "(Clone)", asTemplate ? nullptr : parent);
        root->templateName_ = std::string(name);
        if (asTemplate) {
            root->isTemplate_ = true;
            root->activeInHierarchy_ = false;
            root->dontDestroyOnLoad_ = true;
        }
        builder(*root);
        if (asTemplate) {
            // Everything below a template is part of it, and never runs.
            std::vector<GameObject*> stack{root};
            while (!stack.empty()) {
                GameObject* g = stack.back();
                stack.pop_back();
                g->isTemplate_ = true;
                g->activeInHierarchy_ = false;
                for (GameObject* ch : g->children_) stack.push_back(ch);
            }
        } else {
            // Set after the builder, so these override any placement it gave the root. Both are
            // world values, converted through the parent that is already linked.
            root->transform()->setPosition(pos);
            root->transform()->setRotationZ(rotZ);
        }
    });
    if (asTemplate) templates_.push_back(root);
    return root;
}

// The template is built on first use and then shared. The match is on the object's current name,
// so a renamed template would be built again.
GameObject* World::LoadTemplate(std::string_view name) {
    for (GameObject* t : templates_)
        if (t->name == name) return t;
    return buildFromTemplate(name, true, {}, 0, nullptr);
}

GameObject* World::Instantiate(std::string_view templateName, Vec3 pos, float rotZ, GameObject* parent) {
    return buildFromTemplate(templateName, false, pos, rotZ, parent);
}

// Runs the registered builder anew and copies nothing from templ, so changes made to that object
// do not show in the instance. An instance works as templ too, because it carries the template
// name.
GameObject* World::Instantiate(const GameObject* templ, Vec3 pos, float rotZ, GameObject* parent) {
    if (!templ) {
        Log::Error("Instantiate: the template is missing");
        return nullptr;
    }
    if (templ->templateName_.empty()) {
        Log::Error("Instantiate: \"" + templ->name + "\" is not made from a template");
        return nullptr;
    }
    return buildFromTemplate(templ->templateName_, false, pos, rotZ, parent);
}

// Runs the routine up to its first wait before returning. The entry is listed before that step, so
// the routine can already be stopped while it runs. Returns 0 when nothing was started, and an id
// even if the routine has already finished.
uint64_t World::startRoutine(Component* owner, Routine&& r) {
    Routine local(std::move(r));
    if (!owner || owner->destroyed_ || !owner->owner_->activeInHierarchy_ || owner->owner_->destroyed_) {
        Log::Warning("StartCoroutine: \"" + (owner ? owner->owner_->name : std::string("?")) +
                     "\" is inactive; the routine does not start");
        return 0;
    }
    Routine::Handle h = local.release();
    if (!h) return 0;
    uint64_t id = nextId();
    routines_.push_back({Ref<Component>(owner), h, id, false});
    ++resuming_;
    bool done = detail::StepRoutine(h);
    --resuming_;
    // Found again by id, because the step may have started other routines and moved the vector.
    for (auto& e : routines_)
        if (e.id == id) {
            if (done) e.dead = true;
            // During a frame the sweep frees finished routines; outside one it is done here. Only
            // the handle is cleared, and the empty entry leaves at the next sweep.
            if (e.dead && !inFrame_) {
                detail::DestroyRoutine(e.handle);
                e.handle = {};
            }
            break;
        }
    return id;
}

// Only marks the entry, since a routine may stop itself and a running frame cannot be freed. A
// later sweep frees it.
void World::stopRoutine(Component* owner, uint64_t id) {
    for (auto& e : routines_)
        if (e.id == id && e.owner == owner) e.dead = true;
}

void World::stopRoutines(Component* owner) {
    for (auto& e : routines_)
        if (e.owner == owner) e.dead = true;
}

void World::runRoutines() {
    // The size is read on each turn, so routines started during the loop are reached in the same
    // pass. Entries are indexed afresh after each step because a start may move the vector.
    for (size_t i = 0; i < routines_.size(); ++i) {
        if (routines_[i].dead || !routines_[i].handle) continue;
        Component* c = routines_[i].owner.get();
        // A routine ends for good once its object is inactive; activating the object again does
        // not resume it.
        if (!c || c->destroyed() || !c->owner_->activeInHierarchy_) {
            routines_[i].dead = true;
            continue;
        }
        Routine::Handle h = routines_[i].handle;
        ++resuming_;
        bool done = detail::StepRoutine(h);
        --resuming_;
        if (done) routines_[i].dead = true;
    }
    sweepRoutines();
}

void World::endRoutinesNow(Component* owner) {
    // A frame's destructors may start or stop routines: take the frames out of the list first.
    assert(resuming_ == 0 && "an owner is freed while a routine runs");
    std::vector<Routine::Handle> frames;
    for (auto& e : routines_)
        if (e.handle && e.owner == owner) {
            frames.push_back(e.handle);
            // Clearing the handle here keeps a later sweep from freeing the same frame twice.
            e.handle = {};
            e.dead = true;
        }
    for (Routine::Handle h : frames) detail::DestroyRoutine(h);
}

void World::sweepRoutines() {
    for (auto& e : routines_)
        if (e.dead && e.handle) {
            detail::DestroyRoutine(e.handle);
            e.handle = {};
        }
    // Entries leave by their empty handle, so those emptied by startRoutine and endRoutinesNow go
    // here as well.
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RoutineEntry& e) { return !e.handle; }),
                    routines_.end());
}

// A call carries either a member key or a function. Calls added while runTimedCalls is at work go
// to timedAdded_, because growing timed_ would invalidate the reference it holds to the running
// entry.
void World::addTimedCall(Component* owner, const detail::MemberKey* key, std::function<void()> fn, float delay,
                         uint64_t id) {
    TimedCall t;
    t.owner = owner;
    if (key) {
        t.key = *key;
        t.hasKey = true;
    }
    t.fn = std::move(fn);
    t.due = Time::timeAsDouble() + double(delay);
    // A call runs only in a later frame than this one: with a delay of 0 in frame 10 it runs in
    // frame 11 at the earliest.
    t.frame = Time::frameCount();
    t.id = id;
    (inTimedPhase_ ? timedAdded_ : timed_).push_back(std::move(t));
}

// A null key and an id of 0 each match anything: with both, all the owner's calls are cancelled;
// with id 7, just that one. Entries are only marked, so a call may cancel others while
// runTimedCalls is going through them.
void World::cancelTimedCalls(Component* owner, const detail::MemberKey* key, uint64_t id) {
    auto mark = [&](std::vector<TimedCall>& v) {
        for (auto& t : v) {
            if (!(t.owner == owner)) continue;
            if (id && t.id != id) continue;
            if (key && !(t.hasKey && t.key == *key)) continue;
            t.dead = true;
        }
    };
    mark(timed_);
    mark(timedAdded_);
}

bool World::hasTimedCalls(const Component* owner, const detail::MemberKey* key) const {
    auto has = [&](const std::vector<TimedCall>& v) {
        for (auto& t : v)
            if (!t.dead && t.owner == owner && (!key || (t.hasKey && t.key == *key))) return true;
        return false;
    };
    return has(timed_) || has(timedAdded_);
}

void World::runTimedCalls() {
    inTimedPhase_ = true;
    double now = Time::timeAsDouble();
    long frame = Time::frameCount();
    std::vector<size_t> ready;
    for (size_t i = 0; i < timed_.size(); ++i) {
        const TimedCall& t = timed_[i];
        if (!t.dead && frame > t.frame && now + kTimeEpsilon >= t.due) ready.push_back(i);
    }
    // Runs in order of due time, and in the order they are listed when those are equal. At 1.25 a
    // call due at 1.1 goes before one due at 1.2, even if it was added later.
    std::stable_sort(ready.begin(), ready.end(), [this](size_t a, size_t b) { return timed_[a].due < timed_[b].due; });
    for (size_t i : ready) {
        TimedCall& t = timed_[i];
        if (t.dead) continue;  // cancelled by an earlier call
        // Marked before it runs, so the call does not count in hasTimedCalls while running, and a
        // handler that cancels everything does not disturb it.
        t.dead = true;
        Component* c = t.owner.get();
        if (!c || c->destroyed_) continue;
        if (t.hasKey)
            t.key.thunk(c, t.key);
        else if (t.fn)
            t.fn();
    }
    for (auto& t : timed_)
        if (!t.dead && !t.owner.get()) t.dead = true;
    timed_.erase(std::remove_if(timed_.begin(), timed_.end(), [](const TimedCall& t) { return t.dead; }), timed_.end());
    for (auto& t : timedAdded_)
        if (!t.dead) timed_.push_back(std::move(t));
    timedAdded_.clear();
    inTimedPhase_ = false;

    if (!delayedDestroy_.empty()) {
        std::vector<DelayedDestroy> due;
        // Entries still waiting move to the front and it points at the first one due. Those
        // targets are only queued here and are freed when endOfFrame next runs.
        auto it = std::stable_partition(delayedDestroy_.begin(), delayedDestroy_.end(),
                                        [&](const DelayedDestroy& d) { return now + kTimeEpsilon < d.due; });
        due.assign(it, delayedDestroy_.end());
        delayedDestroy_.erase(it, delayedDestroy_.end());
        for (auto& d : due)
            if (Object* o = resolve(d.target)) Destroy(o);
    }
}

void World::runStarts() {
    // Components that start during this loop (made in a Start) start in the same frame.
    for (size_t i = 0; i < pendingStart_.size(); ++i) {
        auto* c = static_cast<Component*>(resolve(pendingStart_[i]));
        if (!c) continue;
        // Cleared even if Start is skipped below: a component disabled before its Start is then
        // queued again by its next OnEnable.
        c->startQueued_ = false;
        if (c->destroyed_ || c->owner_->destroyed_ || c->started_ || !c->onEnabled_) continue;
        c->started_ = true;
        c->Start();
    }
    pendingStart_.clear();
}

void World::Frame(double dt, double realDt) {
    Context::Scope scope(*ctx_);
    inFrame_ = true;
    detail::InputBeginFrame();
    detail::AdvanceTime(dt, realDt);
    detail::UiStep();
    runStarts();
    forEachComponentWithHook(kHookUpdate, [](Component* c) {
        if (c->started_ && !c->ownerGone_) c->Update();
    });
    runRoutines();
    runTimedCalls();
    detail::TweenStep();
    detail::PhysicsStep();
    forEachComponentWithHook(kHookLateUpdate, [](Component* c) {
        if (c->started_ && !c->ownerGone_) c->LateUpdate();
    });
    detail::VisibilityStep();
    runPollers();
    ctx_->RunHooks(Context::Moment::FrameEnd);
    endOfFrame();
    detail::InputEndFrame();
    inFrame_ = false;
}

void World::deliverTrigger(GameObject* go, Collider2D* other) {
    if (!go || go->destroyed_ || !go->activeInHierarchy_) return;
    // The receivers are gathered first, as handles, because a hook may add components to this
    // object or free some. Each one is checked again before its turn, and so is the other
    // collider.
    std::vector<Ref<Component>> targets;
    for (auto& c : go->components_)
        if ((c->hooks_ & kHookTrigger) && c->onEnabled_ && !c->destroyed_) targets.emplace_back(c.get());
    Ref<Collider2D> otherRef(other);
    for (auto& r : targets) {
        Component* c = r.get();
        Collider2D* o = otherRef.get();
        if (!c || !o || !c->onEnabled_ || go->destroyed_) continue;
        c->OnTriggerEnter2D(o);
    }
}

void World::SetPaused(bool p) {
    Context::Scope scope(*ctx_);
    paused_ = p;
    forEachComponentWithHook(kHookPause, [p](Component* c) { c->OnApplicationPause(p); });
    if (p) {
        ctx_->RunHooks(Context::Moment::Idle);
    }
}

void World::Quit() {
    Context::Scope scope(*ctx_);
    if (quit_) return;
    forEachComponentWithHook(kHookQuit, [](Component* c) { c->OnApplicationQuit(); });
    quit_ = true;
    ctx_->RunHooks(Context::Moment::Idle);
}

// Ids are not reused within a world, so removing a poller twice does nothing.
int World::AddPoller(std::function<void()> fn) {
    int id = ++pollerSerial_;
    pollers_.push_back({id, std::move(fn)});
    return id;
}
void World::RemovePoller(int id) {
    for (auto& p : pollers_)
        if (p.id == id) p.fn = nullptr;
    // While they run, a removed one is only blanked: erasing would shift the next one onto the
    // running index and skip it. runPollers drops the blanks afterwards.
    if (pollersRunning_ == 0) dropRemovedPollers();
}

void World::dropRemovedPollers() {
    pollers_.erase(std::remove_if(pollers_.begin(), pollers_.end(), [](const Poller& p) { return !p.fn; }),
                   pollers_.end());
}

void World::runPollers() {
    // Those added while they run start with the next frame; those removed before their turn
    // do not run. The function is copied because a poller may remove itself or add others
    // (which may move the list).
    const size_t count = pollers_.size();
    ++pollersRunning_;
    for (size_t i = 0; i < count; ++i) {
        if (!pollers_[i].fn) continue;
        auto fn = pollers_[i].fn;
        fn();
    }
    // A count, not a flag: if a poller causes a nested run, only the outermost one drops the
    // blanks, and indexes stay valid for the loops still going.
    if (--pollersRunning_ == 0) dropRemovedPollers();
}

// Searches depth first in sibling order; pushing in reverse makes the first sibling come off the
// stack first. With roots A and C, and B under A, the order is A, B, C. An inactive object hides
// its whole subtree.
GameObject* World::FindByName(std::string_view name) const {
    std::vector<GameObject*> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        if (!g->activeInHierarchy_ || g->destroyed_) continue;
        if (g->name == name) return g;
        for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

std::vector<GameObject*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& o : owned_)
        if (o->activeInHierarchy_ && !o->destroyed_ && o->tag == tag) out.push_back(o.get());
    // owned_ loses its order when objects are removed, so sorting by serial number restores the
    // order of creation.
    std::sort(out.begin(), out.end(), [](GameObject* a, GameObject* b) { return a->creationSerial_ < b->creationSerial_; });
    return out;
}

// Counts inactive objects and templates too, and destroyed ones until they are freed.
size_t World::objectCount() const { return owned_.size(); }

const std::string& Component::name() const { return owner_->name; }
const std::string& Component::tag() const { return owner_->tag; }
bool Component::CompareTag(std::string_view t) const { return owner_->tag == t; }
void Component::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    World::current().componentEnabledChanged(this);
}
bool Component::destroyed() const { return destroyed_ || owner_->destroyed_; }
bool Component::isActiveAndEnabled() const { return enabled_ && owner_->activeInHierarchy() && !destroyed_; }
uint64_t Component::StartCoroutine(Routine&& r) { return World::current().startRoutine(this, std::move(r)); }
void Component::StopCoroutine(uint64_t id) { World::current().stopRoutine(this, id); }
void Component::StopAllCoroutines() { World::current().stopRoutines(this); }
uint64_t Component::After(float delay, std::function<void()> fn) {
    World& w = World::current();
    uint64_t id = w.nextId();
    w.addTimedCall(this, nullptr, std::move(fn), delay, id);
    return id;
}
void Component::CancelInvoke(uint64_t callId) { World::current().cancelTimedCalls(this, nullptr, callId); }
void Component::CancelInvoke() { World::current().cancelTimedCalls(this, nullptr, 0); }
bool Component::IsInvoking() const { return World::current().hasTimedCalls(this, nullptr); }

void detail::AddTimedCall(Component* owner, const MemberKey& key, float delay) {
    World& w = World::current();
    w.addTimedCall(owner, &key, nullptr, delay, w.nextId());
}
void detail::CancelTimedCalls(Component* owner, const MemberKey* key) {
    World::current().cancelTimedCalls(owner, key, 0);
}
bool detail::HasTimedCalls(const Component* owner, const MemberKey* key) {
    return World::current().hasTimedCalls(owner, key);
}

void GameObject::markDestroyed() {
    destroyed_ = true;
    for (auto& c : components_) c->ownerGone_ = true;
}

// The object's own flag is kept even under an inactive parent, where nothing else changes; it
// takes effect when the parent becomes active.
void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    World::current().activationChanged(this);
}

GameObject* GameObject::parent() const { return parent_; }

// Follows one name per level: "Panel/Title" takes the first child named Panel, then its child
// Title. It does not go back to try a second Panel. Inactive children are found, unlike in
// World::FindByName.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (GameObject* ch : cur->children_)
            if (!ch->destroyed_ && ch->name == part) {
                next = ch;
                break;
            }
        cur = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    // cur is still this object only when the path was empty, and that gives null.
    return const_cast<GameObject*>(cur == this ? nullptr : cur);
}

Transform* Transform::parent() const {
    GameObject* p = gameObject()->parent_;
    return p ? p->transform_ : nullptr;
}

// Multiplies scales axis by axis up the chain and leaves rotation out: a child of scale 3 under a
// parent of scale 2 gives 6.
Vec3 Transform::lossyScale() const {
    Transform* p = parent();
    if (!p) return localScale_;
    Vec3 ps = p->lossyScale();
    return {ps.x * localScale_.x, ps.y * localScale_.y, ps.z * localScale_.z};
}

float Transform::rotationInParent() const { return parent()->rotationZ() + localRot_; }

void Transform::setRotationInParent(float deg) { setLocalRotationZ(deg - parent()->rotationZ()); }

// Scales, then rotates, then moves. At position (10, 0), rotation 90 and scale 2, the local point
// (1, 0) becomes (2, 0), then (0, 2), then (10, 2).
Vec3 Transform::TransformPoint(Vec3 local) const {
    Vec3 s = lossyScale();
    float r = rotationZ() * kDeg2Rad;
    float c = std::cos(r), sn = std::sin(r);
    float x = local.x * s.x, y = local.y * s.y;
    Vec3 p = position();
    return {p.x + c * x - sn * y, p.y + sn * x + c * y, p.z + local.z * s.z};
}

// Undoes TransformPoint in reverse order: subtracts the position, turns back, divides by the
// scale. In the same example (10, 2) becomes (0, 2), then (2, 0), then (1, 0).
Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 s = lossyScale();
    Vec3 p = position();
    float r = -rotationZ() * kDeg2Rad;
    float c = std::cos(r), sn = std::sin(r);
    float dx = world.x - p.x, dy = world.y - p.y;
    float x = c * dx - sn * dy, y = sn * dx + c * dy;
    // An axis scaled to zero cannot be undone; it gives 0 rather than an infinite or undefined
    // number.
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {div(x, s.x), div(y, s.y), div(world.z - p.z, s.z)};
}

Vec3 Transform::positionInParent() const { return parent()->TransformPoint(localPos_); }

void Transform::setPositionInParent(Vec3 pos) { setLocalPosition(parent()->InverseTransformPoint(pos)); }

Vec3 Transform::right() const {
    float r = rotationZ() * kDeg2Rad;
    return {std::cos(r), std::sin(r), 0};
}
Vec3 Transform::up() const {
    float r = rotationZ() * kDeg2Rad;
    return {-std::sin(r), std::cos(r), 0};
}
void Transform::setRight(Vec3 d) {
    // A zero vector has no direction, so the rotation stays as it is.
    if (d.x == 0 && d.y == 0) return;
    setRotationZ(std::atan2(d.y, d.x) * kRad2Deg);
}
void Transform::setUp(Vec3 d) {
    if (d.x == 0 && d.y == 0) return;
    // At rotation 0 up points at 90 degrees, hence the offset: for (0, 1) atan2 gives 90, and the
    // rotation becomes 0.
    setRotationZ(std::atan2(d.y, d.x) * kRad2Deg - 90.0f);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject* go = gameObject();
    GameObject* np = newParent ? newParent->gameObject() : nullptr;
    if (go->parent_ == np) return;
    for (GameObject* a = np; a; a = a->parent_)
        if (a == go) {
            Log::Error("SetParent: \"" + go->name + "\" cannot become a child of its own descendant");
            return;
        }
    Vec3 wp = position();
    float wr = rotationZ();
    Vec3 ws = lossyScale();
    GameObject* old = go->parent_;
    go->parent_ = np;
    child_ = np != nullptr;
    changed();  // the world pose changes with the parent even when the local one stays
    for (detail::PoseMark* m = poseMarks_; m; m = m->next) m->reparented = true;
    if (worldPositionStays) {
        setPosition(wp);
        setRotationZ(wr);
        if (newParent) {
            Vec3 ps = newParent->lossyScale();
            auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
            setLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
        } else {
            setLocalScale(ws);
        }
    }
    World::current().reparented(go, old);
}

// Includes children marked destroyed but not yet freed.
int Transform::childCount() const { return int(gameObject()->children_.size()); }
Transform* Transform::GetChild(int i) const {
    auto& ch = gameObject()->children_;
    return i >= 0 && size_t(i) < ch.size() ? ch[size_t(i)]->transform_ : nullptr;
}
Transform* Transform::Find(std::string_view path) const {
    GameObject* g = gameObject()->Find(path);
    return g ? g->transform() : nullptr;
}

GameObject* CreateGameObject(std::string_view name, GameObject* parent) { return World::current().CreateObject(name, parent); }
GameObject* Instantiate(std::string_view name, Vec3 pos, float rotZ, GameObject* parent) {
    return World::current().Instantiate(name, pos, rotZ, parent);
}
GameObject* Instantiate(const GameObject* templ, Vec3 pos, float rotZ, GameObject* parent) {
    return World::current().Instantiate(templ, pos, rotZ, parent);
}
GameObject* LoadTemplate(std::string_view name) { return World::current().LoadTemplate(name); }
void Destroy(Object* obj, float delay) { World::current().Destroy(obj, delay); }
void Destroy(Component* c, float delay) { World::current().Destroy(static_cast<Object*>(c), delay); }
void DontDestroyOnLoad(GameObject* obj) { World::current().DontDestroyOnLoad(obj); }
void LoadScene(std::string_view name) { World::current().LoadScene(name); }
const std::string& ActiveScene() { return World::current().activeScene(); }
GameObject* FindGameObject(std::string_view name) { return World::current().FindByName(name); }

}  // namespace engine
