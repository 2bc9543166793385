#pragma once
// The coin that flies off a killed fish towards the balance, with the coin cue.
#include "engine/object.h"

class coinEffControl : public engine::Component {
public:
    void Awake() override;
};
