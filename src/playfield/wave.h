#pragma once
// The level-up wave: crosses the screen right to left, washes away every fish it touches
// without reward, and starts the bonus round once it has left the screen.
#include "engine/object.h"

class WaveControl : public engine::Component {
public:
    float speed = 2;  // world units per second, along its own left axis

    void Update() override;
    void OnTriggerEnter2D(engine::Collider2D* other) override;
    void OnBecameInvisible() override;
};
