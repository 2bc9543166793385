#pragma once
// Stand-ins that keep the play field alive until the real spawners, formations and wave
// arrive: an edge spawner for the `Normal` and `Bonus` groups, and a plain sweep object.
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"

class Swim;

// Sends fish of weighted kinds in from the left and right screen edges at random heights,
// heading across, and gives each a small random turn now and then. Starts afresh whenever
// its object is activated.
class StandInSpawner : public engine::Component {
public:
    struct Kind {
        std::string templateName;
        int weight = 1;
    };
    std::vector<Kind> kinds;
    float minInterval = 0.5f, maxInterval = 1.3f;  // seconds between two fish
    int maxAlive = 24;                             // of this spawner's fish
    int burst = 0;              // fish per activation; 0 spawns for as long as it is active
    float headingSpread = 12;   // degrees either side of straight across
    float maxTurn = 25;         // degrees either way
    float minTurnGap = 2, maxTurnGap = 5;  // seconds between one fish's turns

    void OnEnable() override;
    void Update() override;
    int alive() const;
    int spawnedThisActivation() const { return spawned_; }

private:
    struct Tracked {
        engine::Ref<Swim> swim;
        float nextTurn;
    };
    std::vector<Tracked> fish_;
    int spawned_ = 0;
    int totalWeight_ = 0;

    engine::Routine spawnLoop();
    void spawnOne();
};

// Crosses the screen right to left, washes away the fish it touches, and starts the bonus
// round once it has left the screen.
class StandInWave : public engine::Component {
public:
    float speed = 2;  // world units per second, along its own left axis

    void Update() override;
    void OnTriggerEnter2D(engine::Collider2D* other) override;
    void OnBecameInvisible() override;
};
