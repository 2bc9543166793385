#pragma once
// UI nodes in screen space: canvases of rectangles, images, labels and buttons, with
// pointer hit-testing that lets the topmost target take a press.
#include <functional>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/event.h"
#include "engine/object.h"
#include "engine/render.h"

namespace engine {

// A root of UI; its children's positions are logical screen pixels (origin lower left).
class Canvas : public Component {
public:
    int sortingOrder = 0;
    // A dialog: while it is shown, a press inside the frame of its nodes reaches nothing under
    // it, target or not; once it goes, presses inside its last frame are kept from the canvases
    // under it for kModalAfterCloseSeconds, so a fast second tap on the button that closed it
    // does not land on what lay below.
    bool modal = false;
    static constexpr double kModalAfterCloseSeconds = 0.3;
    void Awake() override;
    void OnDestroy() override;
};

// Size and pivot of a UI node; the node's transform position is its pivot point.
class UiRect : public Component {
public:
    Vec2 size{100, 100};
    Vec2 pivot{0.5f, 0.5f};
    Rect screenRect() const;  // in logical screen pixels, with the transform's scale
};

class UiGraphic : public Component {
public:
    Color color = Color::white();
    bool raycastTarget = true;
    UiRect* rect() const;
};

class UiImage : public UiGraphic {
public:
    SpriteId sprite = 0;  // 0 draws a plain rectangle in `color`
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1.0f;
    bool fillFromEnd = false;
    int sliceBorder = 0;  // pixels of the sprite kept unscaled at each edge (9-slice)
    int sliceTop = -1;    // at the top edge instead, when set (a title band as tall in any size)
    bool preserveAspect = false;
    void setSprite(std::string_view name) { sprite = Assets::FindSprite(name); }
};

class UiText : public UiGraphic {
public:
    UiText() { raycastTarget = false; }
    std::string text;
    float fontSize = 36;
    TextAlign align = TextAlign::Center;
    bool bold = false;
    Color outline = Color(0, 0, 0, 0);
    bool richText = true;  // false: "<b>" and the like are shown as written (typed text)
    // A line wider than the box is drawn smaller, to the box's width (a balance of ten digits);
    // off where the text moves inside its box instead (typed text).
    bool fitWidth = true;
};

class Button : public Component {
public:
    bool interactable = true;
    // Click: pointer released over the button it went down on.
    template <class C>
    void AddListener(C* obj, void (C::*m)()) { onClick.Add(obj, m); }
    template <class C>
    void RemoveListener(C* obj, void (C::*m)()) { onClick.Remove(obj, m); }
    // A function listener, skipped once `owner` is gone; the id removes it.
    int AddListener(const Component* owner, std::function<void()> fn);
    void RemoveListener(int id);
    void RemoveAllListeners();
    void Click();  // what a click does (also for tests and keyboard use)
    void PointerDown();

    Event<> onClick;
    Event<> onPointerDown;
    bool pressed() const { return pressed_; }

private:
    friend void UiStepImpl();
    struct FnListener {
        int id;
        Ref<Component> owner;
        std::function<void()> fn;
    };
    std::vector<FnListener> fns_;
    std::vector<FnListener> downFns_;
    int nextId_ = 0;
    bool pressed_ = false;

public:
    int AddPointerDownListener(const Component* owner, std::function<void()> fn);
};

namespace UI {
// The topmost raycast target under a screen point, or null.
UiGraphic* HitTest(Vec2 screen);
bool IsPointerOverUI();
// Canvases in draw order, and a canvas' nodes in draw order (parents before children).
std::vector<Canvas*> CanvasesInOrder();
void CollectNodes(GameObject* root, std::vector<GameObject*>& out);
// Builds a node with a UiRect under parent (a canvas or another node).
GameObject* CreateNode(std::string_view name, GameObject* parent, Vec2 pos, Vec2 size);
UiImage* AddImage(GameObject* node, std::string_view sprite, Color color = Color::white());
UiText* AddText(GameObject* node, std::string_view text, float fontSize, Color color = Color::white(),
                TextAlign align = TextAlign::Center);
}  // namespace UI

}  // namespace engine
