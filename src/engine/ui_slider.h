#pragma once
// A horizontal slider on a UI node: pressing or dragging on it sets the value from the
// pointer's x; the controller's d-pad steps it while it has the focus (engine/ui_focus.h).
#include <functional>

#include "engine/object.h"

namespace engine {

class UiSlider : public Component {
public:
    float value = 1;      // 0..1
    float step = 0.05f;   // one d-pad press
    Ref<GameObject> fill;  // a child node from the left end: its width follows the value
    Ref<GameObject> knob;  // moved to the value's x

    // Called after each change by the player (not by SetValueWithoutNotify).
    std::function<void(float)> onChanged;

    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    void Step(int direction) { SetValue(value + float(direction) * step); }
    bool dragging() const { return dragging_; }

    void Start() override;
    void Update() override;

private:
    void show();
    bool dragging_ = false;
};

}  // namespace engine
