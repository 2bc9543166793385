#include "playfield/stand_in.h"

#include <algorithm>

#include "engine/physics.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/time.h"
#include "engine/world.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

using namespace engine;

namespace {
// Far enough outside the screen for the largest fish to start unseen.
constexpr float kEntryMargin = 3.0f;
// A fish this far from the centre has turned away without ever being seen: nothing else would
// ever remove it.
constexpr float kLostRadius = 24.0f;
}  // namespace

void StandInSpawner::OnEnable() {
    spawned_ = 0;
    totalWeight_ = 0;
    for (const Kind& k : kinds) totalWeight_ += std::max(0, k.weight);
    if (totalWeight_ > 0) StartCoroutine(spawnLoop());
}

Routine StandInSpawner::spawnLoop() {
    while (burst == 0 || spawned_ < burst) {
        co_await WaitForSeconds{Random::Range(minInterval, maxInterval)};
        if (alive() < maxAlive) spawnOne();
    }
}

int StandInSpawner::alive() const {
    return int(std::count_if(fish_.begin(), fish_.end(), [](const Tracked& t) { return t.swim.alive(); }));
}

void StandInSpawner::spawnOne() {
    int pick = Random::Range(0, totalWeight_);
    const Kind* kind = &kinds.front();
    for (const Kind& k : kinds) {
        if (pick < std::max(0, k.weight)) {
            kind = &k;
            break;
        }
        pick -= std::max(0, k.weight);
    }
    // Screen half-extents in world units, as the spawners count them (1920 x 1080 gives 9 x 5).
    int halfW = Screen::width() / 200, halfH = Screen::height() / 200;
    bool fromLeft = Random::Range(0, 2) == 0;
    // Clear of the cannon and the bet buttons below, and of most of the panels above.
    float y = Random::Range(-float(halfH) + 2.0f, float(halfH) - 0.8f);
    float x = fromLeft ? -(float(halfW) + kEntryMargin) : float(halfW) + kEntryMargin;
    float heading = (fromLeft ? 0.0f : 180.0f) + Random::Range(-headingSpread, headingSpread);
    GameObject* fish = Instantiate(kind->templateName, {x, y, 0}, heading);
    ++spawned_;
    if (!fish) return;
    if (Swim* s = fish->GetComponent<Swim>())
        fish_.push_back({s, Time::time() + Random::Range(minTurnGap, maxTurnGap)});
}

void StandInSpawner::Update() {
    float now = Time::time();
    fish_.erase(std::remove_if(fish_.begin(), fish_.end(), [](const Tracked& t) { return !t.swim.alive(); }),
                fish_.end());
    for (Tracked& t : fish_) {
        Swim* s = t.swim.get();
        if (!s->isActiveAndEnabled()) continue;  // dying
        if (s->transform()->position().xy().sqrLength() > kLostRadius * kLostRadius) {
            Destroy(s->gameObject());
            continue;
        }
        if (now >= t.nextTurn) {
            s->Rotate(Random::Range(-maxTurn, maxTurn));
            t.nextTurn = now + Random::Range(minTurnGap, maxTurnGap);
        }
    }
}

void StandInWave::Update() {
    Transform* t = transform();
    t->setPosition(t->position() - t->right() * (speed * Time::smoothDeltaTime()));
}

void StandInWave::OnTriggerEnter2D(Collider2D* other) {
    if (!other->CompareTag("fish")) return;
    if (auto* fish = other->GetComponent<FishControl>()) fish->CollisionWithWave();
}

void StandInWave::OnBecameInvisible() {
    if (FishManage* m = FishManage::Instance.get()) m->BonusTime();
    gameObject()->SetActive(false);
}
