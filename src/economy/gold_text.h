#pragma once
// Labels that show a stored number in any scene: the balance, or one item counter.
#include <string>

#include "engine/object.h"

namespace engine {
class UiText;
}

class GoldText : public engine::Component {
public:
    engine::Ref<engine::UiText> _lb;
    void Awake() override;
    void Update() override;
};

class ItemCountLb : public engine::Component {
public:
    std::string _str;  // the item counter's stored-settings key
    engine::Ref<engine::UiText> _lb;
    void Awake() override;
    void Update() override;
};
