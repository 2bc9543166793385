#include "economy/eff_score_text_control.h"

#include <string>

#include "economy/gold.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace {
constexpr float kFlightSeconds = 0.8f;
constexpr float kRise = 0.1f;  // world units
}  // namespace

void effScoreTextControl::Awake() { _lb = GetComponent<UiText>(); }

void effScoreTextControl::InitEffScore(Vec3 _trs, int gold) {
    std::string label = "+" + std::to_string(gold);
    if (UiTextSpawmControl::BonusCoin == 3)
        label += "x3";
    else if (UiTextSpawmControl::BonusCoin == 2)
        label += "x2";
    if (UiText* lb = _lb.get()) lb->text = label;

    uiCam = Camera::main();
    Camera* cam = uiCam.get();
    Vec3 at = cam ? cam->WorldToScreenPoint(_trs) : _trs;
    at.z = 0;
    float unit = cam ? cam->pixelsPerUnit() : 1.0f;
    transform()->setPosition(at);
    Tween::Move(this, gameObject(), at + Vec3{0, kRise * unit, 0}, kFlightSeconds).onComplete(this, [this, gold] {
        Destroy(gameObject());
        if (UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get())
            ledger->PushGold(economy::SaturatedAdd(0, int64_t(gold) * UiTextSpawmControl::BonusCoin));
    });
}
