/*
 * Registers the templates the school tests spawn from, and helps a test make one and read it back.
 * Each fish template starts from BuildTestFish and adds at most one control for its place in a
 * group. The leading guides carry a leader component whose _FishPre is loaded by name from those
 * fish, so the names must match the registered ones. SpawnLog and TurnLog record what happens
 * while a test steps the world.
 */
#pragma once
// Templates for the tests of formations, spawners, bonus patterns and the wave: plain fish,
// followers and flock members built like the game's (tag, blank sprite, collision box, Swim,
// FishControl), and the invisible guides that lead them.
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/render.h"
#include "engine/time.h"
#include "engine/world.h"
#include "playfield/bonus.h"
#include "playfield/fish_control.h"
#include "playfield/fixtures.h"
#include "playfield/formations.h"
#include "playfield/spawners.h"
#include "playfield/swim.h"

namespace schools {

using namespace engine;

inline constexpr float kSpeed = 2;

inline void BuildTestFish(GameObject& root, float speed = kSpeed) {
    root.tag = "fish";
    root.AddComponent<SpriteRenderer>()->setSprite(fixtures::kFishSprite);  // 1 x 0.5 units
    auto* box = root.AddComponent<BoxCollider2D>();
    box->size = {1, 0.5f};
    box->passive = true;
    box->categoryBits = kCollideFish;
    root.AddComponent<Swim>()->Speed = speed;
    auto* fc = root.AddComponent<FishControl>();
    // Assigned from right to left, so the fish starts at full health, 5 of 5.
    fc->Hp = fc->HpMax = 5;
    fc->_gold = 3;
}

// Notes the time and place of every object made from the template that carries it.
struct SpawnLog : Component {
    struct Entry {
        std::string name;
        double time;
        Vec3 pos;
        float heading;
    };
    // One list shared by all logs. It outlives the objects that wrote to it, so a test must clear
    // it before relying on its contents.
    static inline std::vector<Entry> entries;
    // Adds an entry at every call, so an object enabled twice is listed twice.
    void OnEnable() override {
        entries.push_back({gameObject()->name, Time::timeAsDouble(), transform()->position(),
                           NormalizeAngle(transform()->rotationZ())});
    }
};

// Counts a Swim's turn starts.
struct TurnLog : Component {
    std::vector<double> times;
    std::vector<float> angles;
    void OnTurn(float a) {
        times.push_back(Time::timeAsDouble());
        angles.push_back(a);
    }
    // The log sits on the swimmer's own object and needs no separate clean-up. times[i] and
    // angles[i] belong to the same turn.
    static TurnLog* On(Swim* s) {
        auto* log = s->gameObject()->AddComponent<TurnLog>();
        s->EventRotate.Add(log, &TurnLog::OnTurn);
        return log;
    }
};

inline void RegisterTemplates() {
    fixtures::RegisterTemplates();
    World::RegisterTemplate("SchoolFish", [](GameObject& root) { BuildTestFish(root); });
    World::RegisterTemplate("SchoolFollower", [](GameObject& root) {
        BuildTestFish(root);
        root.AddComponent<FishFollowControl>();
    });
    World::RegisterTemplate("SchoolBonusFollower", [](GameObject& root) {
        BuildTestFish(root);
        root.AddComponent<FishFollowBonusControl>();
    });
    World::RegisterTemplate("SchoolMember", [](GameObject& root) {
        BuildTestFish(root);
        auto* m = root.AddComponent<FishFlockControl>();
        m->DistanceToLeader = 0.5f;
    });
    // Guides: no sprite, no tag, a Swim to steer by.
    World::RegisterTemplate("SchoolChain", [](GameObject& root) {
        root.AddComponent<Swim>()->Speed = kSpeed;
        auto* l = root.AddComponent<FishFollowLeaderControl>();
        l->_FishPre = LoadTemplate("SchoolFollower");
        // The maximum is exclusive: 3 to 4 leaves only 3, the count the spawner tests expect. The
        // flock's 4 to 5 gives 4 in the same way.
        l->minCount = 3;
        l->maxCount = 4;
    });
    World::RegisterTemplate("SchoolFlock", [](GameObject& root) {
        root.AddComponent<Swim>()->Speed = kSpeed;
        auto* l = root.AddComponent<FishFlockLeaderControl>();
        l->_FishPre = LoadTemplate("SchoolMember");
        l->minCount = 4;
        l->maxCount = 5;
    });
    World::RegisterTemplate("SchoolRow", [](GameObject& root) {
        root.AddComponent<Swim>()->Speed = kSpeed;
        root.AddComponent<SpawnLog>();
        auto* l = root.AddComponent<FishFollowLeaderBonusControl>();
        l->_FishPre = LoadTemplate("SchoolBonusFollower");
        l->countFish = 2;
        l->Distan = 1.2f;
    });
    World::RegisterTemplate("SchoolArc", [](GameObject& root) {
        // Speed keeps Swim's default here, unlike the guides above.
        root.AddComponent<Swim>();
        root.AddComponent<SpawnLog>();
        auto* a = root.AddComponent<FishSwimBonus4>();
        a->_FishPre = LoadTemplate("SchoolBonusFollower");
        a->countFish = 3;
        a->Distan = 1.2f;
    });
}

// Gives null both when nothing was made and when the object lacks a T.
template <class T>
T* Make(const std::string& templ, Vec3 pos, float heading) {
    GameObject* go = Instantiate(templ, pos, heading);
    return go ? go->GetComponent<T>() : nullptr;
}

// Skips fish that are gone, so the result can be shorter than the list and its indexes need not
// match.
inline std::vector<Transform*> Followers(const FishTransformList& list) {
    std::vector<Transform*> out;
    for (auto& t : list)
        if (Transform* p = t.get()) out.push_back(p);
    return out;
}

}  // namespace schools
