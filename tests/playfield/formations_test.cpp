// Free swimmers, follow chains, flocks and the bonus arc line.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/testing.h"
#include "playfield/schools.h"

using namespace engine;
using namespace schools;
using engine::testing::Harness;

namespace {
// Binary-exact frame time, so that waits of 0.25 s land on a frame.
constexpr double kDt = 1.0 / 64.0;

// Brings a heading into 0 up to 360, so -20 reads as 340. Comparisons near 0 have to allow for
// that wrap.
float Heading(const Transform* t) { return NormalizeAngle(t->rotationZ()); }
}  // namespace

TEST(FreeSwimmer, TurnsWithinItsRangeAtItsIntervalsAndStopsAtDeath) {
    Harness h(kDt, 7);
    RegisterTemplates();
    World::RegisterTemplate("FreeProbe", [](GameObject& root) {
        BuildTestFish(root, 0);
        auto* f = root.AddComponent<FishSignFreeControl>();
        f->RotateInterval = 2;
        f->RotateIntervalRndRange = 0.5f;
        f->RotateAngleRndRange = 20;
    });
    fixtures::MakeCamera();
    auto* fish = Make<FishSignFreeControl>("FreeProbe", {}, 0);
    TurnLog* turns = TurnLog::On(fish->GetComponent<Swim>());
    EXPECT_GE(fish->TimeRotate, 1.5f);
    EXPECT_LE(fish->TimeRotate, 2.5f);
    h.RunFor(20);
    ASSERT_GE(turns->times.size(), 7u);
    ASSERT_LE(turns->times.size(), 13u);
    for (size_t i = 0; i < turns->times.size(); ++i) {
        EXPECT_LE(std::fabs(turns->angles[i]), 20.0f);
        if (i > 0) {
            double gap = turns->times[i] - turns->times[i - 1];
            EXPECT_GE(gap, 1.5 - 1e-9);
            EXPECT_LE(gap, 2.5 + 2 * kDt);
        }
    }
    size_t before = turns->times.size();
    fish->GetComponent<FishControl>()->hitDame(100, CreateGameObject("net"));
    EXPECT_FALSE(fish->enabled());
    h.RunFor(0.5);  // dying for 0.8 s: no more turns meanwhile
    EXPECT_EQ(turns->times.size(), before);
}

TEST(FollowChain, FollowersTrailAtTheSpacingAndRepeatEachTurnWhereTheLeaderTurned) {
    Harness h(kDt);
    RegisterTemplates();
    fixtures::MakeCamera();
    auto* leader = Make<FishFollowLeaderControl>("SchoolChain", {-3, 1, 0}, 30);
    leader->Distan = 0.5f;
    leader->FollowStart();
    ASSERT_EQ(leader->countFish, 3);
    auto followers = Followers(leader->_fish);
    ASSERT_EQ(followers.size(), 3u);
    Transform* lt = leader->transform();
    const float spacing[] = {0, 0.5f, 1.0f};
    std::vector<TurnLog*> logs;
    for (size_t k = 0; k < 3; ++k) {
        Transform* f = followers[k];
        Vec3 behind = lt->position() - lt->right() * spacing[k];
        EXPECT_NEAR(f->position().x, behind.x, 1e-5f) << k;
        EXPECT_NEAR(f->position().y, behind.y, 1e-5f) << k;
        EXPECT_NEAR(Heading(f), 30, 1e-3f);
        auto* fol = f->GetComponent<FishFollowControl>();
        EXPECT_FLOAT_EQ(fol->DistanceToLeader, spacing[k]);
        EXPECT_EQ(fol->_fol, leader);
        EXPECT_EQ(f->GetComponent<Swim>()->Speed, kSpeed);
        logs.push_back(TurnLog::On(f->GetComponent<Swim>()));
    }
    h.Step(3);
    double t0 = Time::timeAsDouble();
    leader->GetComponent<Swim>()->Rotate(40);
    const double delays[] = {0, 0.25, 0.5};
    h.RunFor(1);
    for (size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(logs[k]->times.size(), 1u) << k;
        EXPECT_NEAR(logs[k]->times[0] - t0, delays[k], 1e-6) << k;
        EXPECT_EQ(logs[k]->angles[0], 40);
    }
    // Each follower turned where the leader did: their paths coincide.
    h.RunFor(2);
    for (size_t k = 1; k < 3; ++k) {
        Vec3 d = followers[k]->position() - lt->position();
        float along = Vec2::Dot(d.xy(), followers[k]->right().xy());
        EXPECT_NEAR(Heading(followers[k]), Heading(lt), 0.5f);
        EXPECT_NEAR(std::fabs(along), spacing[k], 0.05f) << k;
    }
}

TEST(FollowChain, SeveralPendingTurnsRunAtOnceAndAStillFollowerNeverTurns) {
    Harness h(kDt);
    RegisterTemplates();
    fixtures::MakeCamera();
    auto* leader = Make<FishFollowLeaderControl>("SchoolChain", {0, 0, 0}, 0);
    leader->Distan = 1;  // the last follower waits 1 s
    leader->FollowStart();
    auto followers = Followers(leader->_fish);
    TurnLog* last = TurnLog::On(followers[2]->GetComponent<Swim>());
    Swim* ls = leader->GetComponent<Swim>();
    h.Step();  // turns come inside frames, where the frame time is known
    ls->Rotate(10);
    h.RunFor(0.25);
    ls->Rotate(-20);
    h.RunFor(1.5);
    ASSERT_EQ(last->angles.size(), 2u);
    EXPECT_EQ(last->angles[0], 10);
    EXPECT_EQ(last->angles[1], -20);
    EXPECT_NEAR(last->times[1] - last->times[0], 0.25, 1e-6);

    followers[1]->GetComponent<Swim>()->Speed = 0;
    TurnLog* still = TurnLog::On(followers[1]->GetComponent<Swim>());
    ls->Rotate(15);
    h.RunFor(3);
    EXPECT_TRUE(still->times.empty());
}

TEST(Formations, EqualCountBoundsGiveExactlyTheLowerBound) {
    struct Case {
        int min, max, expected;
    };
    const Case cases[] = {{3, 3, 3}, {3, 4, 3}, {2, 5, -1}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "min " << c.min << " max " << c.max);
        Harness h(kDt, uint64_t(c.min * 10 + c.max));
        RegisterTemplates();
        auto* chain = Make<FishFollowLeaderControl>("SchoolChain", {}, 0);
        chain->minCount = c.min;
        chain->maxCount = c.max;
        chain->FollowStart();
        auto* flock = Make<FishFlockLeaderControl>("SchoolFlock", {}, 0);
        flock->minCount = c.min;
        flock->maxCount = c.max;
        flock->FlockStart();
        for (int n : {chain->countFish, int(chain->_fish.size()), flock->countFish, int(flock->_fish.size())}) {
            if (c.expected >= 0)
                EXPECT_EQ(n, c.expected);
            else
                EXPECT_TRUE(n >= c.min && n < c.max) << n;
        }
    }
}

TEST(Formations, AGuideWithNoGroupLeftIsRemovedAndLastToLeaveEndsIt) {
    Harness h(kDt);
    RegisterTemplates();
    fixtures::MakeCamera();
    // No followers at all: without its own end the guide would swim unseen for ever.
    auto* empty = Make<FishFollowLeaderControl>("SchoolChain", {}, 0);
    empty->minCount = empty->maxCount = 0;
    empty->FollowStart();
    Ref<FishFollowLeaderControl> emptyRef(empty);
    h.Step(2);
    EXPECT_FALSE(emptyRef.alive());

    // A normal chain whose followers are caught keeps them on its list, and ends once none is left.
    auto* chain = Make<FishFollowLeaderControl>("SchoolChain", {}, 0);
    chain->FollowStart();
    Ref<FishFollowLeaderControl> chainRef(chain);
    for (Transform* f : Followers(chain->_fish)) f->GetComponent<FishControl>()->hitDame(100, CreateGameObject("net"));
    EXPECT_EQ(chain->_fish.size(), 3u);
    h.RunFor(0.5);
    EXPECT_TRUE(chainRef.alive());  // dying for 0.8 s
    h.RunFor(0.5);
    EXPECT_FALSE(chainRef.alive());

    // Leaving the screen strikes a follower; the last one out takes the guide with it.
    auto* flock = Make<FishFlockLeaderControl>("SchoolFlock", {}, 0);
    flock->FlockStart();
    Ref<FishFlockLeaderControl> flockRef(flock);
    h.Step(2);  // on screen
    auto members = Followers(flock->_fish);
    ASSERT_EQ(members.size(), 4u);
    for (size_t i = 0; i < members.size(); ++i) {
        members[i]->setPosition({40, 0, 0});
        h.Step();
        EXPECT_EQ(flockRef.alive(), i + 1 < members.size()) << i;
        if (flockRef) {
            EXPECT_EQ(flock->_fish.size(), members.size() - i - 1);
        }
    }
}

TEST(FollowChain, ABonusFollowerThatDiesLeavesItsLeaderAtOnceANormalOneDoesNot) {
    Harness h(kDt);
    RegisterTemplates();
    fixtures::MakeCamera();
    auto* normal = Make<FishFollowLeaderControl>("SchoolChain", {0, 2, 0}, 0);
    normal->FollowStart();
    auto* bonus = Make<FishFollowLeaderBonusControl>("SchoolRow", {0, -2, 0}, 0);
    bonus->countFish = 3;
    bonus->FollowStart();
    h.Step();
    auto nf = Followers(normal->_fish);
    auto bf = Followers(bonus->_fish);
    ASSERT_EQ(bf.size(), 3u);
    GameObject* net = CreateGameObject("net");
    nf[1]->GetComponent<FishControl>()->hitDame(100, net);
    bf[1]->GetComponent<FishControl>()->hitDame(100, net);
    EXPECT_EQ(normal->_fish.size(), 3u);
    ASSERT_EQ(bonus->_fish.size(), 2u);
    EXPECT_EQ(bonus->_fish[0], bf[0]);
    EXPECT_EQ(bonus->_fish[1], bf[2]);
    // The dead follower no longer copies turns.
    EXPECT_EQ(normal->GetComponent<Swim>()->EventRotate.count(), 2u);
    EXPECT_EQ(bonus->GetComponent<Swim>()->EventRotate.count(), 2u);

    // Destroyed by any means, a bonus follower leaves too; the last one ends the row.
    Ref<FishFollowLeaderBonusControl> bonusRef(bonus);
    Destroy(bf[0]->gameObject());
    Destroy(bf[2]->gameObject());
    h.Step();
    EXPECT_FALSE(bonusRef.alive());
}

TEST(Flock, MembersStartAroundTheLeaderAndHeadItsWayThenSwimStraightOnceItIsGone) {
    Harness h(kDt, 11);
    RegisterTemplates();
    fixtures::MakeCamera();
    auto* leader = Make<FishFlockLeaderControl>("SchoolFlock", {-2, 0, 0}, 20);
    leader->FlockStart();
    auto members = Followers(leader->_fish);
    ASSERT_EQ(members.size(), 4u);
    Swim* ls = leader->GetComponent<Swim>();
    for (Transform* m : members) {
        EXPECT_LE(Vec3::Distance(m->position(), leader->transform()->position()), 0.8f + 1e-5f);
        auto* fc = m->GetComponent<FishFlockControl>();
        EXPECT_EQ(fc->_fol, leader);
        EXPECT_FLOAT_EQ(fc->CohesionDistance, 0.5f + ls->BoundCircleRadius + m->GetComponent<Swim>()->BoundCircleRadius);
        EXPECT_FLOAT_EQ(fc->RndForceRotate.xy().length(), 96);
        EXPECT_EQ(Heading(m), 0);  // the template's heading until the first frame
    }
    h.RunFor(3);
    for (Transform* m : members) {
        // atan(96 / 384) plus the weak pull at this distance
        float off = std::fabs(NormalizeAngle(Heading(m) - 20 + 180) - 180);
        EXPECT_LT(off, 16.0f) << Heading(m);
    }

    Ref<Transform> first(members[0]);
    Destroy(leader->gameObject());
    h.Step();
    float heading = Heading(first.get());
    Vec3 p0 = first->position();
    h.RunFor(1);
    EXPECT_EQ(Heading(first.get()), heading);
    Vec3 moved = first->position() - p0;
    EXPECT_NEAR(moved.length(), kSpeed, 0.05f);
    EXPECT_NEAR(std::atan2(moved.y, moved.x) * kRad2Deg, NormalizeAngle(heading + 180) - 180, 0.01f);
}

TEST(Flock, AMemberStopsSteeringAtItsDeath) {
    Harness h(kDt, 5);
    RegisterTemplates();
    fixtures::MakeCamera();
    auto* leader = Make<FishFlockLeaderControl>("SchoolFlock", {}, 0);
    leader->FlockStart();
    h.Step();
    Transform* m = leader->_fish[0].get();
    m->GetComponent<FishControl>()->hitDame(100, CreateGameObject("net"));
    EXPECT_FALSE(m->GetComponent<FishFlockControl>()->enabled());
    float heading = Heading(m);
    leader->GetComponent<Swim>()->Rotate(90);
    h.RunFor(0.5);
    EXPECT_EQ(Heading(m), heading);
}

TEST(ArcLine, DirectionZeroEntersHeadingUpAndTurnsThroughLeftToHeadingDown) {
    Harness h(kDt);
    RegisterTemplates();
    fixtures::MakeCamera();
    const float index = 2;
    auto* arc = Make<FishSwimBonus4>("SchoolArc", {index, -7.5f, 0}, 90);
    Ref<GameObject> starter(arc->gameObject());
    arc->StartBonus4(index, 0);
    EXPECT_NEAR(arc->GetComponent<Swim>()->Speed, index * kPi / 5, 1e-6f);
    auto line = Followers(arc->_fish);
    ASSERT_EQ(line.size(), 3u);
    for (size_t k = 0; k < line.size(); ++k) {
        Swim* s = line[k]->GetComponent<Swim>();
        EXPECT_NEAR(s->Speed, index * kPi / 5, 1e-6f);
        EXPECT_EQ(s->RotateSpeed, 38);
        EXPECT_EQ(line[k]->GetComponent<SwinRotationBonus>()->a, 270);
        EXPECT_FALSE(line[k]->GetComponent<FishFollowBonusControl>()->_fol.alive());
        EXPECT_NEAR(line[k]->position().y, -7.5f - 1.2f * float(k), 1e-5f);
    }
    h.Step();
    EXPECT_FALSE(starter.alive());

    Ref<Transform> head(line[0]);
    float lowest = 360, highest = 0;
    bool sawLeft = false;
    float minX = 100;
    for (int i = 0; i < 64 * 12 && head; ++i) {
        h.Step();
        if (!head) break;
        float a = Heading(head.get());
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
        if (std::fabs(a - 180) < 2) sawLeft = true;
        minX = std::min(minX, head->position().x);
        if (a == 270) break;
    }
    ASSERT_TRUE(head.alive());
    EXPECT_TRUE(sawLeft);
    EXPECT_EQ(Heading(head.get()), 270);
    EXPECT_GE(lowest, 89.99f);
    EXPECT_LE(highest, 270.01f);
    // A half circle of radius `index` about x = 0.
    EXPECT_NEAR(head->position().x, -index, 0.1f);
    EXPECT_NEAR(minX, -index, 0.1f);
}
