#pragma once
// The waiting indicator shown while an HTTP call runs: one cell per name (a dimmed screen
// that takes the pointer, a turning spinner, an optional text), shown and hidden by name.
// A scene singleton; its canvas draws over the scene.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/object.h"
#include "server/instance_mono_base.h"

namespace engine {
class UiRect;
class UiText;
}  // namespace engine

namespace payment {

// Turns its own node about the axis out of the screen.
class ImageSpiner : public engine::Component {
public:
    float speed = -200;  // degrees per second; negative turns clockwise
    engine::Ref<engine::UiRect> rtf;
    void Awake() override;
    void Update() override;
};

class WaittingUI : public NetWork::InstanceMonoBase<WaittingUI> {
public:
    struct Cell {
        engine::Ref<engine::UiRect> rect;
        engine::Ref<engine::GameObject> gameObject;
        engine::Ref<engine::UiText> text_desc;
        int32_t status = 0;  // 1 while shown, 0 once hidden
    };

    std::vector<Cell> cells;                 // every cell, in creation order
    std::map<std::string, size_t> usedCells; // name -> index into cells
    engine::Ref<engine::GameObject> cellTemp;

    // Under `parent`, or under the indicator's own node when it is null.
    void Show(const std::string& name, engine::GameObject* parent, const std::string& desc);
    // The parent node's name is the indicator's name.
    void Show(engine::GameObject* parent, const std::string& desc);
    void Hide(const std::string& name);

    const Cell* FindCell(const std::string& name) const;
    bool IsShowing(const std::string& name) const;

    static constexpr const char* kTemplateName = "WaittingCell";
    static constexpr int kSortingOrder = 1000;  // above every scene canvas

protected:
    void Init() override;
    void OnDestroy() override;
};

// Builds the indicator object (canvas, component and its hidden "CellTemp"); registers the
// cell template and the spinner image on first use.
engine::GameObject* CreateWaittingUI();
void RegisterWaittingCell();

}  // namespace payment
