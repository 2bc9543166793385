#include <algorithm>
#include <cmath>

#include "engine/context.h"
#include "engine/input.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/ui_input.h"

namespace engine {

namespace {
struct ScrollState {
    // Fetched through get() in each call, as the view may be gone between press and release.
    Ref<ScrollView> active;  // the view the pointer went down in
    bool tookPress = false;
};
ScrollState& ss() { return Context::current().module<ScrollState>(detail::Module::Scroll); }

// Starts at the node itself and climbs; a disabled view is passed over, so an outer one can take
// the drag.
ScrollView* scrollOf(GameObject* g) {
    for (; g; g = g->parent())
        if (auto* s = g->GetComponent<ScrollView>(); s && s->isActiveAndEnabled()) return s;
    return nullptr;
}

Rect rectOf(const GameObject* g) {
    auto* r = g ? g->GetComponent<UiRect>() : nullptr;
    return r ? r->screenRect() : Rect{};
}
}  // namespace

GameObject* ScrollView::viewportNode() const {
    GameObject* v = viewport.get();
    return v ? v : gameObject();
}

void ScrollView::Awake() {
    GameObject* v = viewportNode();
    if (!v->GetComponent<RectMask>()) v->AddComponent<RectMask>();
    // Content assigned later is caught by Start, or by apply just before the first move.
    if (GameObject* c = content.get()) {
        rest_ = c->transform()->localPosition();
        restKnown_ = true;
    }
}

void ScrollView::Start() {
    if (!restKnown_)
        if (GameObject* c = content.get()) {
            rest_ = c->transform()->localPosition();
            restKnown_ = true;
        }
}

Vec2 ScrollView::maxOffset() const {
    GameObject* c = content.get();
    if (!c) return {};
    Rect cr = rectOf(c), vr = rectOf(viewportNode());
    // Content 900 high in a viewport 600 high gives 300. The floor of 0 for smaller content also
    // keeps the bounds in setOffset valid, since std::clamp needs low <= high.
    return {horizontal ? std::max(0.0f, cr.w - vr.w) : 0.0f, vertical ? std::max(0.0f, cr.h - vr.h) : 0.0f};
}

void ScrollView::setOffset(Vec2 o) {
    Vec2 m = maxOffset();
    o.x = std::clamp(o.x, 0.0f, m.x);
    o.y = std::clamp(o.y, 0.0f, m.y);
    if (o == offset_) return;
    // Stored before apply and the event, because both work from offset_.
    offset_ = o;
    apply();
    onValueChanged.Invoke({horizontalNormalizedPosition(), verticalNormalizedPosition()});
}

void ScrollView::apply() {
    GameObject* c = content.get();
    if (!c) return;
    if (!restKnown_) {
        rest_ = c->transform()->localPosition();
        restKnown_ = true;
    }
    // Offsets are screen pixels; the content moves in its parent's units.
    Vec3 ps{1, 1, 1};
    if (Transform* p = c->transform()->parent()) ps = p->lossyScale();
    // With a parent scale of 2, an offset of 100 pixels moves the content 50 units. A zero scale
    // falls back to 1 to avoid the division.
    float kx = ps.x != 0 ? 1.0f / ps.x : 1.0f, ky = ps.y != 0 ? 1.0f / ps.y : 1.0f;
    // Scrolling right shifts the content left and scrolling down shifts it up. Starting from rest_
    // and not from the current position keeps rounding errors from adding up.
    c->transform()->setLocalPosition({rest_.x - offset_.x * kx, rest_.y + offset_.y * ky, rest_.z});
}

float ScrollView::horizontalNormalizedPosition() const {
    Vec2 m = maxOffset();
    return m.x > 0 ? offset_.x / m.x : 0.0f;
}
float ScrollView::verticalNormalizedPosition() const {
    Vec2 m = maxOffset();
    // Turned round because offset 0 is the top: 75 of 300 gives 0.75. With nothing to scroll the
    // answer is 1, the top.
    return m.y > 0 ? 1.0f - offset_.y / m.y : 1.0f;
}
void ScrollView::setVerticalNormalizedPosition(float v) {
    setOffset({offset_.x, (1.0f - Clamp01(v)) * maxOffset().y});
}
void ScrollView::setHorizontalNormalizedPosition(float v) { setOffset({Clamp01(v) * maxOffset().x, offset_.y}); }

void ScrollView::ScrollToShow(Rect r) {
    Rect v = rectOf(viewportNode());
    Vec2 o = offset_;
    if (vertical) {
        // y grows upwards, so y + h is the top edge. An item whose bottom is at 40 in a viewport
        // starting at 100 adds 60 to the offset.
        if (r.y + r.h > v.y + v.h) o.y -= (r.y + r.h) - (v.y + v.h);
        if (r.y < v.y) o.y += v.y - r.y;
    }
    if (horizontal) {
        if (r.x < v.x) o.x -= v.x - r.x;
        if (r.x + r.w > v.x + v.w) o.x += (r.x + r.w) - (v.x + v.w);
    }
    // Otherwise LateUpdate would glide away from the place just shown.
    velocity_ = {};
    setOffset(o);
}

void ScrollView::LateUpdate() {
    // While the button is down ScrollPointer sets the offset; the speed is only stored for the
    // release.
    if (held_ || !inertia || (velocity_.x == 0 && velocity_.y == 0)) return;
    float dt = Time::unscaledDeltaTime();
    if (dt <= 0) return;
    Vec2 before = offset_;
    setOffset({offset_.x + velocity_.x * dt, offset_.y + velocity_.y * dt});
    // The power makes the decay independent of the frame rate: at 0.135, a speed of 1000 is 135
    // after one second and about 18 after two, however many frames that took.
    float k = std::pow(decelerationRate, dt);
    velocity_ = {velocity_.x * k, velocity_.y * k};
    // Stopped by an edge, or slow enough to call it still.
    if (offset_.x == before.x) velocity_.x = 0;
    if (offset_.y == before.y) velocity_.y = 0;
    if (std::fabs(velocity_.x) < 1) velocity_.x = 0;
    if (std::fabs(velocity_.y) < 1) velocity_.y = 0;
}

bool detail::ScrollTookPress() { return ss().tookPress; }

void detail::ScrollPointer(GameObject* hit, Vec2 p) {
    ScrollState& s = ss();
    s.tookPress = false;
    bool down = Input::GetMouseButtonDown(0), held = Input::GetMouseButton(0), up = Input::GetMouseButtonUp(0);
    if (down) {
        // A new press while another view is still held lets that one go, or its held_ would keep
        // blocking its glide.
        if (ScrollView* old = s.active.get()) old->held_ = old->dragging_ = false;
        ScrollView* sv = hit ? scrollOf(hit) : nullptr;
        s.active = sv;
        if (sv) {
            sv->held_ = true;
            sv->dragging_ = false;
            sv->pressAt_ = sv->lastPointer_ = p;
            sv->pressOffset_ = sv->offset_;
            sv->velocity_ = {};
        }
    }
    if (ScrollView* sv = s.active.get()) {
        if (!sv->isActiveAndEnabled()) {
            sv->held_ = sv->dragging_ = false;
            s.active = nullptr;
        } else {
            Vec2 d = p - sv->pressAt_;
            // Only axes the view scrolls count. In a vertical view with threshold 12, moving 40
            // sideways and 5 down gives 5, so it stays a press.
            float along = std::max(sv->vertical ? std::fabs(d.y) : 0.0f, sv->horizontal ? std::fabs(d.x) : 0.0f);
            if (!sv->dragging_ && along > sv->dragThreshold) {
                // From here the content follows the pointer (the threshold's distance is not jumped).
                sv->dragging_ = true;
                sv->pressAt_ = p;
                sv->pressOffset_ = sv->offset_;
                s.tookPress = true;
            }
            if (sv->dragging_) {
                Vec2 before = sv->offset_;
                Vec2 m = p - sv->pressAt_;
                // Measured from the drag's start, not added up per frame: a pointer that
                // overshoots an edge must come back the same distance before the content moves
                // again.
                sv->setOffset({sv->pressOffset_.x - (sv->horizontal ? m.x : 0.0f),
                               sv->pressOffset_.y + (sv->vertical ? m.y : 0.0f)});
                float dt = Time::unscaledDeltaTime();
                if (dt > 0) {
                    // Taken from the clamped offset, so pushing against an edge pulls the speed
                    // towards 0.
                    Vec2 v{(sv->offset_.x - before.x) / dt, (sv->offset_.y - before.y) / dt};
                    // Blending evens out jitter between frames: a frame of 0.02 s weighs 0.2, one
                    // of 0.1 s or longer replaces the old speed.
                    float a = std::min(1.0f, dt * 10.0f);
                    sv->velocity_ = {Lerp(sv->velocity_.x, v.x, a), Lerp(sv->velocity_.y, v.y, a)};
                }
            }
            sv->lastPointer_ = p;
            // Checking held as well ends the drag when no up event was seen. velocity_ stays for
            // LateUpdate.
            if (up || !held) {
                sv->held_ = sv->dragging_ = false;
                s.active = nullptr;
            }
        }
    }
    // The wheel acts on the view under the pointer, whichever was pressed. A positive y goes
    // towards the top: one notch at sensitivity 60 takes offset 100 to 40.
    Vec2 w = Input::mouseScrollDelta();
    if ((w.x != 0 || w.y != 0) && hit)
        if (ScrollView* sv = scrollOf(hit)) {
            sv->velocity_ = {};
            sv->setOffset({sv->offset_.x + (sv->horizontal ? w.x : 0.0f) * sv->scrollSensitivity,
                           sv->offset_.y - (sv->vertical ? w.y : 0.0f) * sv->scrollSensitivity});
        }
}

}  // namespace engine
