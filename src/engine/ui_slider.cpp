#include "engine/ui_slider.h"

#include <algorithm>
#include <cmath>

#include "engine/input.h"
#include "engine/ui.h"

namespace engine {

void UiSlider::Start() { show(); }

void UiSlider::SetValueWithoutNotify(float v) {
    value = std::clamp(v, 0.0f, 1.0f);
    show();
}

void UiSlider::SetValue(float v) {
    // Whole steps of a hundredth, so a stored percentage reads back as shown.
    float before = value;
    SetValueWithoutNotify(std::round(std::clamp(v, 0.0f, 1.0f) * 100.0f) / 100.0f);
    if (value != before && onChanged) onChanged(value);
}

void UiSlider::show() {
    UiRect* r = GetComponent<UiRect>();
    if (GameObject* f = fill.get(); f && r)
        if (auto* fr = f->GetComponent<UiRect>()) fr->size.x = value * r->size.x;
    if (GameObject* k = knob.get(); k && r) {
        Vec3 p = k->transform()->localPosition();
        k->transform()->setLocalPosition({(value - r->pivot.x) * r->size.x, p.y, p.z});
    }
}

void UiSlider::Update() {
    UiRect* r = GetComponent<UiRect>();
    if (!r) return;
    Vec2 p = Input::mousePosition();
    if (Input::GetMouseButtonDown(0)) {
        // Only a press that a tap on the slider would get (not through a panel above it).
        dragging_ = false;
        for (GameObject* g = UI::HitTest(p) ? UI::HitTest(p)->gameObject() : nullptr; g; g = g->parent())
            if (g == gameObject()) {
                dragging_ = true;
                break;
            }
    }
    if (dragging_) {
        Rect s = r->screenRect();
        if (s.w > 0) SetValue((p.x - s.x) / s.w);
        if (!Input::GetMouseButton(0)) dragging_ = false;
    }
}

}  // namespace engine
