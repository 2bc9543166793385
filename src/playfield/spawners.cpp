#include "playfield/spawners.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/world.h"
#include "playfield/formations.h"
#include "playfield/swim.h"

using namespace engine;

float ScreenLimitHieght() { return float(Screen::height() / 200); }
float ScreenLimitWith() { return float(Screen::width() / 200); }

FishTypeSpawmControl::Placement FishTypeSpawmControl::Place(int edge, float r, float H, float W, float d) {
    // Near a corner the band turns the fish away from the nearer side edge.
    auto band = [](float r, float half, int lo0, int hi0, int lo1, int hi1, int lo2, int hi2) {
        if (r < -half) return std::pair{lo0, hi0};
        if (r <= half) return std::pair{lo1, hi1};
        return std::pair{lo2, hi2};
    };
    std::pair<int, int> b;
    Vec3 p;
    switch (edge) {
        case 0:
            p = {-1 - W - d, r, 0};
            b = band(r, H / 2, 25, 65, -45, 45, -65, -25);
            break;
        case 1:
            p = {r, H + 1 + d, 0};
            b = band(r, W / 2, 295, 335, -135, -35, -155, -115);
            break;
        case 2:
            p = {r, -1 - H - d, 0};
            b = band(r, W / 2, 25, 65, 35, 145, 115, 155);
            break;
        default:
            p = {W + 1 + d, r, 0};
            b = band(r, H / 2, 115, 165, 135, 235, 205, 245);
            break;
    }
    return {p, b.first, b.second};
}

void FishTypeSpawmControl::Start() {
    limitHieght = ScreenLimitHieght();
    limitWith = ScreenLimitWith();
}

void FishTypeSpawmControl::OnEnable() {
    if (!checked_) CheckTemplates();
    // Each activation starts afresh, with the full first wait; only the first may start in the past.
    float first = started_ ? std::max(0.0f, StartWaitTime) : StartWaitTime;
    started_ = true;
    if (!_pre.empty()) StartCoroutine(spawnLoop(first));
}

bool FishTypeSpawmControl::CheckTemplates() {
    checked_ = true;
    std::string problems;
    auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
    auto label = [&](size_t i) { return "_pre[" + std::to_string(i) + "] \"" + _pre[i]->name + "\""; };
    if (_pre.empty()) add("no templates, nothing spawns");
    for (size_t i = 0; i < _pre.size(); ++i) {
        const GameObject* t = _pre[i].get();
        if (!t) {
            add("_pre[" + std::to_string(i) + "] has no template (skipped)");
            continue;
        }
        bool chain = t->GetComponent<FishFollowLeaderControl>() != nullptr;
        bool flock = t->GetComponent<FishFlockLeaderControl>() != nullptr;
        if (i == 1 && !chain) add(label(i) + " carries no FishFollowLeaderControl");
        if (i == 2 && !flock) add(label(i) + " carries no FishFlockLeaderControl");
        if ((chain && i != 1) || (flock && i != 2)) add(label(i) + " is a leader out of place");
    }
    if (problems.empty()) return true;
    Log::Error("FishTypeSpawmControl \"" + gameObject()->name + "\": bad template list: " + problems +
               " (spawning what it can)");
    return false;
}

Routine FishTypeSpawmControl::spawnLoop(float firstWait) {
    // The fish of the past, at once, each as old as it would be now.
    float wait = firstWait;
    for (; wait < 0 && countTime > 0; wait += countTime) spawnOne(-wait);
    wait = std::max(0.0f, wait);
    while (true) {
        co_await WaitForSeconds{wait};
        spawnOne();
        co_await WaitForSeconds{countTime};
        // The next pass waits 0 s, which lasts until the next frame.
        wait = 0;
    }
}

void FishTypeSpawmControl::spawnOne(float age) {
    if (limitHieght == 0 && limitWith == 0) Start();  // spawning before the first Start
    int a = Random::Range(0, int(_pre.size()));
    GameObject* templ = _pre[size_t(a)].get();
    GameObject* fish = templ ? Instantiate(templ) : nullptr;
    float H = limitHieght, W = limitWith;
    int edge = Random::Range(0, 4);
    float r = edge == 0 || edge == 3 ? Random::Range(1 - H, H - 1) : Random::Range(1 - W, W - 1);
    Placement pl = Place(edge, r, H, W, _distance);
    int heading = Random::Range(pl.headingLo, pl.headingHi);
    if (!fish) return;
    fish->transform()->setPosition(pl.position);
    fish->transform()->setRotationZ(float(heading));
    // A well-formed list has its chain leader at 1 and its flock leader at 2; a leader found
    // anywhere else still gets its group rather than swimming on alone and unseen.
    FishGroupLeader* group = nullptr;
    if (auto* chain = fish->GetComponent<FishFollowLeaderControl>()) {
        chain->FollowStart();
        group = chain;
    } else if (auto* flock = fish->GetComponent<FishFlockLeaderControl>()) {
        flock->FlockStart();
        group = flock;
    }
    if (age > 0) advance(fish, group, age);
}

void FishTypeSpawmControl::advance(GameObject* fish, FishGroupLeader* group, float age) {
    // Straight on at the guide's speed: a chain keeps its line and a flock its spread, and no
    // turn is due that early in a fish's life.
    Swim* s = fish->GetComponent<Swim>();
    Vec3 dir = fish->transform()->right();
    Vec3 delta = dir * ((s ? s->Speed : 0) * age);
    float W = limitWith, H = limitHieght;
    // Beyond an edge and heading further out: it crossed the whole field and would never be seen.
    auto gone = [&](Vec3 p) {
        return (p.x > W && dir.x > 0) || (p.x < -W && dir.x < 0) || (p.y > H && dir.y > 0) || (p.y < -H && dir.y < 0);
    };
    fish->transform()->Translate(delta);
    if (!group) {
        if (gone(fish->transform()->position())) Destroy(fish);
        return;
    }
    bool any = false;
    for (const Ref<Transform>& t : group->_fish)
        if (Transform* m = t.get()) {
            m->Translate(delta);
            if (gone(m->position()))
                Destroy(m->gameObject());
            else
                any = true;
        }
    if (!any) Destroy(fish);  // the guide of a group that is all gone
}
