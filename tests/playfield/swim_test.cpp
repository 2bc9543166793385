// Swimming ahead, eased turns and their announcements, and the bonus arc's steady steering.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/testing.h"
#include "engine/time.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {

Swim* MakeSwimmer(Vec3 pos, float heading, float speed, float rotateSpeed = 90) {
    Swim* s = nullptr;
    World::current().Build([&] {
        GameObject* go = CreateGameObject("swimmer");
        go->transform()->setPosition(pos);
        go->transform()->setRotationZ(heading);
        s = go->AddComponent<Swim>();
        s->Speed = speed;
        s->RotateSpeed = rotateSpeed;
    });
    return s;
}

// Not wrapped to 360, so a turn of 720 degrees can be followed to its end.
float Heading(const Swim* s) { return s->transform()->rotationZ(); }

// Follows a leader's turns the way a follow chain does, and notes what it saw.
struct Follower : Component {
    // Must be set before the leader turns, since the handler reads through it.
    Ref<Swim> leader;
    std::vector<float> angles;
    std::vector<float> leaderAngleAbsAtEvent;
    void OnLeaderTurn(float a) {
        angles.push_back(a);
        leaderAngleAbsAtEvent.push_back(leader->mCurRotateData.angleAbs);
    }
};

}  // namespace

// The rate falls with the share of the angle still to go, and the turn stops at 95 %: 0.95 x 90 =
// 85.5. Going from the whole angle down to a twentieth takes ln 20, about 3.0, times 90 / 90
// seconds.
TEST(Swim, ANinetyDegreeTurnEndsAfterAboutThreeSecondsALittleOverEightyFiveAndAHalf) {
    Harness h;
    Swim* s = MakeSwimmer({}, 0, 1);
    h.Step();
    s->Rotate(90);
    double start = Time::timeAsDouble();
    ASSERT_TRUE(h.RunUntil([&] { return !s->acpectRotate; }, 10));
    double took = Time::timeAsDouble() - start;
    EXPECT_NEAR(took, std::log(20.0) * 90 / 90, 0.05);  // ln 20 x angle / rate
    EXPECT_GT(Heading(s), 85.5f);
    // At 95 % the rate is down to 5 %, so a 1/60 s frame turns 1.5 x 0.05 = 0.075 degrees. The
    // factor 0.06 leaves a little room above that.
    EXPECT_LT(Heading(s), 85.5f + 90 / 60.0f * 0.06f);  // the last frame's step is small
    EXPECT_FLOAT_EQ(s->mCurRotateData.stopRotateRadian, 85.5f);
    float after = Heading(s);
    h.RunFor(1);
    EXPECT_EQ(Heading(s), after);  // the last 5 % is never turned
}

TEST(Swim, TurnSenseFollowsTheSign) {
    // The bounds are the full angle and 95 % of it: -30 stops short of -30 but past -28.5, and 720
    // stops between 684 and 720. For negative angles the full angle is the lower bound.
    struct Case {
        float angle, dir, endsAbove, endsBelow;
    } cases[] = {{-30, -1, -30, -28.5f}, {30, 1, 28.5f, 30}, {-180, -1, -180, -171}, {720, 1, 684, 720}};
    for (const Case& c : cases) {
        Harness h;
        Swim* s = MakeSwimmer({}, 0, 1);
        h.Step();
        s->Rotate(c.angle);
        EXPECT_EQ(s->mCurRotateData.rotateDir, c.dir);
        EXPECT_EQ(s->mCurRotateData.angleAbs, std::fabs(c.angle));
        h.Step();
        EXPECT_EQ(Heading(s) > 0, c.dir > 0) << c.angle;
        // The time grows with the angle: 720 degrees at 90 a second takes about 3 x 8 = 24 s, well
        // within 60.
        ASSERT_TRUE(h.RunUntil([&] { return !s->acpectRotate; }, 60));
        EXPECT_GT(Heading(s), c.endsAbove) << c.angle;
        EXPECT_LT(Heading(s), c.endsBelow) << c.angle;
    }
}

// The order within a frame is move, then turn. Turning first would move the swimmer along 81
// degrees and shift x by about 0.03, far outside the tolerance.
TEST(Swim, MovesAlongTheHeadingFromBeforeTheFramesTurn) {
    Harness h(0.1);
    Swim* s = MakeSwimmer({1, 2, 0}, 90, 2);
    h.Step();
    Vec3 p0 = s->transform()->position();
    s->Rotate(-90);
    h.Step();
    Vec3 p1 = s->transform()->position();
    EXPECT_NEAR(p1.x - p0.x, 0, 1e-5);  // straight up, the old heading
    EXPECT_NEAR(p1.y - p0.y, 0.2f, 1e-5);
    EXPECT_NEAR(Heading(s), 90 - 9, 1e-4);  // then the first step: 90 deg/s x 0.1 s
}

TEST(Swim, ANewTurnRestartsTheEasingAtFullRateFromTheCurrentHeading) {
    Harness h(0.1);
    Swim* s = MakeSwimmer({}, 0, 1);
    h.Step();
    s->Rotate(90);
    h.RunFor(1);
    float mid = Heading(s);
    // The first step is 90 x 0.1 = 9 degrees; after a second of easing it is below 4.
    ASSERT_LT(s->mCurRotateData.rotateDelta, 9);  // slowed down
    s->Rotate(-45);
    EXPECT_EQ(s->mCurRotateData.rotatedAngle, 0);
    h.Step();
    // Again 9, though this turn is only half as large: the first step depends on RotateSpeed and
    // the frame time, not on the angle.
    EXPECT_NEAR(s->mCurRotateData.rotateDelta, 9, 1e-4);
    EXPECT_NEAR(Heading(s), mid - 9, 1e-4);
}

TEST(Swim, AZeroDegreeTurnIsAnnouncedButEndsAtOnceAndStopsATurnInProgress) {
    Harness h;
    Swim* s = MakeSwimmer({}, 30, 1);
    Follower* f = nullptr;
    h.Build([&] {
        f = CreateGameObject("follower")->AddComponent<Follower>();
        f->leader = s;
    });
    s->EventRotate.Add(f, &Follower::OnLeaderTurn);
    h.Step();
    s->Rotate(60);
    h.Step(10);
    float during = Heading(s);
    // An angle of zero leaves no share to ease by, so the turn has to end inside Rotate itself.
    // Zero counts as a positive direction, and the heading must stay finite.
    s->Rotate(0);
    EXPECT_FALSE(s->acpectRotate);
    EXPECT_EQ(s->mCurRotateData.rotateDir, 1);
    h.Step(30);
    EXPECT_EQ(Heading(s), during);
    EXPECT_TRUE(std::isfinite(Heading(s)));
    EXPECT_EQ(f->angles, (std::vector<float>{60, 0}));
}

TEST(Swim, TheTurnIsAnnouncedToSubscribersBeforeItsDataIsReset) {
    Harness h;
    Swim* s = MakeSwimmer({}, 0, 1);
    Follower* a = nullptr;
    Follower* b = nullptr;
    h.Build([&] {
        a = CreateGameObject("a")->AddComponent<Follower>();
        b = CreateGameObject("b")->AddComponent<Follower>();
        a->leader = b->leader = s;
    });
    s->EventRotate.Add(a, &Follower::OnLeaderTurn);
    s->EventRotate.Add(b, &Follower::OnLeaderTurn);
    h.Step();
    s->Rotate(40);
    s->Rotate(-25);
    EXPECT_EQ(a->angles, (std::vector<float>{40, -25}));
    EXPECT_EQ(b->angles, a->angles);
    // A subscriber that needs the new angle must take it from the argument, because the leader's
    // data still describes the turn before.
    EXPECT_EQ(a->leaderAngleAbsAtEvent, (std::vector<float>{0, 40}));  // the previous turn's size
    // Removal goes by object and method together, so b keeps hearing the turns.
    s->EventRotate.Remove(a, &Follower::OnLeaderTurn);
    s->Rotate(10);
    EXPECT_EQ(a->angles.size(), 2u);
    EXPECT_EQ(b->angles.size(), 3u);
}

TEST(Swim, ADisabledSwimKeepsPositionAndHeadingAndSpeedZeroTurnsOnTheSpot) {
    Harness h;
    Swim* stopped = MakeSwimmer({1, 1, 0}, 45, 3);
    Swim* spinner = MakeSwimmer({-2, 0, 0}, 0, 0);
    h.Step();
    stopped->Rotate(90);
    spinner->Rotate(90);
    // Disabled with a turn pending, so neither that turn nor its speed of 3 may have any effect.
    stopped->setEnabled(false);
    Vec3 at = stopped->transform()->position();
    h.RunFor(2);
    EXPECT_EQ(stopped->transform()->position(), at);
    EXPECT_EQ(Heading(stopped), 45);
    EXPECT_EQ(spinner->transform()->position(), Vec3(-2, 0, 0));
    EXPECT_GT(Heading(spinner), 60);
}

TEST(SwinRotationBonus, SteersOnlyOnceVisibleAndTurnsTheLongWayAcrossZero) {
    Harness h(0.1);
    RegisterTemplates();
    MakeCamera();
    GameObject* go = nullptr;
    SwinRotationBonus* steer = nullptr;
    h.Build([&] {
        go = CreateGameObject("arc");
        go->transform()->setPosition({0, 20, 0});  // not yet on screen
        go->transform()->setRotationZ(350);
        go->AddComponent<SpriteRenderer>()->setSprite(kFishSprite);
        steer = go->AddComponent<SwinRotationBonus>();
        steer->a = 10;
    });
    h.RunFor(1);
    EXPECT_FALSE(steer->_check);
    EXPECT_FLOAT_EQ(go->transform()->rotationZ(), 350);
    go->transform()->setPosition({0, 0, 0});
    h.Step();
    EXPECT_TRUE(steer->_check);
    // The angles are read back in [0, 360): from 350 to 10 it turns 340 degrees downwards
    // through 180, not 20 upwards.
    h.RunFor(5);
    EXPECT_NEAR(NormalizeAngle(go->transform()->rotationZ()), 350 - 36 * 5, 4);
    h.RunFor(5);
    EXPECT_NEAR(NormalizeAngle(go->transform()->rotationZ()), 10, 1e-3);
    h.RunFor(1);
    EXPECT_NEAR(NormalizeAngle(go->transform()->rotationZ()), 10, 1e-3);
    go->transform()->setPosition({0, 30, 0});
    h.Step();
    EXPECT_TRUE(steer->_check);  // never set back
}
