#include "playfield/backgrounds.h"

#include <cmath>

#include "engine/log.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/time.h"

using namespace engine;

namespace {
constexpr float kWipeSeconds = 4.1f;
constexpr float kScrollDivisor = 20;
constexpr const char* kLevelKey = "level";
}  // namespace

size_t changbgcontroll::IndexFor(int level, size_t count) {
    if (count == 0) return 0;
    long n = long(count);
    // The second modulo keeps negative levels in range: with four pictures, level 3 gives 0, and
    // level -2 gives -1, then 3.
    return size_t(((long(level) + 1) % n + n) % n);
}

SpriteId changbgcontroll::next() const {
    return _psr[IndexFor(store::Settings::GetInt(kLevelKey, 0), _psr.size())];
}

void changbgcontroll::OnEnable() {
    _img = GetComponent<SpriteRenderer>();
    SpriteRenderer* img = _img.get();
    if (!img || _psr.empty()) {
        Log::Error("changbgcontroll on \"" + gameObject()->name + "\": needs an overlay sprite and backgrounds");
        gameObject()->SetActive(false);
        return;
    }
    img->sprite = next();
    img->fillAmount = 0;
}

void changbgcontroll::Update() {
    SpriteRenderer* img = _img.get();
    if (!img) return;
    img->fillAmount = Clamp01(img->fillAmount + Time::smoothDeltaTime() / kWipeSeconds);
    // The exact comparison works because Clamp01 stops the fill at 1.
    if (img->fillAmount != 1.0f) return;
    if (SpriteRenderer* bg = _bg.get()) bg->sprite = next();
    gameObject()->SetActive(false);
}

void WaveQuadControl::Start() {
    ren = GetComponentInChildren<SpriteRenderer>();
    // Every shift is taken from this resting place, so rounding errors do not add up.
    anchor_ = transform()->localPosition();
    textureOffset = {0, 0};
    for (SpriteRenderer* r : gameObject()->GetComponentsInChildren<SpriteRenderer>(true)) {
        r->setSortingLayer("bg");
        r->sortingOrder = 1;
    }
    if (tileWidth <= 0)
        if (SpriteRenderer* r = ren.get())
            if (const SpriteDef* s = Assets::GetSprite(r->sprite)) tileWidth = s->worldSize().x * transform()->lossyScale().x;
    apply();
}

void WaveQuadControl::Update() {
    // At speed 1 a cycle lasts 20 s: after 25 s, 1.25 wraps to 0.25, which moves a row of 10-unit
    // tiles left by 2.5.
    textureOffset = {Repeat(Time::timeSinceLevelLoad() * speed / kScrollDivisor, 1.0f), 0};
    apply();
}

void WaveQuadControl::apply() {
    float shift = textureOffset.x * tileWidth;
    // Whole pixels only: tiles that meet between pixels show a seam where their edges blend.
    if (Camera* cam = Camera::main()) {
        float ppu = cam->pixelsPerUnit();
        // At 100 pixels per unit a shift of 0.237 becomes 24 pixels, or 0.24.
        if (ppu > 0) shift = std::round(shift * ppu) / ppu;
    }
    transform()->setLocalPosition(anchor_ - Vec3(shift, 0, 0));
}
