#include "engine/ui_focus.h"

#include <cmath>
#include <vector>

#include "engine/context.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/ui_slider.h"
#include "engine/world.h"

namespace engine {
namespace {
constexpr int kRingOrder = 30000;      // above every canvas of the game
constexpr float kRingMargin = 8, kRingThickness = 6;
constexpr Color kRingColor{1.0f, 0.86f, 0.25f, 1};
constexpr float kSideways = 2;  // how much a sideways offset counts against a candidate

struct FocusState {
    Ref<GameObject> current;
    Ref<GameObject> ring;
    Ref<GameObject> bars[4];
    bool shown = false;
    Vec2 last{0, 1080};  // where the focus was, to find the nearest when it is lost
    // A panel that covered the focus may still be growing in: until this time (and the d-pad's
    // next press) the focus keeps moving to what is nearest where it was lost.
    double settleUntil = 0;
    Vec2 lostAt;
};
constexpr double kSettleSeconds = 0.5;
FocusState& fs() { return Context::current().module<FocusState>(detail::Module::Focus); }

bool focusable(GameObject* g) {
    // A button as large as the screen is a tap area (the sea), not a button to move to.
    if (auto* r = g->GetComponent<UiRect>()) {
        Rect s = r->screenRect();
        if (s.w >= 0.9f * float(Screen::width()) && s.h >= 0.9f * float(Screen::height())) return false;
    }
    if (auto* b = g->GetComponent<Button>()) return b->interactable && b->isActiveAndEnabled();
    if (auto* t = g->GetComponent<TextInput>()) return t->isActiveAndEnabled();
    if (auto* s = g->GetComponent<UiSlider>()) return s->isActiveAndEnabled();
    return false;
}

Vec2 centreOf(GameObject* g) {
    auto* r = g->GetComponent<UiRect>();
    if (!r) return {};
    Rect s = r->screenRect();
    return {s.x + s.w / 2, s.y + s.h / 2};
}

// A tap at the node's centre would reach it: nothing above covers it.
bool reachable(GameObject* g) {
    UiGraphic* hit = UI::HitTest(centreOf(g));
    for (GameObject* n = hit ? hit->gameObject() : nullptr; n; n = n->parent())
        if (focusable(n)) return n == g;
    return false;
}

std::vector<GameObject*> candidates() {
    std::vector<GameObject*> out, nodes;
    for (Canvas* c : UI::CanvasesInOrder()) {
        if (c->gameObject() == fs().ring.get()) continue;
        nodes.clear();
        UI::CollectNodes(c->gameObject(), nodes);
        for (GameObject* n : nodes)
            if (n->GetComponent<UiRect>() && focusable(n) && reachable(n)) out.push_back(n);
    }
    return out;
}

GameObject* nearestTo(const std::vector<GameObject*>& cs, Vec2 p) {
    GameObject* best = nullptr;
    float bestD = 0;
    for (GameObject* g : cs) {
        float d = Vec2::Distance(centreOf(g), p);
        if (!best || d < bestD) best = g, bestD = d;
    }
    return best;
}

GameObject* inDirection(const std::vector<GameObject*>& cs, GameObject* from, Vec2 dir) {
    Vec2 c = centreOf(from);
    GameObject* best = nullptr;
    float bestScore = 0;
    for (GameObject* g : cs) {
        if (g == from) continue;
        Vec2 d = centreOf(g) - c;
        float along = d.x * dir.x + d.y * dir.y;
        if (along < 1) continue;
        float side = std::abs(d.x * dir.y - d.y * dir.x);
        float score = along + kSideways * side;
        if (!best || score < bestScore) best = g, bestScore = score;
    }
    return best;
}

void makeRing() {
    FocusState& s = fs();
    if (s.ring.alive()) return;
    GameObject* root = CreateGameObject("FocusRing");
    root->AddComponent<Canvas>()->sortingOrder = kRingOrder;
    for (int i = 0; i < 4; ++i) {
        GameObject* bar = UI::CreateNode("Bar", root, {0, 0}, {1, 1});
        UI::AddImage(bar, "", kRingColor)->raycastTarget = false;
        s.bars[i] = bar;
    }
    s.ring = root;
}

void placeRing() {
    FocusState& s = fs();
    GameObject* ring = s.ring.get();
    if (!ring) return;
    GameObject* g = s.current.get();
    bool show = s.shown && g;
    if (ring->activeSelf() != show) ring->SetActive(show);
    if (!show) return;
    Rect r = g->GetComponent<UiRect>()->screenRect();
    float x0 = r.x - kRingMargin, y0 = r.y - kRingMargin, x1 = r.x + r.w + kRingMargin, y1 = r.y + r.h + kRingMargin;
    float t = kRingThickness;
    const Rect bars[4] = {{x0, y1 - t, x1 - x0, t}, {x0, y0, x1 - x0, t}, {x0, y0, t, y1 - y0}, {x1 - t, y0, t, y1 - y0}};
    for (int i = 0; i < 4; ++i) {
        GameObject* b = s.bars[i].get();
        if (!b) continue;
        b->transform()->setLocalPosition({bars[i].x + bars[i].w / 2, bars[i].y + bars[i].h / 2, 0});
        b->GetComponent<UiRect>()->size = {bars[i].w, bars[i].h};
    }
}

void press(GameObject* g) {
    if (auto* b = g->GetComponent<Button>()) {
        b->PointerDown();
        b->Click();
    } else if (auto* t = g->GetComponent<TextInput>()) {
        // Typing stays on the keyboard (or the on-screen one this brings up).
        t->ActivateInputField();
    }
}
}  // namespace

void detail::FocusReset() { fs() = FocusState{}; }

GameObject* UiFocus::current() { return fs().current.get(); }
bool UiFocus::ringShown() { return fs().shown && fs().current.alive() && fs().ring.alive(); }
GameObject* UiFocus::ring() { return fs().ring.get(); }

void UiFocus::Set(GameObject* node) {
    FocusState& s = fs();
    s.current = node;
    s.shown = node != nullptr;
    if (node) {
        makeRing();
        s.last = centreOf(node);
    }
    placeRing();
}

void detail::FocusStep() {
    FocusState& s = fs();
    const bool up = Gamepad::GetButtonDown(PadButton::DpadUp), down = Gamepad::GetButtonDown(PadButton::DpadDown);
    const bool left = Gamepad::GetButtonDown(PadButton::DpadLeft), right = Gamepad::GetButtonDown(PadButton::DpadRight);
    const bool a = Gamepad::GetButtonDown(PadButton::A);
    const bool dpad = up || down || left || right;
    // A alone never shows the ring: while it is hidden A belongs to the game (the cannon fires).
    const bool any = dpad || (a && s.shown);
    if (!s.ring.alive() && !dpad && !s.shown) return;  // never used: nothing made, nothing changed

    // The pointer or the stick takes over: the ring goes until the d-pad is used again.
    if (Input::GetMouseButtonDown(0) || Gamepad::leftStick() != Vec2{}) s.shown = false;

    GameObject* cur = s.current.get();
    std::vector<GameObject*> cs;
    if (any || (cur && s.shown)) cs = candidates();
    const double now = Time::realtimeSinceStartupAsDouble();
    if (cur && !(focusable(cur) && reachable(cur))) {
        // Covered by a panel that opened, or gone: the nearest that a tap could reach.
        s.lostAt = s.last;
        s.settleUntil = now + kSettleSeconds;
        cur = any || s.shown ? nearestTo(cs, s.lostAt) : nullptr;
        s.current = cur;
    } else if (cur && s.shown && !dpad && now < s.settleUntil) {
        if (GameObject* nearer = nearestTo(cs, s.lostAt)) s.current = cur = nearer;
    }
    if (dpad) s.settleUntil = 0;
    if (any) {
        if (!cur || !s.shown) {
            // The first press shows where the focus is; it moves or presses from the next one.
            if (!cur) cur = nearestTo(cs, s.last);
            s.current = cur;
            s.shown = cur != nullptr;
        } else if (a) {
            press(cur);
        } else if (auto* slider = cur->GetComponent<UiSlider>(); slider && (left || right)) {
            slider->Step(right ? 1 : -1);
        } else {
            Vec2 dir = up ? Vec2{0, 1} : down ? Vec2{0, -1} : left ? Vec2{-1, 0} : Vec2{1, 0};
            if (GameObject* next = inDirection(cs, cur, dir)) s.current = next;
        }
    }
    if (GameObject* g = s.current.get()) s.last = centreOf(g);
    if (s.shown && s.current.alive()) makeRing();
    placeRing();
}

}  // namespace engine
