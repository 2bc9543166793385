/*
 * Shows a floating reward label and pays the reward when its flight ends. InitEffScore writes the
 * text, projects the catch onto the screen, gathers interface nodes and labels in flight as
 * obstacles, and asks PlaceScoreText for a spot. A tween then lifts the label, and its completion
 * destroys the object and credits the ledger. Awake has to come first, as it fetches the label
 * that InitEffScore fills and measures.
 */
#include "economy/eff_score_text_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "economy/gold.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace {
constexpr float kFlightSeconds = 0.8f;
constexpr float kRise = 0.1f;  // world units
constexpr float kScreenW = 1920, kScreenH = 1080;
constexpr int kMaxMoves = 8;

Rect Around(Vec2 c, Vec2 size) { return {c.x - size.x / 2, c.y - size.y / 2, size.x, size.y}; }

// Keeps the centre half a size away from each edge: a label 200 wide wanted at x = 50 moves to
// 100. The size must not exceed the screen, or the clamp bounds would cross.
Vec2 OnScreen(Vec2 p, Vec2 size) {
    return {std::clamp(p.x, size.x / 2, kScreenW - size.x / 2), std::clamp(p.y, size.y / 2, kScreenH - size.y / 2)};
}

// The drawn extent of a label: its text, not the whole node.
Vec2 InkSize(const UiText* t, Vec2 node) {
    if (!t) return node;
    // An estimate from the character count: "+50" at font size 40 gives 0.62 * 40 * 3 + 12 = 86.4
    // pixels, capped by the node's width.
    float w = 0.62f * t->fontSize * float(t->text.size()) + 12;
    return {std::min(w, node.x), std::min(t->fontSize * 1.15f, node.y)};
}
}  // namespace

Vec2 economy::PlaceScoreText(Vec2 at, Vec2 size, const std::vector<Rect>& keepClear, const std::vector<Rect>& taken) {
    Vec2 p = OnScreen(at, size);
    for (int move = 0; move < kMaxMoves; ++move) {
        const Rect* hit = nullptr;
        Rect mine = Around(p, size);
        for (const Rect& r : keepClear)
            if (!hit && mine.Overlaps(r)) hit = &r;
        for (const Rect& r : taken)
            if (!hit && mine.Overlaps(r)) hit = &r;
        if (!hit) break;
        // Past the obstacle, towards the middle of the screen.
        bool down = hit->y + hit->h / 2 > kScreenH / 2;
        // The extra pixel keeps the two from touching: under an obstacle with y = 0 and h = 100, a
        // label 40 high gets its centre at 121.
        Vec2 next = {p.x, down ? hit->y - size.y / 2 - 1 : hit->y + hit->h + size.y / 2 + 1};
        next = OnScreen(next, size);
        // The screen edge undid the move, so another try would only repeat it.
        if (next.y == p.y) break;
        p = next;
    }
    return p;
}

void effScoreTextControl::Awake() { _lb = GetComponent<UiText>(); }

void effScoreTextControl::InitEffScore(Vec3 _trs, int gold) {
    std::string label = "+" + std::to_string(gold);
    if (UiTextSpawmControl::BonusCoin == 3)
        label += "x3";
    else if (UiTextSpawmControl::BonusCoin == 2)
        label += "x2";
    if (UiText* lb = _lb.get()) lb->text = label;

    uiCam = Camera::main();
    Camera* cam = uiCam.get();
    Vec3 at = cam ? cam->WorldToScreenPoint(_trs) : _trs;
    at.z = 0;
    float unit = cam ? cam->pixelsPerUnit() : 1.0f;
    if (UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get()) {
        // Clear of the interface and of the other texts in flight, so that none hides another.
        Vec2 size = InkSize(_lb.get(), GetComponent<UiRect>() ? GetComponent<UiRect>()->size : Vec2{260, 64});
        std::vector<Rect> keep, taken;
        for (const Ref<GameObject>& g : ledger->keepClear)
            if (GameObject* o = g.get())
                if (auto* r = o->GetComponent<UiRect>(); r && o->activeInHierarchy()) keep.push_back(r->screenRect());
        for (auto* other : FindObjectsOfType<effScoreTextControl>()) {
            // A label without placed_ has no final position yet and must not count as an obstacle.
            if (other == this || !other->placed_) continue;
            Vec3 q = other->transform()->position();
            taken.push_back(Around({q.x, q.y}, InkSize(other->_lb.get(), size)));
        }
        Vec2 p = economy::PlaceScoreText({at.x, at.y}, size, keep, taken);
        at = {p.x, p.y, 0};
    }
    placed_ = true;
    transform()->setPosition(at);
    Tween::Move(this, gameObject(), at + Vec3{0, kRise * unit, 0}, kFlightSeconds).onComplete(this, [this, gold] {
        Destroy(gameObject());
        // The product is taken in 64 bits and held at the int32 limits, because PushGold takes an
        // int.
        if (UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get())
            ledger->PushGold(economy::SaturatedAdd(0, int64_t(gold) * UiTextSpawmControl::BonusCoin));
    });
}
