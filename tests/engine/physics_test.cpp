#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/world.h"

using namespace engine;

namespace {

// Records the names of the objects whose colliders began touching this one.
struct TriggerLog : Component {
    std::vector<std::string> hits;
    void OnTriggerEnter2D(Collider2D* other) override { hits.push_back(other->name()); }
};

// Destroys whatever it touches, the way a net finishes a fish, or switches its collider off.
struct SilenceOther : Component {
    bool destroy = true;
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
    Vec3 centre;
    int frame = 0;
    void Update() override {
        ++frame;
        transform()->setPosition(centre + Vec3{0.02f * std::sin(0.3f * float(frame)), 0, 0});
    }
};

// Swims along x at a fixed speed.
struct Swim : Component {
    float speed = 1;
    void Update() override { transform()->Translate({speed * Time::deltaTime(), 0, 0}); }
};

GameObject* MakeBox(const char* name, Vec3 pos, Vec2 size, bool passive = true, float rotZ = 0) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    go->transform()->setRotationZ(rotZ);
    auto* box = go->AddComponent<BoxCollider2D>();
    box->size = size;
    box->passive = passive;
    return go;
}

GameObject* MakeCircle(const char* name, Vec3 pos, float radius, bool passive = false) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    auto* c = go->AddComponent<CircleCollider2D>();
    c->radius = radius;
    c->passive = passive;
    return go;
}

using Names_t = std::vector<std::string>;

Names_t Names(const std::vector<Collider2D*>& cs) {
    Names_t out;
    for (Collider2D* c : cs) out.push_back(c->name());
    return out;
}

// Contacts of one step arrive in no promised order.
Names_t Sorted(Names_t v) {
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
        h.RunFor(5.0);
        TriggerLog* netLog = nullptr;
        h.Build([&] { netLog = MakeCircle("net", {3.2f, 2, 0}, 0.8f)->AddComponent<TriggerLog>(); });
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
        h.Build([&] { MakeBox("fish", {-3, 0, 0}, {0.6f, 0.3f})->AddComponent<Swim>()->speed = 2; });
        h.RunFor(2.0);
        EXPECT_EQ(netLog->hits, Names_t{"fish"});
    }
}

TEST(PhysicsTrigger, PassiveCollidersNeverTouchEachOther) {
    engine::testing::Harness h(1.0 / 60);
    TriggerLog *a = nullptr, *b = nullptr, *net = nullptr;
    h.Build([&] {
        // Same (default) category bits: being passive alone keeps them apart.
        a = MakeBox("fishA", {0, 0, 0}, {0.6f, 0.3f})->AddComponent<TriggerLog>();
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
    EXPECT_EQ(Physics2D::BodyCount(), 3);

    // Made active, a fish pairs with the other one; like a collider enabled again, it starts
    // over with what it already touches.
    a->GetComponent<Collider2D>()->passive = false;
    h.Step();
    EXPECT_EQ(Sorted(a->hits), (Names_t{"fishB", "net", "net"}));
    EXPECT_EQ(Sorted(b->hits), (Names_t{"fishA", "net"}));
}

// Broad-phase boxes are not the shapes' bounds: pairs that only just touch must still begin,
// and pairs that only just miss must not, whether made in place or moved there.
TEST(PhysicsTrigger, ShapesThatJustTouchBeginAndJustApartDoNot) {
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
    const float corner = std::atan2(0.15f, 0.3f) + 45 * kDeg2Rad;
    const float halfDiagonal = std::sqrt(0.3f * 0.3f + 0.15f * 0.15f);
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
                Vec2 at = k.direction * (k.touchDistance + gap);
                GameObject* active = nullptr;
                TriggerLog* log = nullptr;
                h.Build([&] {
                    GameObject* p = k.passiveIsCircle ? MakeCircle("fish", {0, 0, 0}, k.passiveSize.x, true)
                                                      : MakeBox("fish", {0, 0, 0}, k.passiveSize, true, k.passiveRot);
                    p->transform()->setRotationZ(k.passiveRot);
                    Vec3 start = movedThere ? Vec3{at.x + 3, at.y - 2, 0} : Vec3{at.x, at.y, 0};
                    active = k.activeIsCircle ? MakeCircle("net", start, k.activeSize.x)
                                              : MakeBox("net", start, k.activeSize, false);
                    log = active->AddComponent<TriggerLog>();
                });
                h.Step(2);
                if (movedThere) {
                    active->transform()->setPosition({at.x, at.y, 0});
                    h.Step(2);
                }
                EXPECT_EQ(log->hits.size(), gap < 0 ? 1u : 0u);
            }
}

TEST(PhysicsTrigger, CategoryBitsFilterPairs) {
    engine::testing::Harness h(1.0 / 60);
    TriggerLog *fish = nullptr, *net = nullptr, *other = nullptr;
    h.Build([&] {
        GameObject* f = MakeBox("fish", {0, 0, 0}, {0.6f, 0.3f});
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
    EXPECT_EQ(other->hits, Names_t{"net"});

    // A mask changed later takes effect at the next step, even when nothing moves.
    FindGameObject("wave")->GetComponent<Collider2D>()->maskBits = kCollideAll;
    h.Step();
    EXPECT_EQ(other->hits, (Names_t{"net", "fish"}));
}

TEST(PhysicsTrigger, GrowingIntoAShapeBeginsOnce) {
    enum class Grow { Setter, Field, Scale };
    for (Grow how : {Grow::Setter, Grow::Field, Grow::Scale}) {
        SCOPED_TRACE(int(how));
        engine::testing::Harness h(1.0 / 60);
        CircleCollider2D* circle = nullptr;
        TriggerLog *circleLog = nullptr, *boxLog = nullptr;
        h.Build([&] {
            GameObject* c = MakeCircle("net", {0, 0, 0}, 0.2f);
            circle = c->GetComponent<CircleCollider2D>();
            circleLog = c->AddComponent<TriggerLog>();
            boxLog = MakeBox("fish", {1, 0, 0}, {0.5f, 0.5f})->AddComponent<TriggerLog>();
        });
        h.Step(3);
        ASSERT_TRUE(circleLog->hits.empty());
        switch (how) {
            case Grow::Setter: circle->setRadius(1.0f); break;
            case Grow::Field: circle->radius = 1.0f; break;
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
                net->transform()->setPosition({0, 0, 0});
            }
            switch (how) {
                case Off::Component: net->GetComponent<CircleCollider2D>()->setEnabled(false); break;
                case Off::Object: net->SetActive(false); break;
                case Off::Destroyed: Destroy(net); break;
            }
            EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 0.1f)), Names_t{"fish"});
            h.Step(3);
            EXPECT_TRUE(fishLog->hits.empty());
            if (how != Off::Destroyed) {
                EXPECT_TRUE(netLog->hits.empty());
            }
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
        Ref<SilenceOther> ra(a), rb(b);
        // Whichever runs first silences the other, which must not hear of the contact.
        h.Step();
        if (destroy) {
            ASSERT_NE(ra.alive(), rb.alive());
            EXPECT_EQ((ra.alive() ? ra : rb)->calls, 1);
        } else {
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
        child->transform()->setLocalPosition({1, 0, 0});
        childLog = child->AddComponent<TriggerLog>();
        MakeBox("fish", {6, 0, 0}, {0.5f, 0.5f});
    });
    h.Step(2);
    EXPECT_TRUE(childLog->hits.empty());
    parent->transform()->setPosition({5, 0, 0});  // the child's own transform never changes
    h.Step();
    EXPECT_EQ(childLog->hits, Names_t{"fish"});

    // Rotation and scale of the parent place and size the child's circle.
    parent->transform()->setPosition({0, 0, 0});
    parent->transform()->setRotationZ(90);
    parent->transform()->setLocalScale({2, 2, 1});
    h.Step();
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
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({1, 0}, 0.1f)), Names_t{"net"});
}

TEST(PhysicsQuery, OverlapCircleIsExactAndOrdered) {
    engine::testing::Harness h(1.0 / 60);
    h.Build([&] {
        // Thin box across the diagonal, just outside the unit circle; its bounds overlap the circle's.
        MakeBox("outsideRotated", {1.1f, 1.1f, 0}, {1.0f, 0.2f}, true, -45);
        MakeBox("insideRotated", {0.3f, 0, 0}, {1.0f, 0.2f}, true, 30);
        MakeCircle("insideCircle", {-0.5f, -0.5f, 0}, 0.3f);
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
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 1.0f)),
              (Names_t{"insideRotated", "insideCircle", "otherCategory", "edgeTouch"}));
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 1.0f, kCollideFish)), Names_t{"otherCategory"});

    Rect r = FindGameObject("outsideRotated")->GetComponent<Collider2D>()->bounds();
    float e = (0.5f + 0.1f) * std::sqrt(0.5f);
    EXPECT_NEAR(r.x, 1.1f - e, 1e-4f);
    EXPECT_NEAR(r.w, 2 * e, 1e-4f);
}
