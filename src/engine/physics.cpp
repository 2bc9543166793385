// Trigger colliders on one Box2D world per engine world. Fixtures carry their collider's
// handle; contacts are recorded during the step and delivered after it.
//
// Two things keep a crowd of fish cheap:
// - Nothing is simulated, only overlapped, so the world steps with dt = 0: Box2D then skips the
//   solver, which would walk every body three times a step and re-fit every dynamic proxy.
// - Fish never pair with fish, yet the broad phase still finds every fish whose box is near a
//   fish that moved, and that grows with the square of the crowd. So broad-phase boxes are
//   lopsided: a passive collider's proxy is fitted to its shape shrunk so that its bounds lose
//   up to kPassiveShrink a side (a fish's proxy is a point), an active one's to its shape with
//   the radius raised by kActiveGrow > kPassiveShrink. Any passive-active pair whose shapes
//   can touch still has overlapping proxies; two passive ones (two fish) rarely do. Shapes
//   take their proxy form only while Box2D fits a proxy (CreateFixture, SetTransform);
//   contacts always test the true shapes. The zero step matters here too: the
//   solver would re-fit every dynamic proxy to its true shape.
#include "engine/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/phases.h"
#include "engine/world.h"

namespace engine {

namespace {

static_assert(sizeof(uintptr_t) >= 8, "fixture user data holds a whole ObjectId");

uint32_t gSerial = 0;

uintptr_t PackId(ObjectId id) { return (uintptr_t(id.index) << 32) | id.generation; }
ObjectId UnpackId(uintptr_t v) { return {uint32_t(v >> 32), uint32_t(v & 0xFFFFFFFFu)}; }

Collider2D* ColliderOf(b2Fixture* f) {
    return static_cast<Collider2D*>(detail::Resolve(UnpackId(f->GetUserData().pointer)));
}

struct BegunPair {
    Ref<Collider2D> a, b;
};

class ContactRecorder : public b2ContactListener {
public:
    std::vector<BegunPair> begun;
    // The world is locked here: note the pair, act after the step.
    void BeginContact(b2Contact* c) override {
        begun.push_back({ColliderOf(c->GetFixtureA()), ColliderOf(c->GetFixtureB())});
    }
};

struct PhysicsState {
    b2World world{b2Vec2(0, 0)};
    ContactRecorder recorder;
    std::vector<Collider2D*> colliders;  // the enabled ones; each leaves when disabled or freed
    std::vector<BegunPair> delivering;

    PhysicsState() {
        // A teleported body has no velocity and would fall asleep, silencing its contacts.
        world.SetAllowSleeping(false);
        // Sensors get no continuous collision anyway; this skips the pass.
        world.SetContinuousPhysics(false);
        world.SetAutoClearForces(false);  // no forces are ever applied; skips a walk of every body
        world.SetContactListener(&recorder);
    }
};

std::unique_ptr<PhysicsState> gState;

PhysicsState& State() {
    if (!gState) gState = std::make_unique<PhysicsState>();
    return *gState;
}

// A collider's shape in its body's frame, scaled by the object.
struct LocalShape {
    Vec2 centre;
    Vec2 half;  // box
    float radius = 0;  // circle
};

constexpr float kMinHalfExtent = 1e-4f;  // a box scaled to nothing stays a valid polygon
// How far proxy bounds may fall inside (passive) or reach outside (active) a shape's bounds.
// The grow covers a fish's half diagonal; the gap between the two absorbs rounding.
constexpr float kActiveGrow = 0.35f;
constexpr float kPassiveShrink = 0.34f;
static_assert(kPassiveShrink < kActiveGrow, "a passive-active pair that can touch must keep overlapping proxies");

LocalShape ShapeOf(bool circle, Vec2 extent, Vec2 offset, Vec2 scale) {
    LocalShape s;
    s.centre = {offset.x * scale.x, offset.y * scale.y};
    if (circle)
        s.radius = std::fabs(extent.x) * std::max(std::fabs(scale.x), std::fabs(scale.y));
    else
        s.half = {std::fabs(extent.x * scale.x) * 0.5f, std::fabs(extent.y * scale.y) * 0.5f};
    return s;
}

float Radians(float degrees) { return float(double(degrees) * (3.14159265358979323846 / 180.0)); }

Rect BoundsOf(bool circle, Vec2 pos, float rotDeg, Vec2 scale, Vec2 extent, Vec2 offset) {
    LocalShape s = ShapeOf(circle, extent, offset, scale);
    float a = Radians(rotDeg);
    float c = std::cos(a), sn = std::sin(a);
    Vec2 centre{pos.x + c * s.centre.x - sn * s.centre.y, pos.y + sn * s.centre.x + c * s.centre.y};
    float ex = circle ? s.radius : std::fabs(c) * s.half.x + std::fabs(sn) * s.half.y;
    float ey = circle ? s.radius : std::fabs(sn) * s.half.x + std::fabs(c) * s.half.y;
    return {centre.x - ex, centre.y - ey, 2 * ex, 2 * ey};
}

bool Live(const Collider2D* c) { return c && !c->destroyed() && c->isActiveAndEnabled(); }

}  // namespace

struct PhysicsAccess {
    static bool isCircle(const Collider2D* c) { return c->kind_ == Collider2D::Kind::Circle; }

    static Vec2 extentOf(const Collider2D* c) {
        if (isCircle(c)) return {static_cast<const CircleCollider2D*>(c)->radius, 0};
        return static_cast<const BoxCollider2D*>(c)->size;
    }

    static void add(Collider2D* c) {
        if (c->slot_ >= 0) return;
        PhysicsState& s = State();
        c->slot_ = int32_t(s.colliders.size());
        s.colliders.push_back(c);
    }

    static void remove(Collider2D* c) {
        if (c->slot_ < 0 || !gState) return;
        destroyBody(c);
        auto& v = gState->colliders;
        Collider2D* last = v.back();
        v[size_t(c->slot_)] = last;
        last->slot_ = c->slot_;
        v.pop_back();
        c->slot_ = -1;
    }

    static void destroyBody(Collider2D* c) {
        if (!c->body_) return;
        gState->world.DestroyBody(static_cast<b2Body*>(c->body_));
        c->body_ = nullptr;
    }

    static void writeShape(Collider2D* c, b2Shape* shape, Vec2 scale, Vec2 extent) {
        LocalShape ls = ShapeOf(isCircle(c), extent, c->offset, scale);
        if (isCircle(c)) {
            auto* circle = static_cast<b2CircleShape*>(shape);
            circle->m_radius = ls.radius;
            circle->m_p.Set(ls.centre.x, ls.centre.y);
        } else {
            auto* box = static_cast<b2PolygonShape*>(shape);
            box->SetAsBox(std::max(ls.half.x, kMinHalfExtent), std::max(ls.half.y, kMinHalfExtent),
                          b2Vec2(ls.centre.x, ls.centre.y), 0);
            // Box2D rounds polygons with a 0.01 skin, which only solid contacts need: without it
            // a trigger box is exactly its size (the skin alone adds 1.4 % to net hits).
            box->m_radius = 0;
        }
    }

    // Runs a Box2D call that fits the fixture's proxy (see the top of this file) with the shape
    // in its proxy form, then puts the true shape back exactly as it was.
    template <class Fit>
    static void fitProxy(b2Shape* shape, bool passive, Fit&& fit) {
        float r = shape->m_radius;
        if (!passive || shape->GetType() == b2Shape::e_circle) {
            shape->m_radius = passive ? r - std::min(r, kPassiveShrink) : r + kActiveGrow;
            fit();
            shape->m_radius = r;
            return;
        }
        // A box shrinks towards its centre until its bounds have lost kPassiveShrink a side
        // at any rotation (a fish becomes a point).
        auto* box = static_cast<b2PolygonShape*>(shape);
        b2Vec2 saved[4];
        std::copy(box->m_vertices, box->m_vertices + 4, saved);
        b2Vec2 centre = box->m_centroid;
        float halfDiagonal = (saved[2] - centre).Length();
        float keep = halfDiagonal > kPassiveShrink ? 1 - kPassiveShrink / halfDiagonal : 0;
        for (int i = 0; i < 4; ++i) box->m_vertices[i] = centre + keep * (saved[i] - centre);
        fit();
        std::copy(saved, saved + 4, box->m_vertices);
    }

    static void createBody(Collider2D* c, Vec2 pos, float rotDeg, Vec2 scale, Vec2 extent) {
        b2BodyDef bd;
        // Static bodies are skipped by the solver and never paired with each other: the
        // fish-fish filter for free. A pair needs one dynamic body.
        bd.type = c->passive ? b2_staticBody : b2_dynamicBody;
        bd.position.Set(pos.x, pos.y);
        bd.angle = Radians(rotDeg);
        bd.gravityScale = 0;
        bd.allowSleep = false;
        bd.awake = true;
        bd.fixedRotation = true;
        b2Body* body = gState->world.CreateBody(&bd);

        b2CircleShape circle;
        b2PolygonShape box;
        b2Shape* shape = isCircle(c) ? static_cast<b2Shape*>(&circle) : &box;
        writeShape(c, shape, scale, extent);
        b2FixtureDef fd;
        fd.shape = shape;
        fd.isSensor = true;
        fd.density = 0;
        fd.filter.categoryBits = c->categoryBits;
        fd.filter.maskBits = c->maskBits;
        fd.userData.pointer = PackId(c->id());
        // The fixture fits its proxy to its own copy of the shape, which then gets the true form.
        b2Fixture* f = nullptr;
        fitProxy(shape, c->passive, [&] { f = body->CreateFixture(&fd); });
        if (isCircle(c))
            *static_cast<b2CircleShape*>(f->GetShape()) = circle;
        else
            *static_cast<b2PolygonShape*>(f->GetShape()) = box;
        c->body_ = body;
    }

    // Brings one collider's body up to date with its object and fields.
    static void sync(Collider2D* c) {
        GameObject* go = c->gameObject();
        if (c->destroyed()) {  // marked this frame, freed at its end: gone for physics now
            destroyBody(c);
            return;
        }
        Transform* t = go->transform();
        bool parented = go->parent() != nullptr;
        Vec2 extent = extentOf(c);
        bool sameShape = !c->shapeDirty_ && extent == c->syncedExtent_ && c->offset == c->syncedOffset_;
        bool sameFilter = c->categoryBits == c->syncedCategory_ && c->maskBits == c->syncedMask_ &&
                          c->passive == c->syncedPassive_;
        // A root's pose changes only with its version; a child's also with any ancestor's.
        if (c->body_ && sameShape && sameFilter && !parented && !c->hadParent_ && t->version() == c->syncedVersion_)
            return;

        Vec3 p = t->position();
        Vec3 sc = t->lossyScale();
        Vec2 pos{p.x, p.y}, scale{sc.x, sc.y};
        float rot = t->rotationZ();
        c->syncedVersion_ = t->version();
        c->hadParent_ = parented;
        c->shapeDirty_ = false;

        // A collider that turns passive or active starts over (its touching contacts begin again):
        // Box2D would keep its proxy fitted to the old form.
        if (c->body_ && c->passive != c->syncedPassive_) destroyBody(c);
        if (!c->body_) {
            createBody(c, pos, rot, scale, extent);
        } else {
            auto* body = static_cast<b2Body*>(c->body_);
            b2Fixture* f = body->GetFixtureList();
            b2Shape* shape = f->GetShape();
            // The shape is changed in place so that touching contacts stay touching: a new
            // fixture would begin them again. Re-placing the body refits its proxy.
            bool reshaped = !sameShape || !(scale == c->syncedScale_);
            if (reshaped) writeShape(c, shape, scale, extent);
            bool refiltered = c->categoryBits != c->syncedCategory_ || c->maskBits != c->syncedMask_;
            if (refiltered) {
                b2Filter filter = f->GetFilterData();
                filter.categoryBits = c->categoryBits;
                filter.maskBits = c->maskBits;
                f->SetFilterData(filter);
            }
            // Re-placing also makes the step look for new pairs, which a new filter alone would
            // leave to the solver's pass (skipped by the zero step).
            if (reshaped || refiltered || !(pos == c->syncedPos_) || rot != c->syncedRot_)
                fitProxy(shape, c->passive, [&] { body->SetTransform(b2Vec2(pos.x, pos.y), Radians(rot)); });
        }
        c->syncedPos_ = pos;
        c->syncedRot_ = rot;
        c->syncedScale_ = scale;
        c->syncedExtent_ = extent;
        c->syncedOffset_ = c->offset;
        c->syncedCategory_ = c->categoryBits;
        c->syncedMask_ = c->maskBits;
        c->syncedPassive_ = c->passive;
    }

    static void syncAll(PhysicsState& s) {
        // No user code runs in here, so the list cannot change under the loop.
        for (Collider2D* c : s.colliders) sync(c);
    }

    static Rect bounds(const Collider2D* c) {
        if (c->body_)
            return BoundsOf(isCircle(c), c->syncedPos_, c->syncedRot_, c->syncedScale_, c->syncedExtent_,
                            c->syncedOffset_);
        Transform* t = c->gameObject()->transform();
        Vec3 p = t->position(), sc = t->lossyScale();
        return BoundsOf(isCircle(c), {p.x, p.y}, t->rotationZ(), {sc.x, sc.y}, extentOf(c), c->offset);
    }

    static uint32_t serial(const Collider2D* c) { return c->serial_; }

    static void forgetAll() {
        // The Box2D world goes with its bodies; colliders that outlive it start over.
        if (!gState) return;
        for (Collider2D* c : gState->colliders) {
            c->body_ = nullptr;
            c->slot_ = -1;
        }
        gState.reset();
    }
};

// ---- colliders ----------------------------------------------------------------------------

Collider2D::Collider2D(Kind kind) : kind_(kind), serial_(++gSerial) {}
Collider2D::~Collider2D() { PhysicsAccess::remove(this); }
void Collider2D::Awake() {}
// The body is made at the next step, once the fields set after AddComponent are in place.
void Collider2D::OnEnable() { PhysicsAccess::add(this); }
void Collider2D::OnDisable() { PhysicsAccess::remove(this); }
void Collider2D::OnDestroy() { PhysicsAccess::remove(this); }
Rect Collider2D::bounds() const { return PhysicsAccess::bounds(this); }

// ---- queries ------------------------------------------------------------------------------

std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vec2 center, float radius, uint16_t mask) {
    std::vector<Collider2D*> out;
    if (!gState || radius < 0) return out;
    PhysicsState& s = *gState;
    PhysicsAccess::syncAll(s);

    struct Candidates : b2QueryCallback {
        std::vector<b2Fixture*> found;
        bool ReportFixture(b2Fixture* f) override {
            found.push_back(f);
            return true;
        }
    } q;
    // Passive proxies are smaller than their shapes (see the top of this file).
    float reach = radius + kActiveGrow;
    b2AABB box;
    box.lowerBound.Set(center.x - reach, center.y - reach);
    box.upperBound.Set(center.x + reach, center.y + reach);
    s.world.QueryAABB(&q, box);

    b2CircleShape circle;
    circle.m_radius = radius;
    b2Transform xf(b2Vec2(center.x, center.y), b2Rot(0));
    for (b2Fixture* f : q.found) {
        Collider2D* c = ColliderOf(f);
        if (!c || !(c->categoryBits & mask)) continue;
        // The tree's boxes are loose: keep only the shapes that really overlap.
        if (b2TestOverlap(&circle, 0, f->GetShape(), 0, xf, f->GetBody()->GetTransform())) out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const Collider2D* a, const Collider2D* b) {
        return PhysicsAccess::serial(a) < PhysicsAccess::serial(b);
    });
    return out;
}

int Physics2D::BodyCount() { return gState ? gState->world.GetBodyCount() : 0; }

// ---- the step -----------------------------------------------------------------------------

void detail::PhysicsStep() {
    if (!gState) return;
    PhysicsState& s = *gState;
    PhysicsAccess::syncAll(s);
    s.world.Step(0, 1, 1);  // contacts only: a zero step skips the solver
    if (s.recorder.begun.empty()) return;

    // Handlers may destroy, disable or create colliders: every pair is checked as it comes.
    s.delivering.swap(s.recorder.begun);
    World& w = World::current();
    for (const BegunPair& pair : s.delivering) {
        Collider2D* a = pair.a.get();
        Collider2D* b = pair.b.get();
        if (!Live(a) || !Live(b)) continue;
        w.deliverTrigger(a->gameObject(), b);
        a = pair.a.get();
        b = pair.b.get();
        if (!Live(a) || !Live(b)) continue;
        w.deliverTrigger(b->gameObject(), a);
    }
    if (gState) gState->delivering.clear();
}

void detail::PhysicsReset() { PhysicsAccess::forgetAll(); }

}  // namespace engine
