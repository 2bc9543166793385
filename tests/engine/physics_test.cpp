#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/random.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/world.h"

using namespace engine;

namespace {

// Records the names of the objects whose colliders began touching this one.
struct TriggerLog : Component {
    // Kept in order of arrival with repeats, so a contact that begins twice shows up as two equal
    // names.
    std::vector<std::string> hits;
    void OnTriggerEnter2D(Collider2D* other) override { hits.push_back(other->name()); }
};

// Destroys whatever it touches, the way a net finishes a fish, or switches its collider off.
struct SilenceOther : Component {
    bool destroy = true;
    // Counted before the other side is silenced, so a call that destroys or disables something is
    // still included.
    int calls = 0;
    void OnTriggerEnter2D(Collider2D* other) override {
        ++calls;
        if (destroy)
            Destroy(other->gameObject());
        else
            other->setEnabled(false);
    }
};

// Wobbles about a point every frame, so its body is teleported every step.
struct Wobble : Component {
    // Has to be set after AddComponent, since Update places the object relative to this point and
    // not to where it was built.
    Vec3 centre;
    int frame = 0;
    void Update() override {
        ++frame;
        // Computed from the centre each time, not added to the last position, so the object stays
        // within 0.02 of it however long the test runs.
        transform()->setPosition(centre + Vec3{0.02f * std::sin(0.3f * float(frame)), 0, 0});
    }
};

// Swims along x at a fixed speed.
struct Swim : Component {
    float speed = 1;
    void Update() override { transform()->Translate({speed * Time::deltaTime(), 0, 0}); }
};

// Position and rotation are set before the collider is added, and size and passive before the next
// step, so the first step already sees the final shape.
GameObject* MakeBox(const char* name, Vec3 pos, Vec2 size, bool passive = true, float rotZ = 0) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    go->transform()->setRotationZ(rotZ);
    auto* box = go->AddComponent<BoxCollider2D>();
    box->size = size;
    box->passive = passive;
    return go;
}

// Unlike MakeBox, the default here is active, so a plain MakeCircle and a plain MakeBox can touch
// each other while two plain boxes cannot.
GameObject* MakeCircle(const char* name, Vec3 pos, float radius, bool passive = false) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    auto* c = go->AddComponent<CircleCollider2D>();
    c->radius = radius;
    c->passive = passive;
    return go;
}

using Names_t = std::vector<std::string>;

// Keeps the order of the input, which lets the query tests check creation order as well as
// membership.
Names_t Names(const std::vector<Collider2D*>& cs) {
    Names_t out;
    for (Collider2D* c : cs) out.push_back(c->name());
    return out;
}

// Contacts of one step arrive in no promised order.
Names_t Sorted(Names_t v) {
    // Works on a by-value copy, so the caller's log keeps its arrival order.
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// Sleeping would silence both of these after half a second of teleports without velocity.
TEST(PhysicsTrigger, ContactsStillBeginAfterFiveSeconds) {
    {
        SCOPED_TRACE("a net cast at t = 5 s onto a fish moved every frame");
        engine::testing::Harness h(1.0 / 60);
        TriggerLog* fishLog = nullptr;
        h.Build([&] {
            GameObject* fish = MakeBox("fish", {3, 2, 0}, {0.6f, 0.3f});
            fish->AddComponent<Wobble>()->centre = {3, 2, 0};
            fishLog = fish->AddComponent<TriggerLog>();
        });
        // That is 300 steps. The fish's x stays within 2.98 to 3.02, so the net cast later covers
        // it whatever the phase of the wobble.
        h.RunFor(5.0);
        TriggerLog* netLog = nullptr;
        h.Build([&] { netLog = MakeCircle("net", {3.2f, 2, 0}, 0.8f)->AddComponent<TriggerLog>(); });
        // A single step has to be enough for a collider created between frames to report what it
        // already overlaps.
        h.Step();
        EXPECT_EQ(netLog->hits, Names_t{"fish"});
        EXPECT_EQ(fishLog->hits, Names_t{"net"});
        h.Step(30);
        EXPECT_EQ(netLog->hits.size(), 1u) << "a fish that stays inside begins once";
    }
    {
        SCOPED_TRACE("a fish swims into a net that has rested for 5 s");
        engine::testing::Harness h(1.0 / 60);
        TriggerLog* netLog = nullptr;
        h.Build([&] { netLog = MakeCircle("net", {0, 0, 0}, 0.8f)->AddComponent<TriggerLog>(); });
        h.RunFor(5.0);
        // The fish's front edge is 0.3 ahead of its centre, so it meets the net's edge at -0.8
        // when its centre reaches -1.1, after 0.95 s.
        h.Build([&] { MakeBox("fish", {-3, 0, 0}, {0.6f, 0.3f})->AddComponent<Swim>()->speed = 2; });
        h.RunFor(2.0);
        // After 2 s the fish is at about x = 1, its rear edge at 0.7 and still inside the net, so
        // there is one begin and no second one.
        EXPECT_EQ(netLog->hits, Names_t{"fish"});
    }
}

TEST(PhysicsTrigger, PassiveCollidersNeverTouchEachOther) {
    engine::testing::Harness h(1.0 / 60);
    TriggerLog *a = nullptr, *b = nullptr, *net = nullptr;
    h.Build([&] {
        // Same (default) category bits: being passive alone keeps them apart.
        a = MakeBox("fishA", {0, 0, 0}, {0.6f, 0.3f})->AddComponent<TriggerLog>();
        // The boxes overlap heavily, with centres 0.1 apart and widths of 0.6, so a missing
        // contact can only come from the passive rule.
        b = MakeBox("fishB", {0.1f, 0, 0}, {0.6f, 0.3f}, true, 30)->AddComponent<TriggerLog>();
    });
    h.Step(10);
    EXPECT_TRUE(a->hits.empty());
    EXPECT_TRUE(b->hits.empty());
    h.Build([&] { net = MakeCircle("net", {0.05f, 0, 0}, 0.5f)->AddComponent<TriggerLog>(); });
    h.Step(10);
    EXPECT_EQ(Sorted(net->hits), (Names_t{"fishA", "fishB"}));
    EXPECT_EQ(a->hits, Names_t{"net"});
    EXPECT_EQ(b->hits, Names_t{"net"});
    // Two fish and one net: one body for each collider, passive ones included.
    EXPECT_EQ(Physics2D::BodyCount(), 3);

    // Made active, a fish pairs with the other one; like a collider enabled again, it starts
    // over with what it already touches.
    a->GetComponent<Collider2D>()->passive = false;
    h.Step();
    // The first "net" dates from before the switch; the second "net" and "fishB" come from this
    // step.
    EXPECT_EQ(Sorted(a->hits), (Names_t{"fishB", "net", "net"}));
    // Only the collider that changed starts over. This fish's own contact with the net goes on, so
    // it gains just "fishA".
    EXPECT_EQ(Sorted(b->hits), (Names_t{"fishA", "net"}));
}

// Broad-phase boxes are not the shapes' bounds: pairs that only just touch must still begin,
// and pairs that only just miss must not, whether made in place or moved there.
TEST(PhysicsTrigger, ShapesThatJustTouchBeginAndJustApartDoNot) {
    // Describes one pair by the centre distance at which it meets, so that the same scene can be
    // run a hair inside and a hair outside that distance.
    struct Case {
        const char* name;
        bool passiveIsCircle;
        Vec2 passiveSize;  // box size, or (radius, 0)
        float passiveRot;
        bool activeIsCircle;
        Vec2 activeSize;
        Vec2 direction;     // from the passive centre towards the active one
        float touchDistance;  // centre distance at which the shapes meet
    };
    // Direction of the box's upper right corner once it is turned: atan2(0.15, 0.3) is about 26.6
    // degrees, plus 45 gives about 71.6.
    const float corner = std::atan2(0.15f, 0.3f) + 45 * kDeg2Rad;
    // Distance from centre to corner, about 0.335. With the net's radius of 0.2 the shapes meet at
    // about 0.535.
    const float halfDiagonal = std::sqrt(0.3f * 0.3f + 0.15f * 0.15f);
    // Each distance is the passive shape's reach along the direction plus the active one's: 2.0 +
    // 0.1 for the long box, 1.5 + 0.1 for the big circle, 0.2 + 0.1 for the circle and box.
    const Case cases[] = {
        {"fish corner", false, {0.6f, 0.3f}, 45, true, {0.2f, 0}, {std::cos(corner), std::sin(corner)},
         halfDiagonal + 0.2f},
        {"long box end", false, {4.0f, 0.5f}, 0, true, {0.1f, 0}, {1, 0}, 2.1f},
        {"big circle", true, {1.5f, 0}, 0, true, {0.1f, 0}, {0, 1}, 1.6f},
        {"circle and box", true, {0.2f, 0}, 0, false, {0.2f, 0.2f}, {-1, 0}, 0.3f},
    };
    for (const Case& k : cases)
        for (bool movedThere : {false, true})
            for (float gap : {-0.005f, 0.005f}) {
                SCOPED_TRACE(std::string(k.name) + (movedThere ? ", moved there" : ", made there") +
                             (gap < 0 ? ", touching" : ", apart"));
                engine::testing::Harness h(1.0 / 60);
                // The direction has length 1, so the centres end up exactly touchDistance + gap
                // apart; the long box and its net sit at 2.095 or 2.105.
                Vec2 at = k.direction * (k.touchDistance + gap);
                GameObject* active = nullptr;
                TriggerLog* log = nullptr;
                h.Build([&] {
                    GameObject* p = k.passiveIsCircle ? MakeCircle("fish", {0, 0, 0}, k.passiveSize.x, true)
                                                      : MakeBox("fish", {0, 0, 0}, k.passiveSize, true, k.passiveRot);
                    p->transform()->setRotationZ(k.passiveRot);
                    // Three to the right and two down is clear of every passive shape in the
                    // table, so the first steps of a moved case report nothing.
                    Vec3 start = movedThere ? Vec3{at.x + 3, at.y - 2, 0} : Vec3{at.x, at.y, 0};
                    active = k.activeIsCircle ? MakeCircle("net", start, k.activeSize.x)
                                              : MakeBox("net", start, k.activeSize, false);
                    log = active->AddComponent<TriggerLog>();
                });
                // In the moved cases this lets the engine take in the collider at its far position
                // first, so what follows tests a move and not a creation.
                h.Step(2);
                if (movedThere) {
                    active->transform()->setPosition({at.x, at.y, 0});
                    h.Step(2);
                }
                // The count must be exactly one when touching: the steps after the first must not
                // report the same contact again.
                EXPECT_EQ(log->hits.size(), gap < 0 ? 1u : 0u);
            }
}

TEST(PhysicsTrigger, CategoryBitsFilterPairs) {
    engine::testing::Harness h(1.0 / 60);
    TriggerLog *fish = nullptr, *net = nullptr, *other = nullptr;
    h.Build([&] {
        GameObject* f = MakeBox("fish", {0, 0, 0}, {0.6f, 0.3f});
        // A pair needs both sides to agree: each one's category must be in the other's mask.
        f->GetComponent<Collider2D>()->categoryBits = kCollideFish;
        f->GetComponent<Collider2D>()->maskBits = kCollideDefault;
        fish = f->AddComponent<TriggerLog>();
        net = MakeCircle("net", {0, 0, 0}, 0.8f)->AddComponent<TriggerLog>();
        GameObject* o = MakeCircle("wave", {0, 0, 0}, 0.8f);
        o->GetComponent<Collider2D>()->maskBits = kCollideDefault;  // ignores fish
        other = o->AddComponent<TriggerLog>();
    });
    h.Step(2);
    EXPECT_EQ(fish->hits, Names_t{"net"});
    EXPECT_EQ(Sorted(net->hits), (Names_t{"fish", "wave"}));
    // The fish's mask would accept the wave, but the wave's mask leaves fish out, and one refusal
    // is enough to stop the pair.
    EXPECT_EQ(other->hits, Names_t{"net"});

    // A mask changed later takes effect at the next step, even when nothing moves.
    FindGameObject("wave")->GetComponent<Collider2D>()->maskBits = kCollideAll;
    h.Step();
    // The order can be checked without sorting because the two begins come from different steps.
    // "net" is not repeated, so widening the mask leaves the contact already under way alone.
    EXPECT_EQ(other->hits, (Names_t{"net", "fish"}));
}

TEST(PhysicsTrigger, GrowingIntoAShapeBeginsOnce) {
    // Three ways to enlarge the circle: a setter call, a plain write to the field, and a change
    // that touches only the transform.
    enum class Grow { Setter, Field, Scale };
    for (Grow how : {Grow::Setter, Grow::Field, Grow::Scale}) {
        SCOPED_TRACE(int(how));
        engine::testing::Harness h(1.0 / 60);
        CircleCollider2D* circle = nullptr;
        TriggerLog *circleLog = nullptr, *boxLog = nullptr;
        h.Build([&] {
            // The circle ends at x = 0.2 and the box starts at 0.75, so they are well apart until
            // the radius becomes 1.
            GameObject* c = MakeCircle("net", {0, 0, 0}, 0.2f);
            circle = c->GetComponent<CircleCollider2D>();
            circleLog = c->AddComponent<TriggerLog>();
            boxLog = MakeBox("fish", {1, 0, 0}, {0.5f, 0.5f})->AddComponent<TriggerLog>();
        });
        h.Step(3);
        ASSERT_TRUE(circleLog->hits.empty());
        switch (how) {
            case Grow::Setter: circle->setRadius(1.0f); break;
            // A bare field write calls nothing, so the step itself has to notice that the radius
            // differs.
            case Grow::Field: circle->radius = 1.0f; break;
            // The radius becomes 0.2 * 5 = 1. Using the y scale would leave it at 0.2, short of
            // the box.
            case Grow::Scale: circle->transform()->setLocalScale({5, 1, 1}); break;  // max of |sx|, |sy|
        }
        h.Step();
        EXPECT_EQ(circleLog->hits, Names_t{"fish"});
        EXPECT_EQ(boxLog->hits, Names_t{"net"});
        h.Step(3);
        EXPECT_EQ(circleLog->hits.size(), 1u);
    }
}

TEST(PhysicsTrigger, DisabledBeforeTheStepReportsNothing) {
    enum class Off { Component, Object, Destroyed };
    for (Off how : {Off::Component, Off::Object, Off::Destroyed}) {
        // Covers both a net no step has seen yet and one that was stepped at x = 5 and then moved
        // onto the fish.
        for (bool alreadyStepped : {false, true}) {
            SCOPED_TRACE(std::to_string(int(how)) + (alreadyStepped ? " moved in" : " created inside"));
            engine::testing::Harness h(1.0 / 60);
            GameObject* net = nullptr;
            TriggerLog *netLog = nullptr, *fishLog = nullptr;
            h.Build([&] {
                net = MakeCircle("net", alreadyStepped ? Vec3{5, 0, 0} : Vec3{0, 0, 0}, 0.8f);
                netLog = net->AddComponent<TriggerLog>();
                fishLog = MakeBox("fish", {0, 0, 0}, {0.6f, 0.3f})->AddComponent<TriggerLog>();
            });
            if (alreadyStepped) {
                h.Step(3);
                // The overlap exists only between steps; the switch below takes the net away
                // before any step can turn it into a contact.
                net->transform()->setPosition({0, 0, 0});
            }
            switch (how) {
                case Off::Component: net->GetComponent<CircleCollider2D>()->setEnabled(false); break;
                case Off::Object: net->SetActive(false); break;
                case Off::Destroyed: Destroy(net); break;
            }
            // Runs before the next step on purpose: disabling, deactivating and destroying must
            // each hide the net from queries at once.
            EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 0.1f)), Names_t{"fish"});
            h.Step(3);
            EXPECT_TRUE(fishLog->hits.empty());
            // The log belongs to the net object, so it must not be read once that object has been
            // destroyed.
            if (how != Off::Destroyed) {
                EXPECT_TRUE(netLog->hits.empty());
            }
            // The silence above must come from being disabled and not from a lost collider, so
            // enabling it in place has to begin the contact.
            if (how == Off::Component) {
                net->GetComponent<CircleCollider2D>()->setEnabled(true);
                h.Step();
                EXPECT_EQ(fishLog->hits, Names_t{"net"}) << "enabled again inside, it begins";
            }
        }
    }
}

TEST(PhysicsTrigger, ColliderGoneInTheFirstHandlerGetsNothing) {
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "object destroyed" : "collider disabled");
        engine::testing::Harness h(1.0 / 60);
        SilenceOther *a = nullptr, *b = nullptr;
        h.Build([&] {
            a = MakeCircle("net", {0, 0, 0}, 0.8f)->AddComponent<SilenceOther>();
            b = MakeBox("fish", {0.2f, 0, 0}, {0.6f, 0.3f})->AddComponent<SilenceOther>();
            a->destroy = b->destroy = destroy;
        });
        // Taken before the step because one of the raw pointers goes stale when its object is
        // destroyed; only the Refs can be asked afterwards which one is left.
        Ref<SilenceOther> ra(a), rb(b);
        // Whichever runs first silences the other, which must not hear of the contact.
        h.Step();
        if (destroy) {
            // Exactly one may survive. Both alive would mean no handler ran, and both gone would
            // mean each had heard of the other.
            ASSERT_NE(ra.alive(), rb.alive());
            EXPECT_EQ((ra.alive() ? ra : rb)->calls, 1);
        } else {
            // Both objects still exist here, so the raw pointers stay valid and the total shows
            // that just one handler ran.
            EXPECT_EQ(a->calls + b->calls, 1);
        }
    }
}

TEST(PhysicsFollow, ColliderFollowsItsParent) {
    engine::testing::Harness h(1.0 / 60);
    GameObject *parent = nullptr, *child = nullptr;
    TriggerLog* childLog = nullptr;
    h.Build([&] {
        parent = CreateGameObject("flock");
        child = MakeCircle("net", {0, 0, 0}, 0.3f);
        child->transform()->SetParent(parent->transform());
        // Set after the parenting, so the value counts as an offset from the parent: the circle's
        // centre is at x = 1 and its edge at 1.3, far from the fish at 5.75.
        child->transform()->setLocalPosition({1, 0, 0});
        childLog = child->AddComponent<TriggerLog>();
        MakeBox("fish", {6, 0, 0}, {0.5f, 0.5f});
    });
    h.Step(2);
    EXPECT_TRUE(childLog->hits.empty());
    parent->transform()->setPosition({5, 0, 0});  // the child's own transform never changes
    h.Step();
    // The parent at 5 puts the child at 6, right on the fish.
    EXPECT_EQ(childLog->hits, Names_t{"fish"});

    // Rotation and scale of the parent place and size the child's circle.
    parent->transform()->setPosition({0, 0, 0});
    parent->transform()->setRotationZ(90);
    parent->transform()->setLocalScale({2, 2, 1});
    h.Step();
    // The local offset (1, 0) is scaled to (2, 0) and turned by 90 degrees to (0, 2), and the
    // radius becomes 0.6. The bounds therefore start at (-0.6, 2 - 0.6) and are 1.2 wide and high.
    Rect b = child->GetComponent<Collider2D>()->bounds();
    EXPECT_NEAR(b.x, -0.6f, 1e-4f);
    EXPECT_NEAR(b.y, 1.4f, 1e-4f);
    EXPECT_NEAR(b.w, 1.2f, 1e-4f);
    EXPECT_NEAR(b.h, 1.2f, 1e-4f);
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 2}, 0.1f)), Names_t{"net"});

    // Leaving the parent without keeping the world pose moves it back to its local pose.
    child->transform()->SetParent(nullptr, false);
    h.Step();
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 2}, 0.1f).empty());
    // The child's local position is still (1, 0), which now counts as its world position.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({1, 0}, 0.1f)), Names_t{"net"});
}

// A passive collider is re-placed only when its transform says it changed: every way its
// object can change keeps it where the object is, including changes made while it was off.
TEST(PhysicsFollow, PassiveColliderFollowsEveryChangeOfItsObject) {
    engine::testing::Harness h(1.0 / 60);
    GameObject *fish = nullptr, *flock = nullptr;
    TriggerLog* net = nullptr;
    h.Build([&] {
        fish = MakeBox("fish", {0, 0, 0}, {0.4f, 0.2f});
        fish->GetComponent<Collider2D>()->categoryBits = kCollideFish;
        flock = CreateGameObject("flock");
        flock->transform()->setPosition({10, 0, 0});
        GameObject* n = MakeCircle("net", {20, 0, 0}, 0.3f);
        n->GetComponent<Collider2D>()->maskBits = kCollideFish;
        net = n->AddComponent<TriggerLog>();
    });
    auto found = [](Vec2 at) { return Names(Physics2D::OverlapCircleAll(at, 0.05f, kCollideFish)); };
    const Names_t one{"fish"}, none{};
    h.Step();
    EXPECT_EQ(found({0, 0}), one);

    // Moved: found at the new place only, and a net there sees it begin.
    fish->transform()->setPosition({20, 0, 0});
    EXPECT_EQ(found({20, 0}), one);
    EXPECT_EQ(found({0, 0}), none);
    h.Step();
    EXPECT_EQ(net->hits, one);
    fish->transform()->setPosition({3, 0, 0});
    h.Step();

    // Turned and scaled: the box lies along y and is twice as long.
    fish->transform()->setRotationZ(90);
    fish->transform()->setLocalScale({2, 1, 1});
    h.Step();
    Rect b = fish->GetComponent<Collider2D>()->bounds();
    EXPECT_NEAR(b.x, 2.9f, 1e-4f);
    EXPECT_NEAR(b.y, -0.4f, 1e-4f);
    EXPECT_NEAR(b.w, 0.2f, 1e-4f);
    EXPECT_NEAR(b.h, 0.8f, 1e-4f);
    EXPECT_EQ(found({3, 0.35f}), one);
    fish->transform()->setRotationZ(0);
    fish->transform()->setLocalScale({1, 1, 1});

    // Re-parented without keeping the world pose (no setter runs): its local (3, 0) is now
    // (13, 0) under the flock, and it follows the flock from then on.
    fish->transform()->SetParent(flock->transform(), false);
    h.Step();
    EXPECT_EQ(found({13, 0}), one);
    EXPECT_EQ(found({3, 0}), none);
    flock->transform()->setPosition({10, 5, 0});  // the fish's own transform stays
    h.Step();
    EXPECT_EQ(found({13, 5}), one);
    flock->transform()->setLocalScale({2, 2, 1});
    h.Step();
    EXPECT_EQ(found({16, 5}), one);
    // Back to a root, again without a setter: at its local pose, and still moving with its own.
    fish->transform()->SetParent(nullptr, false);
    h.Step();
    EXPECT_EQ(found({3, 0}), one);
    EXPECT_EQ(found({16, 5}), none);
    fish->transform()->setPosition({4, 0, 0});
    h.Step();
    EXPECT_EQ(found({4, 0}), one);

    // Deactivated: gone; moved while off; back where it now is.
    fish->SetActive(false);
    EXPECT_EQ(found({4, 0}), none);
    fish->transform()->setPosition({5, 0, 0});
    h.Step();
    EXPECT_EQ(found({5, 0}), none);
    fish->SetActive(true);
    EXPECT_EQ(found({5, 0}), one);
    EXPECT_EQ(found({4, 0}), none);
    h.Step();

    // Destroyed: gone for queries and contacts at once, though freed only at the end of the frame.
    fish->transform()->setPosition({20, 0, 0});
    Ref<GameObject> ref(fish);
    Destroy(fish);
    EXPECT_EQ(found({20, 0}), none);
    h.Step();
    EXPECT_FALSE(ref.alive());
    EXPECT_EQ(net->hits, one);
    EXPECT_EQ(Physics2D::BodyCount(), 1);
}

TEST(PhysicsQuery, OverlapCircleIsExactAndOrdered) {
    engine::testing::Harness h(1.0 / 60);
    h.Build([&] {
        // Thin box across the diagonal, just outside the unit circle; its bounds overlap the circle's.
        MakeBox("outsideRotated", {1.1f, 1.1f, 0}, {1.0f, 0.2f}, true, -45);
        MakeBox("insideRotated", {0.3f, 0, 0}, {1.0f, 0.2f}, true, 30);
        MakeCircle("insideCircle", {-0.5f, -0.5f, 0}, 0.3f);
        // Lies well inside the circle, so only the mask passed to the query can leave it out.
        GameObject* masked = MakeBox("otherCategory", {0, 0.2f, 0}, {0.2f, 0.2f});
        masked->GetComponent<Collider2D>()->categoryBits = kCollideFish;
        GameObject* off = MakeBox("disabled", {0, -0.2f, 0}, {0.2f, 0.2f});
        off->GetComponent<Collider2D>()->setEnabled(false);
        MakeBox("edgeTouch", {0, 1.2f, 0}, {0.2f, 0.41f});  // reaches y = 0.995
        MakeBox("justOutside", {0, -1.2f, 0}, {0.2f, 0.39f});  // reaches y = -1.005: no skin on boxes
        MakeBox("far", {5, 5, 0}, {1, 1});
    });
    // Queries see this frame's poses, before any step.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 1.0f, kCollideDefault)),
              (Names_t{"insideRotated", "insideCircle", "edgeTouch"}));
    h.Step();
    // The same list with the other category added in its place between its neighbours, which shows
    // that results follow creation order and not distance or category.
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 1.0f)),
              (Names_t{"insideRotated", "insideCircle", "otherCategory", "edgeTouch"}));
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 1.0f, kCollideFish)), Names_t{"otherCategory"});

    Rect r = FindGameObject("outsideRotated")->GetComponent<Collider2D>()->bounds();
    // Half the width of the bounds at 45 degrees: (0.5 + 0.1) * 0.707 is about 0.424. The near
    // corner of the bounds is then about (0.676, 0.676), only 0.956 from the origin, so a query
    // going by bounds alone would wrongly list this box.
    float e = (0.5f + 0.1f) * std::sqrt(0.5f);
    EXPECT_NEAR(r.x, 1.1f - e, 1e-4f);
    EXPECT_NEAR(r.w, 2 * e, 1e-4f);
}

namespace {

// A collider's shape as the test works it out from its object's world pose (no offsets).
struct Placed {
    bool circle = false;
    Vec2 centre;
    float rot = 0;  // radians
    Vec2 half;      // box
    float radius = 0;
};

// Reads the live transform, so it must be called after the step whose contacts are being judged.
Placed PlacedOf(const Collider2D* c) {
    Transform* t = c->transform();
    Vec3 p = t->position(), s = t->lossyScale();
    Placed out;
    out.centre = {p.x, p.y};
    out.rot = t->rotationZ() * kDeg2Rad;
    if (auto* circle = dynamic_cast<const CircleCollider2D*>(c)) {
        out.circle = true;
        // The larger of the two scales keeps a circle round, the same rule the growing test relies
        // on.
        out.radius = circle->radius * std::max(std::fabs(s.x), std::fabs(s.y));
    } else {
        Vec2 size = static_cast<const BoxCollider2D*>(c)->size;
        // Absolute values keep the half sizes positive when a scale is negative, as a mirrored box
        // covers the same area.
        out.half = {std::fabs(size.x * s.x) / 2, std::fabs(size.y * s.y) / 2};
    }
    return out;
}

// Signed distance between two shapes, at least one of them a circle.
float Gap(const Placed& a, const Placed& b) {
    // Swapping puts the circle first. Two boxes would swap forever, so callers must filter such
    // pairs out beforehand.
    if (!a.circle) return Gap(b, a);
    if (b.circle) {
        Vec2 d = a.centre - b.centre;
        return std::sqrt(d.x * d.x + d.y * d.y) - a.radius - b.radius;
    }
    Vec2 d = a.centre - b.centre;
    // Turns the offset into the box's own frame, where its sides line up with the axes.
    float c = std::cos(b.rot), s = std::sin(b.rot);
    // How far the circle's centre lies beyond the side faces and beyond the top or bottom face; a
    // negative value means it is within that pair.
    float qx = std::fabs(c * d.x + s * d.y) - b.half.x, qy = std::fabs(-s * d.x + c * d.y) - b.half.y;
    float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
    // The first term is the distance when the centre is outside the box, the second the negative
    // depth to the nearest face when it is inside. With half sizes 0.3 and 0.15, radius 0.1 and an
    // offset of (0.5, 0.1), qx is 0.2 and qy is -0.05, so the gap is 0.2 + 0 - 0.1 = 0.1.
    return outside + std::min(std::max(qx, qy), 0.0f) - a.radius;
}

// New marks a pair with no earlier frame on record. Classify never returns it; it is only the
// starting value in the crowd test's map.
enum class Contact { New, Apart, Unsure, Touching };

// Pairs closer to touching than rounding can settle are left out of the checks.
Contact Classify(float gap) {
    // A gap of -0.0005 is Unsure, while -0.002 is Touching and 0.002 is Apart.
    constexpr float kUnsure = 1e-3f;
    return gap < -kUnsure ? Contact::Touching : gap > kUnsure ? Contact::Apart : Contact::Unsure;
}

// Moves in local space, so a fish in the flock drifts relative to the flock, which is itself
// drifting and turning.
struct Drift : Component {
    Vec2 velocity;
    float spin = 0;  // degrees a second
    float wrap = 10;
    void Update() override {
        Transform* t = transform();
        Vec3 p = t->localPosition() + Vec3{velocity.x, velocity.y, 0} * Time::deltaTime();
        // Leaving at 10.05 brings the object back in at -9.95.
        if (std::fabs(p.x) > wrap) p.x -= std::copysign(2 * wrap, p.x);  // a teleport across
        // Velocity keeps its sign, so an object that passes 6 reappears just below -6 and its next
        // step carries it back inside.
        if (std::fabs(p.y) > 0.6f * wrap) p.y = -p.y;
        t->setLocalPosition(p);
        t->setLocalRotationZ(t->localRotationZ() + spin * Time::deltaTime());
    }
};

// Keeps pointers and not names, because all the nets share one name and the reference has to tell
// colliders apart.
struct HitLog : Component {
    std::vector<Collider2D*> hits;
    void OnTriggerEnter2D(Collider2D* other) override { hits.push_back(other); }
};

// Separate bits let nets take both kinds of fish and bars only round ones.
constexpr uint16_t kBoxFish = 0x0002, kRoundFish = 0x0004, kNet = 0x0001, kSweeper = 0x0008;

}  // namespace

// A crowd of passive boxes and circles (some in a spinning, scaled flock, some larger than a
// grid cell, and optionally one stray far away so the grid must coarsen) drifts past active
// nets that come and go and two rotating bars (one far longer than the field): every step, the
// contacts that begin are exactly those a closed-form test finds newly touching, and circle
// queries return exactly the overlapping colliders in creation order.
TEST(PhysicsCrowd, BeginsMatchAClosedFormReference) {
    for (bool stray : {false, true}) {
        SCOPED_TRACE(stray ? "with a stray fish far away" : "one compact crowd");
        engine::testing::Harness h(1.0 / 60);
        // A fixed seed for each run makes a failure repeat with the same frame number and fish
        // name.
        Random::InitState(stray ? 11 : 7);
        // A collider is dropped from "all" before its object is destroyed; fish are only ever
        // switched off, so they stay in both lists.
        std::vector<Collider2D*> fish, all;  // all: in creation order
        std::vector<HitLog*> fishLogs;
        GameObject* flock = nullptr;
        auto makeFish = [&](int i) {
            bool round = i % 2 == 1;
            GameObject* go = CreateGameObject("fish" + std::to_string(i));
            Vec3 at{Random::Range(-10.0f, 10.0f), Random::Range(-6.0f, 6.0f), 0};
            // An index ending in 3 is odd, so the fish in the flock are circles, and the flock's
            // scale makes them 1.5 times as large.
            if (i % 10 == 3) {
                go->transform()->SetParent(flock->transform(), false);
                at = {Random::Range(-2.0f, 2.0f), Random::Range(-2.0f, 2.0f), 0};
            }
            go->transform()->setLocalPosition(at);
            go->transform()->setLocalRotationZ(Random::Range(0.0f, 360.0f));
            Collider2D* c = nullptr;
            if (round) {
                auto* circle = go->AddComponent<CircleCollider2D>();
                // An odd index with remainder 1 gives 1, 51, 101 and so on: six oversized circles
                // among the first 300. The long boxes below fall on 0, 50, 100 and so on.
                circle->radius = i % 25 == 1 ? 1.6f : Random::Range(0.1f, 0.5f);
                circle->categoryBits = kRoundFish;
                c = circle;
            } else {
                auto* box = go->AddComponent<BoxCollider2D>();
                box->size = i % 25 == 0 ? Vec2{3.0f, 0.3f} : Vec2{Random::Range(0.2f, 1.0f), Random::Range(0.1f, 0.6f)};
                box->categoryBits = kBoxFish;
                c = box;
            }
            c->passive = true;
            auto* d = go->AddComponent<Drift>();
            d->velocity = {Random::Range(-3.0f, 3.0f), Random::Range(-3.0f, 3.0f)};
            d->spin = Random::Range(-200.0f, 200.0f);
            fishLogs.push_back(go->AddComponent<HitLog>());
            fish.push_back(c);
            all.push_back(c);
        };
        auto makeNet = [&] {
            GameObject* go = MakeCircle("net", {Random::Range(-10.0f, 10.0f), Random::Range(-6.0f, 6.0f), 0},
                                        Random::Range(0.3f, 1.5f));
            auto* c = go->GetComponent<Collider2D>();
            c->categoryBits = kNet;
            // Nets leave out both nets and bars, so each contact in this scene joins one active
            // collider with one fish.
            c->maskBits = kBoxFish | kRoundFish;
            go->AddComponent<Drift>()->velocity = {Random::Range(-2.0f, 2.0f), Random::Range(-2.0f, 2.0f)};
            go->AddComponent<HitLog>();
            all.push_back(c);
            return go;
        };
        // Slots 0 and 1 hold the bars for the whole run; slots 2 to 7 hold nets, which get
        // replaced.
        std::vector<GameObject*> actives(8, nullptr);
        h.Build([&] {
            flock = CreateGameObject("flock");
            flock->transform()->setLocalScale({1.5f, 1.5f, 1});
            auto* d = flock->AddComponent<Drift>();
            d->velocity = {1.0f, 0.5f};
            d->spin = 40;
            for (int i = 0; i < 300; ++i) makeFish(i);
            if (stray) {
                MakeBox("stray", {4000, -2500, 0}, {0.5f, 0.5f});
                all.push_back(FindGameObject("stray")->GetComponent<Collider2D>());
            }
            for (int k = 0; k < 2; ++k) {
                GameObject* bar = MakeBox("bar", {0, k * 3.0f, 0}, k == 0 ? Vec2{30, 0.8f} : Vec2{6, 0.8f}, false);
                auto* c = bar->GetComponent<Collider2D>();
                c->categoryBits = kSweeper;
                c->maskBits = kRoundFish;  // bars and boxes never pair: the reference does no box pairs
                bar->AddComponent<Drift>()->spin = k == 0 ? 25.0f : -70.0f;
                bar->AddComponent<HitLog>();
                actives[size_t(k)] = bar;
                all.push_back(c);
            }
            for (size_t k = 2; k < actives.size(); ++k) actives[k] = makeNet();
        });

        // What the reference found for each active collider and fish after the previous step; a
        // begin is a change against this record.
        std::map<std::pair<const Collider2D*, const Collider2D*>, Contact> before;
        long begun = 0, begunBefore = 0, checked = 0, faults = 0, queried = 0;
        std::string firstFault;
        // Counts every fault but keeps only the first message, since later ones often follow from
        // it.
        auto fault = [&](const std::string& what) {
            if (faults++ == 0) firstFault = what;
        };
        std::vector<GameObject*> resting;  // fish switched off for a while
        for (int frame = 0; frame < 240; ++frame) {
            // Between frames: nets leave and new ones come, fish go off, come back, or arrive.
            for (size_t k = 2; k < actives.size(); ++k)
                if (Random::Range(0, 8) == 0) {
                    const Collider2D* old = actives[k]->GetComponent<Collider2D>();
                    // Must go with the net: a new collider could be given the same address and
                    // would then inherit the old one's touching state.
                    std::erase_if(before, [&](const auto& e) { return e.first.first == old; });
                    std::erase(all, old);
                    Destroy(actives[k]);
                    // The new net is appended to "all", which keeps that list in creation order.
                    h.Build([&] { actives[k] = makeNet(); });
                }
            if (frame % 7 == 0) {
                // Used as an index, so it relies on the integer Range leaving out its upper bound.
                GameObject* go = fish[size_t(Random::Range(0, int(fish.size())))]->gameObject();
                if (go->activeSelf()) {
                    go->SetActive(false);
                    resting.push_back(go);
                    const Collider2D* off = go->GetComponent<Collider2D>();
                    // Forgotten here because the check loop skips fish that are off. Once back,
                    // the fish counts as New, so one that returns inside a net must be reported
                    // again.
                    std::erase_if(before, [&](const auto& e) { return e.first.second == off; });
                }
            }
            // A fish switched off at frame 0 returns at frame 3, having missed three steps.
            if (frame % 7 == 3 && !resting.empty()) {
                resting.front()->SetActive(true);
                resting.erase(resting.begin());
            }
            // Adds twelve fish, at frames 10, 30 and so on up to 230, numbered on from 300.
            if (frame % 20 == 10) h.Build([&] { makeFish(int(fish.size())); });
            h.Step();

            for (GameObject* go : actives) {
                auto* a = go->GetComponent<Collider2D>();
                auto* log = go->GetComponent<HitLog>();
                Placed pa = PlacedOf(a);
                for (Collider2D* f : fish) {
                    if (!f->isActiveAndEnabled()) continue;
                    bool reported = std::count(log->hits.begin(), log->hits.end(), f) > 0;
                    // Both directions are tested, as in the engine. Skipping here also keeps box
                    // fish and bars, a pair of boxes, away from Gap.
                    if (!(f->categoryBits & a->maskBits) || !(a->categoryBits & f->maskBits)) {
                        if (reported) fault(f->name() + " passed the filter of a " + a->name());
                        continue;
                    }
                    Contact now = Classify(Gap(pa, PlacedOf(f)));
                    // A reference into the map, so the assignment at the end of the loop body
                    // updates the record.
                    Contact& was = before.try_emplace({a, f}, Contact::New).first->second;
                    std::string pair = a->name() + " and " + f->name() + " at frame " + std::to_string(frame);
                    // A pair that was Unsure one frame earlier is left out, since its begin may
                    // rightly have been reported in either frame.
                    if (now == Contact::Touching && (was == Contact::New || was == Contact::Apart)) {
                        ++checked;
                        if (!reported) fault(pair + ": began touching, not reported");
                    } else if (now == Contact::Apart || (now == Contact::Touching && was == Contact::Touching)) {
                        ++checked;
                        if (reported) fault(pair + ": reported, yet no new touch");
                    }
                    // Has to come last: the comparisons above need the previous state.
                    was = now;
                }
                for (Collider2D* f : log->hits)
                    if (!f->isActiveAndEnabled()) fault(a->name() + " reported a collider that is off");
                begun += long(log->hits.size());
                // Cleared each frame, so the next check sees only new begins and no pointers to
                // nets destroyed in between.
                log->hits.clear();
            }
            // Every begin here is a fish and an active collider, and reaches both.
            long fishSide = 0;
            for (HitLog* l : fishLogs) {
                fishSide += long(l->hits.size());
                l->hits.clear();
            }
            // One begin puts one entry in an active collider's log and one in a fish's, so the two
            // totals for the frame must match.
            if (fishSide != begun - begunBefore) fault("the fish heard of other begins at frame " + std::to_string(frame));
            begunBefore = begun;

            if (frame % 5 == 0) {
                Vec2 at{Random::Range(-10.0f, 10.0f), Random::Range(-6.0f, 6.0f)};
                Placed q;
                q.circle = true;
                q.centre = at;
                q.radius = Random::Range(0.2f, 2.0f);
                std::vector<Collider2D*> got = Physics2D::OverlapCircleAll(at, q.radius);
                // Walks "all" and the result side by side, moving on in the result only at a
                // match. If A, B, C exist and the query returned C, A, the walk matches C alone
                // and ends at 1 of 2, which is a fault.
                size_t next = 0;
                for (Collider2D* c : all) {
                    if (!c->isActiveAndEnabled()) continue;
                    Contact now = Classify(Gap(q, PlacedOf(c)));
                    bool listed = next < got.size() && got[next] == c;
                    if (listed) ++next;
                    if (now == Contact::Touching && !listed) fault("query missed " + c->name());
                    if (now == Contact::Apart && listed) fault("query listed " + c->name());
                    queried += now == Contact::Touching;  // one too close to call may be listed or not
                }
                if (next != got.size()) fault("query listed colliders out of creation order, or unknown ones");
            }
        }
        EXPECT_EQ(faults, 0) << firstFault;
        // Lower bounds that stop the test from passing on a scene where hardly anything met or was
        // compared.
        EXPECT_GT(begun, 500) << "the crowd must really meet the nets";
        EXPECT_GT(checked, 20000);
        EXPECT_GT(queried, 100);
    }
}

// What is done to a passive fish resting inside a net, and whether the net hears it begin again.
TEST(PhysicsTrigger, PassiveColliderChangesBeginAgainOrNot) {
    // Each act puts back whatever it disabled or refiltered before it returns, so the fish ends
    // inside the net and the count shows whether the contact was ever broken.
    struct Case {
        const char* name;
        std::function<void(GameObject* fish, engine::testing::Harness& h)> act;
        size_t hits;  // the net's, after the act and two more steps
    };
    auto collider = [](GameObject* fish) { return fish->GetComponent<Collider2D>(); };
    const Case cases[] = {
        {"stays", [](GameObject*, engine::testing::Harness&) {}, 1},
        {"moves within", [](GameObject* f, engine::testing::Harness&) { f->transform()->setPosition({0.3f, 0, 0}); }, 1},
        {"swims out and back",
         [](GameObject* f, engine::testing::Harness& h) {
             f->transform()->setPosition({5, 0, 0});
             // This step lets the engine see the pair apart; the move back then counts as a new
             // touch.
             h.Step();
             f->transform()->setPosition({0, 0, 0});
         },
         2},
        {"object off for a step",
         [](GameObject* f, engine::testing::Harness& h) {
             f->SetActive(false);
             h.Step();
             f->SetActive(true);
         },
         2},
        {"collider off and on between two steps",
         [&](GameObject* f, engine::testing::Harness&) {
             // No step runs in between, so the contact has to be dropped when the collider is
             // disabled and not at the next step.
             collider(f)->setEnabled(false);
             collider(f)->setEnabled(true);
         },
         2},
        {"category the net ignores for a step",
         [&](GameObject* f, engine::testing::Harness& h) {
             // The net's mask holds only the fish category, so this breaks the pair from the net's
             // side without moving anything.
             collider(f)->categoryBits = kCollideDefault;
             h.Step();
             collider(f)->categoryBits = kCollideFish;
         },
         2},
        {"own mask refuses the net for a step",
         [&](GameObject* f, engine::testing::Harness& h) {
             // Refuses from the fish's side instead: the net keeps its default category, which
             // this mask lacks.
             collider(f)->maskBits = kCollideFish;
             h.Step();
             collider(f)->maskBits = kCollideAll;
         },
         2},
        {"shrinks away and grows back",
         [&](GameObject* f, engine::testing::Harness& h) {
             f->transform()->setPosition({1.0f, 0, 0});
             // Moving to x = 1 is not enough to part them, as a half width of 0.3 would still
             // reach 0.7; the smaller size is what ends the contact.
             static_cast<BoxCollider2D*>(collider(f))->setSize({0.2f, 0.2f});  // ends at 0.9, the net at 0.8
             h.Step();
             f->transform()->setLocalScale({3, 1, 1});  // now from 0.7
         },
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        engine::testing::Harness h(1.0 / 60);
        GameObject* fish = nullptr;
        TriggerLog* net = nullptr;
        h.Build([&] {
            fish = MakeBox("fish", {0, 0, 0}, {0.6f, 0.3f});
            fish->GetComponent<Collider2D>()->categoryBits = kCollideFish;
            GameObject* n = MakeCircle("net", {0, 0, 0}, 0.8f);
            n->GetComponent<Collider2D>()->maskBits = kCollideFish;
            net = n->AddComponent<TriggerLog>();
        });
        h.Step(2);
        // Sets the baseline: the first touch accounts for one hit, so an expected 2 means exactly
        // one new begin.
        ASSERT_EQ(net->hits.size(), 1u);
        k.act(fish, h);
        h.Step(2);
        EXPECT_EQ(net->hits.size(), k.hits);
    }
}

// A handler that switches fish off and then asks what is left around it sees the crowd as it
// now is, though every removal moves another fish in the physics world's lists.
TEST(PhysicsQuery, OverlapInsideAHandlerSeesRemovals) {
    struct Sweep : Component {
        std::vector<Names_t> seen;
        void OnTriggerEnter2D(Collider2D* other) override {
            // Disabled before the query, so the fish that caused the call must already be missing
            // from its own result.
            other->setEnabled(false);
            Vec3 p = transform()->position();
            // Sorted because std::includes below needs ordered ranges. The mask keeps the net
            // itself out of the list.
            seen.push_back(Sorted(Names(Physics2D::OverlapCircleAll({p.x, p.y}, 1.0f, kCollideFish))));
        }
    };
    engine::testing::Harness h(1.0 / 60);
    Sweep* sweep = nullptr;
    Names_t inside;
    h.Build([&] {
        for (int i = 0; i < 40; ++i) {
            // Every other fish is inside the net's circle; the rest lie around it.
            float r = i % 2 ? 0.5f : 2.0f;
            // Steps of 0.7 radians spread the fish around the two rings. The boxes reach at most
            // 0.142 from their centres, so the inner ring lies wholly within the net and the outer
            // one wholly beyond it.
            float a = float(i) * 0.7f;
            std::string name = "fish" + std::to_string(i);
            GameObject* f = MakeBox(name.c_str(), {r * std::cos(a), r * std::sin(a), 0}, {0.2f, 0.2f}, true, float(i) * 9);
            f->GetComponent<Collider2D>()->categoryBits = kCollideFish;
            if (i % 2) inside.push_back(name);
        }
        GameObject* n = MakeCircle("net", {0, 0, 0}, 1.0f);
        n->GetComponent<Collider2D>()->maskBits = kCollideFish;
        sweep = n->AddComponent<Sweep>();
    });
    h.Step();
    // Each handler silences only the fish it was called for, so all 20 inner fish must get their
    // call within the one step.
    ASSERT_EQ(sweep->seen.size(), inside.size());
    // Each handler takes one more fish away, whichever it is.
    for (size_t k = 0; k < sweep->seen.size(); ++k) {
        // With 20 fish inside, the first handler sees 19 and the last sees none.
        EXPECT_EQ(sweep->seen[k].size(), inside.size() - k - 1);
        for (const std::string& name : sweep->seen[k])
            EXPECT_NE(std::find(inside.begin(), inside.end(), name), inside.end()) << name;
        // Each list must be a subset of the one before: a fish that was switched off may not
        // reappear in a later query.
        if (k > 0) {
            EXPECT_TRUE(std::includes(sweep->seen[k - 1].begin(), sweep->seen[k - 1].end(), sweep->seen[k].begin(),
                                      sweep->seen[k].end()));
        }
    }
    EXPECT_TRUE(sweep->seen.back().empty());
}
