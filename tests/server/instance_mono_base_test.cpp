#include <gtest/gtest.h>

#include "engine/testing.h"
#include "engine/world.h"
#include "server/instance_mono_base.h"

using namespace NetWork;

namespace {

// Passing the class itself as the template argument gives it an Instance separate from that of
// Other. The counters are static because they add up over all copies, including destroyed ones.
struct Settings : InstanceMonoBase<Settings> {
    static inline int inits = 0;
    static inline int enables = 0;
    int serial = 0;
    void Init() override { ++inits; }
    void OnEnable() override { ++enables; }
};

struct Other : InstanceMonoBase<Other> {};

class SceneSingleton : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::inits = 0;
        Settings::enables = 0;
    }
    // The scenes live in the harness's context.
    struct Harness : engine::testing::Harness {
        Harness() { RegisterScenes(); }
    };
    static void RegisterScenes() {
        engine::World::RegisterScene("SingletonTest.Room", [] {
            auto* go = engine::CreateGameObject("Config");
            go->AddComponent<Settings>()->serial = 2;
            go->AddComponent<Other>();
        });
        engine::World::RegisterScene("SingletonTest.Empty", [] { engine::CreateGameObject("Nothing"); });
    }
    static Settings* make(int serial) {
        Settings* s = nullptr;
        engine::World::current().Build([&] {
            s = engine::CreateGameObject("Config")->AddComponent<Settings>();
            s->serial = serial;
        });
        return s;
    }
};

TEST_F(SceneSingleton, FirstCopyRegistersAndSurvivesSceneLoads) {
    Harness h;
    EXPECT_FALSE(Settings::Instance);
    Settings* first = make(1);
    EXPECT_EQ(Settings::Instance.get(), first);
    EXPECT_EQ(Settings::inits, 1);

    h.LoadScene("SingletonTest.Empty");
    h.Step();
    ASSERT_TRUE(Settings::Instance);
    EXPECT_EQ(Settings::Instance->serial, 1);
    EXPECT_EQ(Settings::inits, 1);
}

TEST_F(SceneSingleton, ALaterCopyIsDestroyedBeforeItsHookRuns) {
    Harness h;
    make(1);
    engine::Ref<Settings> second = make(2);
    EXPECT_EQ(Settings::inits, 1) << "the copy's set-up never runs";
    EXPECT_EQ(Settings::enables, 1) << "nor its other hooks";
    ASSERT_TRUE(second.get());
    EXPECT_TRUE(second->destroyed());
    h.Step();
    EXPECT_FALSE(second.alive());
    EXPECT_EQ(Settings::Instance->serial, 1);
    EXPECT_EQ(engine::FindObjectsOfType<Settings>().size(), 1u);
}

TEST_F(SceneSingleton, ReloadingTheSceneThatHoldsOneKeepsTheFirst) {
    Harness h;
    h.LoadScene("SingletonTest.Room");
    engine::Ref<Settings> first = Settings::Instance;
    engine::Ref<Other> other = Other::Instance;
    ASSERT_TRUE(first.alive());
    ASSERT_TRUE(other.alive()) << "each class keeps its own instance";
    for (int i = 0; i < 3; ++i) {
        h.LoadScene("SingletonTest.Room");
        h.Step();
    }
    EXPECT_EQ(Settings::Instance, first);
    EXPECT_EQ(Other::Instance, other);
    EXPECT_EQ(engine::FindObjectsOfType<Settings>().size(), 1u);
    EXPECT_EQ(engine::FindObjectsOfType<Other>().size(), 1u);
    EXPECT_EQ(Settings::inits, 1);
}

TEST_F(SceneSingleton, TheInstanceEndsWithItsWorld) {
    {
        Harness h;
        make(1);
        EXPECT_TRUE(Settings::Instance);
    }
    EXPECT_FALSE(Settings::Instance);
    Harness h;
    Settings* next = make(5);
    EXPECT_EQ(Settings::Instance.get(), next);
    EXPECT_EQ(Settings::inits, 2);
}

TEST_F(SceneSingleton, ADestroyedInstanceMakesRoomForTheNext) {
    Harness h;
    Settings* first = make(1);
    engine::Destroy(first->gameObject());
    Settings* next = make(2);
    EXPECT_EQ(Settings::Instance.get(), next);
    h.Step();
    EXPECT_EQ(Settings::Instance->serial, 2) << "the old copy's end does not clear the new one";
}

TEST_F(SceneSingleton, EachContextHasItsOwn) {
    Harness a;
    Settings* first = make(1);
    {
        Harness b;
        EXPECT_FALSE(Settings::Instance) << "a new context starts without one";
        Settings* second = make(2);
        EXPECT_EQ(Settings::Instance.get(), second);
        EXPECT_FALSE(second->destroyed()) << "the other context's copy does not count";
        {
            engine::Context::Scope back(a.context());
            EXPECT_EQ(Settings::Instance.get(), first);
        }
        EXPECT_EQ(Settings::inits, 2);
    }
    EXPECT_EQ(Settings::Instance.get(), first);
}

}  // namespace
