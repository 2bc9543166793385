#include "engine/render.h"

#include <algorithm>
#include <cmath>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/phases.h"
#include "engine/time.h"
#include "engine/world.h"

namespace engine {

namespace {
struct ScreenState {
    int w = 1920, h = 1080;
};
struct LayerTable {
    std::vector<std::string> names{"bg", "Default", "fish", "bullet", "net", "fx", "UI"};
};
struct RenderState {
    ScreenState screen;
    LayerTable layers;
    std::vector<Renderer*> renderers;
    std::vector<Camera*> cameras;
};
RenderState& state() { return Context::current().module<RenderState>(detail::Module::Render); }
ScreenState& screen() { return state().screen; }
LayerTable& layers() { return state().layers; }
std::vector<Renderer*>& renderers() { return state().renderers; }
std::vector<Camera*>& cameras() { return state().cameras; }

// Returns the upright box around a turned rectangle. The shift is rotated first because it lies
// along the object's own axes. With centre (0, 0), halves 2 and 1, shift (1, 0) and 90 degrees,
// the centre moves to (0, 1), the halves become 1 and 2, and the result is {-1, -1, 2, 4}.
Rect rotatedBounds(Vec3 center, float halfW, float halfH, Vec2 pivotShift, float rotDeg) {
    // pivotShift: offset of the rectangle's centre from the transform origin, in local units.
    float r = rotDeg * kDeg2Rad;
    float c = std::cos(r), s = std::sin(r);
    float cx = center.x + c * pivotShift.x - s * pivotShift.y;
    float cy = center.y + s * pivotShift.x + c * pivotShift.y;
    float ex = std::fabs(c) * halfW + std::fabs(s) * halfH;
    float ey = std::fabs(s) * halfW + std::fabs(c) * halfH;
    return {cx - ex, cy - ey, 2 * ex, 2 * ey};
}
}  // namespace

int Screen::width() { return screen().w; }
int Screen::height() { return screen().h; }
void Screen::SetSize(int w, int h) {
    screen().w = w;
    screen().h = h;
}

// Replaces the whole list, so ids obtained earlier may name other layers afterwards.
void SortingLayers::Define(const std::vector<std::string>& names) { layers().names = names; }
// An unknown name falls back to "Default", which is 1 in the built-in list, and to 0 if there is
// no such layer.
int SortingLayers::Id(std::string_view name) {
    auto& n = layers().names;
    for (size_t i = 0; i < n.size(); ++i)
        if (n[i] == name) return int(i);
    for (size_t i = 0; i < n.size(); ++i)
        if (n[i] == "Default") return int(i);
    return 0;
}
const std::string& SortingLayers::Name(int id) {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    auto& n = layers().names;
    return id >= 0 && size_t(id) < n.size() ? n[size_t(id)] : none;
}

void Camera::Awake() { cameras().push_back(this); }
void Camera::OnDestroy() {
    auto& c = cameras();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}
// The first active camera tagged MainCamera wins, in order of registration; failing that, the
// first active one. Null when no camera is active.
Camera* Camera::main() {
    Camera* best = nullptr;
    for (Camera* c : cameras()) {
        if (!c->isActiveAndEnabled()) continue;
        if (c->CompareTag("MainCamera")) return c;
        if (!best) best = c;
    }
    return best;
}
// orthographicSize is half the view height in world units: 5 on a 1080 pixel screen gives 108
// pixels per unit. It must not be 0.
float Camera::pixelsPerUnit() const { return float(Screen::height()) / (2.0f * orthographicSize); }
Vec3 Camera::WorldToScreenPoint(Vec3 w) const {
    Vec3 p = transform()->position();
    float ppu = pixelsPerUnit();
    // The camera's position lands in the middle of the screen and y keeps its direction. At 108
    // pixels per unit and a width of 1920, a point 1 unit to the right of the camera gets x =
    // 1068. The camera's rotation plays no part.
    return {(w.x - p.x) * ppu + Screen::width() * 0.5f, (w.y - p.y) * ppu + Screen::height() * 0.5f, w.z - p.z};
}
Vec3 Camera::ScreenToWorldPoint(Vec3 s) const {
    Vec3 p = transform()->position();
    float ppu = pixelsPerUnit();
    return {(s.x - Screen::width() * 0.5f) / ppu + p.x, (s.y - Screen::height() * 0.5f) / ppu + p.y, p.z + s.z};
}
Rect Camera::viewRect() const {
    Vec3 p = transform()->position();
    float hh = orthographicSize;
    // The width follows the screen's aspect ratio: a half height of 5 at 1920 by 1080 gives a half
    // width of about 8.89.
    float hw = hh * float(Screen::width()) / float(Screen::height());
    return {p.x - hw, p.y - hh, 2 * hw, 2 * hh};
}

void Renderer::Awake() {
    // Remembering the slot lets OnDestroy remove the renderer without searching the list.
    registryIndex_ = renderers().size();
    renderers().push_back(this);
}
void Renderer::OnDestroy() {
    auto& r = renderers();
    // The slot is checked first, so a renderer that is not registered there removes nothing. The
    // last entry then fills the gap and learns its new index: removing A from [A, B, C] leaves [C,
    // B]. The list therefore does not keep creation order.
    if (registryIndex_ < r.size() && r[registryIndex_] == this) {
        r[registryIndex_] = r.back();
        r[registryIndex_]->registryIndex_ = registryIndex_;
        r.pop_back();
    }
}

void SpriteRenderer::setSprite(std::string_view name) { sprite = Assets::FindSprite(name); }

Rect SpriteRenderer::worldBounds() const {
    const SpriteDef* d = Assets::GetSprite(sprite);
    Transform* t = transform();
    Vec3 pos = t->position();
    if (!d) return {pos.x, pos.y, 0, 0};
    Vec3 sc = t->lossyScale();
    Vec2 size = d->worldSize();
    // The half sizes drop the sign of a mirrored scale, but the shift keeps it. A sprite 2 wide
    // with pivot x 0 and scale -1 gets shift -1 and so covers -2 to 0.
    float hw = std::fabs(size.x * sc.x) * 0.5f, hh = std::fabs(size.y * sc.y) * 0.5f;
    Vec2 shift{(0.5f - d->pivot.x) * size.x * sc.x, (0.5f - d->pivot.y) * size.y * sc.y};
    return rotatedBounds(pos, hw, hh, shift, t->rotationZ());
}

Rect TextRenderer::worldBounds() const {
    Transform* t = transform();
    Vec3 pos = t->position();
    Vec3 sc = t->lossyScale();
    float w = 0.55f * fontSize * float(text.size()) / 100.0f * std::fabs(sc.x);
    float h = fontSize / 100.0f * std::fabs(sc.y);
    return {pos.x - w / 2, pos.y - h / 2, w, h};
}

const std::vector<Renderer*>& detail::AllRenderers() { return renderers(); }
const std::vector<Camera*>& detail::AllCameras() { return cameras(); }

void VisibilityStepImpl() {
    Camera* cam = Camera::main();
    auto& list = renderers();
    // Without a camera the visibility flags stay as they were and nobody is notified.
    if (!cam) return;
    Rect view = cam->viewRect();
    std::vector<std::pair<Ref<Renderer>, bool>> changes;
    for (Renderer* r : list) {
        GameObject* go = r->gameObject();
        bool active = go->activeInHierarchy() && !r->destroyed();
        bool vis = active && r->enabled() && r->hasContent() && r->worldBounds().Overlaps(view);
        if (vis == r->visible_) continue;
        r->visible_ = vis;
        if (vis) {
            r->everSeen_ = true;
            changes.push_back({Ref<Renderer>(r), true});
        } else if (active && r->everSeen_) {
            // Going out of view is reported only while the object is still active; one that was
            // deactivated or destroyed just has its flag cleared.
            changes.push_back({Ref<Renderer>(r), false});
        }
    }
    // Delivered after the scan: handlers may destroy objects or add renderers.
    for (auto& [ref, vis] : changes) {
        Renderer* r = ref.get();
        if (!r) continue;
        GameObject* go = r->gameObject();
        // A handler may add or remove components, so the loop runs over a snapshot of weak
        // references and checks each one again before calling it.
        std::vector<Ref<Component>> targets;
        for (auto& c : go->components())
            if (c->isActiveAndEnabled()) targets.emplace_back(c.get());
        for (auto& t : targets) {
            Component* c = t.get();
            if (!c || !c->isActiveAndEnabled()) continue;
            if (vis)
                c->OnBecameVisible();
            else
                c->OnBecameInvisible();
        }
    }
}
void detail::VisibilityStep() { VisibilityStepImpl(); }

const AnimatorController::State* AnimatorController::find(std::string_view name) const {
    for (auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

void Animator::Awake() {
    // A target that was set beforehand is kept.
    if (!target) target = GetComponent<SpriteRenderer>();
}

ClipId Animator::clipOf(const AnimatorController::State& s) const {
    if (s.variants.empty()) return 0;
    if (s.parameter.empty() || s.variants.size() == 1) return s.variants.front();
    // The parameter is rounded to the nearest variant and clamped. With three variants, 1.4 picks
    // index 1, 2.6 picks index 2 and -1 picks index 0.
    int i = int(std::lround(GetFloat(s.parameter)));
    i = std::clamp(i, 0, int(s.variants.size()) - 1);
    return s.variants[size_t(i)];
}

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
    if (!controller || layer < 0) return;
    const auto* s = controller->find(state);
    if (!s) {
        Log::Warning("Animator: no state \"" + std::string(state) + "\" on \"" + gameObject()->name + "\"");
        return;
    }
    // Layers skipped by the growth have no state, and Update passes over them. The reference below
    // is taken after the resize, which may move the elements.
    if (size_t(layer) >= layers_.size()) layers_.resize(size_t(layer) + 1);
    Layer& l = layers_[size_t(layer)];
    // Points into the controller's own states, so these must stay in place while the layer plays.
    l.state = s;
    const AnimClip* clip = Assets::GetClip(clipOf(*s));
    l.time = clip ? double(Clamp01(normalizedTime)) * clip->length() : 0.0;
    // Shows the frame at once instead of waiting for the next Update.
    apply(l);
}

void Animator::SetFloat(std::string_view name, float v) {
    for (auto& p : params_)
        if (p.first == name) {
            p.second = v;
            goto applied;
        }
    params_.emplace_back(std::string(name), v);
applied:
    // A new value can select another variant; layer 0 shows it now, at its current time, and other
    // layers follow in Update.
    if (!layers_.empty()) apply(layers_[0]);
}

float Animator::GetFloat(std::string_view name) const {
    for (auto& p : params_)
        if (p.first == name) return p.second;
    return 0.0f;
}

std::string Animator::currentState(int layer) const {
    return layer >= 0 && size_t(layer) < layers_.size() && layers_[size_t(layer)].state ? layers_[size_t(layer)].state->name
                                                                                         : std::string();
}

// Can exceed 1, since a looping clip's time is not wrapped: 3 seconds into a 2 second clip gives
// 1.5.
float Animator::normalizedTime(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size() || !layers_[size_t(layer)].state) return 0;
    const Layer& l = layers_[size_t(layer)];
    const AnimClip* clip = Assets::GetClip(clipOf(*l.state));
    return clip && clip->length() > 0 ? float(l.time / clip->length()) : 0.0f;
}

void Animator::apply(Layer& l) {
    if (!l.state || !target) return;
    const AnimClip* clip = Assets::GetClip(clipOf(*l.state));
    if (!clip || clip->frames.empty()) return;
    double len = clip->length();
    double t = l.time;
    size_t n = clip->frames.size();
    size_t frame;
    // A 1 second loop of 4 frames at 2.3 seconds shows frame 1, from 0.3 * 4 = 1.2; the modulo
    // catches rounding up to n. A clip that does not loop holds its last frame.
    if (clip->loop)
        frame = size_t(std::fmod(t, len) / len * double(n)) % n;
    else
        frame = std::min(n - 1, size_t(t / len * double(n)));
    target->sprite = clip->frames[frame];
}

void Animator::Update() {
    for (size_t i = 0; i < layers_.size(); ++i) {
        Layer& l = layers_[i];
        if (!l.state) continue;
        l.time += double(Time::deltaTime()) * double(speed) * double(l.state->speed);
        const AnimClip* clip = Assets::GetClip(clipOf(*l.state));
        // Only a finished clip that does not loop moves on. The next state starts at 0, without
        // the time left over; if its name is not found, the layer stays where it is.
        if (clip && !clip->loop && l.time >= clip->length() && !l.state->next.empty()) {
            if (const auto* n = controller->find(l.state->next)) {
                l.state = n;
                l.time = 0;
            }
        }
        apply(l);
    }
}

}  // namespace engine
