#pragma once
// Power-up items of a play room: the item panel, the item purchase buttons, the lock that
// dims item buttons while a multiplier runs, and the notice that hides itself.
#include <string>

#include "engine/object.h"

namespace engine {
class Button;
class UiImage;
class UiText;
}  // namespace engine

namespace items {

// Stored item counters (integers, 0 when absent).
inline constexpr const char* kItemX2Key = "itemx2";
inline constexpr const char* kItemX3Key = "itemx3";
inline constexpr const char* kItemCaMapKey = "itemcamap";
inline constexpr const char* kItemMucKey = "itemmuc";
inline constexpr const char* kItemNtKey = "itemnt";
inline constexpr const char* kItemBomKey = "itembom";

inline constexpr int kStrikeDamage = 10000;
inline constexpr float kMultiplierSeconds = 60.0f;

}  // namespace items

class ItemControl : public engine::Component {
public:
    engine::Ref<engine::GameObject> efBoom;  // bomb template; also the source of the strikes' hits
    engine::Ref<engine::GameObject> efNT;    // atom-bomb effect template
    engine::Ref<engine::GameObject> shop;    // the item shop panel
    engine::Ref<engine::UiText> _lb;         // the shop's balance label
    engine::Ref<engine::GameObject> thuong;  // a reward notice (unused here)
    engine::Ref<engine::GameObject> popUp;   // not enough gold
    engine::Ref<engine::GameObject> efStrike;  // template played on each fish a shark or squid strike hits
    engine::Ref<engine::UiText> bonusBadge;    // "x2  45 s" while a multiplier runs
    engine::Ref<engine::GameObject> bonusBox;  // shown and hidden with the badge (its own node when unset)

    // Each uses one item, or opens the shop when none is owned.
    void ItemX2();
    void ItemX3();
    void DestroyCaMap();
    void DestroyMuc();
    void DestroyAll();
    void FocusBoom();  // bind to the press, so that the same touch drags the bomb and drops it

    void ResetGoldBonus();
    void closeShop();
    void cancleads();
    void homeButton();
    void showAds();

    void Update() override;
    double bonusSecondsLeft() const;

private:
    double bonusEnds_ = 0;
    void multiplier(const char* key, int factor);
    void strike(const char* key, bool sharks);
};

// One purchase button of the item shop.
class ButtonBuyControl : public engine::Component {
public:
    std::string _str;                       // counter key of the item it sells
    int price = 0;                          // gold
    engine::Ref<engine::UiText> priceLb;
    engine::Ref<engine::GameObject> popUp;  // not enough gold
    engine::Ref<engine::UiText> _txt;       // optional: the balance after a purchase

    void Click();

    // The gold shop's packs, forwarded to IAPManager.Instance (defined with the gold shop,
    // in the menus library).
    void Buy50();
    void Buy100();
    void Buy200();
    void Buy500();
    void Buy1000();
    void Buy2000();
    void Buy5000();
    void Buy10000();
};

// Dims an item button and makes it ignore taps while a multiplier runs.
class enableitem : public engine::Component {
public:
    engine::Ref<engine::Button> _box;  // what receives the button's taps
    engine::Ref<engine::UiImage> _spr;

    void Update() override;
};

// A notice that hides itself 0.8 s after each time it is shown.
class deactiveThuong : public engine::Component {
public:
    void OnEnable() override;

private:
    void hide();
};

// Removes its object a while after it appears (the atom-bomb effect).
class TimedEffect : public engine::Component {
public:
    float lifetime = 1.5f;
    void Start() override;
};
