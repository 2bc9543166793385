#include "economy/gold_text.h"

#include "economy/gold.h"
#include "store/settings.h"
#include "engine/ui.h"

using namespace engine;

namespace {
void Show(UiText* lb, int value) {
    if (!lb) return;
    std::string s = std::to_string(value);  // short: no allocation
    if (lb->text != s) lb->text = s;
}
}  // namespace

void GoldText::Awake() { _lb = GetComponent<UiText>(); }
void GoldText::Update() { Show(_lb.get(), economy::ReadGold()); }

void ItemCountLb::Awake() { _lb = GetComponent<UiText>(); }
void ItemCountLb::Update() { Show(_lb.get(), store::Settings::GetInt(_str, 0)); }
