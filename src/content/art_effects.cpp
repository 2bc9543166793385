// Coins, the rocket and its explosion, the bomb and the atom blast, the wave and the water.
#include "content/art.h"
#include "content/art_canvas.h"

namespace content {
namespace art {
namespace {

constexpr float kTau = 6.28318531f;

const Col kGoldDark = hex(0x8A4E00), kGoldMid = hex(0xF2B21C), kGoldLight = hex(0xFFF0A0);

// A five-pointed star polygon.
std::vector<P> star(P c, float outer, float inner, float rot = -kTau / 4, float sx = 1) {
    std::vector<P> pts;
    for (int i = 0; i < 10; ++i) {
        float a = rot + float(i) * kTau / 10;
        float r = i % 2 ? inner : outer;
        pts.push_back({c.x + std::cos(a) * r * sx, c.y + std::sin(a) * r});
    }
    return pts;
}

}  // namespace

// One face of the coin squeezed to its turned width (the spin), with its rim edge showing.
Canvas coinPicture(int size, float angle) {
    Canvas c(size, size);
    P ctr{float(size) / 2, float(size) / 2};
    float r = float(size) / 2 - 3;
    float sx = std::cos(angle);
    float w = std::max(std::fabs(sx), 0.08f);
    // the edge: a darker band visible on the side the coin turns away from
    float edge = 3.2f * std::sqrt(1 - sx * sx);
    float dir = std::sin(angle) >= 0 ? 1.0f : -1.0f;
    if (edge > 0.3f) {
        Mask e = ellipse(ctr + P{dir * edge * 0.5f, 0}, r * w + edge * 0.5f, r);
        c.paint(e, [&](float, float y) { return mix(kGoldMid, kGoldDark, std::fabs(y - ctr.y) / r * 0.8f + 0.2f); });
    }
    P fc = ctr - P{dir * edge * 0.5f, 0};
    Mask face = ellipse(fc, r * w, r);
    c.paint(face, [&](float x, float y) {
        float u = (x - fc.x) / (r * w), v = (y - fc.y) / r;
        float l = clamp01(0.7f - 0.35f * (u + v) * 0.8f);
        return l < 0.5f ? mix(kGoldDark, kGoldMid, l / 0.5f) : mix(kGoldMid, kGoldLight, (l - 0.5f) / 0.5f);
    });
    Mask inner = ellipse(fc, r * w * 0.78f, r * 0.78f);
    c.paint(inner, [&](float x, float y) {
        float u = (x - fc.x) / (r * w), v = (y - fc.y) / r;
        float l = clamp01(0.55f + 0.35f * (u + v) * 0.8f);
        return l < 0.5f ? mix(kGoldDark, kGoldMid, l / 0.5f) : mix(kGoldMid, kGoldLight, (l - 0.5f) / 0.5f);
    });
    if (w > 0.2f) {
        Mask s = polygon(star(fc, r * 0.55f, r * 0.24f, -kTau / 4, w));
        c.fill(blurred(polygon(star(fc + P{0.8f, 1.0f}, r * 0.55f, r * 0.24f, -kTau / 4, w)), 1), hex(0x6A3000, 0.6f));
        c.linear(s, fc - P{0, r * 0.5f}, kGoldLight, fc + P{0, r * 0.5f}, kGoldMid);
    }
    // a glint that sweeps with the turn
    c.glow(fc + P{-r * 0.35f * w, -r * 0.4f}, r * 0.5f, hex(0xFFFFFF, 0.55f * w), 2.0f);
    outline(c, 1.0f, hex(0x5A2C00));
    c.clampLight();
    return c;
}

namespace {

void registerCoin() {
    std::vector<Canvas> frames;
    for (int k = 0; k < 8; ++k) frames.push_back(coinPicture(52, float(k) / 8 * kTau));
    addClip("coin_spin", frames, 14.0f, true);
}

void registerRocket() {
    const int w = 72, h = 176;
    Canvas c(w, h);
    float cx = 36;
    // exhaust flame below the nozzle
    Mask flame = taper(std::vector<P>{{cx, 128}, {cx, 146}, {cx, 164}}, 9, 1.5f);
    c.paintAdd(blurred(flame, 2), [&](float, float y) { return mix(hex(0xFFF4B0), hex(0xFF5010), clamp01((y - 128) / 36)); });
    c.glow({cx, 134}, 20, hex(0xFFB040, 0.8f));
    // fins
    for (float s : {-1.0f, 1.0f}) {
        std::vector<P> f{{cx + s * 12, 84}, {cx + s * 30, 118}, {cx + s * 30, 132}, {cx + s * 12, 122}};
        c.linear(polygon(f), {cx + s * 12, 90}, hex(0xFF5A4A), {cx + s * 30, 130}, hex(0xA01818));
    }
    // nozzle
    std::vector<P> nz{{cx - 9, 118}, {cx + 9, 118}, {cx + 12, 132}, {cx - 12, 132}};
    c.paint(polygon(nz), [&](float x, float) { return mix(hex(0xD0D8E0), hex(0x505868), std::fabs(x - cx) / 12); });
    // body
    std::vector<P> body{{cx - 14, 122}};
    cubic(body, {cx - 14, 122}, {cx - 15, 60}, {cx - 12, 28}, {cx, 8}, 16);
    cubic(body, {cx, 8}, {cx + 12, 28}, {cx + 15, 60}, {cx + 14, 122}, 16);
    Mask bm = polygon(body);
    c.paint(bm, [&](float x, float y) {
        float u = (x - cx) / 15;
        float l = 1 - std::pow(std::min(1.0f, std::fabs(u + 0.3f) / 1.3f), 1.6f);
        Col white = mix(hex(0x9AA4B8), hex(0xFFFFFF), l);
        Col red = mix(hex(0x8A1010), hex(0xFF6050), l);
        return y < 40 ? red : (std::fabs(y - 104) < 5 ? red : white);
    });
    // window
    c.fill(circle({cx, 66}, 9), hex(0x5A6478));
    c.radial(circle({cx, 66}, 7), {cx - 2, 63}, 10, hex(0xB0F0FF), hex(0x1A5AB0));
    c.fill(circle({cx - 2.5f, 63}, 2.2f), hex(0xFFFFFF, 0.9f));
    // centre fin
    c.fill(roundRect(cx - 2, 100, 4, 30, 2), hex(0xC02020));
    outline(c, 1.2f, hex(0x1A0A10));
    c.clampLight();
    addSprite("rocket", c);
}

void registerBomb() {
    const int w = 108, h = 116;
    Canvas c(w, h);
    P ctr{52, 66};
    float r = 40;
    // fuse with its spark
    std::vector<P> fuse;
    cubic(fuse, {64, 28}, {70, 16}, {80, 22}, {84, 12}, 12);
    fuse.insert(fuse.begin(), P{64, 28});
    c.fill(polyline(fuse, 2.4f), hex(0x8A6A40));
    c.fill(polyline(fuse, 1.2f), hex(0xD8B888));
    Mask body = circle(ctr, r);
    c.paint(body, [&](float x, float y) {
        float u = (x - ctr.x) / r, v = (y - ctr.y) / r;
        float l = clamp01(0.55f - 0.5f * (u + v) * 0.6f - 0.25f * (u * u + v * v));
        return mix(hex(0x0C0E18), hex(0x4A5470), l);
    });
    // cap
    std::vector<P> capPts{{50, 36}, {60, 18}, {76, 26}, {68, 42}};
    c.paint(polygon(capPts), [&](float x, float) { return mix(hex(0xC8D0DC), hex(0x505A6A), clamp01((x - 50) / 26)); });
    c.fill(blurred(ellipse(ctr - P{14, 16}, 12, 7, -0.7f), 3), hex(0xFFFFFF, 0.55f));
    c.fill(circle(ctr - P{18, 19}, 3), hex(0xFFFFFF, 0.9f));
    outline(c, 1.2f, hex(0x000000, 0.85f));
    // the spark
    P sp{85, 13};
    c.glow(sp, 9, hex(0xFFB030, 0.9f));
    std::vector<P> burst;
    for (int i = 0; i < 16; ++i) {
        float a = float(i) / 16 * kTau;
        burst.push_back(sp + P{std::cos(a), std::sin(a)} * (i % 2 ? 2.5f : 8.5f));
    }
    c.paintAdd(polygon(burst), [&](float, float) { return hex(0xFFF4C0); });
    c.clampLight();
    addSprite("bomb", c);
}

// The rocket's explosion: a white-hot core, fire puffs rushing out, sparks, then smoke.
void registerExplosion() {
    const int size = 176;  // shown at 44 px a unit: 4 units, 400 screen pixels
    const int frames = 9;
    const float sc = float(size) / 230;  // the fire stays inside the frame
    P ctr{float(size) / 2, float(size) / 2};
    Rng rng(2024);
    struct Puff {
        float a, speed, r, phase;
    };
    std::vector<Puff> puffs;
    for (int i = 0; i < 17; ++i) puffs.push_back({rng.range(0, kTau), std::sqrt(rng.value()) * 0.95f + 0.05f, rng.range(20, 34) * sc, rng.range(0, 1)});
    struct Spark {
        float a, speed, w;
    };
    std::vector<Spark> sparks;
    for (int i = 0; i < 18; ++i) sparks.push_back({rng.range(0, kTau), rng.range(0.7f, 1.0f), rng.range(1.0f, 2.0f)});
    ClipBuilder out("explosion", 16.0f, false, {0.5f, 0.5f}, 44.0f, true);
    for (int k = 0; k < frames; ++k) {
        float t = float(k) / float(frames);  // the last frame still holds a wisp of smoke
        Canvas c(size, size);
        float reach = (20 + 72 * (1 - (1 - t) * (1 - t))) * sc;
        // smoke first, under the fire
        for (auto& p : puffs) {
            float d = reach * p.speed * 0.7f;
            P at = ctr + P{std::cos(p.a), std::sin(p.a)} * d;
            float r = p.r * (0.6f + 0.55f * t);
            float smokeA = smooth(0.15f, 0.45f, t) * (1 - smooth(0.75f, 1.0f, t)) * 0.8f;
            if (smokeA > 0.01f) c.disc(at, r * 1.1f, [&](float q) { return mix(hex(0x5A5058, smokeA), hex(0x3A3238, 0), q); });
        }
        float heat = 1 - t;
        for (auto& p : puffs) {
            float d = reach * p.speed * 0.6f;
            P at = ctr + P{std::cos(p.a), std::sin(p.a)} * d;
            float r = p.r * (0.7f + 0.6f * t) * (1 - 0.6f * t * t);
            if (r < 1 || heat <= 0.02f) continue;
            Col inner = mix(hex(0xFFB030), hex(0xFFFBE0), heat * heat);
            Col outer = mix(hex(0x801808), hex(0xFF5A10), heat);
            float alpha = heat > 0.3f ? 1.0f : heat / 0.3f;
            c.disc(at, r, [&](float q) {
                Col col = mix(inner, outer, q * q);
                col = mix(hex(0x5E5254), col, clamp01(heat * 1.7f));  // cooling into smoke
                col.a = alpha * (1 - smooth(0.45f, 1.0f, q) * 0.85f);
                return col;
            });
        }
        // core flash
        if (t < 0.5f) c.glow(ctr, 60 * sc * (1 - t), hex(0xFFFFFF, 1.0f - t * 2), 1.5f);
        // shock ring
        if (t > 0.05f && t < 0.7f) {
            float rr = (30 + 80 * t) * sc;
            c.paintAdd(blurred(ring(ctr, rr, 2.5f * (1 - t)), 2), [&](float, float) { return hex(0xFFE8B0, 0.8f * (1 - t / 0.7f)); });
        }
        // sparks
        if (t < 0.8f)
            for (auto& s : sparks) {
                P dir{std::cos(s.a), std::sin(s.a)};
                float d0 = (20 + 80 * t * s.speed) * sc, d1 = d0 + 14 * sc * (1 - t);
                c.paintAdd(capsule(ctr + dir * d0, ctr + dir * d1, s.w), [&](float, float) { return hex(0xFFE070, 1 - t / 0.8f); });
            }
        c.clampLight();
        out.add(c);
    }
    out.finish();
}

// The atom bomb: a white flash that becomes a huge ring of light sweeping across the screen.
void registerAtom() {
    const int size = 320;  // shown at 16.67 px a unit: 19.2 units across
    const int frames = 8;
    const float half = float(size) / 2;
    ClipBuilder out("atom", 14.0f, false, {0.5f, 0.5f}, float(size) / 19.2f, true);
    std::vector<float> profile(size_t(half * 1.5f) + 2);
    for (int k = 0; k < frames; ++k) {
        float t = float(k) / float(frames);
        float ringR = 12 + (half - 16) * (1 - (1 - t) * (1 - t) * (1 - t));
        float ringW = 4 + 12 * t;
        float fade = 1 - smooth(0.6f, 1.0f, t);
        float flash = std::max(0.0f, 1 - t * 2.5f);
        // radial light profile, looked up per pixel
        for (size_t i = 0; i < profile.size(); ++i) {
            float r = float(i);
            float band = std::exp(-((r - ringR) / ringW) * ((r - ringR) / ringW));
            float inner = r < ringR ? 0.22f * (r / ringR) * (r / ringR) * (r / ringR) : 0.0f;
            float core = flash * std::exp(-(r / 50) * (r / 50)) * 1.2f;
            profile[i] = std::min(1.0f, (band * 0.95f + inner) * fade + core);
        }
        Canvas c(size, size);
        // one quadrant, mirrored into the other three
        for (int y = 0; y < size / 2; ++y)
            for (int x = 0; x < size / 2; ++x) {
                float dx = half - (float(x) + 0.5f), dy = half - (float(y) + 0.5f);
                float r = std::sqrt(dx * dx + dy * dy);
                if (r >= half - 2) continue;
                size_t i0 = size_t(r);
                float v = profile[i0] + (profile[i0 + 1] - profile[i0]) * (r - float(i0));
                if (v <= 0.002f) continue;
                // spokes of light: cos(12 a) from the twelfth power of the unit direction
                float spokes = 1.0f;
                if (r > 1) {
                    float cr = dx / r, ci = dy / r;
                    float r2 = cr * cr - ci * ci, i2 = 2 * cr * ci;    // ^2
                    float r4 = r2 * r2 - i2 * i2, i4 = 2 * r2 * i2;    // ^4
                    float r8 = r4 * r4 - i4 * i4, i8 = 2 * r4 * i4;    // ^8
                    spokes = 0.85f + 0.15f * (r8 * r4 - i8 * i4);      // Re(^12)
                }
                v *= spokes * clamp01((half - 2 - r) / 12);
                if (v <= 0.002f) continue;
                float hot = std::min(1.0f, v * 1.4f);
                Col col = mix(hex(0x40C8FF), hex(0xFFFFFF), hot * hot);
                const int xs[2] = {x, size - 1 - x}, ys[2] = {y, size - 1 - y};
                for (int yy : ys)
                    for (int xx : xs) {
                        float* d = c.at(xx, yy);
                        d[0] = col.r * v, d[1] = col.g * v, d[2] = col.b * v, d[3] = v;
                    }
            }
        out.add(c);
    }
    out.finish();
}

// The level-up wave: a wall of water with a foaming crest on its left, moving to the left.
void registerWave() {
    const int w = 200, h = 600;  // shown at 50 px a unit: 4 x 12 units
    Canvas c(w, h);
    std::vector<float> crest(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        float fy = float(y);
        crest[size_t(y)] = 30 + 10 * std::sin(fy * 0.035f) + 6 * std::sin(fy * 0.09f + 1.3f) + 8 * (fbm(fy * 0.05f, 3.0f, 77, 3) - 0.5f);
    }
    for (int y = 2; y < h - 2; ++y) {
        float cx = crest[size_t(y)];
        float edgeFade = clamp01(float(std::min(y, h - 1 - y)) / 24);
        float* d = c.at(0, y);
        for (int x = 0; x < w; ++x, d += 4) {
            float fx = float(x) + 0.5f;
            float dx = fx - cx;  // distance behind the crest
            if (dx < -3) continue;
            float cov = clamp01(dx + 3) * edgeFade;
            float back = 1 - smooth(60.0f, float(w - 4), fx);  // fades out towards the right
            Col water = mix(hex(0x8AF4FF), hex(0x1E7CD0), clamp01(dx / 90));
            float streak = 0.5f + 0.5f * fastSin(float(y) * 0.11f + dx * 0.05f + fastSin(float(y) * 0.02f) * 3);
            water = mix(water, hex(0xB8FAFF), streak * 0.18f * clamp01(1 - dx / 140));
            float foam = 1 - smooth(0.0f, 26.0f, dx);
            if (dx < 40) {
                float n = fbm(fx * 0.12f, float(y) * 0.12f, 5, 3);
                foam = clamp01(foam * 1.3f + (n - 0.5f) * 0.9f * (1 - smooth(10, 40, dx)));
            }
            Col col = mix(water, hex(0xFFFFFF), foam);
            float a = cov * (0.7f + 0.3f * foam) * back;
            if (a <= 0) continue;
            d[0] = col.r * a, d[1] = col.g * a, d[2] = col.b * a, d[3] = a;
        }
    }
    // spray and bubbles ahead of and in the crest
    Rng rng(404);
    for (int i = 0; i < 160; ++i) {
        float y = rng.range(20, float(h) - 20);
        float cx = crest[size_t(int(y))];
        float x = cx + rng.range(-16, 40);
        float r = rng.range(1.0f, 3.4f);
        float a = x < cx ? 0.9f : 0.7f;
        c.fill(ring({x, y}, r, 0.6f), hex(0xFFFFFF, a));
        if (rng.value() < 0.4f) c.fill(circle({x, y}, r * 0.8f), hex(0xFFFFFF, a * 0.6f));
    }
    addSprite("wave", c, {0.5f, 0.5f}, 50.0f);
}

// The bright band under the water surface: ripples and shimmer; tiles left to right.
void registerWater() {
    const int w = 512, h = 128;
    Canvas c(w, h);
    const float f = kTau / float(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            // only whole periods across the width, so the strip tiles
            float wave = 8 * fastSin(fx * f * 3 + 0.5f) + 4 * fastSin(fx * f * 7 + 2.0f);
            float surface = 18 + wave;
            float depth = fy - surface;
            if (depth < -1) continue;  // above the surface: clear
            float edge = clamp01(depth + 1);  // anti-aliased surface line
            float n = tiledNoise(fx / 32.0f, fy / 24.0f, w / 32, 9);
            float band = std::exp(-std::max(depth, 0.0f) / 40);
            float sr = fastSin(fx * f * 12 + n * 5 + fy * 0.08f);
            float ripple = sr * sr * sr * sr * sr * sr;
            float a = band * (0.45f + 0.35f * ripple) + clamp01(1 - depth / 4) * 0.5f;
            Col col = mix(hex(0x9AE8FF), hex(0xFFFFFF), clamp01(ripple * band + clamp01(1 - depth / 5)));
            a = clamp01(a) * edge * clamp01((float(h) - fy) / 40);
            float* d = c.at(x, y);
            d[0] = col.r * a, d[1] = col.g * a, d[2] = col.b * a, d[3] = a;
        }
    addSprite("water", c);
}

// Light caustics as on a sunlit seabed; tiles in both directions. Meant to be drawn additively
// or at low alpha over the background.
void registerCaustics() {
    const int n = 128;  // shown at 50 px a unit: a 2.56-unit tile
    Canvas c(n, n);
    const float f = kTau / float(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            // a warped web of bright lines; integer frequencies keep it periodic
            float wx = fx + 4.5f * fastSin(fy * f * 2 + 1) + 2.5f * fastSin(fy * f * 5);
            float wy = fy + 4.5f * fastSin(fx * f * 3 + 2) + 2.5f * fastSin(fx * f * 4 + 0.4f);
            float a = fastSin(wx * f * 6) + fastSin(wy * f * 6) + fastSin((wx + wy) * f * 4);
            float q = clamp01(1 - std::fabs(a) * 0.8f);
            float v = q * q * q * q * q;
            float* d = c.at(x, y);
            float alpha = v * 0.8f;
            d[0] = 0.85f * alpha, d[1] = 1.0f * alpha, d[2] = 1.0f * alpha, d[3] = alpha;
        }
    addSprite("caustics", c, {0.5f, 0.5f}, 50.0f);
}

}  // namespace

void registerEffects() {
    registerCoin();
    registerRocket();
    registerBomb();
    registerExplosion();
    registerAtom();
    registerWave();
    registerWater();
    registerCaustics();
}

}  // namespace art
}  // namespace content
