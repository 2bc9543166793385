// The cannon (turret base and nine barrels), the nine bullets and the nine nets.
#include "content/art.h"
#include "content/art_canvas.h"
#include "content/play_scene.h"

namespace content {
namespace art {
namespace {

constexpr float kTau = 6.28318531f;

struct Metal {
    Col dark, mid, light;
};
const Metal kBronze{hex(0x5A2E0C), hex(0xC07A30), hex(0xFFD08A)};
const Metal kSilver{hex(0x3E4858), hex(0x9AA8BA), hex(0xF0F6FA)};
const Metal kBlue{hex(0x122458), hex(0x3A6CD0), hex(0xA8D0FF)};
const Metal kPurple{hex(0x2C1250), hex(0x7A40D0), hex(0xD8B0FF)};
const Metal kGold{hex(0x6A3A00), hex(0xE0A020), hex(0xFFF0A0)};
const Metal kRuby{hex(0x500A18), hex(0xD02848), hex(0xFFA0B0)};
const Metal kCrystal{hex(0x0A4A6A), hex(0x30C0E8), hex(0xE0FFFF)};

// Lighting across a cylinder seen from above: u = -1..1 from its left to its right edge.
Col cylinder(const Metal& m, float u) {
    float q = std::min(1.0f, std::fabs(u + 0.35f) / 1.35f);
    float l = 1.0f - q * std::sqrt(q);
    Col c = l < 0.5f ? mix(m.dark, m.mid, l / 0.5f) : mix(m.mid, m.light, (l - 0.5f) / 0.5f);
    // a narrow specular streak (a cheap bell curve)
    float z = (u + 0.45f) / 0.13f;
    float spec = 0.55f / (1.0f + z * z * (1.0f + 0.5f * z * z));
    return mix(c, hex(0xFFFFFF), spec);
}

void tube(Canvas& c, float x0, float y0, float y1, float hw, const Metal& m, float r = 4) {
    Mask t = roundRect(x0 - hw, y0, hw * 2, y1 - y0, std::min(r, hw));
    c.paint(t, [&](float x, float) { return cylinder(m, (x - x0) / hw); });
}

// A tube that widens from hwTop at y0 to hwBottom at y1.
void cone(Canvas& c, float x0, float y0, float y1, float hwTop, float hwBottom, const Metal& m) {
    std::vector<P> pts{{x0 - hwTop, y0}, {x0 + hwTop, y0}, {x0 + hwBottom, y1}, {x0 - hwBottom, y1}};
    c.paint(polygon(pts), [&](float x, float y) {
        float hw = hwTop + (hwBottom - hwTop) * clamp01((y - y0) / (y1 - y0));
        return cylinder(m, (x - x0) / hw);
    });
}

struct Look {
    int barrels;
    float length, hw, spacing;
    Metal body, trim;
    Col energy;  // flash, glow and bullet colour
    float glow;  // 0: none
};
const Look kLooks[9] = {
    {1, 96, 15, 0, kBronze, kBronze, hex(0xFFC040), 0},     {1, 106, 16, 0, kBronze, kGold, hex(0xFFC040), 0},
    {1, 116, 17, 0, kSilver, kGold, hex(0xFFE070), 0},      {2, 118, 12, 27, kSilver, kBlue, hex(0x60E0FF), 0},
    {2, 126, 12.5f, 28, kBlue, kGold, hex(0x60E0FF), 0.25f}, {3, 130, 10.5f, 23, kBlue, kGold, hex(0x70F0FF), 0.35f},
    {3, 138, 11, 24, kPurple, kGold, hex(0xFF70F0), 0.5f},  {3, 146, 11.5f, 25, kRuby, kGold, hex(0xFFB040), 0.65f},
    {3, 156, 12, 26, kGold, kCrystal, hex(0x80FFFF), 0.9f},
};

// The barrel picture of one level: just tall enough for its barrel and muzzle flash.
struct Frame {
    int w, h;
    float hx, hy;  // the rotation centre
};
Frame frameOf(const Look& lk) {
    float hy = lk.length + 66;
    return {124, int(hy) + 52, 62, hy};
}

// The barrel assembly without the hub, pointing up from the hub centre.
Canvas barrelLayer(const Look& lk, int level, const Frame& fr) {
    const float kHubX = fr.hx, kHubY = fr.hy;
    Canvas c(fr.w, fr.h);
    float tip = kHubY - lk.length;
    std::vector<float> xs;
    if (lk.barrels == 1) xs = {kHubX};
    if (lk.barrels == 2) xs = {kHubX - lk.spacing / 2, kHubX + lk.spacing / 2};
    if (lk.barrels == 3) xs = {kHubX - lk.spacing, kHubX, kHubX + lk.spacing};
    Mask all;
    for (size_t i = 0; i < xs.size(); ++i) {
        bool side = lk.barrels == 3 && i != 1;
        float t = side ? tip + 18 : tip;
        float hw = side ? lk.hw * 0.85f : lk.hw;
        all = unite(all, roundRect(xs[i] - hw * 1.25f - 4, t - 2, hw * 2.5f + 8, kHubY - t + 2, 4));
    }
    if (lk.glow > 0) {
        Mask g = blurred(all, 6);
        c.paint(g, [&](float, float) { return withAlpha(lk.energy, lk.glow * 0.9f); });
    }
    // a bracing plate joining multiple barrels
    if (lk.barrels > 1) {
        float w = (xs.back() - xs.front()) + lk.hw * 2 + 6;
        float y = kHubY - lk.length * 0.55f;
        Mask plate = roundRect(kHubX - w / 2, y, w, lk.length * 0.5f, 6);
        c.paint(plate, [&](float x, float) { return cylinder(lk.trim, (x - kHubX) / (w / 2)); });
    }
    // the breech housing the barrels come out of
    float bw = lk.barrels == 1 ? lk.hw * 1.9f : (xs.back() - xs.front()) / 2 + lk.hw * 1.6f;
    cone(c, kHubX, kHubY - 62, kHubY, bw * 0.8f, bw + 6, lk.trim);
    tube(c, kHubX, kHubY - 66, kHubY - 56, bw * 0.8f + 3, lk.trim, 3);
    for (size_t i = 0; i < xs.size(); ++i) {
        bool side = lk.barrels == 3 && i != 1;
        float t = side ? tip + 18 : tip;
        float hw = side ? lk.hw * 0.85f : lk.hw;
        float x = xs[i];
        cone(c, x, t + 6, kHubY - 60, hw, hw * 1.25f, lk.body);
        // bands
        int bands = 1 + level / 3;
        for (int b = 0; b < bands; ++b) {
            float y = t + 24 + float(b) * 15;
            if (y > kHubY - 76) break;
            float bh = hw * (1.0f + 0.25f * clamp01((y - t) / (kHubY - 60 - t)));
            tube(c, x, y, y + 5, bh + 1.5f, lk.trim, 2);
        }
        // muzzle ring with the dark bore
        tube(c, x, t, t + 13, hw + 4, lk.trim, 4);
        c.fill(roundRect(x - hw * 0.6f, t + 1.5f, hw * 1.2f, 4.5f, 2), hex(0x101018, 0.85f));
        if (lk.glow > 0.3f) {
            Mask line = capsule({x, t + 17}, {x, kHubY - 64}, 1.4f);
            c.paint(line, [&](float, float) { return withAlpha(mix(lk.energy, hex(0xFFFFFF), 0.5f), 0.9f); });
        }
    }
    outline(c, 1.2f, hex(0x0A0E1A, 0.9f));
    return c;
}

// The round turret the barrels sit on; it turns with them.
Canvas hubLayer(const Look& lk, int level, const Frame& fr) {
    Canvas c(fr.w, fr.h);
    P h{fr.hx, fr.hy};
    float r = 36;
    c.fill(blurred(circle(h + P{0, 4}, r), 3), hex(0x000000, 0.35f));
    Mask ringM = circle(h, r);
    c.paint(ringM, [&](float x, float y) {
        float u = (x - h.x) / r, v = (y - h.y) / r;
        float l = clamp01(0.75f - 0.55f * (u + v) * 0.7f - 0.3f * (u * u + v * v));
        return l < 0.5f ? mix(lk.trim.dark, lk.trim.mid, l / 0.5f) : mix(lk.trim.mid, lk.trim.light, (l - 0.5f) / 0.5f);
    });
    Mask dome = circle(h, r - 7);
    c.paint(dome, [&](float x, float y) {
        float u = (x - h.x) / (r - 7), v = (y - h.y) / (r - 7);
        float l = clamp01(0.85f - 0.45f * (u + v) - 0.35f * (u * u + v * v));
        return l < 0.5f ? mix(lk.body.dark, lk.body.mid, l / 0.5f) : mix(lk.body.mid, lk.body.light, (l - 0.5f) / 0.5f);
    });
    for (int i = 0; i < 10; ++i) {
        float a = float(i) / 10 * kTau;
        P p = h + P{std::cos(a), std::sin(a)} * (r - 3.5f);
        c.fill(circle(p, 2), lk.trim.light);
        c.fill(circle(p + P{0.5f, 0.5f}, 1.2f), lk.trim.dark);
    }
    // the level shows as gems round the dome
    for (int i = 0; i < level; ++i) {
        float a = -kTau / 4 + (float(i) - float(level - 1) / 2) * 0.38f + kTau / 2;
        P p = h + P{std::cos(a), std::sin(a)} * (r - 15);
        c.fill(circle(p, 3.2f), hex(0x101018));
        c.radial(circle(p, 2.6f), p - P{1, 1}, 3.5f, mix(lk.energy, hex(0xFFFFFF), 0.6f), lk.energy);
    }
    c.fill(blurred(ellipse(h - P{12, 14}, 12, 7, -0.7f), 3), hex(0xFFFFFF, 0.45f));
    outline(c, 1.2f, hex(0x0A0E1A, 0.9f));
    return c;
}

void flash(Canvas& c, P at, float size, Col energy) {
    if (size <= 0) return;
    c.glow(at, 34 * size, withAlpha(energy, 0.8f), 1.6f);
    std::vector<P> star;
    for (int i = 0; i < 16; ++i) {
        float a = float(i) / 16 * kTau - kTau / 4;
        float r = (i % 2 ? 10.0f : (i % 4 == 0 ? 34.0f : 22.0f)) * size;
        if (std::sin(a) > 0.3f) r *= 0.4f;  // little flame backwards
        star.push_back(at + P{std::cos(a), std::sin(a)} * r);
    }
    c.paintAdd(polygon(star), [&](float x, float y) {
        float d = len(P{x - at.x, y - at.y}) / (34 * size);
        return mix(hex(0xFFFFFF), energy, std::min(1.0f, d * 1.3f));
    });
    c.glow(at, 13 * size, hex(0xFFFFFF), 1.2f);
    int r = int(36 * size) + 2;
    c.clampLight(int(at.x) - r, int(at.y) - r, int(at.x) + r, int(at.y) + r);
}

// The soft aura of the glowing barrels, drawn once per level and faded per frame.
Canvas aura(const Look& lk, const Frame& fr) {
    Canvas c(fr.w, fr.h);
    // the aura fades out before the edges of the picture
    c.glow({fr.hx, fr.hy - lk.length * 0.6f}, std::min(lk.length * 0.75f, fr.hx - 4), withAlpha(lk.energy, 0.18f), 2.0f);
    c.clampLight();
    return c;
}

Canvas compose(const Canvas& barrel, const Canvas& hub, const Canvas* glow, float recoil, float flashSize, float shimmer,
               const Look& lk, const Frame& fr) {
    Canvas c(fr.w, fr.h);
    c.draw(barrel, 0, int(std::lround(recoil)));
    if (glow && shimmer > 0) c.draw(*glow, 0, 0, shimmer);
    c.draw(hub, 0, 0);
    flash(c, {fr.hx, fr.hy - lk.length - 6 + recoil}, flashSize, lk.energy);
    return c;
}

void registerCannonLevels() {
    std::vector<engine::SpriteId> idle1, fire1;
    // biggest first, so smaller levels draw into recycled buffers
    for (int level = 9; level >= 1; --level) {
        const Look& lk = kLooks[level - 1];
        Frame fr = frameOf(lk);
        engine::Vec2 pivot{fr.hx / float(fr.w), 1.0f - fr.hy / float(fr.h)};
        Canvas barrel = barrelLayer(lk, level, fr), hub = hubLayer(lk, level, fr);
        Canvas glow;
        if (lk.glow > 0) glow = aura(lk, fr);
        const Canvas* g = lk.glow > 0 ? &glow : nullptr;
        std::string l = std::to_string(level);
        // idle: one picture, or for the glowing barrels a slow pulse (dim, mid, bright, mid)
        // frames are trimmed to what they show; their pivots stay on the turret's centre
        ClipBuilder ib("cannon_idle_" + l, 6.0f, true, pivot, 100.0f, true);
        if (lk.glow >= 0.5f) {
            ib.add(compose(barrel, hub, g, 0, 0, 0.35f, lk, fr));
            engine::SpriteId mid = ib.add(compose(barrel, hub, g, 0, 0, 0.7f, lk, fr));
            ib.add(compose(barrel, hub, g, 0, 0, 1.0f, lk, fr));
            ib.reuse(mid);
        } else {
            ib.add(compose(barrel, hub, g, 0, 0, 0.5f, lk, fr));
        }
        ib.finish();
        // fire: recoil and flash; the last frame, back at rest, is the idle picture itself
        ClipBuilder fb("cannon_fire_" + l, 12.0f, false, pivot, 100.0f, true);
        const float recoil[] = {10, 6, 2.5f};
        const float flashes[] = {1.0f, 0.6f, 0.25f};
        for (int k = 0; k < 3; ++k) fb.add(compose(barrel, hub, g, recoil[k], flashes[k], 1.0f - 0.15f * float(k), lk, fr));
        fb.reuse(ib.frames()[0]);
        fb.finish();
        if (level == 1) {
            idle1 = ib.frames();
            fire1 = fb.frames();
        }
    }
    addClip("cannon_idle_0", idle1, 6.0f, true);
    addClip("cannon_fire_0", fire1, 12.0f, false);
}

void registerBase() {
    const int w = 340, h = 176;
    const float hx = 170, hy = 108;  // where the barrel's rotation centre sits
    Canvas c(w, h);
    // the platform: a dome of riveted plates with gold trim and two glowing portholes; its
    // lower edge sits below the bottom of the screen but is closed all the same
    P dc{hx, 176};
    Mask keep = roundRect(4, 4, float(w) - 8, float(h) - 8, 18);
    Mask shadow = blurred(ellipse(dc + P{0, -2}, 160, 112), 3);
    clipTo(shadow, keep);
    c.fill(shadow, hex(0x000000, 0.35f));
    Mask rim = ellipse(dc, 160, 110);
    clipTo(rim, roundRect(8, 4, float(w) - 16, float(h) - 10, 14));
    c.paint(rim, [&](float x, float y) {
        float u = (x - dc.x) / 160, v = (y - dc.y) / 110;
        float l = clamp01(0.8f - 0.6f * u * 0.5f + 0.35f * v - 0.3f * (u * u));
        return mix(kGold.dark, kGold.light, l);
    });
    Mask plate = ellipse(dc, 150, 101);
    clipTo(plate, roundRect(16, 4, float(w) - 32, float(h) - 17, 10));
    c.paint(plate, [&](float x, float y) {
        float u = (x - dc.x) / 150, v = (y - dc.y) / 101;
        float l = clamp01(0.75f - 0.3f * u - 0.1f * (u * u + v * v) * 2 + 0.15f * (1 + v));
        return l < 0.5f ? mix(hex(0x0E2450), hex(0x2A5CB0), l / 0.5f) : mix(hex(0x2A5CB0), hex(0x7AB4F0), (l - 0.5f) / 0.5f);
    });
    // plate seams radiating from the socket
    for (int i = 1; i < 12; ++i) {
        float a = 3.14159265f * (1.0f + float(i) / 12);
        Mask seam = capsule({hx + std::cos(a) * 50, hy + std::sin(a) * 50}, {hx + std::cos(a) * 170, hy + std::sin(a) * 120}, 0.8f);
        clipTo(seam, plate);
        c.fill(seam, hex(0x0A1838, 0.6f));
    }
    for (int i = 0; i < 17; ++i) {
        float a = 3.14159265f * (1.05f + 0.9f * float(i) / 16);
        P p = dc + P{std::cos(a) * 143, std::sin(a) * 94};
        if (p.y > h - 4) continue;
        c.fill(circle(p, 2.6f), kGold.light);
        c.fill(circle(p + P{0.6f, 0.6f}, 1.5f), kGold.dark);
    }
    for (float s : {-1.0f, 1.0f}) {
        P q{hx + s * 92, 140};
        c.fill(circle(q, 12), kGold.mid);
        c.radial(circle(q, 9), q - P{3, 3}, 12, hex(0xC8FFFF), hex(0x20A0D0));
        c.glow(q, 22, hex(0x60E0FF, 0.35f));
        c.fill(circle(q - P{3, 3}, 2.5f), hex(0xFFFFFF, 0.9f));
    }
    // the socket the turret turns in
    P s{hx, hy};
    c.fill(circle(s, 52), kGold.dark);
    c.radial(circle(s, 49), s - P{10, 10}, 60, kGold.light, kGold.mid);
    c.radial(circle(s, 43), s, 43, hex(0x05070E), hex(0x1A2440));
    c.fill(blurred(ellipse({hx - 40, 118}, 70, 16, -0.35f), 5), hex(0xFFFFFF, 0.18f));
    c.clampLight();
    addSprite("cannon_base", c, {hx / w, 1.0f - hy / h});
}

void registerBullets() {
    for (int level = 1; level <= 9; ++level) {
        const Look& lk = kLooks[level - 1];
        const int w = 44, h = 84;
        Canvas c(w, h);
        float cx = 22, top = 10, bottom = 56;
        // a glowing trail behind the shell
        Mask trail = taper(std::vector<P>{{cx, bottom - 6}, {cx, bottom + 10}, {cx, float(h) - 6}}, 7, 1);
        c.paintAdd(trail, [&](float, float y) {
            float t = clamp01((y - bottom) / (float(h) - 6 - bottom));
            return withAlpha(lk.energy, 0.7f * (1 - t));
        });
        c.glow({cx, (top + bottom) / 2}, 20, withAlpha(lk.energy, 0.55f), 2.0f);
        float hw = 6.5f + float(level) * 0.25f;
        std::vector<P> shell{{cx - hw, bottom}};
        cubic(shell, {cx - hw, bottom}, {cx - hw, top + 18}, {cx - hw * 0.6f, top + 2}, {cx, top}, 10);
        cubic(shell, {cx, top}, {cx + hw * 0.6f, top + 2}, {cx + hw, top + 18}, {cx + hw, bottom}, 10);
        Mask m = polygon(shell);
        if (level >= 7) {
            // high levels fire pure energy
            c.paint(m, [&](float x, float y) {
                float u = std::fabs(x - cx) / hw;
                return mix(hex(0xFFFFFF), lk.energy, std::min(1.0f, u * u * 1.2f + (y - top) / 200));
            });
        } else {
            c.paint(m, [&](float x, float) { return cylinder(lk.body, (x - cx) / hw); });
            tube(c, cx, bottom - 12, bottom - 6, hw + 0.5f, lk.trim, 2);
            c.fill(ellipse({cx, top + 12}, hw * 0.35f, 6), withAlpha(lk.energy, 0.9f));
        }
        // little fins
        for (float s : {-1.0f, 1.0f}) {
            std::vector<P> f{{cx + s * hw * 0.7f, bottom - 14}, {cx + s * (hw + 6), bottom + 2}, {cx + s * hw * 0.5f, bottom}};
            c.paint(polygon(f), [&](float, float) { return lk.trim.mid; });
        }
        outline(c, 1.0f, hex(0x0A0E1A, 0.8f));
        c.glow({cx, top + 8}, 8, withAlpha(hex(0xFFFFFF), 0.6f), 2.0f);
        c.clampLight();
        addSprite("bullet_" + std::to_string(level), c);
    }
}

const Col kNetColour[9] = {hex(0xFFF4D8), hex(0xFFE46A), hex(0x7CF0FF), hex(0x8CFF7A), hex(0x6AA8FF),
                           hex(0xC88CFF), hex(0xFF8CD8), hex(0xFFB040), hex(0xFFFFFF)};

Canvas net(int level) {
    float r = NetArtRadius(level) * 100.0f;
    int size = int(std::ceil(r * 2)) + 16;
    size += size & 1;
    Canvas c(size, size);
    P ctr{float(size) / 2, float(size) / 2};
    Col col = kNetColour[level - 1];
    auto rainbow = [&](float dx, float dy) {
        float a = fastAtan2(dy, dx);
        return Col{0.6f + 0.4f * fastCos(a), 0.6f + 0.4f * fastCos(a + 2.1f), 0.6f + 0.4f * fastCos(a + 4.2f), 1};
    };
    // the bowl of the net: faint tint, brighter towards the rim
    c.disc(ctr, r - 2, [&](float q) { return withAlpha(level == 9 ? hex(0xC8F0FF) : col, 0.06f + 0.2f * q * q * q); });
    // the mesh: diamonds, bowed outwards as if the net were a dome seen from above
    float cell = 13 + float(level) * 0.6f;
    float hwLine = 0.75f + float(level) * 0.05f;
    // the mesh is symmetric in both axes: one quadrant is computed and mirrored
    int R = int(std::ceil(r)) + 1;
    Mask mesh(int(ctr.x) - R, int(ctr.y) - R, 2 * R, 2 * R);
    float invR = 1.0f / r, invCell = 1.0f / cell;
    for (int j = R; j < 2 * R; ++j) {
        float py = float(j - R) + 0.5f;
        float room = r * r - py * py;
        if (room <= 0) break;
        int iEnd = std::min(2 * R, R + int(std::sqrt(room)) + 1);
        for (int i = R; i < iEnd; ++i) {
            float px = float(i - R) + 0.5f;
            float d = std::sqrt(px * px + py * py) * invR;
            if (d >= 1) continue;
            float k = 1.0f + 0.45f * d * d;  // dome bulge
            float u = (px + py) * 0.7071f * k * invCell, v = (px - py) * 0.7071f * k * invCell;
            float sk = cell / k;
            float du = std::fabs(u - ffloor(u + 0.5f)) * sk, dv = std::fabs(v - ffloor(v + 0.5f)) * sk;
            float knot = std::sqrt(du * du + dv * dv);
            float cov = std::max(clamp01(hwLine + 0.5f - std::min(du, dv)), clamp01(hwLine * 2.1f + 0.5f - knot));
            cov *= clamp01((1 - d) * r * 0.5f);
            size_t W = size_t(mesh.w);
            mesh.v[size_t(j) * W + size_t(i)] = cov;
            mesh.v[size_t(j) * W + size_t(2 * R - 1 - i)] = cov;
            mesh.v[size_t(2 * R - 1 - j) * W + size_t(i)] = cov;
            mesh.v[size_t(2 * R - 1 - j) * W + size_t(2 * R - 1 - i)] = cov;
        }
    }
    // a faint shadow under the strings, then the strings, in one pass
    for (int y = std::max(0, mesh.y0); y < std::min(c.h, mesh.y0 + mesh.h + 1); ++y)
        for (int x = std::max(0, mesh.x0); x < std::min(c.w, mesh.x0 + mesh.w + 1); ++x) {
            float sh = mesh.at(x - 1, y - 1), cov = mesh.at(x, y);
            if (sh <= 0 && cov <= 0) continue;
            float* d = c.at(x, y);
            if (sh > 0) Canvas::blend(d, hex(0x000000, 0.25f), sh);
            if (cov > 0) Canvas::blend(d, level == 9 ? rainbow(float(x) + 0.5f - ctr.x, float(y) + 0.5f - ctr.y) : col, cov);
        }
    // the rope ring, twisted
    float rw = 3.0f + float(level) * 0.3f;
    float rr = r - rw - 1;
    float twists = std::round(rr * 0.5f);
    c.annulus(ctr, rr - rw, rr + rw, [&](float dist, float dx, float dy) {
        float a = fastAtan2(dy, dx);
        float twist = fastSin(a * twists + (dist - rr) * 1.2f);
        Col base = level == 9 ? hex(0xFFE890) : col;
        return mix(scaled(base, 0.55f), base, 0.55f + 0.45f * twist);
    });
    if (level >= 5) {
        float g = 0.15f + 0.05f * float(level - 5);
        c.annulus(ctr, rr - rw - 6, rr + rw + 6, [&](float dist, float dx, float dy) {
            float q = (dist - rr) / (rw + 6);
            return withAlpha(level == 9 ? rainbow(dx, dy) : col, g * (1 - q * q));
        }, true);
    }
    // floats on the rope
    int floats = 6 + level / 2;
    for (int i = 0; i < floats; ++i) {
        float a = float(i) / float(floats) * kTau + 0.3f;
        P p = ctr + P{std::cos(a), std::sin(a)} * rr;
        c.fill(circle(p, rw + 1.8f), hex(0x10131C, 0.8f));
        c.radial(circle(p, rw + 1.0f), p - P{1.5f, 1.5f}, rw * 2, hex(0xFFFFFF), level == 9 ? hex(0xFFC030) : hex(0xFF6A3A));
    }
    if (level >= 5) c.clampLight();
    return c;
}

void registerNets() {
    for (int level = 9; level >= 1; --level) {  // biggest first: smaller nets reuse its buffers
        Canvas full = net(level);
        std::string l = std::to_string(level);
        engine::SpriteId whole = addSprite("net_" + l, full);
        // the opening: the net grows and firms up. The growing frames flash by, so they are
        // drawn at half resolution (50 px a unit); the last frame is the net itself.
        std::vector<Canvas> open;
        P ctr{float(full.w) / 2, float(full.h) / 2};
        for (float s : {0.3f, 0.55f, 0.8f}) {
            int size = int(std::ceil(float(full.w) * s * 0.5f)) + 6;
            size += size & 1;
            Canvas f = affine(full, size, size, ctr, {float(size) / 2, float(size) / 2}, 0, s * 0.5f, s * 0.5f);
            fade(f, 0.4f + 0.6f * s);
            open.push_back(std::move(f));
        }
        ClipBuilder b("net_open_" + l, 12.0f, false, {0.5f, 0.5f}, 50.0f);
        for (auto& f : open) b.add(f);
        b.reuse(whole);
        b.finish();
    }
}

}  // namespace

void registerCannon() {
    for (int part = 0; part < kCannonParts; ++part) registerCannonPart(part);
}

void registerCannonPart(int part) {
    void (*const parts[kCannonParts])() = {registerBase, registerCannonLevels, registerBullets, registerNets};
    parts[part]();
}

}  // namespace art

// The net is drawn as large as it catches.
float NetArtRadius(int level) { return kNetRadius[size_t(std::clamp(level, 1, 9) - 1)]; }

}  // namespace content
