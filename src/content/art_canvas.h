#pragma once
// The small rasteriser behind the game's generated art. Pixel coordinates with y down (image
// rows from the top); shapes become coverage masks with anti-aliased edges, masks are painted
// onto a premultiplied float canvas, and canvases become engine images.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"

namespace content::art {

struct P {
    float x = 0, y = 0;
};
inline P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
inline P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
inline P operator*(P a, float s) { return {a.x * s, a.y * s}; }
inline float dot(P a, P b) { return a.x * b.x + a.y * b.y; }
inline float len(P a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline P lerp(P a, P b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Branch-free clamp, and a floor that stays inline: without SSE4.1 std::floor is a library call,
// and both sit in every pixel loop.
inline float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
inline float ffloor(float v) {
    float t = float(int(v));
    return t > v ? t - 1.0f : t;
}
inline float smooth(float e0, float e1, float v) {
    float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Straight (not premultiplied) colour, channels 0..1.
struct Col {
    float r = 0, g = 0, b = 0, a = 1;
};
constexpr Col hex(uint32_t rgb, float a = 1.0f) {
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}
inline Col mix(Col a, Col b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
inline Col withAlpha(Col c, float a) { return {c.r, c.g, c.b, a}; }
inline Col scaled(Col c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
inline Col lighter(Col c, float t) { return mix(c, {1, 1, 1, c.a}, t); }

// Float storage recycled between the many short-lived canvases and masks drawn at start-up:
// fresh pages for every frame would cost more than the drawing.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(size_t n, bool zero = true);
    Buffer(const Buffer& o);
    Buffer(Buffer&& o) noexcept : p_(std::move(o.p_)), n_(o.n_), cap_(o.cap_) { o.n_ = o.cap_ = 0; }
    Buffer& operator=(const Buffer& o);
    Buffer& operator=(Buffer&& o) noexcept;
    ~Buffer();
    float& operator[](size_t i) { return p_[i]; }
    const float& operator[](size_t i) const { return p_[i]; }
    size_t size() const { return n_; }
    float* data() { return p_.get(); }
    const float* data() const { return p_.get(); }
    float* begin() { return p_.get(); }
    float* end() { return p_.get() + n_; }

private:
    std::unique_ptr<float[]> p_;
    size_t n_ = 0, cap_ = 0;
    void release();
};
// Frees the recycled storage once everything is drawn.
void releaseScratch();

// Coverage over a rectangle (x0, y0, w, h); zero outside it.
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    Buffer v;
    Mask() = default;
    Mask(int x, int y, int ww, int hh) : x0(x), y0(y), w(std::max(ww, 0)), h(std::max(hh, 0)), v(size_t(w) * size_t(h)) {}
    float at(int x, int y) const {
        x -= x0;
        y -= y0;
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : v[size_t(y) * size_t(w) + size_t(x)];
    }
    bool empty() const { return w == 0 || h == 0; }
};

// Shapes. Edges are anti-aliased over about one pixel.
Mask polygon(const std::vector<P>& pts);
Mask polygons(const std::vector<std::vector<P>>& contours);  // non-zero winding
Mask ellipse(P c, float rx, float ry, float angle = 0.0f);
Mask circle(P c, float r);
Mask ring(P c, float radius, float halfWidth);
Mask roundRect(float x, float y, float w, float h, float r);
Mask capsule(P a, P b, float r);
Mask polyline(const std::vector<P>& pts, float r);
// A stroke whose half-width goes from r0 at the first point to r1 at the last.
Mask taper(const std::vector<P>& pts, float r0, float r1);

// Mask algebra.
Mask unite(const Mask& a, const Mask& b);
void clipTo(Mask& a, const Mask& b);  // a *= b
void cut(Mask& a, const Mask& b);     // a *= 1 - b
Mask blurred(const Mask& m, int radius);  // grows by radius

// Paths.
void cubic(std::vector<P>& out, P p0, P p1, P p2, P p3, int steps);  // appends, p0 excluded
void quad(std::vector<P>& out, P p0, P p1, P p2, int steps);
// Closes an outline drawn on one side of the horizontal line y = axis (from tail to nose)
// with its mirror image, which is how the top-down creatures are built.
std::vector<P> mirrored(const std::vector<P>& half, float axis);
std::vector<P> translated(std::vector<P> pts, P d);
std::vector<P> transformed(std::vector<P> pts, P pivot, float angle, float sx, float sy, P to);

struct Canvas {
    int w = 0, h = 0;
    Buffer px;  // premultiplied RGBA
    Canvas() = default;
    Canvas(int ww, int hh) : w(ww), h(hh), px(size_t(ww) * size_t(hh) * 4) {}
    // For pictures whose every pixel is written next: skips clearing.
    static Canvas uninitialised(int ww, int hh) {
        Canvas c;
        c.w = ww, c.h = hh;
        c.px = Buffer(size_t(ww) * size_t(hh) * 4, false);
        return c;
    }
    float* at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    const float* at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }

    // colorAt(x, y) at the pixel centre gives a straight colour; coverage scales its alpha.
    template <class F>
    void paint(const Mask& m, F&& colorAt) { paintMasked(m, colorAt, false); }
    // The same with additive light (fire, glow, energy).
    template <class F>
    void paintAdd(const Mask& m, F&& colorAt) { paintMasked(m, colorAt, true); }
    template <class F>
    void paintMasked(const Mask& m, F&& colorAt, bool additive) {
        int xa = std::max(m.x0, 0), ya = std::max(m.y0, 0);
        int xb = std::min(m.x0 + m.w, w), yb = std::min(m.y0 + m.h, h);
        for (int y = ya; y < yb; ++y) {
            const float* mv = &m.v[size_t(y - m.y0) * size_t(m.w)];
            float* d = at(xa, y);
            for (int x = xa; x < xb; ++x, d += 4) {
                float cov = mv[x - m.x0];
                if (cov <= 0.0f) continue;
                Col c = colorAt(float(x) + 0.5f, float(y) + 0.5f);
                if (additive)
                    add(d, c, cov);
                else
                    blend(d, c, cov);
            }
        }
    }
    // A disc painted by distance: colorAt(q), q = distance / r from 0 at the centre to 1 at the
    // (anti-aliased) edge. No mask needed.
    template <class F>
    void disc(P c, float r, F&& colorAt, bool additive = false) {
        int x0 = std::max(0, int(ffloor(c.x - r)) - 1), y0 = std::max(0, int(ffloor(c.y - r)) - 1);
        int x1 = std::min(w, int(std::ceil(c.x + r)) + 2), y1 = std::min(h, int(std::ceil(c.y + r)) + 2);
        float inv = 1.0f / std::max(r, 1e-4f);
        for (int y = y0; y < y1; ++y) {
            float dy = float(y) + 0.5f - c.y;
            float* d = at(x0, y);
            for (int x = x0; x < x1; ++x, d += 4) {
                float dx = float(x) + 0.5f - c.x;
                float dist = std::sqrt(dx * dx + dy * dy);
                float cov = clamp01(r + 0.5f - dist);
                if (cov <= 0) continue;
                Col col = colorAt(std::min(1.0f, dist * inv));
                if (additive)
                    add(d, col, cov);
                else
                    blend(d, col, cov);
            }
        }
    }
    // A ring between radii r0 and r1 painted by colorAt(dist, dx, dy); rows are clipped to the
    // ring analytically, so the hole costs nothing. Anti-aliased at both edges.
    template <class F>
    void annulus(P c, float r0, float r1, F&& colorAt, bool additive = false) {
        int y0 = std::max(0, int(ffloor(c.y - r1)) - 1), y1 = std::min(h, int(std::ceil(c.y + r1)) + 2);
        for (int y = y0; y < y1; ++y) {
            float dy = float(y) + 0.5f - c.y;
            float ro2 = (r1 + 1) * (r1 + 1) - dy * dy;
            if (ro2 <= 0) continue;
            float xo = std::sqrt(ro2);
            float ri2 = (r0 - 1) * (r0 - 1) - dy * dy;
            float xi = (r0 > 1 && ri2 > 0) ? std::sqrt(ri2) : -1.0f;
            auto span = [&](float a, float b) {
                int xa = std::max(0, int(ffloor(c.x + a))), xb = std::min(w, int(std::ceil(c.x + b)) + 1);
                float* d = at(xa, y);
                for (int x = xa; x < xb; ++x, d += 4) {
                    float dx = float(x) + 0.5f - c.x;
                    float dist = std::sqrt(dx * dx + dy * dy);
                    float cov = std::min(clamp01(r1 + 0.5f - dist), clamp01(dist - r0 + 0.5f));
                    if (cov <= 0) continue;
                    Col col = colorAt(dist, dx, dy);
                    if (additive)
                        add(d, col, cov);
                    else
                        blend(d, col, cov);
                }
            };
            if (xi < 0) {
                span(-xo, xo);
            } else {
                span(-xo, -xi);
                span(xi, xo);
            }
        }
    }
    static void blend(float* d, Col c, float cov) {
        float a = c.a * cov;
        if (a <= 0.0f) return;
        float k = 1.0f - a;
        d[0] = c.r * a + d[0] * k;
        d[1] = c.g * a + d[1] * k;
        d[2] = c.b * a + d[2] * k;
        d[3] = a + d[3] * k;
    }
    static void add(float* d, Col c, float cov) {
        float a = c.a * cov;
        d[0] += c.r * a;
        d[1] += c.g * a;
        d[2] += c.b * a;
        d[3] = std::min(1.0f, d[3] + a);
    }

    void fill(const Mask& m, Col c);
    void linear(const Mask& m, P p0, Col c0, P p1, Col c1);
    void radial(const Mask& m, P centre, float radius, Col c0, Col c1);
    // Soft round light, falling off as (1 - r/radius)^power.
    void glow(P c, float radius, Col col, float power = 2.0f, bool additive = true);
    // Composites another canvas with its top-left at (dx, dy) (whole pixels).
    void draw(const Canvas& src, int dx, int dy, float alpha = 1.0f);
    // Clamps premultiplied channels after additive work (in a rectangle, or everywhere).
    void clampLight();
    void clampLight(int x0, int y0, int x1, int y1);
    engine::Image image() const;
    // One premultiplied pixel to 8-bit straight colour (what image() does to every pixel).
    static void toBytes(const float* s, uint8_t* d) {
        float a = s[3];
        if (a < 0.5f / 255.0f) return;  // exact zero: clean transparent margins
        float k = a >= 1.0f ? 255.0f : 255.0f / a;  // opaque pixels skip the divide
        a = std::min(a, 1.0f);
        d[0] = uint8_t(int(std::min(s[0] * k, 255.0f) + 0.5f));
        d[1] = uint8_t(int(std::min(s[1] * k, 255.0f) + 0.5f));
        d[2] = uint8_t(int(std::min(s[2] * k, 255.0f) + 0.5f));
        d[3] = uint8_t(int(a * 255.0f + 0.5f));
    }
    // Converts the rectangle (sx, sy, w, h) into img at (dx, dy).
    void writeTo(engine::Image& img, int dx, int dy, int sx, int sy, int w, int h) const;
    // The smallest rectangle holding every visible pixel, grown by margin (x, y, w, h).
    std::array<int, 4> visibleBounds(int margin) const;
};

// Bilinear sample at (sx, sy) in pixel-centre coordinates; outside the picture is clear.
inline void sampleBilinear(const Canvas& s, float sx, float sy, float* out) {
    sx -= 0.5f;
    sy -= 0.5f;
    int ix = int(ffloor(sx)), iy = int(ffloor(sy));
    float fx = sx - float(ix), fy = sy - float(iy);
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (ix < -1 || iy < -1 || ix >= s.w || iy >= s.h) return;
    if (ix >= 0 && iy >= 0 && ix + 1 < s.w && iy + 1 < s.h) {
        const float* a = s.at(ix, iy);
        const float* b = a + size_t(s.w) * 4;
        float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        for (int k = 0; k < 4; ++k) out[k] = a[k] * w00 + a[k + 4] * w10 + b[k] * w01 + b[k + 4] * w11;
        return;
    }
    const float wts[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const int xs[4] = {ix, ix + 1, ix, ix + 1}, ys[4] = {iy, iy, iy + 1, iy + 1};
    for (int k = 0; k < 4; ++k) {
        if (xs[k] < 0 || ys[k] < 0 || xs[k] >= s.w || ys[k] >= s.h) continue;
        const float* p = s.at(xs[k], ys[k]);
        out[0] += p[0] * wts[k];
        out[1] += p[1] * wts[k];
        out[2] += p[2] * wts[k];
        out[3] += p[3] * wts[k];
    }
}
// Scales by (sx, sy) and rotates by `angle` radians about srcPivot (picture space: a positive
// angle turns +x towards the rows below), then puts srcPivot at dstPivot.
Canvas affine(const Canvas& src, int w, int h, P srcPivot, P dstPivot, float angle, float sx, float sy);

// A dark rim under everything opaque: the alpha grown by `radius` pixels in colour `col`.
void outline(Canvas& c, float radius, Col col);
void fade(Canvas& c, float alpha);

// A table sine, for per-pixel patterns where std::sin would dominate the cost.
namespace detail {
struct SinTable {
    static constexpr int kN = 1024;
    float v[kN + 1];
    SinTable() {
        for (int i = 0; i <= kN; ++i) v[i] = std::sin(float(i) * 6.28318531f / kN);
    }
};
inline const SinTable kSin;
}  // namespace detail
inline float fastSin(float x) {
    constexpr int kN = detail::SinTable::kN;
    float f = x * (float(kN) / 6.28318531f);
    float fl = ffloor(f);
    float t = f - fl;
    int i = int(int64_t(fl) & (kN - 1));
    return detail::kSin.v[i] + (detail::kSin.v[i + 1] - detail::kSin.v[i]) * t;
}
inline float fastCos(float x) { return fastSin(x + 1.57079633f); }
// atan2 to about 0.005 rad.
float fastAtan2(float y, float x);

// Deterministic noise; never touches the game's random source.
uint32_t hash32(uint32_t x);
float hash2(int x, int y, uint32_t seed);               // [0, 1)
float valueNoise(float x, float y, uint32_t seed);      // [0, 1), smooth
float fbm(float x, float y, uint32_t seed, int octaves);  // about [0, 1)
// Value noise that repeats every `period` units in x and y.
float tiledNoise(float x, float y, int period, uint32_t seed);

struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float value() { return float(next() >> 8) * (1.0f / 16777216.0f); }
    float range(float a, float b) { return a + (b - a) * value(); }
};

}  // namespace content::art

// Registration shared by the art files.

namespace content::art {

engine::SpriteId addSprite(const std::string& name, const Canvas& c, engine::Vec2 pivot = {0.5f, 0.5f},
                           float pixelsPerUnit = 100.0f);
// Builds a clip frame by frame: each frame becomes its own image and sprite "<clip>_k" as soon
// as it is added, so the drawing code can drop its canvas at once. With trim, a frame keeps only
// its visible part (plus a clear margin) and its pivot moves with it, so the frames line up.
class ClipBuilder {
public:
    ClipBuilder(std::string clip, float fps, bool loop, engine::Vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f,
                bool trim = false);
    engine::SpriteId add(const Canvas& frame);
    engine::SpriteId add(engine::Image frame);  // already converted (never trimmed)
    void reuse(engine::SpriteId sprite);  // an already registered sprite as the next frame
    engine::ClipId finish();
    const std::vector<engine::SpriteId>& frames() const { return frames_; }

private:
    std::string clip_;
    float fps_, ppu_;
    bool loop_, trim_;
    engine::Vec2 pivot_;
    std::vector<engine::SpriteId> frames_;
};
engine::ClipId addClip(const std::string& clip, const std::vector<Canvas>& frames, float fps, bool loop,
                       engine::Vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f, bool trim = false);
engine::ClipId addClip(const std::string& clip, const std::vector<engine::SpriteId>& frames, float fps, bool loop);

// The gold coin face turned by `angle` (0: facing the viewer); shared by the coin and the UI.
Canvas coinPicture(int size, float angle);

// A registered sprite's pixels: while art is drawn on several threads, the sprites of the
// groups finished before this one (see RegisterArt), else engine::Assets.
struct SpritePixels {
    const engine::Image* image = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
};
bool findSprite(const std::string& name, SpritePixels* out);

// The groups, each drawn and registered in this order by RegisterArt.
void registerFish();
constexpr int kFishParts = 3;
void registerFishPart(int part);  // 0 .. kFishParts - 1; registerFish is every part in order
void registerCannon();
constexpr int kCannonParts = 4;
void registerCannonPart(int part);  // base, barrels, bullets, nets; registerCannon is all four
void registerEffects();
void registerBackgrounds();
void registerBackground(int index);  // bg_<index> alone (0..3); the four in order are the above
void registerUi();  // registerUiParts, then registerLogo (which draws fish)
void registerUiParts();
void registerLogo();

}  // namespace content::art
