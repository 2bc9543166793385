#pragma once
// The spawners of normal play: each sends fish, chains and flocks in from a random screen
// edge, turned into the screen, at its own pace, for as long as its group is active.
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"

class FishGroupLeader;

// The screen's half-extents in world units as the spawners and patterns count them: pixels
// divided by 200 in integer arithmetic (1920 x 1080 gives 9 x 5). Expects a camera showing
// 100 pixels a unit, centred on the origin.
float ScreenLimitHieght();
float ScreenLimitWith();

class FishTypeSpawmControl : public engine::Component {
public:
    // Index 1 must carry a chain leader and index 2 a flock leader; the others are plain fish.
    std::vector<engine::Ref<engine::GameObject>> _pre;
    float countTime = 1;
    // Seconds before the first fish. Negative: the spawner started that long before its first
    // activation, so the fish it would have sent since are already swimming inside the field
    // (chains and flocks whole) when the room opens. Later activations wait max(0, this).
    float StartWaitTime = 0;
    float _distance = 0;
    float limitHieght = 0;
    float limitWith = 0;

    struct Placement {
        engine::Vec3 position;
        int headingLo, headingHi;  // the heading band, upper end exclusive
    };
    // Where a fish entering from `edge` (0 left, 1 top, 2 bottom, 3 right) at `r` along it
    // starts, and the band its heading is drawn from.
    static Placement Place(int edge, float r, float H, float W, float d);

    void Start() override;
    void OnEnable() override;

    // Checks the template list once and says what is wrong with it in one error line; true
    // when it is well-formed.
    bool CheckTemplates();

private:
    bool checked_ = false;
    bool started_ = false;  // the first activation, the only one that fills in the past
    engine::Routine spawnLoop(float firstWait);
    // A fish, chain or flock as if it had entered `age` seconds ago and swum straight on.
    void spawnOne(float age = 0);
    void advance(engine::GameObject* fish, FishGroupLeader* group, float age);
};
