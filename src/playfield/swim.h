#pragma once
// Every fish's mover: straight ahead along its right axis, and eased turns that others can
// follow through EventRotate.
#include "engine/event.h"
#include "engine/object.h"

class Swim : public engine::Component {
public:
    using Event_RotationStart = engine::Event<float>;  // the requested angle, degrees, signed

    struct RotateData {
        float rotateDir = 1;          // +1 counter-clockwise, -1 clockwise
        float angleAbs = 0;           // size of the requested turn, degrees
        float stopRotateRadian = 0;   // 0.95 x angleAbs (degrees, whatever the name says)
        float rotatedAngle = 0;       // turned so far
        float rotateDelta = 0;        // turned in the last frame
    };

    Event_RotationStart EventRotate;
    float BoundCircleRadius = 0.5f;  // read by flocks, not by Swim
    RotateData mCurRotateData;
    engine::Ref<engine::Transform> _tr;
    bool acpectRotate = false;  // a turn is in progress
    float RotateSpeed = 90;     // degrees per second at the start of a turn
    float Speed = 1;            // world units per second

    void Rotate(float angle);
    // A new turn replaces the one in progress. A turn of 0 degrees is announced like any
    // other but ends at once: it only stops a turn in progress (the easing divides by the
    // turn's size, so it must never run).
    void StartRotate(float angle);

    void OnEnable() override;
    void Update() override;
};

// Added by the bonus arc line: once on screen, steers steadily towards the heading `a`.
class SwinRotationBonus : public engine::Component {
public:
    bool _check = false;
    float a = 0;

    void OnBecameVisible() override;
    void Update() override;
};
