#include "engine/ui.h"

#include <algorithm>
#include <cstdint>

#include "engine/context.h"
#include "engine/input.h"
#include "engine/phases.h"
#include "engine/time.h"
#include "engine/ui_focus.h"
#include "engine/ui_input.h"
#include "engine/world.h"

namespace engine {

namespace {
struct ModalFrame {
    Ref<Canvas> canvas;  // a handle: a canvas made later at the same address is another dialog
    int order = 0;
    Rect frame{};
    bool open = true;
    double closedAt = 0;
    double until = 0;  // when closed: presses are kept from below until then
};
struct UiState {
    std::vector<Canvas*> canvases;
    Ref<Button> pressed;
    std::vector<ModalFrame> modals;
};
UiState& uiState() { return Context::current().module<UiState>(detail::Module::Ui); }
std::vector<Canvas*>& canvases() { return uiState().canvases; }
Button* buttonOf(GameObject* g) {
    // The press goes to the nearest button at or above the hit node.
    for (; g; g = g->parent())
        if (auto* b = g->GetComponent<Button>()) return b;
    return nullptr;
}

// The bounding box of a canvas' shown nodes.
bool frameOf(Canvas* c, Rect& out) {
    std::vector<GameObject*> nodes;
    UI::CollectNodes(c->gameObject(), nodes);
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (GameObject* n : nodes) {
        auto* r = n->GetComponent<UiRect>();
        if (!r) continue;
        Rect s = r->screenRect();
        if (!any) {
            x0 = s.x, y0 = s.y, x1 = s.x + s.w, y1 = s.y + s.h;
            any = true;
        } else {
            x0 = std::min(x0, s.x), y0 = std::min(y0, s.y);
            x1 = std::max(x1, s.x + s.w), y1 = std::max(y1, s.y + s.h);
        }
    }
    if (any) out = {x0, y0, x1 - x0, y1 - y0};
    return any;
}

void trackModals(UiState& ps, double now) {
    // A dialog destroyed with its world keeps nothing from the next one.
    ps.modals.erase(std::remove_if(ps.modals.begin(), ps.modals.end(),
                                   [](const ModalFrame& m) { return !m.canvas.alive(); }),
                    ps.modals.end());
    for (ModalFrame& m : ps.modals) {
        const bool shown = m.canvas->isActiveAndEnabled() && m.canvas->modal;
        if (m.open && !shown) {
            m.open = false;
            m.closedAt = now;
            m.until = now + Canvas::kModalAfterCloseSeconds;
        }
    }
    ps.modals.erase(std::remove_if(ps.modals.begin(), ps.modals.end(),
                                   // a clock that went back is a new world's
                                   [now](const ModalFrame& m) { return !m.open && (now >= m.until || now < m.closedAt); }),
                    ps.modals.end());
    for (Canvas* c : canvases()) {
        if (!c->modal || !c->isActiveAndEnabled()) continue;
        Rect frame;
        if (!frameOf(c, frame)) continue;
        auto it = std::find_if(ps.modals.begin(), ps.modals.end(), [c](const ModalFrame& m) { return m.canvas == c; });
        if (it == ps.modals.end()) it = ps.modals.insert(ps.modals.end(), ModalFrame{});
        *it = ModalFrame{Ref<Canvas>(c), c->sortingOrder, frame, true, 0, 0};
    }
}

int canvasOrderOf(GameObject* g) {
    for (; g; g = g->parent())
        if (auto* c = g->GetComponent<Canvas>()) return c->sortingOrder;
    return INT32_MIN;
}

// A press at p whose target (null: none) lies under a shown or just-closed dialog's frame.
bool keptByModal(const UiState& ps, Vec2 p, GameObject* target) {
    const int below = target ? canvasOrderOf(target) : INT32_MIN;
    for (const ModalFrame& m : ps.modals)
        if (m.frame.Contains(p) && below < m.order) return true;
    return false;
}
}  // namespace

void Canvas::Awake() { canvases().push_back(this); }
void Canvas::OnDestroy() {
    auto& c = canvases();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

Rect UiRect::screenRect() const {
    Transform* t = transform();
    Vec3 p = t->position();
    Vec3 s = t->lossyScale();
    // A 100 by 40 node at (300, 200) with scale 2 and pivot 0.5, 0.5 covers 200 by 80 from (200,
    // 160).
    float w = size.x * s.x, h = size.y * s.y;
    return {p.x - pivot.x * w, p.y - pivot.y * h, w, h};
}

UiRect* UiGraphic::rect() const { return GetComponent<UiRect>(); }

int Button::AddListener(const Component* owner, std::function<void()> fn) {
    // Click and pointer-down listeners draw ids from one counter, so an id names one listener
    // across both lists and RemoveListener can search both.
    fns_.push_back({++nextId_, Ref<Component>(owner), std::move(fn)});
    return nextId_;
}
int Button::AddPointerDownListener(const Component* owner, std::function<void()> fn) {
    downFns_.push_back({++nextId_, Ref<Component>(owner), std::move(fn)});
    return nextId_;
}
void Button::RemoveListener(int id) {
    auto drop = [id](std::vector<FnListener>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [id](const FnListener& l) { return l.id == id; }), v.end());
    };
    drop(fns_);
    drop(downFns_);
}
// Drops click listeners of both kinds; pointer-down listeners stay registered.
void Button::RemoveAllListeners() {
    onClick.Clear();
    fns_.clear();
}
void Button::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    // A listener may destroy this button, so self is asked before fns_ is touched again.
    Ref<Button> self(this);
    onClick.Invoke();
    if (!self) return;
    // Iterates over a copy, so listeners can add or remove others; one removed meanwhile still
    // runs this time.
    auto fns = fns_;
    for (auto& l : fns)
        if (l.owner.get() && l.fn) l.fn();
}
void Button::PointerDown() {
    if (!interactable || !isActiveAndEnabled()) return;
    Ref<Button> self(this);
    onPointerDown.Invoke();
    if (!self) return;
    auto fns = downFns_;
    for (auto& l : fns)
        if (l.owner.get() && l.fn) l.fn();
}

std::vector<Canvas*> UI::CanvasesInOrder() {
    std::vector<Canvas*> out;
    for (Canvas* c : canvases())
        if (c->isActiveAndEnabled()) out.push_back(c);
    // Stable, so canvases of equal order keep the order they awoke in.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void UI::CollectNodes(GameObject* root, std::vector<GameObject*>& out) {
    if (!root->activeInHierarchy() || root->destroyed()) return;
    out.push_back(root);
    Transform* t = root->transform();
    for (int i = 0; i < t->childCount(); ++i) CollectNodes(t->GetChild(i)->gameObject(), out);
}

UiGraphic* UI::HitTest(Vec2 p) {
    auto cs = CanvasesInOrder();
    std::vector<GameObject*> nodes;
    // Last drawn is on top, so both walks go backwards. A target failing any test is passed over
    // and the ones beneath get their turn.
    for (auto it = cs.rbegin(); it != cs.rend(); ++it) {
        nodes.clear();
        CollectNodes((*it)->gameObject(), nodes);
        for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) {
            for (auto* g : (*n)->GetComponents<UiGraphic>()) {
                if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
                UiRect* r = g->rect();
                if (!r || !r->screenRect().Contains(p)) continue;
                if (Rect clip; UI::ClipRect(*n, clip) && !clip.Contains(p)) continue;
                return g;
            }
        }
    }
    return nullptr;
}

bool UI::IsPointerOverUI() { return HitTest(Input::mousePosition()) != nullptr; }

GameObject* UI::CreateNode(std::string_view name, GameObject* parent, Vec2 pos, Vec2 size) {
    GameObject* g = CreateGameObject(name, parent);
    g->layer = 5;
    auto* r = g->AddComponent<UiRect>();
    r->size = size;
    g->transform()->setLocalPosition({pos.x, pos.y, 0});
    return g;
}

UiImage* UI::AddImage(GameObject* node, std::string_view sprite, Color color) {
    auto* img = node->AddComponent<UiImage>();
    if (!sprite.empty()) img->setSprite(sprite);
    img->color = color;
    return img;
}

UiText* UI::AddText(GameObject* node, std::string_view text, float fontSize, Color color, TextAlign align) {
    auto* t = node->AddComponent<UiText>();
    t->text = std::string(text);
    t->fontSize = fontSize;
    t->color = color;
    t->align = align;
    return t;
}

void UiStepImpl() {
    UiState& ps = uiState();
    Vec2 p = Input::mousePosition();
    const bool down = Input::GetMouseButtonDown(0), up = Input::GetMouseButtonUp(0);
    const Vec2 wheel = Input::mouseScrollDelta();
    trackModals(ps, Time::realtimeSinceStartupAsDouble());
    Ref<GameObject> hit;
    bool kept = false;
    if (down || up || wheel.x != 0 || wheel.y != 0) {
        if (UiGraphic* g = UI::HitTest(p)) hit = g->gameObject();
        kept = keptByModal(ps, p, hit.get());
        if (kept) hit = nullptr;
    }
    if (down) {
        ps.pressed = nullptr;
        if (UiGraphic* g = kept ? nullptr : UI::HitTest(p))
            if (Button* b = buttonOf(g->gameObject()); b && b->interactable && b->isActiveAndEnabled()) {
                ps.pressed = b;
                b->pressed_ = true;
                b->PointerDown();
            }
    }
    // A press that turns into a scroll drag clicks nothing.
    detail::ScrollPointer(hit.get(), p);
    if (detail::ScrollTookPress())
        if (Button* b = ps.pressed.get()) {
            b->pressed_ = false;
            ps.pressed = nullptr;
        }
    if (up) {
        Button* b = ps.pressed.get();
        ps.pressed = nullptr;
        if (b) {
            b->pressed_ = false;
            UiGraphic* g = UI::HitTest(p);
            if (g && buttonOf(g->gameObject()) == b) b->Click();
        }
    }
    detail::TextInputPointer(hit.get(), down, up, p);
    detail::TextInputKeys();
    detail::FocusStep();
}
void detail::UiStep() { UiStepImpl(); }

}  // namespace engine
