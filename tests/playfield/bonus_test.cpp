// The bonus round's row patterns, the arches and the selector.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/testing.h"
#include "playfield/schools.h"

using namespace engine;
using namespace schools;
using engine::testing::Harness;

namespace {

// Releases the bonus patterns by switching their objects on, lets simulated time run, and reads
// from SpawnLog where, when and with which heading the rows came. MakeRows builds a pattern
// switched off, Release runs it once and hands back its log, and EnteredLeft turns a row's
// position into the side it came from. Sides and directions are drawn at random, so tests repeat
// the release and compare each run with the side the pattern reports. The templates must be
// registered before a pattern is built. The arches and the selector are built by hand in their own
// tests.
constexpr double kDt = 1.0 / 64.0;
// One distance per row, by index. With five entries, MakeRows can serve at most five rows when
// distances are wanted.
const float kDistances[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};

// Needs a live Harness, since it builds in the current world. With withDistances false the
// pattern's distance list stays empty for the test to fill.
template <class Pattern>
Pattern* MakeRows(int rows, bool withDistances = true) {
    Pattern* p = nullptr;
    World::current().Build([&] {
        GameObject* go = CreateGameObject("Rows");
        // Switched off before the pattern is added; otherwise a release could start before its
        // rows and distances are filled in.
        go->SetActive(false);
        p = go->AddComponent<Pattern>();
        for (int i = 0; i < rows; ++i) {
            p->_prefab.emplace_back(LoadTemplate("SchoolRow"));
            if (withDistances) p->_distance.push_back(kDistances[i]);
        }
    });
    return p;
}

// One release, run to its end: the rows in the order they came.
std::vector<SpawnLog::Entry> Release(Harness& h, Component* pattern) {
    // Dropping older entries makes the result this release alone. Three seconds are enough for
    // five rows, the last of which comes at 2.0 s. The log is returned by value because the next
    // release clears it.
    SpawnLog::entries.clear();
    pattern->gameObject()->SetActive(true);
    h.RunFor(3);
    pattern->gameObject()->SetActive(false);
    return SpawnLog::entries;
}

bool EnteredLeft(const SpawnLog::Entry& e, float d) {
    if (e.pos.x == -1 - 9 - d) {
        EXPECT_EQ(e.heading, 0);
        return true;
    }
    EXPECT_EQ(e.pos.x, 9 + 1 + d);
    EXPECT_EQ(e.heading, 180);
    return false;
}

}  // namespace

TEST(BonusRows, FiveRowsComeHalfASecondApartAtTheirHeightsEachAChain) {
    Harness h(kDt, 2);
    RegisterTemplates();
    auto* p = MakeRows<Bonus1Control>(5);
    SpawnLog::entries.clear();
    double t0 = Time::timeAsDouble();
    p->gameObject()->SetActive(true);
    EXPECT_EQ(p->limitHieght, 5);
    EXPECT_EQ(p->limitWith, 9);
    h.RunFor(3);
    auto rows = SpawnLog::entries;
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].time - t0, 0.5 * double(i), 1e-6) << i;
        EXPECT_FLOAT_EQ(rows[i].pos.y, float(i) - 2.1f) << i;
        EXPECT_EQ(EnteredLeft(rows[i], kDistances[i]), p->side() == 0) << i;
    }
    // Each row is a bonus chain: its followers trail its leader.
    auto leaders = FindObjectsOfType<FishFollowLeaderBonusControl>();
    ASSERT_EQ(leaders.size(), 5u);
    for (auto* l : leaders) EXPECT_EQ(l->_fish.size(), 2u);
}

TEST(BonusRows, PatternOneSendsEveryRowFromOneSideBothSidesTurnUp) {
    Harness h(kDt, 4);
    RegisterTemplates();
    auto* p = MakeRows<Bonus1Control>(4);
    std::set<int> sides;
    for (int run = 0; run < 8; ++run) {
        auto rows = Release(h, p);
        ASSERT_EQ(rows.size(), 4u);
        sides.insert(p->side());
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(EnteredLeft(rows[i], kDistances[i]), p->side() == 0);
    }
    EXPECT_EQ(sides.size(), 2u);
}

TEST(BonusRows, PatternTwoAlternatesAndWithSideOneStartsOnTheRight) {
    Harness h(kDt, 6);
    RegisterTemplates();
    auto* p = MakeRows<Bonus2Control>(3);
    std::set<int> sides;
    for (int run = 0; run < 8; ++run) {
        auto rows = Release(h, p);
        ASSERT_EQ(rows.size(), 3u);
        sides.insert(p->side());
        // s = 1: right, left, right; s = 0: the mirror.
        bool firstLeft = p->side() == 0;
        EXPECT_EQ(EnteredLeft(rows[0], kDistances[0]), firstLeft);
        EXPECT_EQ(EnteredLeft(rows[1], kDistances[1]), !firstLeft);
        EXPECT_EQ(EnteredLeft(rows[2], kDistances[2]), firstLeft);
    }
    EXPECT_TRUE(sides.count(1));
}

TEST(BonusRows, PatternThreeSplitsFiveRowsThreeAndTwoAndFourRowsThreeAndOne) {
    struct Case {
        int rows;
        std::vector<bool> withDrawnSide;  // per row: from the side drawn
    };
    const Case cases[] = {{5, {true, true, true, false, false}}, {4, {true, true, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Harness h(kDt, uint64_t(c.rows));
        RegisterTemplates();
        auto* p = MakeRows<Bonus3Control>(c.rows);
        std::set<int> sides;
        for (int run = 0; run < 8; ++run) {
            auto rows = Release(h, p);
            ASSERT_EQ(int(rows.size()), c.rows);
            sides.insert(p->side());
            for (int i = 0; i < c.rows; ++i) {
                bool left = EnteredLeft(rows[size_t(i)], kDistances[i]);
                // s = 0: the lower half from the left.
                EXPECT_EQ(left, c.withDrawnSide[size_t(i)] == (p->side() == 0)) << "row " << i;
            }
        }
        EXPECT_EQ(sides.size(), 2u);
    }
}

TEST(BonusRows, DeactivationStopsAReleaseAndTheNextOneStartsFresh) {
    Harness h(kDt, 8);
    RegisterTemplates();
    auto* p = MakeRows<Bonus1Control>(5);
    SpawnLog::entries.clear();
    p->gameObject()->SetActive(true);
    h.RunFor(0.75);
    EXPECT_EQ(SpawnLog::entries.size(), 2u);
    p->gameObject()->SetActive(false);
    h.RunFor(2);
    EXPECT_EQ(SpawnLog::entries.size(), 2u);
    auto rows = Release(h, p);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FLOAT_EQ(rows[0].pos.y, -2.1f);
}

TEST(BonusRows, MissingDistancesAreReportedAndCountAsZero) {
    Harness h(kDt);
    RegisterTemplates();
    auto* p = MakeRows<Bonus1Control>(2, false);
    p->_distance = {0.4f};
    auto rows = Release(h, p);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(h.log().contains(LogLevel::Error, "2 rows but 1 distances"));
    EXPECT_EQ(std::fabs(rows[0].pos.x), 10.4f);
    EXPECT_EQ(std::fabs(rows[1].pos.x), 10.0f);
}

TEST(BonusArches, LinesEnterAtTwoAndOnFromTheTopOrTheBottomAllAtOnce) {
    Harness h(kDt, 12);
    RegisterTemplates();
    Bonus4Control* p = nullptr;
    h.Build([&] {
        GameObject* go = CreateGameObject("Arches");
        go->SetActive(false);
        p = go->AddComponent<Bonus4Control>();
        for (int j = 0; j < 3; ++j) p->_prefab.emplace_back(LoadTemplate("SchoolArc"));
    });
    std::set<int> directions;
    for (int run = 0; run < 6; ++run) {
        SpawnLog::entries.clear();
        p->gameObject()->SetActive(true);
        directions.insert(p->direction());
        ASSERT_EQ(SpawnLog::entries.size(), 3u);  // at once
        auto lines = FindObjectsOfType<FishFollowBonusControl>();
        ASSERT_EQ(lines.size(), 9u);
        for (size_t j = 0; j < 3; ++j) {
            const auto& e = SpawnLog::entries[j];
            float index = float(j) + 2;
            EXPECT_EQ(e.pos.x, index);
            EXPECT_EQ(e.pos.y, p->direction() == 1 ? 5 + 2.5f : -2.5f - 5);
            EXPECT_EQ(e.heading, p->direction() == 1 ? 270 : 90);
        }
        for (auto* f : lines) {
            float x = f->transform()->position().x;
            EXPECT_NEAR(f->GetComponent<Swim>()->Speed, x * kPi / 5, 1e-5f);
            EXPECT_EQ(f->GetComponent<SwinRotationBonus>()->a, p->direction() == 1 ? 90 : 270);
        }
        p->gameObject()->SetActive(false);
        for (auto* f : lines) Destroy(f->gameObject());
        h.Step();
    }
    EXPECT_EQ(directions.size(), 2u);
}

TEST(BonusSelector, SwitchesOnTheFirstOfItsListOnly) {
    Harness h;
    GameObject *a = nullptr, *b = nullptr;
    changbonus* sel = nullptr;
    h.Build([&] {
        GameObject* group = CreateGameObject("Bonus");
        // The group stays off while it is being built, so the selector can't run before its list
        // is filled; switching the parent on starts it.
        group->SetActive(false);
        a = CreateGameObject("Bonus1", group);
        b = CreateGameObject("Bonus2", group);
        a->SetActive(false);
        b->SetActive(false);
        sel = CreateGameObject("changbonus", group)->AddComponent<changbonus>();
        sel->chil = {a, b};
    });
    sel->gameObject()->parent()->SetActive(true);
    EXPECT_TRUE(a->activeInHierarchy());
    EXPECT_FALSE(b->activeSelf());
    sel->chil.clear();
    sel->gameObject()->SetActive(false);
    sel->gameObject()->SetActive(true);  // an empty list does nothing
}
