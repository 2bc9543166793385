// The normal-play spawners: where fish enter, how they are turned, when, and what a spawner
// does with a template list that breaks the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/testing.h"
#include "playfield/schools.h"

using namespace engine;
using namespace schools;
using engine::testing::Harness;

namespace {

// A power of two, so frame times add up without rounding: 0.5 s is exactly 32 frames.
constexpr double kDt = 1.0 / 64.0;

// The member initializers read the old size before the constructor body sets the new one, and the
// destructor puts it back, even when an ASSERT leaves the test early.
struct ScreenSize {
    int w0 = Screen::width(), h0 = Screen::height();
    ScreenSize(int w, int h) { Screen::SetSize(w, h); }
    ~ScreenSize() { Screen::SetSize(w0, h0); }
};

// An empty string in templates becomes an entry with no template, which the broken-list test
// needs.
FishTypeSpawmControl* MakeSpawner(GameObject* group, const std::string& name, std::vector<std::string> templates,
                                  float countTime, float startWait, float distance) {
    FishTypeSpawmControl* sp = nullptr;
    World::current().Build([&] {
        sp = CreateGameObject(name, group)->AddComponent<FishTypeSpawmControl>();
        for (auto& t : templates) sp->_pre.emplace_back(t.empty() ? nullptr : LoadTemplate(t));
        sp->countTime = countTime;
        sp->StartWaitTime = startWait;
        sp->_distance = distance;
    });
    return sp;
}

struct Seen {
    Vec3 pos;
    float heading;  // as set, not normalized
    // When Harvest found the object, not when it was made. The two agree only if Harvest runs
    // after every step.
    double time;
    std::string name;
};

// Everything made from the named templates since the last call, then removed.
std::vector<Seen> Harvest(const std::set<std::string>& names, bool destroy = true) {
    std::vector<Seen> out;
    for (Transform* t : World::current().FindAll<Transform>()) {
        GameObject* go = t->gameObject();
        if (go->destroyed() || !names.count(go->name)) continue;
        // With destroy false the object lives on, so formations can keep running, and the tag
        // marks it as counted. This overwrites the "fish" tag.
        if (go->tag == "seen") continue;
        out.push_back({t->position(), t->rotationZ(), Time::timeAsDouble(), go->name});
        if (destroy)
            Destroy(go);
        else
            go->tag = "seen";
    }
    return out;
}

void RegisterProbe() {
    // Nothing that moves or turns: the pose is the spawner's.
    World::RegisterTemplate("SpawnProbe", [](GameObject&) {});
}

}  // namespace

TEST(Spawner, ALandscapeScreenOf1920By1080GivesFiveAndNine) {
    Harness h;  // the screen's size is the context's
    ScreenSize s(1920, 1080);
    EXPECT_EQ(ScreenLimitHieght(), 5);
    EXPECT_EQ(ScreenLimitWith(), 9);
    ScreenSize odd(1999, 1199);  // integer division
    EXPECT_EQ(ScreenLimitHieght(), 5);
    EXPECT_EQ(ScreenLimitWith(), 9);
}

TEST(Spawner, FishEnterJustOutsideEveryEdgeTurnedIntoTheScreenByTheirBand) {
    Harness h(kDt, 42);
    ScreenSize s(1920, 1080);
    RegisterProbe();
    const float d = 0.7f;
    GameObject* group = nullptr;
    h.Build([&] { group = CreateGameObject("Normal"); });
    for (int i = 0; i < 12; ++i) MakeSpawner(group, "Spawner" + std::to_string(i), {"SpawnProbe"}, 0, 0, d);
    h.Step();
    EXPECT_EQ(FindObjectOfType<FishTypeSpawmControl>()->limitHieght, 5);
    EXPECT_EQ(FindObjectOfType<FishTypeSpawmControl>()->limitWith, 9);

    // The table, written out again: edge, band of r, heading range (upper end exclusive).
    struct Band {
        int lo, hi;
    };
    auto bandOf = [](int edge, float r) -> Band {
        switch (edge) {
            case 0: return r < -2.5f ? Band{25, 65} : r <= 2.5f ? Band{-45, 45} : Band{-65, -25};
            case 1: return r < -4.5f ? Band{295, 335} : r <= 4.5f ? Band{-135, -35} : Band{-155, -115};
            case 2: return r < -4.5f ? Band{25, 65} : r <= 4.5f ? Band{35, 145} : Band{115, 155};
            default: return r < -2.5f ? Band{115, 165} : r <= 2.5f ? Band{135, 235} : Band{205, 245};
        }
    };
    std::map<int, int> perEdge;
    int atTopOfBand = 0, total = 0;
    for (int frame = 0; frame < 1200; ++frame) {
        h.Step();
        for (const Seen& f : Harvest({"SpawnProbe(Clone)"})) {
            ++total;
            int edge;
            float r;
            if (f.pos.x == -10 - d) {
                edge = 0, r = f.pos.y;
                EXPECT_TRUE(r >= -4 && r <= 4) << r;
            } else if (f.pos.y == 6 + d) {
                edge = 1, r = f.pos.x;
                EXPECT_TRUE(r >= -8 && r <= 8) << r;
            } else if (f.pos.y == -6 - d) {
                edge = 2, r = f.pos.x;
                EXPECT_TRUE(r >= -8 && r <= 8) << r;
            } else {
                ASSERT_EQ(f.pos.x, 10 + d) << "not on an edge: " << f.pos.x << ", " << f.pos.y;
                edge = 3, r = f.pos.y;
                EXPECT_TRUE(r >= -4 && r <= 4) << r;
            }
            ++perEdge[edge];
            Band b = bandOf(edge, r);
            EXPECT_EQ(f.heading, std::floor(f.heading));
            EXPECT_GE(f.heading, b.lo) << "edge " << edge << " r " << r;
            EXPECT_LT(f.heading, b.hi) << "edge " << edge << " r " << r;
            if (f.heading == b.hi - 1) ++atTopOfBand;
        }
    }
    EXPECT_GT(total, 5000);
    for (int e = 0; e < 4; ++e) EXPECT_GT(perEdge[e], total / 5) << e;
    EXPECT_GT(atTopOfBand, 0);  // the largest heading drawn is the band's end minus one
}

TEST(Spawner, OnlyIndexesOneAndTwoStartFormations) {
    Harness h(kDt, 3);
    RegisterTemplates();
    fixtures::MakeCamera();
    GameObject* group = nullptr;
    h.Build([&] { group = CreateGameObject("Normal"); });
    MakeSpawner(group, "Single", {"SchoolFish"}, 0.1f, 0, 0);
    MakeSpawner(group, "Mixed", {"SchoolFish", "SchoolChain", "SchoolFlock"}, 0.1f, 0, 0);
    int chains = 0, flocks = 0, fish = 0;
    for (int frame = 0; frame < 64 * 6; ++frame) {
        h.Step();
        for (const Seen& s : Harvest({"SchoolChain(Clone)", "SchoolFlock(Clone)", "SchoolFish(Clone)"}, false)) {
            if (s.name == "SchoolChain(Clone)") ++chains;
            if (s.name == "SchoolFlock(Clone)") ++flocks;
            if (s.name == "SchoolFish(Clone)") ++fish;
        }
        for (auto* l : FindObjectsOfType<FishFollowLeaderControl>()) EXPECT_EQ(l->countFish, 3);
        for (auto* l : FindObjectsOfType<FishFlockLeaderControl>()) EXPECT_EQ(l->countFish, 4);
    }
    EXPECT_GT(chains, 5);
    EXPECT_GT(flocks, 5);
    EXPECT_GT(fish, 20);  // the single list's fish and the mixed list's index 0
    // Every follower and member belongs to a started group.
    int followers = 0;
    for (auto* f : FindObjectsOfType<FishFollowControl>()) followers += f->_fol.alive() ? 1 : 0;
    EXPECT_GT(followers, 0);
}

TEST(Spawner, WaitsItsStartTimeThenSpawnsEveryCountTimePlusAFrameAndRestartsAfresh) {
    Harness h(kDt);
    RegisterProbe();
    GameObject* group = nullptr;
    h.Build([&] { group = CreateGameObject("Normal"); });
    MakeSpawner(group, "Timed", {"SpawnProbe"}, 0.5f, 1.0f, 0);
    double t0 = Time::timeAsDouble();
    std::vector<double> times;
    auto run = [&](double seconds) {
        double until = Time::timeAsDouble() + seconds;
        while (Time::timeAsDouble() + 1e-9 < until) {
            h.Step();
            for (const Seen& s : Harvest({"SpawnProbe(Clone)"})) times.push_back(s.time - t0);
        }
    };
    run(2.3);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 1.0, 1e-6);
    EXPECT_NEAR(times[1], 1.5 + kDt, 1e-6);
    EXPECT_NEAR(times[2], 2.0 + 2 * kDt, 1e-6);

    group->SetActive(false);  // mid-wait
    run(1);
    EXPECT_EQ(times.size(), 3u);
    double back = Time::timeAsDouble() - t0;
    group->SetActive(true);
    run(1.2);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_NEAR(times[3], back + 1.0, 1e-6) << "the full start wait again, not what was left";
}

TEST(Spawner, ABrokenTemplateListLogsOneErrorNamingTheSpawnerAndSpawnsWhatItCan) {
    struct Case {
        const char* what;
        std::vector<std::string> templates;
        const char* fragment;
        bool spawns;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "no templates", false},
        {"no chain leader at 1", {"SchoolFish", "SchoolFish"}, "_pre[1] \"SchoolFish\" carries no FishFollowLeaderControl", true},
        {"leaders swapped", {"SchoolFish", "SchoolFlock", "SchoolChain"}, "carries no FishFlockLeaderControl", true},
        {"missing template", {"SchoolFish", "", "SchoolFlock"}, "_pre[1] has no template", true},
        {"leader at 0", {"SchoolChain"}, "_pre[0] \"SchoolChain\" is a leader out of place", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(kDt, 9);
        RegisterTemplates();
        fixtures::MakeCamera();
        GameObject* group = nullptr;
        h.Build([&] { group = CreateGameObject("Normal"); });
        MakeSpawner(group, "Spawner-7", c.templates, 0.2f, 0, 0);
        h.RunFor(3);
        group->SetActive(false);
        h.Step();
        group->SetActive(true);
        h.RunFor(3);
        int errors = 0;
        for (const LogLine& l : h.log().lines())
            if (l.level == LogLevel::Error) {
                ++errors;
                EXPECT_NE(l.text.find("FishTypeSpawmControl \"Spawner-7\""), std::string::npos) << l.text;
                EXPECT_NE(l.text.find(c.fragment), std::string::npos) << l.text;
            }
        EXPECT_EQ(errors, 1);
        int made = 0;
        for (auto* t : FindObjectsOfType<Transform>())
            if (t->gameObject()->name.find("(Clone)") != std::string::npos) ++made;
        EXPECT_EQ(made > 0, c.spawns);
        // Whatever leader was made has its group.
        for (auto* l : FindObjectsOfType<FishFollowLeaderControl>()) EXPECT_EQ(l->countFish, 3);
        for (auto* l : FindObjectsOfType<FishFlockLeaderControl>()) EXPECT_EQ(l->countFish, 4);
    }
}

TEST(Spawner, AWellFormedListLogsNothing) {
    Harness h(kDt);
    RegisterTemplates();
    GameObject* group = nullptr;
    h.Build([&] { group = CreateGameObject("Normal"); });
    MakeSpawner(group, "Good", {"SchoolFish", "SchoolChain", "SchoolFlock", "SchoolFish"}, 0.2f, 0, 0);
    h.RunFor(1);
    for (const LogLine& l : h.log().lines()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
}
