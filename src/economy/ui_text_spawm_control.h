#pragma once
// The play scene's gold ledger and catch feedback: debits and credits of the stored balance,
// the floating score, experience and level, the rocket gauge and the reward multiplier.
// It knows neither the cannon nor the fish: the scene wires its events to them.
#include <cstdint>
#include <vector>

#include "engine/event.h"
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
    std::vector<engine::Ref<engine::GameObject>> keepClear;  // UI nodes the score texts never cover
    engine::Ref<engine::GameObject> LevelUpBanner;  // "LEVEL UP", shown for a moment at each level-up

    static inline engine::Ref<UiTextSpawmControl> Instance;
    // Pays out every catch: 1, or 2 or 3 while an item runs (callers use GunControl::BonusCoin).
    static inline int32_t BonusCoin = 1;

    engine::Event<> RocketReady;  // the gauge filled up: the cannon turns into the rocket
    engine::Event<> LevelUp;      // the experience bar filled up: the bonus round starts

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
    void hideBanner();
};
