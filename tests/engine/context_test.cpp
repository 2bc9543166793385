#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/context.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/time.h"
#include "engine/tween.h"
#include "engine/world.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60.0;

struct Hits : Component {
    int count = 0;
    void OnTriggerEnter2D(Collider2D*) override { ++count; }
};

// Swims along x at one unit a second of its world's clock.
struct Drift : Component {
    void Update() override { transform()->Translate({Time::deltaTime(), 0, 0}); }
};

// One game: its context and the world made in it; a test reaches it through In().
struct Game {
    std::unique_ptr<Context> context = std::make_unique<Context>();
    std::unique_ptr<World> world = std::make_unique<World>(*context);
    Ref<Hits> hits;
    Ref<GameObject> drifter, tweened;

    template <class F>
    auto In(F fn) {
        Context::Scope scope(*context);
        return fn();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->Frame(kDt);
    }
    // A net over a fish (they touch from the first step), a drifting object and a tweened one.
    void Build(const std::string& only) {
        In([&] {
            Random::InitState(5);
            World::RegisterTemplate(only, [](GameObject& root) { root.tag = "made"; });
            World::RegisterScene(only, [] {});
            Assets::AddSpriteFromImage(only, Image(4, 4));
            world->Build([&] {
                GameObject* fish = CreateGameObject("fish");
                fish->AddComponent<BoxCollider2D>();
                GameObject* net = CreateGameObject("net");
                net->AddComponent<CircleCollider2D>()->passive = false;
                hits = net->AddComponent<Hits>();
                drifter = CreateGameObject("drifter");
                drifter->AddComponent<Drift>();
                tweened = CreateGameObject("tweened");
                Tween::Move(tweened->transform(), tweened.get(), {6, 0, 0}, 1.0);
            });
        });
    }
};

}  // namespace

TEST(Contexts, TwoGamesSideBySideShareNothing) {
    Game a, b;
    a.Build("OnlyInA");
    b.Build("OnlyInB");

    // Scenes, templates and assets registered in one are unknown to the other.
    a.In([&] {
        EXPECT_TRUE(World::HasTemplate("OnlyInA"));
        EXPECT_TRUE(World::HasScene("OnlyInA"));
        EXPECT_FALSE(World::HasTemplate("OnlyInB"));
        EXPECT_FALSE(World::HasScene("OnlyInB"));
        EXPECT_NE(Assets::FindSprite("OnlyInA"), 0);
        EXPECT_EQ(Assets::FindSprite("OnlyInB"), 0);
        LogCapture log;
        EXPECT_EQ(Instantiate("OnlyInB"), nullptr);
        EXPECT_TRUE(log.contains(LogLevel::Error, "OnlyInB"));
        EXPECT_EQ(Instantiate("OnlyInA")->tag, "made");
    });
    b.In([&] {
        EXPECT_FALSE(World::HasTemplate("OnlyInA"));
        EXPECT_EQ(Assets::FindSprite("OnlyInA"), 0);
        EXPECT_EQ(Assets::ImageCount(), 1);
    });

    // Input fed to one is seen by it alone.
    a.In([] { InputFeed::KeyDown(Key::Space); });
    a.Frames(1);
    b.Frames(1);
    EXPECT_TRUE(a.In([] { return Input::GetKey(Key::Space); }));
    EXPECT_FALSE(b.In([] { return Input::GetKey(Key::Space); }));

    // Each clock, time scale, tween, physics step and trigger goes with its own world's frames.
    a.In([] { Time::setTimeScale(2); });
    a.Frames(30);
    EXPECT_EQ(a.In([] { return Time::frameCount(); }), 31);
    EXPECT_EQ(b.In([] { return Time::frameCount(); }), 1);
    EXPECT_FLOAT_EQ(b.In([] { return Time::timeScale(); }), 1.0f);
    EXPECT_NEAR(a.In([] { return Time::timeAsDouble(); }), 61 * kDt, 1e-9);
    EXPECT_NEAR(b.In([] { return Time::timeAsDouble(); }), kDt, 1e-9);
    a.In([&] { EXPECT_NEAR(a.drifter->transform()->position().x, 61 * kDt, 1e-4); });
    b.In([&] { EXPECT_NEAR(b.drifter->transform()->position().x, kDt, 1e-4); });
    a.In([&] { EXPECT_GT(a.tweened->transform()->position().x, 5.9f); });  // done at 1 s of its time
    b.In([&] { EXPECT_LT(b.tweened->transform()->position().x, 0.2f); });
    a.In([&] { EXPECT_EQ(a.hits->count, 1); });
    b.In([&] { EXPECT_EQ(b.hits->count, 1); });
    EXPECT_EQ(a.In([] { return Physics2D::BodyCount(); }), 2);
    b.In([&] { Destroy(b.hits->gameObject()); });
    b.Frames(1);
    EXPECT_EQ(a.In([] { return Physics2D::BodyCount(); }), 2);
    EXPECT_EQ(b.In([] { return Physics2D::BodyCount(); }), 1);

    // The random streams were seeded alike; drawing from one leaves the other as it was.
    uint32_t first = a.In([] { return Random::NextU32(); });
    EXPECT_EQ(b.In([] { return Random::NextU32(); }), first);

    // A handle from one world resolves in it alone.
    Ref<GameObject> fromA = a.drifter;
    a.In([&] { EXPECT_EQ(fromA.get(), a.drifter.get()); });
    b.In([&] { EXPECT_EQ(fromA.get(), nullptr); });

    // One game ending leaves the other running.
    a.world.reset();
    a.context.reset();
    b.Frames(60);
    b.In([&] {
        EXPECT_EQ(Time::frameCount(), 62);
        ASSERT_TRUE(b.drifter.alive());
        EXPECT_NEAR(b.drifter->transform()->position().x, 62 * kDt, 1e-4);
        EXPECT_GT(b.tweened->transform()->position().x, 5.9f);
        EXPECT_TRUE(World::HasTemplate("OnlyInB"));
        EXPECT_NE(Assets::FindSprite("OnlyInB"), 0);
    });
}
