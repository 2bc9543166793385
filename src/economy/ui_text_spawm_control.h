#pragma once
// The play scene's gold ledger and catch feedback: debits and credits of the stored balance,
// the floating score, experience and level, and the rocket gauge.
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class UiImage;
class UiText;
}  // namespace engine

class UiTextSpawmControl : public engine::Component {
public:
    engine::Ref<engine::GameObject> _UiRoot;    // score texts are created under it
    engine::Ref<engine::GameObject> _TextChil;  // template of one score text
    engine::Ref<engine::UiText> TextGold;
    engine::Ref<engine::UiImage> EXPbar;        // fill: progress to the next level
    engine::Ref<engine::UiText> TextLevel;
    engine::Ref<engine::UiImage> RocketImg;     // fill: the rocket gauge

    static inline engine::Ref<UiTextSpawmControl> Instance;

    // A catch at a world position worth `gold` (the base reward): score text, experience,
    // gauge, maybe a rocket and a level-up. The gold itself is credited when the text lands.
    void CallTextEff(engine::Vec3 _pos, int gold);
    void PushGold(int gold);
    void MinusGold(int gold);

    void Start() override;
    void OnDestroy() override;

    // Fill amounts are kept in [0, 1]; the gauge and level-up rules rely on it.
    static void SetFill(engine::UiImage* img, float v);

private:
    void showGold();
};
