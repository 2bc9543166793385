#pragma once
// The drawing model: cameras, sprite and text renderers with sorting layers, visibility
// events and the animator. No drawing happens here; front ends read the renderers.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.h"
#include "engine/object.h"

namespace engine {

// The logical screen in pixels (the window scales it).
namespace Screen {
int width();
int height();
void SetSize(int w, int h);
}  // namespace Screen

// Sorting layers draw in the order they are defined; unknown names go to "Default".
namespace SortingLayers {
void Define(const std::vector<std::string>& namesInOrder);
int Id(std::string_view name);
const std::string& Name(int id);
}  // namespace SortingLayers

class Camera : public Component {
public:
    float orthographicSize = 5.4f;  // half the view height in world units
    Color backgroundColor = Color::rgba8(8, 40, 80);
    int depth = 0;

    static Camera* main();
    Vec3 WorldToScreenPoint(Vec3 world) const;
    // The point at the camera's depth (z of the camera), like a near-plane hit.
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    Rect viewRect() const;  // world rectangle seen
    float pixelsPerUnit() const;

    void Awake() override;
    void OnDestroy() override;
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Renderer : public Component {
public:
    int sortingLayer = 0;
    int sortingOrder = 0;
    Color color = Color::white();
    void setSortingLayer(std::string_view name) { sortingLayer = SortingLayers::Id(name); }

    bool isVisible() const { return visible_; }
    virtual Rect worldBounds() const = 0;
    virtual bool hasContent() const = 0;

    void Awake() override;
    void OnDestroy() override;

private:
    friend void VisibilityStepImpl();
    bool visible_ = false;
    bool everSeen_ = false;
    size_t registryIndex_ = 0;
    friend struct RendererRegistry;
};

class SpriteRenderer : public Renderer {
public:
    SpriteId sprite = 0;
    bool flipX = false, flipY = false;
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1.0f;
    bool fillFromEnd = false;  // horizontal from the right, vertical from the top, radial clockwise
    void setSprite(std::string_view name);
    Rect worldBounds() const override;
    bool hasContent() const override { return sprite != 0; }
};

enum class TextAlign { Left, Center, Right };

// Text in the world (floating scores). Size is the font's pixel height at scale 1.
class TextRenderer : public Renderer {
public:
    std::string text;
    float fontSize = 36;
    TextAlign align = TextAlign::Center;
    bool bold = true;
    Color outline = Color(0, 0, 0, 0.8f);
    Rect worldBounds() const override;
    bool hasContent() const override { return !text.empty(); }
};

struct AnimatorController {
    struct State {
        std::string name;
        std::vector<ClipId> variants;  // one clip, or one per value of the parameter
        std::string parameter;         // selects the variant by its rounded value
        float speed = 1.0f;
        std::string next;  // state to enter when a clip that does not loop ends
    };
    std::vector<State> states;
    const State* find(std::string_view name) const;
};

class Animator : public Component {
public:
    std::shared_ptr<const AnimatorController> controller;
    float speed = 1.0f;
    SpriteRenderer* target = nullptr;  // defaults to the object's sprite renderer

    void Play(std::string_view state, int layer = 0, float normalizedTime = 0.0f);
    void SetFloat(std::string_view name, float v);
    float GetFloat(std::string_view name) const;
    std::string currentState(int layer = 0) const;
    float normalizedTime(int layer = 0) const;

    void Awake() override;
    void Update() override;

private:
    struct Layer {
        const AnimatorController::State* state = nullptr;
        double time = 0;  // seconds into the clip
    };
    std::vector<Layer> layers_;
    std::vector<std::pair<std::string, float>> params_;
    ClipId clipOf(const AnimatorController::State& s) const;
    void apply(Layer& l);
};

namespace detail {
const std::vector<Renderer*>& AllRenderers();
const std::vector<Camera*>& AllCameras();
}  // namespace detail

}  // namespace engine
