// The four sea backgrounds, drawn at half resolution (960 x 540, shown at 50 px a unit). They
// keep the middle of the screen calm and put their detail along the floor and the sides, so the
// fish stay the brightest things on screen.
#include "content/art.h"
#include "content/art_canvas.h"

namespace content {
namespace art {
namespace {

// Paints four underwater scenes in plain code, each as a stack of layers on one canvas, and
// registers the results as sprites. A scene starts with water(), which returns a Sea whose canvas
// is fully covered and whose per-row colour table later gives distant things their haze. The
// drawing helpers then blend onto that canvas in call order, so the order of calls in a scene is
// its depth order, back to front. Placement comes from fixed seeds, and one noise field, owned by
// the register functions, is borrowed by pointer for the whole drawing.
constexpr int kW = 960, kH = 540;
constexpr float kTau = 6.28318531f;

// Filled by position in each scene function, so the field order matters: reef() gives 0.9 as the
// ray strength and 101 as the seed.
struct Mood {
    Col top, mid, deep;  // water from the surface down
    Col ray;             // sun rays
    float rays;          // ray strength
    Col sandLight, sandDark;
    uint32_t seed;
};

struct NoiseField;

struct Sea {
    Canvas c = Canvas::uninitialised(kW, kH);  // the water pass paints every pixel
    Mood m;
    // Borrowed, not owned: the field must outlive the Sea. texAt() dereferences it without a
    // check, so a Sea has to come from water() before anything textured is drawn.
    const NoiseField* tex = nullptr;  // fine texture for stone, sand and coral
    std::vector<Col> water;  // water colour per row
    // The clamp lets things that start below the picture still ask for a colour: a kelp leaf
    // attached at y 540 reads row 539.
    Col waterAt(float y) const { return water[size_t(std::clamp(int(y), 0, kH - 1))]; }
    // Distant things take on the colour of the water around them.
    Col fog(Col col, float amount, float y) const { return withAlpha(mix(col, waterAt(y), amount), col.a); }
};

// Low-resolution noise, bilinearly upsampled: smooth light patches cost nothing per pixel.
struct NoiseField {
    // These must stay declared before v, because members initialise in declaration order and v is
    // sized from gw and gh.
    int gw, gh, cell;
    std::vector<float> v;
    // The two extra columns and rows give the last pixel a neighbour to blend with: 960 / 4 + 2 =
    // 242 columns, and x = 959 lies between columns 239 and 240. Noise is sampled at pixel
    // position times scale, so a different cell size changes the smoothness but not the size of
    // the pattern.
    NoiseField(int w, int h, int cellSize, uint32_t seed, float scale) : gw(w / cellSize + 2), gh(h / cellSize + 2), cell(cellSize), v(size_t(gw) * size_t(gh)) {
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) v[size_t(y) * size_t(gw) + size_t(x)] = fbm(float(x * cell) * scale, float(y * cell) * scale, seed, 4);
    }
    // Expects x and y of zero or more, since only the upper index is limited here. texAt() does
    // the clamping for callers whose coordinates may stray.
    float at(float x, float y) const {
        float fx = x / float(cell), fy = y / float(cell);
        // Stopping at gw - 2 and gh - 2 keeps the right and lower neighbours, read below, inside
        // the grid.
        int ix = std::min(int(fx), gw - 2), iy = std::min(int(fy), gh - 2);
        float tx = fx - float(ix), ty = fy - float(iy);
        const float* r0 = &v[size_t(iy) * size_t(gw) + size_t(ix)];
        const float* r1 = r0 + gw;
        return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
    }
    // A whole row at once: the vertical blend is done once per grid column.
    void row(float y, std::vector<float>& out) const {
        // Gives the same values as at() for x = 0, 1, 2 and so on; the size of out decides how
        // many are written.
        float fy = y / float(cell);
        int iy = std::min(int(fy), gh - 2);
        float ty = fy - float(iy);
        std::vector<float> col(static_cast<size_t>(gw));
        for (int x = 0; x < gw; ++x) col[size_t(x)] = v[size_t(iy) * size_t(gw) + size_t(x)] * (1 - ty) + v[size_t(iy + 1) * size_t(gw) + size_t(x)] * ty;
        float inv = 1.0f / float(cell);
        size_t x = 0;
        // With cell 8 and 960 entries there are 121 spans of 8 pixels, 968 in all, so the row
        // fills before the grid runs out.
        for (int ix = 0; ix + 1 < gw && x < out.size(); ++ix) {
            float a = col[size_t(ix)], d = col[size_t(ix) + 1] - a;
            for (int k = 0; k < cell && x < out.size(); ++k, ++x) out[x] = a + d * (float(k) * inv);
        }
    }
};

// Callers scale and shift their coordinates to vary the pattern, rock() by up to 6 * 31 = 186
// pixels, so the position can leave the grid. Clamping repeats the edge value there.
inline float texAt(const Sea& s, float x, float y) { return s.tex->at(std::clamp(x, 0.0f, float(kW - 1)), std::clamp(y, 0.0f, float(kH - 1))); }

inline float texAt(const Sea& s, float x, float y);

// Works in three stages: the colour of each row, the light on a coarse grid, then the blend up to
// full size. The vignette is the share of brightness lost where the corner darkening is complete,
// so 0.25 leaves 75 % there.
Sea water(const NoiseField& tex, const Mood& m, float vignette) {
    Sea s;
    s.m = m;
    s.tex = &tex;
    s.water.resize(kH);
    for (int y = 0; y < kH; ++y) {
        float t = float(y) / float(kH - 1);
        // Two ramps that meet in the middle colour at 45 % of the height, near row 243. Dividing
        // by kH - 1 makes the last row exactly the deep colour.
        s.water[size_t(y)] = t < 0.45f ? mix(m.top, m.mid, t / 0.45f) : mix(m.mid, m.deep, (t - 0.45f) / 0.55f);
    }
    // sun rays: soft slanted beams, a 1-D pattern swept along the slant
    std::vector<float> beams(kW + kH);
    // One table serves the whole picture: a beam is a bump in it, and each row below reads the
    // table from a different starting point.
    for (size_t i = 0; i < beams.size(); ++i) {
        float x = float(i);
        float b = 0;
        for (int k = 0; k < 4; ++k) {
            // Position, width and strength of a beam depend on k and the mood's seed alone, so a
            // scene keeps its rays from run to run.
            float p = hash2(k, 0, m.seed) * 900 + 30, wd = 18 + hash2(k, 1, m.seed) * 40;
            b += std::exp(-((x - p) / wd) * ((x - p) / wd)) * (0.5f + 0.5f * hash2(k, 2, m.seed));
        }
        // Slow noise breaks up the gaps between beams. It can go below zero, and the clamp on the
        // next line stops that from pushing the water away from the ray colour.
        b += 0.25f * (valueNoise(x * 0.02f, 0.5f, m.seed + 9) - 0.3f);
        beams[i] = std::max(0.0f, b);
    }
    // The water is all smooth light, so it is worked out on a half-size grid and blended up.
    NoiseField patches(kW, kH, 8, m.seed + 3, 0.004f);
    // One point more than half the size, 481 by 271, so that the last pixel pair and the last row
    // also have a grid point on their far side.
    const int hw = kW / 2 + 1, hh = kH / 2 + 1;
    // Three floats a point, without alpha. The loop below writes each of them before the blend
    // reads any.
    Buffer grid(size_t(hw) * size_t(hh) * 3, false);
    std::vector<float> row(kW);
    for (int gy = 0; gy < hh; ++gy) {
        float fy = float(gy * 2);
        // Rays fade from full strength at the surface to nothing at the floor. With rays at 0.9
        // the factor is 0.495 at the top and about 0.16 halfway down. The last grid row lies at
        // 540, just past the picture, and gets exactly zero.
        float rayFall = std::pow(std::max(0.0f, 1 - fy / float(kH)), 1.6f) * m.rays * 0.55f;
        // The last grid row stands for y = 540, one past the end of the colour table, hence the
        // limit.
        Col base = s.water[size_t(std::min(gy * 2, kH - 1))];
        Col dray{m.ray.r - base.r, m.ray.g - base.g, m.ray.b - base.b, 0};
        patches.row(fy, row);
        // Starting 0.45 entries further on for each row is what slants the rays: row 100 starts at
        // entry 45. The furthest read is 243 + 959 = 1202, inside the table's 1500 entries.
        const float* beam = &beams[size_t(int(fy * 0.45f))];
        // slightly darker corners frame the play field
        float v = (fy / kH - 0.45f) * 1.6f, vv = v * v;
        float* g = &grid[size_t(gy) * size_t(hw) * 3];
        for (int gx = 0; gx < hw; ++gx, g += 3) {
            int x = std::min(gx * 2, kW - 1);
            // Capped at 0.6 so that the water colour still shows through where beams overlap.
            float t = std::min(0.6f, beam[x] * rayFall);
            float n = (row[size_t(x)] - 0.5f) * 0.12f;
            float u = (float(x) / kW - 0.5f) * 2;
            // Zero while u * u + vv is at most 0.55 and full from 1.4 on. The middle of the left
            // edge has u = -1 and v near 0, so q is about 0.53; a top corner reaches 1.
            float q = clamp01((u * u + vv - 0.55f) * (1.0f / 0.85f));
            // q * q * (3 - 2 * q) eases both ends of the ramp, so the darkening has no visible
            // rim.
            float k = 1 - vignette * q * q * (3 - 2 * q);
            g[0] = clamp01(base.r + dray.r * t + n) * k;
            g[1] = clamp01(base.g + dray.g * t + n) * k;
            g[2] = clamp01(base.b + dray.b * t + n) * k;
        }
    }
    std::vector<float> line(size_t(hw) * 3);
    for (int y = 0; y < kH; ++y) {
        // Even rows sit on a grid row and are copied; odd ones average two, so row 101 mixes grid
        // rows 50 and 51.
        int gy = y / 2;
        const float* g0 = &grid[size_t(gy) * size_t(hw) * 3];
        const float* g1 = &grid[size_t(std::min(gy + 1, hh - 1)) * size_t(hw) * 3];
        if (y & 1)
            for (size_t i = 0; i < line.size(); ++i) line[i] = 0.5f * (g0[i] + g1[i]);
        else
            std::copy(g0, g0 + line.size(), line.begin());
        float* d = s.c.at(0, y);
        const float* l = line.data();
        // Two pixels a step: the left one takes a grid point as it is, the right one its average
        // with the next point. kW is even, so the pairs cover the row. Alpha is set here as well,
        // because the canvas started with no defined contents.
        for (int x = 0; x + 1 < kW; x += 2, d += 8, l += 3) {
            d[0] = l[0], d[1] = l[1], d[2] = l[2], d[3] = 1;
            d[4] = 0.5f * (l[0] + l[3]), d[5] = 0.5f * (l[1] + l[4]), d[6] = 0.5f * (l[2] + l[5]), d[7] = 1;
        }
    }
    return s;
}

// Motes and plankton drifting in the water, and a few rising bubble trails.
void particles(Sea& s, int count, Col col, bool glowing) {
    // A generator of its own, so a change in the number of motes leaves the rest of the scene
    // where it was.
    Rng rng(s.m.seed + 77);
    for (int i = 0; i < count; ++i) {
        // Values in braces are evaluated left to right, so x is drawn from the generator before y.
        // Plain function arguments would not promise that order. The 0.85 keeps motes out of the
        // lowest 81 rows.
        P p{rng.range(0, kW), rng.range(0, kH * 0.85f)};
        float r = rng.range(0.5f, 1.6f);
        if (glowing) {
            s.c.glow(p, r * 5, withAlpha(col, rng.range(0.25f, 0.6f)), 2.0f);
            // A small core, mixed 60 % towards white, sits on the wide halo so the mote has a
            // definite centre.
            s.c.fill(circle(p, r * 0.7f), withAlpha(mix(col, hex(0xFFFFFF), 0.6f), 0.9f));
        } else {
            s.c.fill(circle(p, r), withAlpha(col, rng.range(0.15f, 0.4f)));
        }
    }
}

void bubbles(Sea& s, float x0, float yBottom, int n, uint32_t seed) {
    Rng rng(seed);
    float y = yBottom;
    for (int i = 0; i < n; ++i) {
        // The trail is built upwards in uneven steps of 10 to 28 pixels, and ends early when it
        // comes within 10 pixels of the surface.
        y -= rng.range(10, 28);
        if (y < 10) break;
        // Bubbles swell as they rise: one that is 270 pixels above the start is 15 % larger.
        float r = rng.range(2.0f, 5.0f) * (1 + 0.3f * (yBottom - y) / kH);
        // The seed shifts the sway, so two trails do not swing in step.
        P p{x0 + 6 * std::sin(y * 0.04f + float(seed)), y};
        s.c.fill(ring(p, r, 0.7f), hex(0xE8FCFF, 0.55f));
        // The bright spot goes up and to the left, matching the light on the rocks.
        s.c.fill(circle(p - P{r * 0.35f, r * 0.35f}, r * 0.28f), hex(0xFFFFFF, 0.7f));
        s.c.fill(circle(p, r - 0.6f), hex(0xBFF4FF, 0.12f));
    }
}

// The sea floor: dunes of rippled, sun-dappled sand along the bottom.
void floorSand(Sea& s, float base, float hills, uint32_t seed) {
    std::vector<P> top;
    for (int x = -8; x <= kW + 8; x += 8) {
        float fx = float(x);
        // y grows downwards, so subtracting raises the dune. A long wave gives the main shape,
        // while a shorter one and noise keep it from looking regular.
        float y = base - hills * (0.55f * std::sin(fx * 0.006f + float(seed)) + 0.3f * std::sin(fx * 0.017f + 2) + 0.15f * (valueNoise(fx * 0.02f, 1, seed) - 0.5f));
        top.push_back({fx, y});
    }
    std::vector<P> poly = top;
    // The top edge runs left to right, so the lower right corner must come before the lower left
    // one; swapped, the outline would cross itself.
    poly.push_back({float(kW + 8), float(kH + 2)});
    poly.push_back({-8, float(kH + 2)});
    Mask m = polygon(poly);
    // colour, depth and haze vary by row only; ripples, light and grain by pixel
    float top0 = base - hills;
    // The outline reaches a little beyond the picture on purpose, which hides its side edges, so
    // the mask's box has to be cut to the canvas before pixels are touched.
    for (int y = std::max(0, m.y0); y < std::min(kH, m.y0 + m.h); ++y) {
        float fy = float(y) + 0.5f;
        float depth = clamp01((fy - top0) / (float(kH) - top0));
        Col rowCol = mix(s.m.sandLight, s.m.sandDark, depth);
        Col fogCol = s.waterAt(fy);
        // Haze is strongest at the crest, the most distant sand, and is gone 30 pixels lower. In
        // reef() it starts at y = 448 with 0.45 and is down to 0.225 at 463.
        float fogK = 0.45f * (1 - clamp01((fy - top0) / 30));
        float light = 0.18f * (1 - depth);
        const float* mv = &m.v[size_t(y - m.y0) * size_t(m.w)];
        for (int x = std::max(0, m.x0); x < std::min(kW, m.x0 + m.w); ++x) {
            float cov = mv[x - m.x0];
            if (cov <= 0) continue;
            float fx = float(x) + 0.5f;
            float n = texAt(s, fx * 1.7f, fy * 1.7f);
            // The noise shifts the phase of the sine, which bends the ripple lines instead of
            // leaving them straight.
            float ripple = fastSin(fx * 0.09f + n * 6.0f + fy * 0.35f);
            float shade = 1 - 0.063f * (0.5f + 0.5f * ripple);
            float g = (n - 0.5f) * 0.12f;
            // sunlit dapples where the ripples crest
            float lit = std::max(0.0f, ripple - 0.7f) * 2.0f * light;
            // The form c + (1 - c) * lit moves a channel towards white without passing it, so
            // bright sand does not burn out. The grain g is added afterwards, equally to all three
            // channels.
            Col col{rowCol.r * shade + (1 - rowCol.r * shade) * lit + g, rowCol.g * shade + (1 - rowCol.g * shade) * lit + g,
                    rowCol.b * shade + (1 - rowCol.b * shade) * lit + g, 1};
            col = mix(col, fogCol, fogK);
            Canvas::blend(s.c.at(x, y), col, cov);
        }
    }
}

// A rock: a lumpy outline, lit from above left, with noisy texture.
std::vector<P> blob(P c, float rx, float ry, uint32_t seed, float rough = 0.16f, bool flatBottom = true) {
    std::vector<P> pts;
    // Each outline gets its own phases from its seed; equal seeds, sizes and roughness give the
    // same shape.
    float ph[3] = {hash2(1, 0, seed) * kTau, hash2(2, 0, seed) * kTau, hash2(3, 0, seed) * kTau};
    for (int i = 0; i < 48; ++i) {
        float a = float(i) / 48 * kTau;
        // Whole multiples of the angle make the outline meet itself after a full turn. The three
        // weights add up to 1, so a rough of 0.2 keeps the radius between 0.8 and 1.2 times its
        // nominal size.
        float k = 1 + rough * (0.5f * std::sin(a * 3 + ph[0]) + 0.3f * std::sin(a * 5 + ph[1]) + 0.2f * std::sin(a * 9 + ph[2]));
        P p{c.x + std::cos(a) * rx * k, c.y + std::sin(a) * ry * k};
        // Points lower than 35 % of ry below the centre are moved up onto one line. A rock at y =
        // 500 with ry = 70 stands flat at 524.5.
        if (flatBottom) p.y = std::min(p.y, c.y + ry * 0.35f);
        pts.push_back(p);
    }
    return pts;
}

void rock(Sea& s, const std::vector<P>& pts, Col light, Col dark, float fogAmount, uint32_t seed) {
    Mask m = polygon(pts);
    // Shading is scaled to the true bounds of the outline, as blob() may have bulged it or cut its
    // base. The outline needs some width and height, because both halves are divisors below.
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (auto& p : pts) minx = std::min(minx, p.x), maxx = std::max(maxx, p.x), miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    P c{(minx + maxx) / 2, (miny + maxy) / 2};
    float rx = (maxx - minx) / 2, ry = (maxy - miny) / 2;
    // The blurred mask drops off near the outline, so one minus its value serves as a measure of
    // closeness to the edge, used to darken the rim.
    Mask soft = blurred(m, 6);
    s.c.paint(m, [&](float x, float y) {
        float u = (x - c.x) / rx, v = (y - c.y) / ry;
        // Left and up are negative u and v, which add light. At u = v = -0.5 the sum is 1.225,
        // clamped to 1; at u = v = 0.5 it is 0.175.
        float l = clamp01(0.7f - 0.45f * u - 0.6f * v);
        // The shift by seed makes neighbouring rocks sample different parts of the shared noise.
        float n = texAt(s, x + float(seed % 7) * 31, y);
        Col col = mix(dark, light, clamp01(l * 0.8f + (n - 0.5f) * 0.9f));
        col = mix(col, scaled(dark, 0.7f), (1 - soft.at(int(x), int(y))) * 0.8f);
        return s.fog(col, fogAmount, y);
    });
}

// A far-off range of rocks across the whole width: one lumpy silhouette, hazy with distance.
void ridge(Sea& s, float base, float height, Col light, Col dark, float fogAmount, uint32_t seed, float hiddenBelow = kH) {
    // the part under the sea floor is never seen, so the outline stops there
    float bottom = std::min(float(kH + 2), hiddenBelow);
    // The outline starts at the lower left, runs along the top to the right and closes at the same
    // bottom level, four pixels outside the picture at either side.
    std::vector<P> pts{{-4, bottom}};
    for (int x = -4; x <= kW + 4; x += 6) {
        float fx = float(x);
        // The sine factor varies between 0.5 and 1, so high and low stretches alternate across the
        // width on top of the finer noise.
        float hgt = height * (0.55f + 0.45f * fbm(fx * 0.006f, 0.5f, seed, 3)) * (0.75f + 0.25f * std::sin(fx * 0.011f + float(seed)));
        pts.push_back({fx, base - hgt});
    }
    pts.push_back({float(kW + 4), bottom});
    Mask m = polygon(pts);
    float top = base - height;
    for (int y = std::max(0, m.y0); y < std::min(kH, m.y0 + m.h); ++y) {
        float fy = float(y) + 0.5f;
        float t = clamp01((fy - top) / (float(kH) - top));
        Col fogCol = s.waterAt(fy);
        // Haze thins towards the bottom, to 60 % of its amount at the lower edge: 0.6 becomes
        // 0.36.
        float fogK = fogAmount * (1 - 0.4f * t);
        const float* mv = &m.v[size_t(y - m.y0) * size_t(m.w)];
        for (int x = std::max(0, m.x0); x < std::min(kW, m.x0 + m.w); ++x) {
            float cov = mv[x - m.x0];
            if (cov <= 0) continue;
            float n = texAt(s, float(x) * 0.6f + float(seed % 13) * 17, fy * 0.6f);
            // Noise is added to the blend position rather than to the colour, so it makes the
            // border between light and dark uneven. Haze goes on last and covers the texture too.
            Col col = mix(mix(light, dark, clamp01(t * 1.2f + (n - 0.5f) * 0.6f)), fogCol, fogK);
            Canvas::blend(s.c.at(x, y), col, cov);
        }
    }
}

void taperPath(Sea& s, const std::vector<P>& pts, float r0, float r1, Col c0, Col c1, float fogAmount) {
    // The path must not be empty, as its first and last points are read next.
    Mask m = taper(pts, r0, r1);
    P a = pts.front(), b = pts.back();
    P d = b - a;
    // The lower limit of 1 avoids a division by zero when a path ends where it began.
    float inv = 1.0f / std::max(dot(d, d), 1.0f);
    // Colour follows the straight line from first to last point, not the length along the curve: a
    // pixel level with the middle of that line gets an even mix of c0 and c1, however the stroke
    // bends.
    s.c.paint(m, [&](float x, float y) { return s.fog(mix(c0, c1, clamp01(((x - a.x) * d.x + (y - a.y) * d.y) * inv)), fogAmount, y); });
}

// Branching coral: each branch splits in two and the tips carry little polyps.
void coralBranch(Sea& s, P p, float angle, float length, float width, int depth, Col base, Col tip, float fogAmount, Rng& rng) {
    std::vector<P> pts{p};
    P dir{std::cos(angle), std::sin(angle)};
    P n{-dir.y, dir.x};
    // All branches draw from the one generator passed by reference, so a change to one coral's
    // depth also alters whatever uses that generator later.
    float bendK = rng.range(-0.15f, 0.15f) * length;
    for (int i = 1; i <= 6; ++i) {
        float t = float(i) / 6;
        // The sine is zero at both ends, so the branch bows in the middle but still starts at p
        // and ends on its straight axis.
        pts.push_back(p + dir * (length * t) + n * (bendK * std::sin(t * 3.14159f)));
    }
    // Colour moves towards the tip as depth falls: a branch at depth 4 goes from 0 to 25 % of the
    // tip colour, its children from 15 to 50 %.
    Col c0 = mix(base, tip, 0.15f * float(4 - depth)), c1 = mix(base, tip, 0.25f * float(5 - depth));
    // The stroke narrows to 0.72 of its width, the same factor the children start with, so the
    // joints show no step.
    taperPath(s, pts, width, width * 0.72f, c0, c1, fogAmount);
    P end = pts.back();
    // This ends the recursion. Starting at depth 4 gives 1 + 2 + 4 + 8 + 16 = 31 strokes, and the
    // last 16 carry a polyp.
    if (depth <= 0) {
        s.c.fill(circle(end, width * 1.1f), s.fog(tip, fogAmount, end.y));
        s.c.fill(circle(end - P{width * 0.3f, width * 0.3f}, width * 0.45f), s.fog(lighter(tip, 0.5f), fogAmount, end.y));
        return;
    }
    float spread = rng.range(0.3f, 0.55f);
    // The whole left subtree is drawn before the right one, which therefore lies on top where they
    // cross.
    coralBranch(s, end, angle - spread, length * rng.range(0.65f, 0.8f), width * 0.72f, depth - 1, base, tip, fogAmount, rng);
    coralBranch(s, end, angle + spread, length * rng.range(0.65f, 0.8f), width * 0.72f, depth - 1, base, tip, fogAmount, rng);
}

// A brain coral mound with its winding grooves.
void brainCoral(Sea& s, P c, float rx, float ry, Col col, float fogAmount, uint32_t seed) {
    Mask m = ellipse(c, rx, ry);
    // This box covers what lies more than 0.3 * ry below the centre, so the mound sits flat. It is
    // two pixels wider than the ellipse to leave no sliver at the sides.
    std::vector<P> cutTop{{c.x - rx - 2, c.y + ry * 0.3f}, {c.x + rx + 2, c.y + ry * 0.3f}, {c.x + rx + 2, c.y + ry + 2}, {c.x - rx - 2, c.y + ry + 2}};
    cut(m, polygon(cutTop));
    s.c.paint(m, [&](float x, float y) {
        float u = (x - c.x) / rx, v = (y - c.y) / ry;
        float l = clamp01(0.75f - 0.4f * u - 0.5f * v);
        // winding ridges: rings round the mound, bent by slow noise
        float n = texAt(s, x * 0.25f + float(seed), y * 0.25f);
        // The distance from the centre times 26 gives about four rings between the middle and the
        // top; the noise term bends them into winding lines.
        float groove = fastSin(std::sqrt(u * u * 1.4f + v * v) * 26.0f + n * 9.0f + u * 3.0f);
        Col cc = mix(scaled(col, 0.6f), lighter(col, 0.25f), l);
        // Just the peaks of the sine are darkened, which makes the grooves narrow and the ridges
        // between them broad.
        cc = mix(cc, scaled(col, 0.45f), smooth(0.6f, 1.0f, groove) * 0.6f);
        return s.fog(cc, fogAmount, y);
    });
}

// A sea fan: a fine lattice of branches spreading from one stem.
void seaFan(Sea& s, P root, float height, Col col, float fogAmount, uint32_t seed) {
    Rng rng(seed);
    for (int i = 0; i < 14; ++i) {
        // -kTau / 4 points straight up. The 14 ribs are spaced 0.11 radians apart, and subtracting
        // 6.5, the mean of 0 to 13, spreads them evenly to about 0.72 radians on either side.
        float a = -kTau / 4 + (float(i) - 6.5f) * 0.11f;
        std::vector<P> pts{root};
        P p = root;
        for (int j = 1; j <= 8; ++j) {
            float t = float(j) / 8;
            // Each point is measured from the root, so the sideways jitter does not add up along
            // the rib. The outermost ribs rise 10 % less, rounding the top.
            p = root + P{std::cos(a) * height * t + rng.range(-3, 3), std::sin(a) * height * t * (1 - 0.1f * std::fabs(float(i) - 6.5f) / 6.5f)};
            pts.push_back(p);
        }
        taperPath(s, pts, 2.2f, 0.8f, scaled(col, 0.8f), lighter(col, 0.2f), fogAmount);
    }
    // cross-links make it a lattice
    for (int k = 0; k < 40; ++k) {
        float t = rng.range(0.3f, 0.95f);
        // A link spans 0.12 radians, slightly more than the gap between ribs, so it bridges from
        // one to another. The upper limit of 0.6 leaves room for that span inside the fan.
        float a0 = -kTau / 4 + rng.range(-0.7f, 0.6f);
        P p0 = root + P{std::cos(a0), std::sin(a0)} * (height * t);
        P p1 = root + P{std::cos(a0 + 0.12f), std::sin(a0 + 0.12f)} * (height * t);
        s.c.fill(capsule(p0, p1, 0.7f), s.fog(withAlpha(col, 0.8f), fogAmount, p0.y));
    }
}

// Seaweed or kelp: a swaying stem with leaves on alternate sides.
void kelp(Sea& s, float x0, float yBottom, float height, float sway, Col stem, Col leaf, float fogAmount, uint32_t seed, float leafSize) {
    std::vector<P> pts;
    float ph = hash2(int(seed), 3, 11) * kTau;
    // One segment for about every ten pixels. The height must be at least 10, because n is a
    // divisor below; the shortest plant drawn here is 30.
    int n = int(height / 10);
    for (int i = 0; i <= n; ++i) {
        float t = float(i) / float(n);
        // Multiplying by t again holds the root still and lets the swing grow towards the top.
        pts.push_back({x0 + sway * std::sin(t * 3.2f + ph) * t, yBottom - height * t});
    }
    taperPath(s, pts, 3.0f * leafSize, 1.2f * leafSize, scaled(stem, 0.8f), stem, fogAmount);
    Rng rng(seed);
    for (int i = 2; i < int(pts.size()); i += 2) {
        // Leaves sit on every second point, so i / 2 counts them: i = 2 goes to the right, i = 4
        // to the left.
        float side = (i / 2) % 2 ? 1.0f : -1.0f;
        P at = pts[size_t(i)];
        // Leaves get shorter on the way up, to a little over 60 % of their length near the top.
        float l = rng.range(18, 30) * leafSize * (1 - 0.4f * float(i) / float(pts.size()));
        float a = -kTau / 4 + side * rng.range(0.5f, 0.9f);
        P dir{std::cos(a), std::sin(a)}, nrm{-dir.y, dir.x};
        float wd = l * 0.22f;
        std::vector<P> lf{at};
        // One edge is traced from the stem to the tip and the other back again, with nrm changing
        // sign, so the two curves close into a leaf.
        cubic(lf, at, at + dir * (l * 0.3f) + nrm * wd, at + dir * (l * 0.8f) + nrm * (wd * 0.6f), at + dir * l, 8);
        cubic(lf, at + dir * l, at + dir * (l * 0.8f) - nrm * (wd * 0.6f), at + dir * (l * 0.3f) - nrm * wd, at, 8);
        Mask m = polygon(lf);
        s.c.paint(m, [&](float x, float y) {
            float t = clamp01(dot(P{x - at.x, y - at.y}, dir) / l);
            return s.fog(mix(scaled(leaf, 0.8f), lighter(leaf, 0.25f), t), fogAmount, y);
        });
        // The midrib stops at 85 % of the length so it does not poke out of the pointed tip.
        s.c.fill(capsule(at, at + dir * (l * 0.85f), 0.5f), s.fog(withAlpha(scaled(leaf, 0.65f), 0.8f), fogAmount, at.y));
    }
}

void starfish(Sea& s, P c, float r, Col col, float rot) {
    std::vector<P> pts;
    for (int i = 0; i < 10; ++i) {
        float a = rot + float(i) * kTau / 10;
        // Even points are arm tips and odd ones the notches between them. Heights are multiplied
        // by 0.6 below, so the star appears to lie on the sand.
        float rr = i % 2 ? r * 0.42f : r;
        pts.push_back(c + P{std::cos(a), std::sin(a) * 0.6f} * rr);
    }
    // The shadow has to go down before the body, which then covers all but the offset part.
    s.c.fill(blurred(polygon(translated(pts, {2, 3})), 2), hex(0x000000, 0.2f));
    s.c.radial(polygon(pts), c - P{r * 0.2f, r * 0.2f}, r, lighter(col, 0.3f), scaled(col, 0.75f));
    for (int i = 0; i < 5; ++i) {
        float a = rot + float(i) * kTau / 5;
        // Dots follow the same five angles as the even points above, at 0.22, 0.44 and 0.66 of the
        // radius: about 3, 6 and 9 pixels for r = 14.
        for (int j = 1; j < 4; ++j) s.c.fill(circle(c + P{std::cos(a), std::sin(a) * 0.6f} * (r * 0.22f * float(j)), 1.0f), hex(0xFFF0D0, 0.8f));
    }
}

void shell(Sea& s, P c, float r, Col col) {
    std::vector<P> pts{c + P{0, r * 0.5f}};
    for (int i = 0; i <= 12; ++i) {
        // From half a turn to a full one the sine is negative, so the arc runs from left to right
        // over the top and closes at the hinge point pushed first.
        float a = kTau / 2 + float(i) / 12 * kTau / 2;
        pts.push_back(c + P{std::cos(a) * r, std::sin(a) * r * 0.8f});
    }
    s.c.fill(blurred(polygon(translated(pts, {2, 2})), 2), hex(0x000000, 0.2f));
    Mask m = polygon(pts);
    s.c.paint(m, [&](float x, float y) {
        // The angle is measured from the hinge, so the ribs fan out from there instead of running
        // parallel.
        float a = std::atan2(y - c.y - r * 0.5f, x - c.x);
        float rib = 0.5f + 0.5f * std::cos(a * 14);
        return mix(lighter(col, 0.3f), scaled(col, 0.8f), rib * 0.5f + clamp01((y - c.y + r) / (2 * r)) * 0.3f);
    });
}

Canvas reef(const NoiseField& tex) {
    Sea s = water(tex, {hex(0x5FE0F0), hex(0x1EA8D8), hex(0x0D5FA8), hex(0xE8FFFF), 0.9f, hex(0xF2DEAA), hex(0xC89E68), 101}, 0.25f);
    particles(s, 140, hex(0xFFFFFF), false);
    // distant reef silhouettes
    ridge(s, 480, 70, hex(0x3A8AB0), hex(0x1E5A88), 0.55f, 200, 500);
    // Has to follow the ridge. The two sines can lower the sand to about y = 489, which still
    // covers the ridge's cut-off at 500.
    floorSand(s, 470, 22, 3);
    // The x position doubles as the seed, which gives each trail different spacing and sway.
    for (float x : {70.0f, 880.0f, 300.0f, 640.0f}) bubbles(s, x, 450, 14, uint32_t(x));
    // reef on the left
    rock(s, blob({90, 500}, 120, 70, 11, 0.2f), hex(0x8A7A70), hex(0x4A3A40), 0.1f, 4);
    brainCoral(s, {60, 458}, 54, 34, hex(0xE8A040), 0.05f, 8);
    // Shared by the three corals and the grass, in that order, so inserting another user in
    // between rearranges everything after it.
    Rng cr(9);
    coralBranch(s, {150, 470}, -kTau / 4 - 0.2f, 46, 6, 4, hex(0xE04A7A), hex(0xFFB0D0), 0.05f, cr);
    seaFan(s, {230, 505}, 120, hex(0x9A4AD8), 0.1f, 21);
    // reef on the right
    rock(s, blob({860, 505}, 140, 80, 12, 0.22f), hex(0x7A8A90), hex(0x3A4450), 0.1f, 5);
    coralBranch(s, {800, 470}, -kTau / 4 + 0.15f, 50, 6.5f, 4, hex(0xF07A30), hex(0xFFD080), 0.05f, cr);
    brainCoral(s, {905, 462}, 50, 36, hex(0x70C050), 0.05f, 9);
    coralBranch(s, {700, 510}, -kTau / 4 - 0.1f, 34, 5, 3, hex(0x5AC0E0), hex(0xC8F8FF), 0.05f, cr);
    seaFan(s, {940, 470}, 90, hex(0xE05A9A), 0.1f, 22);
    // soft sea grass along the floor
    for (int i = 0; i < 12; ++i) kelp(s, 330 + float(i) * 28 + cr.range(-8, 8), 540, cr.range(30, 60), 8, hex(0x4AA050), hex(0x6AC060), 0.2f, 300 + uint32_t(i), 0.45f);
    starfish(s, {420, 515}, 14, hex(0xFF6A4A), 0.3f);
    shell(s, {560, 520}, 9, hex(0xFFC8B0));
    // The canvas is a member of a local, which a plain return would copy; the move hands over its
    // pixels.
    return std::move(s.c);
}

Canvas deepBlue(const NoiseField& tex) {
    Sea s = water(tex, {hex(0x2A7AC8), hex(0x123C8A), hex(0x070F3A), hex(0x9AD8FF), 0.45f, hex(0x3A4E7A), hex(0x1A2444), 202}, 0.4f);
    // far ridges
    ridge(s, 470, 170, hex(0x24407A), hex(0x0E1A44), 0.6f, 500, 510);
    // The nearer ridge is lower and less hazy, and its outline goes down to 525, covering the cut
    // at 510 of the one behind. The sand drawn next then hides this lower edge.
    ridge(s, 505, 110, hex(0x24407A), hex(0x0E1A44), 0.35f, 510, 525);
    floorSand(s, 505, 12, 7);
    // Drawn after the floor here, so the glow also falls on the ridges and the sand.
    particles(s, 170, hex(0x7AF0FF), true);
    // faraway glowing jellyfish
    Rng rng(17);
    for (int i = 0; i < 5; ++i) {
        P c{rng.range(60, kW - 60), rng.range(60, 330)};
        // Moves jellyfish out of the play area: x = 400 goes to 180 and x = 500 to 720. Those at a
        // y of 150 or less stay, near the surface.
        if (c.x > 300 && c.x < 660 && c.y > 150) c.x = c.x < 480 ? c.x - 220 : c.x + 220;
        float r = rng.range(12, 22);
        Col col = i % 2 ? hex(0xD080FF) : hex(0x70E8FF);
        s.c.glow(c, r * 3, withAlpha(col, 0.22f), 2.0f);
        Mask bell = ellipse(c, r, r * 0.75f);
        cut(bell, polygon(std::vector<P>{{c.x - r - 2, c.y + r * 0.2f}, {c.x + r + 2, c.y + r * 0.2f}, {c.x + r + 2, c.y + r}, {c.x - r - 2, c.y + r}}));
        s.c.radial(bell, c - P{r * 0.3f, r * 0.4f}, r * 1.4f, withAlpha(lighter(col, 0.6f), 0.55f), withAlpha(col, 0.3f));
        for (int k = 0; k < 5; ++k) {
            std::vector<P> t;
            // Five tentacles hang at even steps from -0.7 to 0.7 of the radius, starting level
            // with the cut edge of the bell.
            float x0 = c.x - r * 0.7f + float(k) * r * 0.35f;
            for (int j = 0; j <= 8; ++j) t.push_back({x0 + 3 * std::sin(float(j) * 0.8f + float(k)), c.y + r * 0.2f + float(j) * r * 0.28f});
            s.c.fill(taper(t, 1.0f, 0.3f), withAlpha(col, 0.35f));
        }
    }
    // glowing tube worms and anemones on the floor, at the sides
    for (int i = 0; i < 16; ++i) {
        // Eight worms stand between x = 30 and 198 and eight between 640 and 906, leaving the
        // floor in between empty.
        float x = i < 8 ? 30 + float(i) * 24 : 640 + float(i - 8) * 38;
        float h = rng.range(20, 46);
        std::vector<P> t{{x, 540}, {x + rng.range(-4, 4), 540 - h * 0.5f}, {x + rng.range(-6, 6), 540 - h}};
        Col col = i % 3 ? hex(0x4AF0D0) : hex(0xFF70C0);
        s.c.fill(taper(t, 3, 2), hex(0x1A2A50));
        s.c.glow(t.back(), 10, withAlpha(col, 0.6f), 2.0f);
        s.c.fill(circle(t.back(), 3), lighter(col, 0.4f));
    }
    for (float x : {120.0f, 820.0f}) bubbles(s, x, 500, 16, uint32_t(x) + 1);
    // This scene is the one that draws glows, and the call belongs after the last of them.
    s.c.clampLight();
    return std::move(s.c);
}

Canvas kelpForest(const NoiseField& tex) {
    Sea s = water(tex, {hex(0x8AE8C8), hex(0x2AA8A0), hex(0x0E5A6A), hex(0xF8FFE0), 1.0f, hex(0xE0D8A0), hex(0x9A9060), 303}, 0.25f);
    particles(s, 120, hex(0xF0FFE0), false);
    // back layer of kelp, faded into the water
    Rng rng(8);
    for (int i = 0; i < 14; ++i) {
        float x = float(i) * 72 + rng.range(-20, 20);
        // Rooted at 560, below the picture, so no stem end shows. The strong haze of 0.6 sets this
        // layer back, and the sand drawn afterwards covers its foot.
        kelp(s, x, 560, rng.range(300, 480), 30, hex(0x4A8A40), hex(0x6AA048), 0.6f, 600 + uint32_t(i), 0.8f);
    }
    floorSand(s, 480, 18, 11);
    for (int i = 0; i < 5; ++i) {
        float x = rng.range(0, kW);
        rock(s, blob({x, 520}, rng.range(40, 80), rng.range(24, 40), 700 + uint32_t(i), 0.2f), hex(0x8A8A78), hex(0x3A4038), 0.1f, uint32_t(i));
    }
    // front kelp at the two sides: tall, golden-green
    for (int i = 0; i < 4; ++i) {
        kelp(s, 20 + float(i) * 42, 560, rng.range(380, 520), 40, hex(0x7A8A2A), hex(0xA8B840), 0.05f, 800 + uint32_t(i), 1.2f);
        // Mirrors the line above: stems at 20 to 146 on the left, 940 to 814 on the right.
        kelp(s, kW - 20 - float(i) * 42, 560, rng.range(380, 520), 40, hex(0x7A8A2A), hex(0xA8B840), 0.05f, 900 + uint32_t(i), 1.2f);
    }
    for (float x : {260.0f, 700.0f}) bubbles(s, x, 470, 16, uint32_t(x) + 2);
    starfish(s, {330, 520}, 12, hex(0xFF9A3A), 0.1f);
    starfish(s, {610, 512}, 10, hex(0xE050A0), 0.7f);
    return std::move(s.c);
}

// A fluted column, upright or fallen, drawn in its own frame.
void column(Sea& s, P base, float height, float width, float angle, bool broken, float fogAmount, uint32_t seed) {
    float ca = std::cos(angle), sa = std::sin(angle);
    auto toWorld = [&](P q) { return P{base.x + q.x * ca - q.y * sa, base.y + q.x * sa + q.y * ca}; };
    // The inverse of toWorld: the offset is turned back by the same angle. Shading works in these
    // coordinates, so light and flutes turn with a fallen column.
    auto toLocal = [&](P w) {
        P d = w - base;
        return P{d.x * ca + d.y * sa, -d.x * sa + d.y * ca};
    };
    Col stone = hex(0xE8DCC0), shade = hex(0x9A8C78);
    auto paintStone = [&](const std::vector<P>& local, bool flutes) {
        std::vector<P> pts;
        for (auto& q : local) pts.push_back(toWorld(q));
        Mask m = polygon(pts);
        s.c.paint(m, [&](float x, float y) {
            P q = toLocal({x, y});
            float u = q.x / (width * 0.5f);
            // Brightest at u = -0.3, left of the axis. The left edge of the shaft gets 0.555 and
            // the right edge falls to 0; plinth and capital reach beyond 1 and darken further.
            float l = clamp01(0.8f - 0.5f * (u + 0.3f) * (u + 0.3f));
            // The absolute sine repeats about every 5.7 pixels, so a shaft 34 wide shows about six
            // flutes.
            if (flutes) l *= 0.8f + 0.2f * std::fabs(fastSin(q.x * 0.55f));
            float n = texAt(s, x + float(seed % 5) * 40, y);
            Col col = mix(shade, stone, clamp01(l + (n - 0.5f) * 0.3f));
            return s.fog(col, fogAmount, y);
        });
    };
    float hw = width / 2;
    // plinth, shaft, capital (local y grows downwards, so the column rises to -y)
    paintStone({{-hw - 8, 0}, {hw + 8, 0}, {hw + 8, -12}, {-hw - 8, -12}}, false);
    std::vector<P> shaft{{-hw, -12}, {hw, -12}};
    if (broken) {
        Rng rng(seed);
        // The break runs from right to left because the outline has just come along the base to
        // the right corner; each of the seven points is moved up or down by at most 16.
        for (int i = 0; i <= 6; ++i) shaft.push_back({hw - float(i) * width / 6, -height + rng.range(-16, 16)});
    } else {
        shaft.push_back({hw, -height});
        shaft.push_back({-hw, -height});
    }
    paintStone(shaft, true);
    // Only a whole column carries a capital, which adds 20 to the given height.
    if (!broken) {
        paintStone({{-hw - 10, -height}, {hw + 10, -height}, {hw + 6, -height - 10}, {-hw - 6, -height - 10}}, false);
        paintStone({{-hw - 14, -height - 10}, {hw + 14, -height - 10}, {hw + 14, -height - 20}, {-hw - 14, -height - 20}}, false);
    }
}

Canvas ruins(const NoiseField& tex) {
    Sea s = water(tex, {hex(0x7ADCE8), hex(0x2A9AC0), hex(0x145C8A), hex(0xFFF8E0), 0.85f, hex(0xF4DCA8), hex(0xC8A070), 404}, 0.25f);
    particles(s, 120, hex(0xFFFFFF), false);
    // a distant temple front, hazy
    for (int i = 0; i < 5; ++i) column(s, {560 + float(i) * 46, 470}, 170, 20, 0, i == 3, 0.65f, 50 + uint32_t(i));
    {
        std::vector<P> roof{{530, 298}, {770, 298}, {760, 286}, {540, 286}};
        // One flat fill, so a single haze colour is taken from a row within the shape.
        s.c.fill(polygon(roof), s.fog(hex(0xD8CCB0), 0.65f, 290));
        std::vector<P> ped{{540, 286}, {650, 250}, {690, 262}, {700, 286}};
        s.c.fill(polygon(ped), s.fog(hex(0xD8CCB0), 0.65f, 270));
    }
    floorSand(s, 470, 16, 13);
    // near ruins on the sides
    column(s, {70, 530}, 300, 34, 0, false, 0.05f, 61);
    column(s, {160, 535}, 200, 32, 0, true, 0.08f, 62);
    column(s, {880, 535}, 260, 34, 0, true, 0.05f, 63);
    // An angle of 1.45 radians is about 83 degrees: the top end lands near x = 849, y = 502, so
    // the column lies to the right, slightly raised.
    column(s, {700, 520}, 150, 28, 1.45f, false, 0.1f, 64);  // fallen
    rock(s, blob({300, 528}, 40, 16, 14, 0.15f), hex(0xD8CCB0), hex(0x8A7C68), 0.08f, 3);
    rock(s, blob({812, 532}, 34, 18, 15, 0.15f), hex(0xD8CCB0), hex(0x8A7C68), 0.08f, 4);
    // an amphora half in the sand
    {
        P c{470, 508};
        std::vector<P> half{{c.x, c.y - 34}};
        cubic(half, {c.x + 7, c.y - 34}, {c.x + 7, c.y - 26}, {c.x + 24, c.y - 16}, {c.x + 20, c.y + 6}, 10);
        cubic(half, {c.x + 20, c.y + 6}, {c.x + 16, c.y + 20}, {c.x + 6, c.y + 26}, {c.x, c.y + 28}, 8);
        std::vector<P> amph = half;
        // The right half is mirrored about c.x and added from bottom to top, so the outline goes
        // on round the jar without crossing. Testing before the decrement lets the unsigned index
        // finish at 0.
        for (size_t i = half.size(); i-- > 0;) amph.push_back({2 * c.x - half[i].x, half[i].y});
        auto rot = transformed(amph, c, 0.5f, 1, 1, c);
        Mask m = polygon(rot);
        s.c.paint(m, [&](float x, float y) {
            float u = (x - c.x) / 24;
            return mix(hex(0xC86A3A), hex(0x7A3A1E), clamp01(0.5f + 0.6f * u + 0.2f * (y - c.y) / 30));
        });
        // A sand-coloured ellipse over the lower end makes the jar look sunken, so it must come
        // after it.
        s.c.fill(ellipse({470, 530}, 40, 8), hex(0xD8B888));
    }
    for (int i = 0; i < 8; ++i) kelp(s, 220 + float(i) * 22, 545, 30 + float(i % 3) * 14, 6, hex(0x5AA050), hex(0x7AC060), 0.15f, 950 + uint32_t(i), 0.4f);
    starfish(s, {380, 520}, 13, hex(0xFF5A5A), 0.4f);
    shell(s, {610, 522}, 10, hex(0xFFD8C0));
    shell(s, {250, 530}, 8, hex(0xF0C0E0));
    for (float x : {120.0f, 600.0f}) bubbles(s, x, 460, 12, uint32_t(x) + 3);
    return std::move(s.c);
}

}  // namespace

void registerBackgrounds() {
    // Built once and lent to all four scenes; it has to live until the last has been drawn.
    NoiseField tex(kW, kH, 4, 4242, 0.09f);
    addSprite("bg_0", reef(tex), {0.5f, 0.5f}, 50.0f);
    addSprite("bg_1", deepBlue(tex), {0.5f, 0.5f}, 50.0f);
    addSprite("bg_2", kelpForest(tex), {0.5f, 0.5f}, 50.0f);
    addSprite("bg_3", ruins(tex), {0.5f, 0.5f}, 50.0f);
}

// The index must be 0 to 3, as it goes straight into the table below. The noise arguments and the
// table's order match registerBackgrounds(), so each name gets the same picture either way.
void registerBackground(int index) {
    // Each with a noise field of its own (a few per cent of the drawing): no thread waits.
    NoiseField tex(kW, kH, 4, 4242, 0.09f);
    Canvas (*const draw[])(const NoiseField&) = {reef, deepBlue, kelpForest, ruins};
    addSprite("bg_" + std::to_string(index), draw[index](tex), {0.5f, 0.5f}, 50.0f);
}

}  // namespace art
}  // namespace content
