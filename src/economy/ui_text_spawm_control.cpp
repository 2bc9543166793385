#include "economy/ui_text_spawm_control.h"

#include <string>

#include "economy/eff_score_text_control.h"
#include "economy/gold.h"
#include "store/settings.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;
using namespace economy;

namespace {
// Level 1 needs 950 experience, so 475 gives 0.5. The result can exceed 1 and is clamped by the
// callers.
float ExpFill() { return ReadExp() / float(LevelThreshold(ReadLevel())); }
constexpr float kBannerSeconds = 2.5f, kBannerGrowSeconds = 0.4f, kBannerStartScale = 0.3f;
}  // namespace

void UiTextSpawmControl::SetFill(UiImage* img, float v) {
    if (img) img->fillAmount = Clamp01(v);
}

void UiTextSpawmControl::Start() {
    Instance = this;
    showGold();
    SetFill(EXPbar.get(), ExpFill());
    if (UiText* t = TextLevel.get()) t->text = std::to_string(ReadLevel());
    if (GameObject* b = LevelUpBanner.get()) b->SetActive(false);
}

void UiTextSpawmControl::hideBanner() {
    if (GameObject* b = LevelUpBanner.get()) b->SetActive(false);
}

void UiTextSpawmControl::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void UiTextSpawmControl::showGold() {
    if (UiText* t = TextGold.get()) t->text = std::to_string(ReadGold());
}

void UiTextSpawmControl::PushGold(int gold) {
    AddGold(gold);
    showGold();
}

void UiTextSpawmControl::MinusGold(int gold) {
    // Widened before negating, since the negative of the lowest int does not fit in an int.
    AddGold(-int64_t(gold));
    showGold();
}

void UiTextSpawmControl::CallTextEff(Vec3 _pos, int gold) {
    if (GameObject* templ = _TextChil.get()) {
        GameObject* text = Instantiate(templ, {}, 0, _UiRoot.get());
        if (auto* eff = text ? text->GetComponent<effScoreTextControl>() : nullptr) eff->InitEffScore(_pos, gold);
    }

    // Experience counts the base reward; the multiplier only pays.
    store::Settings::SetFloat(kExpKey, ReadExp() + float(gold));
    float expFill = Clamp01(ExpFill());
    SetFill(EXPbar.get(), expFill);

    if (UiImage* gauge = RocketImg.get()) {
        SetFill(gauge, float(gold) / 1000.0f + gauge->fillAmount);
        if (gauge->fillAmount == 1.0f) {
            gauge->fillAmount = 0;
            RocketReady.Invoke();
        }
    }

    // The bar is clamped, so a full bar means the threshold is reached; the excess is lost.
    if (expFill == 1.0f) {
        int level = SaturatedAdd(ReadLevel(), 1);
        store::Settings::SetInt(kLevelKey, level);
        store::Settings::SetFloat(kExpKey, 0.0f);
        if (UiText* t = TextLevel.get()) t->text = std::to_string(level);
        if (GameObject* b = LevelUpBanner.get()) {
            b->SetActive(true);
            b->transform()->setLocalScale({kBannerStartScale, kBannerStartScale, 1});
            Tween::Scale(this, b, Vec3::one(), kBannerGrowSeconds).ease(Ease::OutBack);
            CancelInvoke(&UiTextSpawmControl::hideBanner);
            Invoke(&UiTextSpawmControl::hideBanner, kBannerSeconds);
        }
        LevelUp.Invoke();
    }
}
