// Trigger colliders. Active colliders (nets, bullets, the wave: tens of them) are bodies in one
// Box2D world per engine world, which finds their pairs with each other. Passive ones (the many
// fish) stay out of Box2D: Box2D's tree would re-fit a proxy for every fish that moves, which
// costs N log N and a cache miss at every level. They live in flat arrays instead; at every step
// a uniform grid over them is rebuilt by counting sort (O(N), no allocation once warm), each
// active collider gathers the passive ones near it from the grid, tests them exactly with the
// same test Box2D applies to sensors (b2TestOverlap on the true shapes and transforms), and
// compares what it touches with what it touched at the last step: the new ones begin.
//
// Nothing is simulated, only overlapped, so the Box2D world steps with dt = 0: Box2D then skips
// the solver, which would walk every body three times a step.
#include "engine/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/context.h"
#include "engine/phases.h"
#include "engine/world.h"

namespace engine {

namespace {

static_assert(sizeof(uintptr_t) >= 8, "fixture user data holds a whole ObjectId");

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

struct Aabb {
    float minX, minY, maxX, maxY;
};

bool Overlaps(const Aabb& a, const Aabb& b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// b2TestOverlap counts shapes closer than about 1e-6 as touching, and bounds are rounded:
// candidates are gathered with this much to spare (plus a share of the coordinates' size).
constexpr float kSlack = 1e-3f;
constexpr float kRelativeSlack = 1e-5f;

Aabb Inflated(const b2AABB& b) {
    float m = std::max(std::max(std::fabs(b.lowerBound.x), std::fabs(b.upperBound.x)),
                       std::max(std::fabs(b.lowerBound.y), std::fabs(b.upperBound.y)));
    float d = kSlack + kRelativeSlack * m;
    return {b.lowerBound.x - d, b.lowerBound.y - d, b.upperBound.x + d, b.upperBound.y + d};
}

// A collider's shape in its body's frame, scaled by the object.
struct LocalShape {
    Vec2 centre;
    Vec2 half;         // box
    float radius = 0;  // circle
    bool circle = false;
};

constexpr float kMinHalfExtent = 1e-4f;  // a box scaled to nothing stays a valid polygon

LocalShape ShapeOf(bool circle, Vec2 extent, Vec2 offset, Vec2 scale) {
    LocalShape s;
    s.circle = circle;
    s.centre = {offset.x * scale.x, offset.y * scale.y};
    if (circle)
        s.radius = std::fabs(extent.x) * std::max(std::fabs(scale.x), std::fabs(scale.y));
    else
        s.half = {std::fabs(extent.x * scale.x) * 0.5f, std::fabs(extent.y * scale.y) * 0.5f};
    return s;
}

// The Box2D form of a shape. Box2D rounds polygons with a 0.01 skin, which only solid contacts
// need: without it a trigger box is exactly its size (the skin alone adds 1.4 % to net hits).
const b2Shape* WriteShape(const LocalShape& ls, b2CircleShape& circle, b2PolygonShape& box) {
    if (ls.circle) {
        circle.m_radius = ls.radius;
        circle.m_p.Set(ls.centre.x, ls.centre.y);
        return &circle;
    }
    box.SetAsBox(std::max(ls.half.x, kMinHalfExtent), std::max(ls.half.y, kMinHalfExtent),
                 b2Vec2(ls.centre.x, ls.centre.y), 0);
    box.m_radius = 0;
    return &box;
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

// The box b2Shape::ComputeAABB gives, from the same transformed points up to rounding.
inline Aabb WorldBox(const LocalShape& ls, const b2Transform& xf) {
    if (ls.circle) {
        b2Vec2 p = b2Mul(xf, b2Vec2(ls.centre.x, ls.centre.y));
        return {p.x - ls.radius, p.y - ls.radius, p.x + ls.radius, p.y + ls.radius};
    }
    float hx = std::max(ls.half.x, kMinHalfExtent), hy = std::max(ls.half.y, kMinHalfExtent);
    b2Vec2 p = b2Mul(xf, b2Vec2(ls.centre.x, ls.centre.y));
    float ex = std::fabs(xf.q.c) * hx + std::fabs(xf.q.s) * hy;
    float ey = std::fabs(xf.q.s) * hx + std::fabs(xf.q.c) * hy;
    return {p.x - ex, p.y - ey, p.x + ex, p.y + ey};
}

bool Live(const Collider2D* c) { return c && !c->destroyed() && c->isActiveAndEnabled(); }

bool FiltersPass(uint16_t catA, uint16_t maskA, uint16_t catB, uint16_t maskB) {
    return (catA & maskB) != 0 && (catB & maskA) != 0;
}

// What the exact test reads of one passive collider, together: a candidate costs one fetch.
struct PassiveEntry {
    b2Transform xf;
    LocalShape shape;
    uint32_t filter = 0;  // category | mask << 16
    uint32_t key = 0;
};
static_assert(sizeof(PassiveEntry) == 48);

// The passive colliders, by slot (a collider's index while it is placed; the last one fills
// a hole). Every placement gets a new key, so a collider placed again starts its contacts over.
struct PassiveArrays {
    std::vector<Aabb> box;  // world bounds at the last sync, apart: the grid reads them alone
    std::vector<PassiveEntry> at;
    std::vector<Collider2D*> owner;
    uint32_t lastKey = 0;

    size_t size() const { return owner.size(); }

    uint32_t add(Collider2D* c) {
        PassiveEntry e;
        e.key = ++lastKey;
        box.push_back({});
        at.push_back(e);
        owner.push_back(c);
        return uint32_t(owner.size() - 1);
    }

    // Returns the collider that moved into the slot, if any.
    Collider2D* remove(uint32_t i) {
        size_t last = owner.size() - 1;
        Collider2D* moved = nullptr;
        if (i != last) {
            box[i] = box[last];
            at[i] = at[last];
            owner[i] = moved = owner[last];
        }
        box.pop_back();
        at.pop_back();
        owner.pop_back();
        return moved;
    }
};

// A uniform grid over the passive colliders' bounds: each one is filed under the cell of its
// centre, and a query reaches out by the largest half extent filed. Colliders much larger than
// a cell (or placed at no finite point) are kept aside and tested against every query.
class PassiveGrid {
public:
    bool dirty = true;

    void rebuild(const PassiveArrays& p) {
        dirty = false;
        size_t n = p.size();
        cellOf_.resize(n);
        oversize_.clear();
        double lox = std::numeric_limits<double>::infinity(), loy = lox, hix = -lox, hiy = -lox;
        reachX_ = reachY_ = 0;
        // Filed at once in the last step's cells, which fit again at nearly every step (the
        // crowd keeps its area); they are filed again below only if they do not.
        const bool guess = w_ > 0;
        const size_t guessCells = size_t(w_) * size_t(h_);
        if (guess) start_.assign(guessCells + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const Aabb& b = p.box[i];
            float cx = (b.minX + b.maxX) * 0.5f, cy = (b.minY + b.maxY) * 0.5f;
            double rx = std::max(double(b.maxX) - cx, double(cx) - b.minX);
            double ry = std::max(double(b.maxY) - cy, double(cy) - b.minY);
            if (!(rx <= kCell && ry <= kCell) || !std::isfinite(cx) || !std::isfinite(cy)) {
                cellOf_[i] = kAside;
                oversize_.push_back(uint32_t(i));
                continue;
            }
            lox = std::min(lox, double(cx));
            hix = std::max(hix, double(cx));
            loy = std::min(loy, double(cy));
            hiy = std::max(hiy, double(cy));
            reachX_ = std::max(reachX_, rx);
            reachY_ = std::max(reachY_, ry);
            if (guess) {
                uint32_t c = cellAtClamped(cx, cy);
                cellOf_[i] = c;
                ++start_[c + 1];
            } else {
                cellOf_[i] = 0;  // filed below; the slot may have held an oversize collider last time
            }
        }
        size_t filed = n - oversize_.size();
        if (filed == 0) {
            w_ = h_ = 0;
            return;
        }

        // A crowd strewn far and wide gets bigger cells rather than a huge grid.
        double cell = kCell;
        double cap = double(std::max<size_t>(1024, 2 * filed));
        double wx = std::floor((hix - lox) / cell) + 1, wy = std::floor((hiy - loy) / cell) + 1;
        while (wx * wy > cap) {
            cell *= 2;
            wx = std::floor((hix - lox) / cell) + 1;
            wy = std::floor((hiy - loy) / cell) + 1;
        }
        // The last cells still do if they are of this size, hold every centre and are not much
        // larger than needed. Which cells a collider is filed in never changes what is found.
        bool fits = guess && cell == cell_ && lox >= ox_ && loy >= oy_ && (hix - ox_) * inv_ < w_ &&
                    (hiy - oy_) * inv_ < h_ && double(guessCells) <= (wx + 2) * (wy + 2);
        if (!fits) {
            // Half a cell to spare all round, so that the next steps' cells fit as the crowd moves.
            double margin = 0.5 * cell;
            cell_ = cell;
            ox_ = lox - margin;
            oy_ = loy - margin;
            inv_ = 1 / cell;
            w_ = int(std::floor((hix + margin - ox_) / cell) + 1);
            h_ = int(std::floor((hiy + margin - oy_) / cell) + 1);
            start_.assign(size_t(w_) * size_t(h_) + 1, 0);
            for (size_t i = 0; i < n; ++i) {
                if (cellOf_[i] == kAside) continue;
                const Aabb& b = p.box[i];
                uint32_t c = cellAt((b.minX + b.maxX) * 0.5f, (b.minY + b.maxY) * 0.5f);
                cellOf_[i] = c;
                ++start_[c + 1];
            }
        }

        size_t cells = size_t(w_) * size_t(h_);
        for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
        cursor_.assign(start_.begin(), start_.end() - 1);
        box_.resize(filed);
        slot_.resize(filed);
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = cellOf_[i];
            if (c == kAside) continue;
            uint32_t at = cursor_[c]++;
            box_[at] = p.box[i];
            slot_[at] = uint32_t(i);
        }
    }

    // Appends the slot of every passive collider whose bounds overlap q, in no set order.
    void gather(const PassiveArrays& p, const Aabb& q, std::vector<uint32_t>& out) const {
        for (uint32_t s : oversize_)
            if (Overlaps(p.box[s], q)) out.push_back(s);
        if (w_ == 0) return;
        double x0 = (double(q.minX) - reachX_ - ox_) * inv_, x1 = (double(q.maxX) + reachX_ - ox_) * inv_;
        double y0 = (double(q.minY) - reachY_ - oy_) * inv_, y1 = (double(q.maxY) + reachY_ - oy_) * inv_;
        if (!(x1 >= 0 && y1 >= 0 && x0 < w_ && y0 < h_)) return;  // also refuses NaN
        int ix0 = x0 < 0 ? 0 : int(x0), iy0 = y0 < 0 ? 0 : int(y0);
        int ix1 = x1 >= w_ ? w_ - 1 : int(x1), iy1 = y1 >= h_ ? h_ - 1 : int(y1);
        for (int iy = iy0; iy <= iy1; ++iy) {
            size_t row = size_t(iy) * size_t(w_);
            // The cells of a row are contiguous in the sorted arrays. Every slot is written and
            // kept only if it overlaps: most candidates fail, and a branch would guess wrong often.
            uint32_t k = start_[row + size_t(ix0)], e = start_[row + size_t(ix1) + 1];
            size_t n = out.size();
            out.resize(n + (e - k));
            uint32_t* o = out.data() + n;
            size_t kept = 0;
            for (; k < e; ++k) {
                const Aabb& b = box_[k];
                o[kept] = slot_[k];
                kept += (b.minX <= q.maxX) & (q.minX <= b.maxX) & (b.minY <= q.maxY) & (q.minY <= b.maxY);
            }
            out.resize(n + kept);
        }
    }

private:
    static constexpr double kCell = 1.0;  // about a fish
    static constexpr uint32_t kAside = 0xFFFFFFFFu;

    uint32_t cellAt(float cx, float cy) const {
        double fx = (double(cx) - ox_) * inv_, fy = (double(cy) - oy_) * inv_;
        int ix = fx >= w_ ? w_ - 1 : int(fx), iy = fy >= h_ ? h_ - 1 : int(fy);
        return uint32_t(iy) * uint32_t(w_) + uint32_t(ix);
    }

    // A centre outside the cells goes to the nearest one (only while guessing: see rebuild).
    uint32_t cellAtClamped(float cx, float cy) const {
        double fx = (double(cx) - ox_) * inv_, fy = (double(cy) - oy_) * inv_;
        int ix = fx >= w_ ? w_ - 1 : (fx < 0 ? 0 : int(fx)), iy = fy >= h_ ? h_ - 1 : (fy < 0 ? 0 : int(fy));
        return uint32_t(iy) * uint32_t(w_) + uint32_t(ix);
    }

    int w_ = 0, h_ = 0;
    double ox_ = 0, oy_ = 0, inv_ = 1, cell_ = 0, reachX_ = 0, reachY_ = 0;
    std::vector<uint32_t> cellOf_;  // by passive slot
    std::vector<uint32_t> start_;   // by cell, into box_ and slot_
    std::vector<uint32_t> cursor_;
    std::vector<Aabb> box_;         // in cell order
    std::vector<uint32_t> slot_;
    std::vector<uint32_t> oversize_;
};

// An active collider with a body, and the keys of the passive ones it touched at the last step.
struct ActiveEntry {
    Collider2D* collider = nullptr;
    std::vector<uint32_t> touching;  // sorted
};

// A passive collider an active one touches: key << 32 | slot, so that touches sort by key.
using Touch = uint64_t;

struct PhysicsState {
    b2World world{b2Vec2(0, 0)};
    ContactRecorder recorder;
    std::vector<Collider2D*> colliders;  // the enabled ones; each leaves when disabled or freed
    PassiveArrays passive;
    PassiveGrid grid;
    // The first activeCount entries are live; the rest keep their capacity for the next ones.
    std::vector<ActiveEntry> actives;
    size_t activeCount = 0;
    std::vector<Touch> touches;        // scratch
    std::vector<uint32_t> candidates;  // scratch
    std::vector<BegunPair> delivering;
    uint32_t serial = 0;  // the last collider's creation number

    PhysicsState() {
        // A teleported body has no velocity and would fall asleep, silencing its contacts.
        world.SetAllowSleeping(false);
        // Sensors get no continuous collision anyway; this skips the pass.
        world.SetContinuousPhysics(false);
        world.SetAutoClearForces(false);  // no forces are ever applied; skips a walk of every body
        world.SetContactListener(&recorder);
    }

    void refreshGrid() {
        if (grid.dirty) grid.rebuild(passive);
    }
};

PhysicsState& State() { return Context::current().module<PhysicsState>(detail::Module::Physics); }
// The current context's state if it was made: nothing was ever placed in it otherwise.
PhysicsState* MadeState() {
    Context* c = Context::currentOrNull();
    return c ? c->moduleIfMade<PhysicsState>(detail::Module::Physics) : nullptr;
}

// Decides a passive shape against a circle in closed form when the answer is clear by more
// than rounding can blur: -1 apart, 1 touching, 0 too close to call (b2TestOverlap decides).
// Keeps the exact test's answers while sparing its iterations for nearly every pair.
// Inlined: it runs for every candidate of every net, and a call spills the pose.
[[gnu::always_inline]] inline int ClearCircleTest(const LocalShape& ls, const b2Transform& xf, b2Vec2 centre, float radius) {
    b2Vec2 own = b2Mul(xf, b2Vec2(ls.centre.x, ls.centre.y));
    float margin = 1e-3f + kRelativeSlack * (std::fabs(own.x) + std::fabs(own.y) + std::fabs(centre.x) +
                                             std::fabs(centre.y) + radius + ls.radius);
    float d2;
    float reach = radius;
    if (ls.circle) {
        reach += ls.radius;
        b2Vec2 d = centre - own;
        d2 = d.x * d.x + d.y * d.y;
    } else {
        b2Vec2 local = b2MulT(xf.q, centre - own);
        float dx = std::max(std::fabs(local.x) - std::max(ls.half.x, kMinHalfExtent), 0.0f);
        float dy = std::max(std::fabs(local.y) - std::max(ls.half.y, kMinHalfExtent), 0.0f);
        d2 = dx * dx + dy * dy;
    }
    if (!std::isfinite(d2)) return 0;
    float far = reach + margin;
    if (d2 > far * far) return -1;
    float near = reach - margin;
    if (near > 0 && d2 < near * near) return 1;
    return 0;
}

// Sensors touch when b2TestOverlap says so. Box2D puts the polygon first in a mixed pair.
inline bool TouchesPassive(const PassiveEntry& e, const b2Shape* other, const b2Transform& otherXf) {
    if (other->GetType() == b2Shape::e_circle) {
        auto* c = static_cast<const b2CircleShape*>(other);
        if (int clear = ClearCircleTest(e.shape, e.xf, b2Mul(otherXf, c->m_p), c->m_radius)) return clear > 0;
    }
    b2CircleShape circle;
    b2PolygonShape box;
    const b2Shape* shape = WriteShape(e.shape, circle, box);
    if (e.shape.circle && other->GetType() == b2Shape::e_polygon)
        return b2TestOverlap(other, 0, shape, 0, otherXf, e.xf);
    return b2TestOverlap(shape, 0, other, 0, e.xf, otherXf);
}

}  // namespace

struct PhysicsAccess {
    static bool isCircle(const Collider2D* c) { return c->kind_ == Collider2D::Kind::Circle; }

    static Vec2 extentOf(const Collider2D* c) {
        if (isCircle(c)) return {static_cast<const CircleCollider2D*>(c)->radius, 0};
        return static_cast<const BoxCollider2D*>(c)->size;
    }

    static bool placed(const Collider2D* c) { return c->body_ || c->passiveSlot_ >= 0; }

    static void add(Collider2D* c) {
        if (c->slot_ >= 0) return;
        PhysicsState& s = State();
        c->slot_ = int32_t(s.colliders.size());
        s.colliders.push_back(c);
        // Its transform marks it from now on; it is placed at the next step.
        Transform* t = c->gameObject()->transform();
        c->transform_ = t;
        c->mark_.next = t->poseMarks_;
        c->mark_.seenVersion = t->version_ - 1;  // moved, as far as it knows
        c->mark_.reparented = true;
        t->poseMarks_ = &c->mark_;
    }

    static void unlinkMark(Collider2D* c) {
        Transform* t = c->transform_;
        for (detail::PoseMark** m = &t->poseMarks_; *m; m = &(*m)->next)
            if (*m == &c->mark_) {
                *m = c->mark_.next;
                break;
            }
        c->mark_.next = nullptr;
    }

    static void remove(Collider2D* c) {
        if (c->slot_ < 0) return;
        PhysicsState* s = MadeState();
        if (!s) return;
        unplace(*s, c);
        unlinkMark(c);
        auto& v = s->colliders;
        Collider2D* last = v.back();
        v[size_t(c->slot_)] = last;
        last->slot_ = c->slot_;
        v.pop_back();
        c->slot_ = -1;
    }

    // Out of physics until the next sync places it again, with its contacts started over.
    static void unplace(PhysicsState& s, Collider2D* c) {
        destroyBody(s, c);
        if (c->passiveSlot_ < 0) return;
        if (Collider2D* moved = s.passive.remove(uint32_t(c->passiveSlot_))) moved->passiveSlot_ = c->passiveSlot_;
        c->passiveSlot_ = -1;
        s.grid.dirty = true;
    }

    static void destroyBody(PhysicsState& s, Collider2D* c) {
        if (!c->body_) return;
        size_t i = size_t(c->activeSlot_), last = s.activeCount - 1;
        if (i != last) {
            std::swap(s.actives[i], s.actives[last]);
            s.actives[i].collider->activeSlot_ = int32_t(i);
        }
        s.actives[last].collider = nullptr;
        s.actives[last].touching.clear();
        --s.activeCount;
        c->activeSlot_ = -1;
        s.world.DestroyBody(static_cast<b2Body*>(c->body_));
        c->body_ = nullptr;
    }

    static void createBody(PhysicsState& s, Collider2D* c, Vec2 pos, float rotDeg, const LocalShape& ls) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;  // a pair needs one dynamic body
        bd.position.Set(pos.x, pos.y);
        bd.angle = Radians(rotDeg);
        bd.gravityScale = 0;
        bd.allowSleep = false;
        bd.awake = true;
        bd.fixedRotation = true;
        b2Body* body = s.world.CreateBody(&bd);

        b2CircleShape circle;
        b2PolygonShape box;
        b2FixtureDef fd;
        fd.shape = WriteShape(ls, circle, box);
        fd.isSensor = true;
        fd.density = 0;
        fd.filter.categoryBits = c->categoryBits;
        fd.filter.maskBits = c->maskBits;
        fd.userData.pointer = PackId(c->id());
        body->CreateFixture(&fd);
        c->body_ = body;

        if (s.activeCount == s.actives.size()) s.actives.emplace_back();
        ActiveEntry& e = s.actives[s.activeCount];
        e.collider = c;
        e.touching.clear();  // everything it touches at its first step begins
        c->activeSlot_ = int32_t(s.activeCount++);
    }

    // The rotation and shape are rewritten only when they change (most fish only swim on).
    static void writePassive(PhysicsState& s, Collider2D* c, Vec2 pos, float rotDeg, bool turned, bool reshaped,
                             Vec2 extent, Vec2 scale) {
        uint32_t i = uint32_t(c->passiveSlot_);
        // The transform a Box2D body placed here would have.
        PassiveEntry& e = s.passive.at[i];
        b2Transform xf(b2Vec2(pos.x, pos.y), e.xf.q);
        if (turned) xf.q.Set(Radians(rotDeg));
        e.xf = xf;
        if (reshaped) e.shape = ShapeOf(isCircle(c), extent, c->offset, scale);
        s.passive.box[i] = WorldBox(e.shape, xf);
        e.filter = uint32_t(c->categoryBits) | uint32_t(c->maskBits) << 16;
        s.grid.dirty = true;
    }

    static bool sameShape(const Collider2D* c, Vec2 extent) {
        return !c->shapeDirty_ && extent == c->syncedExtent_ && c->offset == c->syncedOffset_;
    }
    static bool sameFilter(const Collider2D* c) {
        return c->categoryBits == c->syncedCategory_ && c->maskBits == c->syncedMask_ &&
               c->passive == c->syncedPassive_;
    }

    static bool moved(const Collider2D* c) { return c->transform_->version_ != c->mark_.seenVersion; }

    // Whether a step must look at the collider's object. A root's pose changes only through
    // its transform, which counts its changes; a child's also with any ancestor's; a body is
    // checked every step (there are few, and one destroyed this frame leaves at once).
    static bool due(const Collider2D* c) {
        return moved(c) || c->hadParent_ || c->body_ || c->passiveSlot_ < 0 || !sameFilter(c) ||
               !sameShape(c, extentOf(c));
    }

    // Brings one collider's placement up to date with its object and fields.
    static void sync(PhysicsState& s, Collider2D* c) {
        Transform* t = c->transform_;
        bool parented = false;
        // A placed passive root that is still a root needs nothing of its object: one destroyed
        // this frame stays placed until it is freed, and queries and deliveries skip it.
        if (c->hadParent_ || c->mark_.reparented || c->passiveSlot_ < 0 || !c->passive) {
            GameObject* go = c->gameObject();
            if (c->destroyed()) {  // marked this frame, freed at its end: gone for physics now
                unplace(s, c);
                return;
            }
            parented = go->parent() != nullptr;
        }
        Vec2 extent = extentOf(c);
        bool sameShape = PhysicsAccess::sameShape(c, extent);
        c->mark_.seenVersion = t->version_;
        c->mark_.reparented = false;

        Vec2 pos, scale;
        float rot;
        if (parented) {
            Vec3 p = t->position(), sc = t->lossyScale();
            pos = {p.x, p.y};
            scale = {sc.x, sc.y};
            rot = t->rotationZ();
        } else {  // a root's world pose is its local one
            pos = {t->localPos_.x, t->localPos_.y};
            scale = {t->localScale_.x, t->localScale_.y};
            rot = t->localRot_;
        }
        c->hadParent_ = parented;
        c->shapeDirty_ = false;

        // A collider that turns passive or active starts over (its touching contacts begin again).
        if (placed(c) && c->passive != c->syncedPassive_) unplace(s, c);
        bool reshaped = !sameShape || !(scale == c->syncedScale_);
        if (c->passive) {
            bool fresh = c->passiveSlot_ < 0;
            if (fresh) c->passiveSlot_ = int32_t(s.passive.add(c));
            writePassive(s, c, pos, rot, fresh || rot != c->syncedRot_, fresh || reshaped, extent, scale);
        } else if (!c->body_) {
            createBody(s, c, pos, rot, ShapeOf(isCircle(c), extent, c->offset, scale));
        } else {
            auto* body = static_cast<b2Body*>(c->body_);
            b2Fixture* f = body->GetFixtureList();
            // The shape is changed in place so that touching contacts stay touching: a new
            // fixture would begin them again. Re-placing the body refits its proxy.
            if (reshaped) {
                b2CircleShape circle;
                b2PolygonShape box;
                const b2Shape* shape = WriteShape(ShapeOf(isCircle(c), extent, c->offset, scale), circle, box);
                if (isCircle(c))
                    *static_cast<b2CircleShape*>(f->GetShape()) = *static_cast<const b2CircleShape*>(shape);
                else
                    *static_cast<b2PolygonShape*>(f->GetShape()) = *static_cast<const b2PolygonShape*>(shape);
            }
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
                body->SetTransform(b2Vec2(pos.x, pos.y), Radians(rot));
        }
        c->syncedPos_ = pos;
        c->syncedRot_ = rot;
        if (!reshaped && c->syncedPassive_ == c->passive && sameFilter(c)) return;  // most fish only swim on
        c->syncedScale_ = scale;
        c->syncedExtent_ = extent;
        c->syncedOffset_ = c->offset;
        c->syncedCategory_ = c->categoryBits;
        c->syncedMask_ = c->maskBits;
        c->syncedPassive_ = c->passive;
    }

    // The common case of sync, a placed passive root whose fields did not change: only its
    // pose is copied into the passive arrays. Returns false where sync must do the rest.
    static bool syncMovedPassiveRoot(PhysicsState& s, Collider2D* c) {
        if (c->hadParent_ || c->mark_.reparented || c->body_ || c->passiveSlot_ < 0 || !sameFilter(c) ||
            !sameShape(c, extentOf(c)))
            return false;
        const Transform* t = c->transform_;
        Vec2 scale{t->localScale_.x, t->localScale_.y};
        if (!(scale == c->syncedScale_)) return false;
        c->mark_.seenVersion = t->version_;
        Vec2 pos{t->localPos_.x, t->localPos_.y};
        float rot = t->localRot_;
        uint32_t i = uint32_t(c->passiveSlot_);
        PassiveEntry& e = s.passive.at[i];
        // Built in registers and stored whole: reading back a pose just stored in parts would
        // stall on the store.
        b2Transform xf(b2Vec2(pos.x, pos.y), e.xf.q);
        if (rot != c->syncedRot_) xf.q.Set(Radians(rot));
        e.xf = xf;
        s.passive.box[i] = WorldBox(e.shape, xf);
        s.grid.dirty = true;
        c->syncedPos_ = pos;
        c->syncedRot_ = rot;
        return true;
    }

    static void syncAll(PhysicsState& s) {
        // No user code runs in here, so the list cannot change under the loop. The colliders
        // ahead and then their transforms are fetched early: each is a chain of loads.
        Collider2D* const* v = s.colliders.data();
        const size_t n = s.colliders.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 8 < n) {
                const char* ahead = reinterpret_cast<const char*>(v[i + 8]);
                __builtin_prefetch(ahead + 64);
                __builtin_prefetch(ahead + 128);
            }
            if (i + 4 < n) __builtin_prefetch(&v[i + 4]->transform_->localPos_);
            Collider2D* c = v[i];
            if (due(c) && !(moved(c) && syncMovedPassiveRoot(s, c))) sync(s, c);
        }
    }

    // The passive colliders that begin touching one active collider at this step.
    static void beginPassiveContacts(PhysicsState& s, ActiveEntry& e) {
        Collider2D* c = e.collider;
        auto* body = static_cast<b2Body*>(c->body_);
        const b2Shape* shape = body->GetFixtureList()->GetShape();
        const b2Transform& xf = body->GetTransform();
        b2AABB ab;
        shape->ComputeAABB(&ab, xf, 0);
        uint16_t cat = c->syncedCategory_, mask = c->syncedMask_;
        const PassiveArrays& p = s.passive;
        s.touches.clear();
        s.candidates.clear();
        // Gathered first and fetched ahead, so that the exact tests do not wait on memory one
        // candidate at a time.
        s.grid.gather(p, Inflated(ab), s.candidates);
        for (uint32_t slot : s.candidates) __builtin_prefetch(&p.at[slot]);
        const bool round = shape->GetType() == b2Shape::e_circle;
        b2Vec2 centre(0, 0);
        float radius = 0;
        if (round) {
            centre = b2Mul(xf, static_cast<const b2CircleShape*>(shape)->m_p);
            radius = shape->m_radius;
        }
        for (uint32_t slot : s.candidates) {
            const PassiveEntry& pe = p.at[slot];
            uint32_t f = pe.filter;
            if (!FiltersPass(uint16_t(f), uint16_t(f >> 16), cat, mask)) continue;
            int clear = round ? ClearCircleTest(pe.shape, pe.xf, centre, radius) : 0;
            // One destroyed this frame may be among them: its pair is dropped at delivery.
            if (clear > 0 || (clear == 0 && TouchesPassive(pe, shape, xf))) s.touches.push_back(Touch(pe.key) << 32 | slot);
        }
        std::sort(s.touches.begin(), s.touches.end());
        // Both lists are sorted by key; keys are never reused, so a passive collider that was
        // disabled or destroyed simply drops out, and one placed again is new.
        size_t j = 0;
        for (Touch t : s.touches) {
            uint32_t key = uint32_t(t >> 32);
            while (j < e.touching.size() && e.touching[j] < key) ++j;
            if (j == e.touching.size() || e.touching[j] != key) s.recorder.begun.push_back({p.owner[uint32_t(t)], c});
        }
        e.touching.clear();
        for (Touch t : s.touches) e.touching.push_back(uint32_t(t >> 32));
    }

    static void beginAllPassiveContacts(PhysicsState& s) {
        s.refreshGrid();
        for (size_t i = 0; i < s.activeCount; ++i) beginPassiveContacts(s, s.actives[i]);
    }

    static void overlapPassive(PhysicsState& s, Vec2 center, float radius, uint16_t mask,
                               std::vector<Collider2D*>& out) {
        s.refreshGrid();
        b2CircleShape circle;
        circle.m_radius = radius;
        b2Transform xf(b2Vec2(center.x, center.y), b2Rot(0));
        b2AABB ab;
        circle.ComputeAABB(&ab, xf, 0);
        const PassiveArrays& p = s.passive;
        s.candidates.clear();
        s.grid.gather(p, Inflated(ab), s.candidates);
        for (uint32_t slot : s.candidates) {
            Collider2D* c = p.owner[slot];
            if (!(c->categoryBits & mask) || c->destroyed()) continue;
            const PassiveEntry& pe = p.at[slot];
            if (int clear = ClearCircleTest(pe.shape, pe.xf, xf.p, radius)) {
                if (clear > 0) out.push_back(c);
                continue;
            }
            b2CircleShape pc;
            b2PolygonShape pb;
            if (b2TestOverlap(&circle, 0, WriteShape(pe.shape, pc, pb), 0, xf, pe.xf)) out.push_back(c);
        }
    }

    static Rect bounds(const Collider2D* c) {
        if (placed(c))
            return BoundsOf(isCircle(c), c->syncedPos_, c->syncedRot_, c->syncedScale_, c->syncedExtent_,
                            c->syncedOffset_);
        Transform* t = c->gameObject()->transform();
        Vec3 p = t->position(), sc = t->lossyScale();
        return BoundsOf(isCircle(c), {p.x, p.y}, t->rotationZ(), {sc.x, sc.y}, extentOf(c), c->offset);
    }

    static uint32_t serial(const Collider2D* c) { return c->serial_; }
};

Collider2D::Collider2D(Kind kind) : kind_(kind), serial_(++State().serial) {}
Collider2D::~Collider2D() { PhysicsAccess::remove(this); }
void Collider2D::Awake() {}
// The collider is placed at the next step, once the fields set after AddComponent are in place.
void Collider2D::OnEnable() { PhysicsAccess::add(this); }
void Collider2D::OnDisable() { PhysicsAccess::remove(this); }
void Collider2D::OnDestroy() { PhysicsAccess::remove(this); }
Rect Collider2D::bounds() const { return PhysicsAccess::bounds(this); }

std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vec2 center, float radius, uint16_t mask) {
    std::vector<Collider2D*> out;
    PhysicsState* made = MadeState();
    if (!made || radius < 0) return out;
    PhysicsState& s = *made;
    PhysicsAccess::syncAll(s);

    struct Candidates : b2QueryCallback {
        std::vector<b2Fixture*> found;
        bool ReportFixture(b2Fixture* f) override {
            found.push_back(f);
            return true;
        }
    } q;
    b2AABB box;
    box.lowerBound.Set(center.x - radius, center.y - radius);
    box.upperBound.Set(center.x + radius, center.y + radius);
    s.world.QueryAABB(&q, box);  // the active colliders (proxies hold their shapes with room to spare)

    b2CircleShape circle;
    circle.m_radius = radius;
    b2Transform xf(b2Vec2(center.x, center.y), b2Rot(0));
    for (b2Fixture* f : q.found) {
        Collider2D* c = ColliderOf(f);
        if (!c || !(c->categoryBits & mask)) continue;
        // The tree's boxes are loose: keep only the shapes that really overlap.
        if (b2TestOverlap(&circle, 0, f->GetShape(), 0, xf, f->GetBody()->GetTransform())) out.push_back(c);
    }
    PhysicsAccess::overlapPassive(s, center, radius, mask, out);
    std::sort(out.begin(), out.end(), [](const Collider2D* a, const Collider2D* b) {
        return PhysicsAccess::serial(a) < PhysicsAccess::serial(b);
    });
    return out;
}

int Physics2D::BodyCount() {
    PhysicsState* s = MadeState();
    return s ? s->world.GetBodyCount() + int(s->passive.size()) : 0;
}

void detail::PhysicsStep() {
    PhysicsState* made = MadeState();
    if (!made) return;
    PhysicsState& s = *made;
    PhysicsAccess::syncAll(s);
    s.world.Step(0, 1, 1);  // active pairs only: a zero step skips the solver
    PhysicsAccess::beginAllPassiveContacts(s);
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
    s.delivering.clear();
}

}  // namespace engine
