#pragma once
// Scene objects and components. Nothing keeps a raw pointer across frames: use Ref<T>.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"

namespace engine {

class World;
class GameObject;
class Component;
class Transform;
class Collider2D;
struct Routine;
struct PhysicsAccess;

namespace detail {
// What a collider last saw of its object's transform. A transform counts its changes and
// marks its colliders only when it changes parent: a step compares the count, which it reads
// with the pose it copies, so that moving an object never writes to its colliders.
struct PoseMark {
    uint32_t seenVersion = 0;  // the transform's version at the last placement
    bool reparented = false;   // its object may have become a child or a root
    PoseMark* next = nullptr;  // the next collider on the same object
};
}  // namespace detail

// Slot index plus generation; all zeros is null. Generations are drawn from one counter for
// the whole process, so an id is never valid in a world other than the one that made it.
struct ObjectId {
    uint32_t index = 0;
    uint32_t generation = 0;
    constexpr bool operator==(const ObjectId&) const = default;
    constexpr explicit operator bool() const { return index != 0; }
};

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
    ObjectId id() const { return id_; }

private:
    friend class World;
    ObjectId id_{};
};

namespace detail {
Object* Resolve(ObjectId id);  // null once the object is gone
}

// A handle that resolves to T* while the object lives and to null for ever after.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* p) : id_(p ? p->id() : ObjectId{}) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : id_(other.id()) {}

    T* get() const {
        Object* o = detail::Resolve(id_);
        // Ids never repeat within a process, so a live object of another type means a forged id.
        assert((!o || dynamic_cast<const T*>(o)) && "a handle resolved to an object of another type");
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool alive() const { return get() != nullptr; }
    ObjectId id() const { return id_; }
    bool operator==(const Ref& o) const { return id_ == o.id_; }
    bool operator==(const T* p) const { return id_ == (p ? p->id() : ObjectId{}); }
    // Checked conversion to a more derived type.
    template <class U>
    Ref<U> as() const {
        Object* o = detail::Resolve(id_);
        return Ref<U>(o ? dynamic_cast<U*>(o) : nullptr);
    }

private:
    ObjectId id_{};
};

// Which hooks a component type overrides, so the world calls only those.
enum HookBits : uint32_t {
    kHookUpdate = 1u << 0,
    kHookLateUpdate = 1u << 1,
    kHookTrigger = 1u << 2,
    kHookVisibility = 1u << 3,
    kHookPause = 1u << 4,
    kHookQuit = 1u << 5,
};

class Component : public Object {
public:
    GameObject* gameObject() const { return owner_; }
    Transform* transform() const;
    const std::string& name() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isActiveAndEnabled() const;
    bool destroyed() const;  // Destroy was called on it or its object

    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren() const;

    // Hooks, called by the world in this order over a component's life.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

    // Routines owned by this component; they end when its object is deactivated or destroyed.
    uint64_t StartCoroutine(Routine&& r);
    void StopCoroutine(uint64_t routineId);
    void StopAllCoroutines();

    // Timed calls owned by this component; they die with it (not with deactivation).
    template <class C>
    void Invoke(void (C::*method)(), float delay);
    // A timed call of any function; the id cancels it.
    uint64_t After(float delay, std::function<void()> fn);
    void CancelInvoke(uint64_t callId);
    template <class C>
    void CancelInvoke(void (C::*method)());
    void CancelInvoke();  // all of this component's timed calls
    template <class C>
    bool IsInvoking(void (C::*method)()) const;
    bool IsInvoking() const;

private:
    friend class World;
    friend class GameObject;
    GameObject* owner_ = nullptr;
    Transform* objectTransform_ = nullptr;  // its object's, kept here so that transform() is one fetch
    uint32_t hooks_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool onEnabled_ = false;  // OnEnable delivered and not yet matched by OnDisable
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyed_ = false;  // Destroy was called on this component
    bool deferred_ = false;   // created inside a builder; hooks wait until it returns
    bool ownerGone_ = false;  // its object's destroyed_, so that the frame's loops need not fetch the object
    size_t listIndex_ = 0;    // position in the world's flat component list
};

class Transform : public Component {
public:
    // World-space pose; rotation is about z in degrees.
    Vec3 position() const;
    void setPosition(Vec3 p);
    float rotationZ() const;  // world heading in degrees, not normalized
    void setRotationZ(float deg);
    Vec3 eulerAngles() const { return {0, 0, NormalizeAngle(rotationZ())}; }
    void setEulerAngles(Vec3 e) { setRotationZ(e.z); }
    Vec3 lossyScale() const;

    Vec3 localPosition() const { return localPos_; }
    void setLocalPosition(Vec3 p) { localPos_ = p; changed(); }
    float localRotationZ() const { return localRot_; }
    void setLocalRotationZ(float deg) { localRot_ = deg; changed(); }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) { localScale_ = s; changed(); }

    Vec3 right() const;  // the object's +x axis in the world
    Vec3 up() const;     // the object's +y axis in the world
    void setRight(Vec3 dir);
    void setUp(Vec3 dir);
    void Translate(Vec3 delta) { setPosition(position() + delta); }
    // Turns about the object's own z axis.
    void Rotate(float degZ) { setLocalRotationZ(localRot_ + degZ); }

    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const;
    Transform* GetChild(int i) const;
    Transform* Find(std::string_view path) const;  // "A/B/C" below this transform

    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    uint32_t version() const { return version_; }

private:
    friend struct PhysicsAccess;
    friend class World;
    // The world pose of a child, through its parent (a root's is its local one, inline below).
    Vec3 positionInParent() const;
    void setPositionInParent(Vec3 p);
    float rotationInParent() const;
    void setRotationInParent(float deg);
    bool isRoot() const;
    void changed() { ++version_; }

    // What moving a root and placing its colliders touch, together.
    uint32_t version_ = 0;
    Vec3 localPos_{};
    float localRot_ = 0;
    Vec3 localScale_{1, 1, 1};
    detail::PoseMark* poseMarks_ = nullptr;  // the enabled colliders on this object (physics keeps the list)
    bool child_ = false;  // its object has a parent (kept with the object's parent_)
};

class GameObject : public Object {
    // First, next to the object's header: what every frame reads (the Update loop, transform(),
    // whether it is a root), so that it is one fetch.
    Transform* transform_ = nullptr;
    GameObject* parent_ = nullptr;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyed_ = false;

public:
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    Transform* transform() const { return transform_; }
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);
    bool CompareTag(std::string_view t) const { return tag == t; }
    bool isTemplate() const { return isTemplate_; }
    bool destroyed() const { return destroyed_; }
    const std::string& templateName() const { return templateName_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    GameObject* parent() const;
    // Child lookup by path relative to this object ("No_Main/Info").
    GameObject* Find(std::string_view path) const;

private:
    friend class World;
    friend class Transform;
    friend class Component;
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<GameObject*> children_;
    bool dontDestroyOnLoad_ = false;
    bool isTemplate_ = false;
    std::string templateName_;
    uint32_t creationSerial_ = 0;
    size_t ownedIndex_ = 0;  // position in the world's list of live objects

    void attach(std::unique_ptr<Component> c, uint32_t hooks);
    void markDestroyed();  // destroyed_, and its components' copies
};

namespace detail {
template <class T>
constexpr uint32_t HooksOf() {
    uint32_t h = 0;
    if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) h |= kHookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) h |= kHookLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter2D), void (Component::*)(Collider2D*)>) h |= kHookTrigger;
    if constexpr (!std::is_same_v<decltype(&T::OnBecameVisible), void (Component::*)()> ||
                  !std::is_same_v<decltype(&T::OnBecameInvisible), void (Component::*)()>)
        h |= kHookVisibility;
    if constexpr (!std::is_same_v<decltype(&T::OnApplicationPause), void (Component::*)(bool)>) h |= kHookPause;
    if constexpr (!std::is_same_v<decltype(&T::OnApplicationQuit), void (Component::*)()>) h |= kHookQuit;
    return h;
}

// Type-erased member pointer, comparable by bytes (timed-call and event keys).
struct MemberKey {
    alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};
    void (*thunk)(Object*, const MemberKey&) = nullptr;
    bool operator==(const MemberKey& o) const;
};
template <class C>
MemberKey MakeKey(void (C::*m)()) {
    static_assert(sizeof(m) <= sizeof(MemberKey::bytes));
    MemberKey k;
    std::memcpy(k.bytes, &m, sizeof(m));
    k.thunk = [](Object* o, const MemberKey& key) {
        void (C::*mm)();
        std::memcpy(&mm, key.bytes, sizeof(mm));
        (static_cast<C*>(o)->*mm)();
    };
    return k;
}
void AddTimedCall(Component* owner, const MemberKey& key, float delay);
void CancelTimedCalls(Component* owner, const MemberKey* key);
bool HasTimedCalls(const Component* owner, const MemberKey* key);
}  // namespace detail

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    attach(std::move(c), detail::HooksOf<T>());
    return raw;
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (includeInactive || activeInHierarchy_)
        if (T* t = GetComponent<T>()) return t;
    for (GameObject* ch : children_)
        if (T* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (includeInactive || activeInHierarchy_)
        for (T* t : GetComponents<T>()) out.push_back(t);
    for (GameObject* ch : children_)
        for (T* t : ch->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

inline Transform* Component::transform() const { return objectTransform_; }
inline bool Transform::isRoot() const { return !child_; }
inline Vec3 Transform::position() const { return isRoot() ? localPos_ : positionInParent(); }
inline void Transform::setPosition(Vec3 p) {
    if (isRoot())
        setLocalPosition(p);
    else
        setPositionInParent(p);
}
inline float Transform::rotationZ() const { return isRoot() ? localRot_ : rotationInParent(); }
inline void Transform::setRotationZ(float deg) {
    if (isRoot())
        setLocalRotationZ(deg);
    else
        setRotationInParent(deg);
}

template <class T>
T* Component::GetComponent() const { return owner_->GetComponent<T>(); }
template <class T>
T* Component::GetComponentInChildren() const { return owner_->GetComponentInChildren<T>(); }

template <class C>
void Component::Invoke(void (C::*method)(), float delay) {
    static_assert(std::is_base_of_v<Component, C>);
    detail::AddTimedCall(this, detail::MakeKey(method), delay);
}
template <class C>
void Component::CancelInvoke(void (C::*method)()) {
    auto k = detail::MakeKey(method);
    detail::CancelTimedCalls(this, &k);
}
template <class C>
bool Component::IsInvoking(void (C::*method)()) const {
    auto k = detail::MakeKey(method);
    return detail::HasTimedCalls(this, &k);
}

}  // namespace engine
