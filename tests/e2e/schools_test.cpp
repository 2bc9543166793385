// The four play rooms as the game builds them, filling themselves: spawners, chains, flocks,
// level-ups with the wave and a bonus pattern, and seeded runs that repeat exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/fish_kinds.h"
#include "content/play_scene.h"
#include "content/rooms.h"
#include "economy/gold.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "playfield/backgrounds.h"
#include "playfield/bonus.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/formations.h"
#include "playfield/spawners.h"
#include "playfield/swim.h"
#include "playfield/wave.h"

#include "bot.h"

using namespace engine;
using e2e::Bot;
using engine::testing::Harness;

namespace {

void Enter(Harness& h, const std::string& room) {
    content::RegisterRooms();
    h.LoadScene(room);
    h.Step();
}

enum class Phase { Normal, Sweep, Bonus };
const char* Name(Phase p) { return p == Phase::Normal ? "normal" : p == Phase::Sweep ? "sweep" : "bonus"; }

Phase PhaseOf(const FishManage* m) {
    if (m->Normal->activeSelf() && !m->Bonus->activeSelf()) return Phase::Normal;
    if (m->Bonus->activeSelf()) return Phase::Bonus;
    return Phase::Sweep;
}

// Every object made from a template, in the order they appear, folded into a hash; and the
// phases the registry went through.
struct Watch {
    std::set<std::pair<uint32_t, uint32_t>> known;
    uint64_t hash = 1469598103934665603ull;
    std::map<std::string, int> made;  // template name -> count
    std::vector<Phase> phases;
    std::vector<double> phaseTimes;
    int catches = 0;

    void mix(uint64_t v) { hash = (hash ^ v) * 1099511628211ull; }
    void mixFloat(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        mix(b);
    }
    void scan() {
        for (Transform* t : World::current().FindAll<Transform>()) {
            GameObject* go = t->gameObject();
            ObjectId id = go->id();
            if (!known.insert({id.index, id.generation}).second) continue;
            const std::string& n = go->name;
            if (n.size() < 7 || n.compare(n.size() - 7, 7, "(Clone)") != 0) continue;
            ++made[go->templateName()];
            if (go->templateName() == "ScoreText") ++catches;
            mix(std::hash<std::string>{}(n));
            mix(uint64_t(Time::frameCount()));
            mixFloat(t->position().x);
            mixFloat(t->position().y);
            mixFloat(t->rotationZ());
        }
        if (FishManage* m = FishManage::Instance.get()) {
            Phase p = PhaseOf(m);
            if (phases.empty() || phases.back() != p) {
                phases.push_back(p);
                phaseTimes.push_back(Time::timeAsDouble());
            }
        }
    }
    int count(const std::string& templ) const {
        auto it = made.find(templ);
        return it == made.end() ? 0 : it->second;
    }
};

// Plays `seconds` of the room with the bot tapping every `gap` seconds at bet `level`.
Watch PlayRoom(Harness& h, double seconds, double gap, int level) {
    Watch w;
    GunControl* gun = GunControl::Instance.get();
    for (int i = 1; i < level; ++i) gun->PlusGun();
    // As these runs were tuned: a lower top rim, and panels over the field not looked at.
    Bot bot{.reachTop = 4.6f, .fieldOnly = false};
    double end = Time::timeAsDouble() + seconds;
    double nextTap = Time::timeAsDouble();
    while (Time::timeAsDouble() < end) {
        if (Time::timeAsDouble() >= nextTap && bot.pickTarget()) {
            h.TapWorld(bot.aim());
            nextTap = Time::timeAsDouble() + gap;
        } else {
            h.Step();
        }
        w.scan();
    }
    w.mix(uint64_t(economy::ReadGold()));
    w.mix(uint64_t(economy::ReadLevel()));
    w.mixFloat(economy::ReadExp());
    return w;
}

int ErrorLines(const Harness& h) {
    int n = 0;
    for (const LogLine& l : h.log().lines())
        if (l.level == LogLevel::Error) ++n;
    return n;
}

}  // namespace

TEST(Rooms, EveryRoomHoldsWellFormedSpawnersTheBonusGroupTheWipeAndTheWater) {
    for (const content::RoomDef& room : content::Rooms()) {
        SCOPED_TRACE(room.scene);
        Harness h(1.0 / 60, 5);
        Enter(h, room.scene);
        FishManage* m = FishManage::Instance.get();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->Normal->activeSelf());
        EXPECT_FALSE(m->Bonus->activeSelf());
        EXPECT_EQ(m->wave->name, "Wave");
        ASSERT_NE(m->wave->GetComponent<WaveControl>(), nullptr);
        ASSERT_NE(m->effwave->GetComponent<changbgcontroll>(), nullptr);
        EXPECT_EQ(m->effwave->GetComponent<changbgcontroll>()->_psr.size(), 4u);

        auto spawners = m->Normal->GetComponentsInChildren<FishTypeSpawmControl>();
        ASSERT_EQ(spawners.size(), room.spawners.size());
        for (FishTypeSpawmControl* s : spawners) {
            EXPECT_TRUE(s->CheckTemplates()) << s->gameObject()->name;
            EXPECT_GT(s->countTime, 0);
        }
        // The selector switches on the room's pattern; all four are there.
        auto* sel = m->Bonus->GetComponentInChildren<changbonus>(true);
        ASSERT_NE(sel, nullptr);
        ASSERT_EQ(sel->chil.size(), 4u);
        EXPECT_EQ(sel->chil[0]->name, "Bonus" + std::to_string(room.bonus.pattern));
        for (auto* p : m->Bonus->GetComponentsInChildren<BonusRowPattern>(true)) {
            EXPECT_EQ(p->_prefab.size(), room.bonus.rows.size());
            EXPECT_EQ(p->_distance.size(), p->_prefab.size());
            for (auto& t : p->_prefab) EXPECT_NE(t->GetComponent<FishFollowLeaderBonusControl>(), nullptr);
        }
        auto* arcs = m->Bonus->GetComponentInChildren<Bonus4Control>(true);
        ASSERT_NE(arcs, nullptr);
        for (auto& t : arcs->_prefab) EXPECT_NE(t->GetComponent<FishSwimBonus4>(), nullptr);

        GameObject* water = FindGameObject("Water");
        ASSERT_NE(water, nullptr);
        EXPECT_EQ(water->GetComponent<WaveQuadControl>()->speed, content::kWaterSpeed);
        EXPECT_EQ(ErrorLines(h), 0);
    }
}

TEST(Rooms, GuidesAreInvisibleUntaggedAndLeadFishOfTheirKind) {
    Harness h;
    content::RegisterRooms();
    for (const auto* list : {&content::ChainGuides(), &content::FlockGuides(), &content::RowGuides(), &content::ArcGuides()})
        for (const content::GuideDef& g : *list) {
            SCOPED_TRACE(g.name);
            GameObject* t = LoadTemplate(g.name);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->GetComponent<Renderer>(), nullptr);
            EXPECT_NE(t->tag, "fish");
            EXPECT_EQ(t->GetComponent<FishControl>(), nullptr);
            ASSERT_NE(t->GetComponent<Swim>(), nullptr);
            EXPECT_LT(g.minCount, 12);
        }
    // The squid chains are made of the squid follower templates the registry lists by name.
    for (int squid : {6, 7}) {
        GameObject* c = LoadTemplate("Chain" + std::to_string(squid));
        auto* l = c->GetComponent<FishFollowLeaderControl>();
        EXPECT_EQ(l->_FishPre->name, "Fish" + std::to_string(squid) + "Follow");
        GameObject* r = LoadTemplate("Row" + std::to_string(squid));
        EXPECT_EQ(r->GetComponent<FishFollowLeaderBonusControl>()->_FishPre->name,
                  "Fish" + std::to_string(squid) + "FollowBonus");
    }
}

TEST(Rooms, LaterRoomsHoldBiggerAndRicherFish) {
    // The mean reward and size of what the spawners pick, each template index equally likely
    // and a guide counting for its kind.
    auto kindOf = [](const std::string& t) {
        size_t i = t.find_first_of("0123456789");
        return std::stoi(t.substr(i));
    };
    double lastGold = 0, lastSize = 0;
    for (const content::RoomDef& room : content::Rooms()) {
        double gold = 0, size = 0, n = 0;
        for (const content::SpawnerDef& s : room.spawners) {
            double rate = 1.0 / s.countTime / double(s.templates.size());
            for (const std::string& t : s.templates) {
                const content::FishKind& k = content::FishKindOf(kindOf(t));
                Vec2 art = content::FishArtSize(k.kind);
                gold += rate * k.gold;
                size += rate * art.x * art.y;
                n += rate;
            }
        }
        gold /= n;
        size /= n;
        EXPECT_GT(gold, lastGold) << room.scene;
        EXPECT_GT(size, lastSize) << room.scene;
        lastGold = gold;
        lastSize = size;
    }
}

TEST(Rooms, ChainsAndFlocksFillTheRoomFromEveryEdge) {
    Harness h(1.0 / 60, 31);
    Enter(h, "Play");
    Watch w;
    std::set<int> edges;
    int snaking = 0;
    for (int frame = 0; frame < 60 * 60; ++frame) {
        h.Step();
        w.scan();
        if (frame % 30 == 0)
            for (auto* f : FindObjectsOfType<FishFollowControl>())
                if (f->_swimLeader.alive() && f->GetComponent<Swim>()->acpectRotate) ++snaking;
        for (auto* s : FindObjectsOfType<FishControl>()) {
            Vec3 p = s->transform()->position();
            if (p.x < -10) edges.insert(0);
            if (p.y > 6) edges.insert(1);
            if (p.y < -6) edges.insert(2);
            if (p.x > 10) edges.insert(3);
        }
    }
    EXPECT_EQ(edges.size(), 4u);
    EXPECT_GT(w.count("Chain3") + w.count("Chain2") + w.count("Chain1"), 3);
    EXPECT_GT(w.count("Flock1") + w.count("Flock3") + w.count("Flock2"), 3);
    EXPECT_GT(w.count("Fish3Follow"), 0);
    EXPECT_GT(w.count("Fish1Flock"), 0);
    EXPECT_GT(snaking, 0) << "followers copy their leader's turns";
    size_t onScreen = FishManage::Instance->_FishMange.size();
    EXPECT_GT(onScreen, 10u);
    EXPECT_LT(onScreen, 80u);
    // Nothing piles up unseen: every fish object is on screen or on its way in or out.
    int far = 0;
    for (auto* f : FindObjectsOfType<FishControl>())
        if (f->transform()->position().xy().length() > 25) ++far;
    EXPECT_EQ(far, 0);
    int guides = int(FindObjectsOfType<FishGroupLeader>().size());
    EXPECT_LT(guides, 40) << "guides end with their groups";
    EXPECT_EQ(ErrorLines(h), 0);
}

TEST(Rooms, EveryRoomHasAFullSeaWithinItsFirstSecond) {
    // The spawners start in the past: at one second a room holds about what it holds once it
    // has run for a while, chains and flocks among it, and nothing sits outside the screen.
    for (const content::RoomDef& room : content::Rooms()) {
        Harness h(1.0 / 60, 77);
        Enter(h, room.scene);
        h.RunFor(1.0);
        FishManage* m = FishManage::Instance.get();
        ASSERT_NE(m, nullptr) << room.scene;
        size_t atOne = m->_FishMange.size();
        int grouped = int(FindObjectsOfType<FishFollowControl>().size() + FindObjectsOfType<FishFlockControl>().size());
        int far = 0;
        for (auto* f : FindObjectsOfType<FishControl>())
            if (f->transform()->position().xy().length() > 25) ++far;
        // Later on: the mean of what is on screen from 20 to 40 s.
        double later = 0;
        int samples = 0;
        for (int frame = 0; frame < 60 * 39; ++frame) {
            h.Step();
            if (frame >= 60 * 19 && frame % 30 == 0) later += double(m->_FishMange.size()), ++samples;
        }
        later /= samples;
        EXPECT_GE(double(atOne), 0.5 * later) << room.scene << ": " << atOne << " fish at 1 s, " << later << " later";
        EXPECT_GE(atOne, 10u) << room.scene;
        EXPECT_GT(grouped, 0) << room.scene << ": no chain or flock at the start";
        EXPECT_EQ(far, 0) << room.scene;
        EXPECT_EQ(ErrorLines(h), 0) << room.scene;
    }
}

TEST(PlayRooms, ASeededBotSeesALevelUpTheWaveABonusPatternAndNormalPlayAgain) {
    Harness h(1.0 / 60, 2026);
    store::Settings::SetInt("gold", 1000000);
    Enter(h, "Play");
    Watch w = PlayRoom(h, 300, 0.3, 6);
    ASSERT_GE(economy::ReadLevel(), 2) << "catches " << w.catches;
    std::string seq;
    for (Phase p : w.phases) seq += std::string(Name(p)) + " ";
    // normal, then for every level-up: sweep, bonus, normal
    ASSERT_GE(w.phases.size(), 4u) << seq;
    EXPECT_EQ(w.phases[0], Phase::Normal);
    for (size_t i = 1; i + 2 < w.phases.size(); i += 3) {
        EXPECT_EQ(w.phases[i], Phase::Sweep) << seq;
        EXPECT_EQ(w.phases[i + 1], Phase::Bonus) << seq;
        EXPECT_EQ(w.phases[i + 2], Phase::Normal) << seq;
        // The wave crosses the screen and leaves it (19.6 units at the wipe's pace) before the
        // round starts; the round lasts at least its 2 s.
        EXPECT_GT(w.phaseTimes[i + 1] - w.phaseTimes[i], 19.6 / (19.2 / 4.1) - 0.1) << seq;
        EXPECT_GE(w.phaseTimes[i + 2] - w.phaseTimes[i + 1], 2.0) << seq;
    }
    EXPECT_GE(w.count("Wave"), 1);
    // Room "Play" releases pattern 1: rows of bonus chains.
    EXPECT_GE(w.count("Row1"), 1);
    EXPECT_GT(w.count("Fish1FollowBonus") + w.count("Fish2FollowBonus") + w.count("Fish3FollowBonus"), 10);
    EXPECT_GT(w.catches, 100);
    EXPECT_EQ(ErrorLines(h), 0);
    // Five minutes on, nothing has piled up: no fish lost far off screen, no guide without a group.
    for (auto* f : FindObjectsOfType<FishControl>()) EXPECT_LT(f->transform()->position().xy().length(), 25);
    EXPECT_LT(FindObjectsOfType<FishGroupLeader>().size(), 40u);
    EXPECT_LT(FindObjectsOfType<FishControl>().size(), 120u);
}

TEST(PlayRooms, TheDebugSwitchPicksThePatternAndPlaysALevelUpOnTime) {
    ::setenv("FISHGAME_DEBUG_BONUS", "3@1.5", 1);
    Harness h(1.0 / 60, 8);
    Enter(h, "Play");
    ::unsetenv("FISHGAME_DEBUG_BONUS");
    FishManage* m = FishManage::Instance.get();
    EXPECT_EQ(m->Bonus->GetComponentInChildren<changbonus>(true)->chil[0]->name, "Bonus3");
    h.RunFor(1.4);
    EXPECT_TRUE(m->Normal->activeSelf());
    h.RunFor(0.2);
    EXPECT_FALSE(m->Normal->activeSelf());
    EXPECT_EQ(economy::ReadLevel(), 2);
    ASSERT_TRUE(h.RunUntil([&] { return m->Bonus->activeSelf(); }, 10));
    h.Step();
    EXPECT_TRUE(m->Bonus->Find("Bonus3")->activeSelf());
    EXPECT_FALSE(m->Bonus->Find("Bonus1")->activeSelf());
    EXPECT_EQ(ErrorLines(h), 0);
}

TEST(PlayRooms, TheArchesOfTheLastRoomComeInAndTheRoundEnds) {
    Harness h(1.0 / 60, 99);
    store::Settings::SetInt("level", 60);
    Enter(h, "Play4");
    FishManage* m = FishManage::Instance.get();
    m->ChangeToBonus();
    Watch w;
    ASSERT_TRUE(h.RunUntil([&] { w.scan(); return m->Bonus->activeSelf(); }, 15));
    ASSERT_TRUE(h.RunUntil([&] { w.scan(); return m->Normal->activeSelf(); }, 90));
    // Each arc line brings its fish; the starters themselves are gone within the frame.
    for (const content::GuideDef& g : content::ArcGuides())
        EXPECT_EQ(w.count("Fish" + std::to_string(g.kind) + "FollowBonus"), g.minCount) << g.name;
    EXPECT_FALSE(m->Bonus->activeSelf());
    EXPECT_EQ(ErrorLines(h), 0);
}

TEST(PlayRooms, TheSameSeedAndBotGiveTheSameSpawnsAndCatches) {
    auto run = [](uint64_t seed) {
        Harness h(1.0 / 60, seed);
        store::Settings::SetInt("gold", 100000);
        store::Settings::SetFloat("EXP", 900);  // a sweep and a bonus round within the run
        Enter(h, "Play");
        Watch w = PlayRoom(h, 60, 0.25, 5);
        EXPECT_GT(w.catches, 10);
        EXPECT_GE(w.phases.size(), 3u);
        return w.hash;
    };
    // When spawning or catching changes on purpose, put the hash this test prints here.
    constexpr uint64_t kExpected = 0x21f56978a4fb6bcdull;
    uint64_t a = run(4242), b = run(4242), c = run(4243);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, kExpected) << std::hex << std::showbase << "the run now gives " << a;
}
