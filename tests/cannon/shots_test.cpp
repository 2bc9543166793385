// Bullets and nets: the flight, the net's look and strength by level, the 0.1 s catch window
// and the net's lifetime.
#include <gtest/gtest.h>

#include "engine/testing.h"
#include "engine/time.h"
#include "playfield/fixtures.h"

using namespace engine;
using namespace fixtures;
using engine::testing::Harness;

namespace {

struct Shot {
    Ref<BulletControl> bullet;
    Ref<GameObject> gun;
};

// A bullet at `from` for a cannon pointing along `gunUp`, sent to `target`.
Shot Fire(int level, Vec3 from, Vec2 target, Vec3 gunUp = {0, 1, 0}) {
    Shot s;
    GameObject* gun = CreateGameObject("gun");
    gun->transform()->setUp(gunUp);
    s.gun = gun;
    GameObject* b = Instantiate(kBullet, from);
    s.bullet = b->GetComponent<BulletControl>();
    s.bullet->InitBullet(level, gun->transform(), target);
    return s;
}

WebControl* OnlyNet() {
    auto nets = FindObjectsOfType<WebControl>();
    return nets.size() == 1 ? nets[0] : nullptr;
}

FishControl* Fish(Vec3 pos, int hp = 100, float speed = 0, float heading = 0) {
    FishSpec s;
    s.pos = pos;
    s.hp = hp;
    s.speed = speed;
    s.heading = heading;
    return MakeFish(s);
}

}  // namespace

TEST(Bullet, FliesStraightForSpeedTimesDistanceAndOpensANetThere) {
    Harness h;
    MakeField();
    h.Step();
    Shot s = Fire(4, {0, -4, 0}, {3, 0}, Vec3{3, 4, 0}.normalized());
    EXPECT_EQ(s.bullet->GetComponent<SpriteRenderer>()->sprite, SpriteId(204));
    EXPECT_NEAR(s.bullet->transform()->up().x, 0.6f, 1e-5);
    double flight = kBulletSpeed * 5.0;  // 0.25 s
    h.RunFor(flight - 0.03);
    ASSERT_TRUE(s.bullet.alive());
    EXPECT_EQ(OnlyNet(), nullptr);
    h.RunFor(0.04);
    EXPECT_FALSE(s.bullet.alive());
    WebControl* net = OnlyNet();
    ASSERT_NE(net, nullptr);
    EXPECT_NEAR(net->transform()->position().x, 3, 1e-5);
    EXPECT_NEAR(net->transform()->position().y, 0, 1e-5);
    EXPECT_NEAR(net->transform()->up().x, 0.6f, 1e-5);
    EXPECT_EQ(net->GetComponent<SpriteRenderer>()->sprite, SpriteId(104));
    EXPECT_EQ(net->dame, 4);
}

TEST(Bullet, ATapOnTheMuzzleOpensTheNetWithoutAFlight) {
    Harness h;
    MakeField();
    h.Step();
    Shot s = Fire(1, {1, 1, 0}, {1, 1});
    h.Step();
    EXPECT_FALSE(s.bullet.alive());
    ASSERT_NE(OnlyNet(), nullptr);
    EXPECT_EQ(OnlyNet()->transform()->position(), Vec3(1, 1, 0));
}

TEST(Bullet, PassesOverFishOnItsWayWithoutEffect) {
    Harness h;
    MakeField();
    FishControl* inTheWay = Fish({0, 0, 0});
    h.Step();
    Fire(3, {0, -4, 0}, {0, 4});
    h.RunFor(0.35);
    EXPECT_EQ(inTheWay->_hp, 100);
}

TEST(Net, DamageByLevelIsTheLevelCappedAtSeven) {
    const int want[] = {1, 2, 3, 4, 5, 6, 7, 7, 7};
    for (int level = 1; level <= 9; ++level) {
        Harness h;
        MakeField();
        FishControl* fish = Fish({0, 0, 0});
        h.Step();
        Fire(level, {0, 0, 0}, {0, 0});
        h.Step(3);
        EXPECT_EQ(fish->_hp, 100 - want[level - 1]) << "level " << level;
        EXPECT_EQ(WebControl::DamageOf(level), want[level - 1]);
    }
}

TEST(Net, OneNetHitsEveryFishItTouchesOnceEvenIfTheyStayInside) {
    Harness h;
    MakeField();
    FishControl* a = Fish({-0.4f, 0, 0});
    FishControl* b = Fish({0.4f, 0.3f, 0});
    FishControl* c = Fish({0, -0.5f, 0});
    FishControl* outside = Fish({0, 3, 0});
    h.Step();
    Fire(5, {0, 0, 0}, {0, 0});
    h.RunFor(1.2);
    EXPECT_EQ(a->_hp, 95);
    EXPECT_EQ(b->_hp, 95);
    EXPECT_EQ(c->_hp, 95);
    EXPECT_EQ(outside->_hp, 100);
    EXPECT_EQ(OnlyNet(), nullptr);  // gone 0.9 s after it opened
}

TEST(Net, AFishThatSwimsInAfterTheFirstTenthOfASecondIsNotDamaged) {
    Harness h;
    MakeField();
    // Both start outside the circle; the quick one reaches it within the window, the slow one
    // after it.
    FishControl* quick = Fish({-2, 0.3f, 0}, 100, 12);
    FishControl* slow = Fish({-2, -0.3f, 0}, 100, 3);
    h.Step();
    Fire(2, {0, 0, 0}, {0, 0});
    h.RunFor(0.5);
    EXPECT_EQ(quick->_hp, 98);
    EXPECT_EQ(slow->_hp, 100);
}

TEST(Net, TheCircleGrowsWithTheOpeningAndTheNetGoesPointNineSecondsAfterOpening) {
    Harness h;
    MakeField();
    FishControl* edge = Fish({kNetRadius + 0.4f, 0, 0});  // its box reaches to 0.1 inside the circle
    // The elastic opening overshoots by 35 % of the growth (0.5 to 1 here) early in the window,
    // so the circle reaches 1.18 x its radius for a frame or two.
    FishControl* beyond = Fish({kNetRadius + 0.8f, 0, 0});
    h.Step();
    Fire(1, {0, 0, 0}, {0, 0});
    h.Step();
    WebControl* net = OnlyNet();
    ASSERT_NE(net, nullptr);
    Ref<WebControl> ref(net);
    EXPECT_LT(net->transform()->localScale().x, 1);
    h.RunFor(0.4);
    EXPECT_NEAR(net->transform()->localScale().x, 1, 1e-5);
    EXPECT_EQ(edge->_hp, 99);
    EXPECT_EQ(beyond->_hp, 100);
    EXPECT_FALSE(net->GetComponent<CircleCollider2D>()->enabled());
    h.RunFor(0.45);
    EXPECT_TRUE(ref.alive());
    h.RunFor(0.1);
    EXPECT_FALSE(ref.alive());
}

TEST(Net, ANetCastLateInTheGameStillCatches) {
    // Bodies never sleep: contacts keep coming long after the first second.
    Harness h;
    MakeField();
    FishControl* fish = Fish({0, 0, 0}, 1000);
    h.RunFor(6);
    Fire(7, {0, 0, 0}, {0, 0});
    h.Step(3);
    EXPECT_EQ(fish->_hp, 993);
}
