// The interface pieces, one style throughout: rounded glossy shapes in ocean blues with gold
// rims, white symbols with a soft dark edge.
#include <cmath>

#include "content/art.h"
#include "content/art_canvas.h"

namespace content {
namespace art {
namespace {

constexpr float kTau = 6.28318531f;

// These stand above kBlue and kTeal, whose default rims read them: globals of one file are set up
// from top to bottom.
const Col kGoldLight = hex(0xFFF2A8), kGold = hex(0xF5B82A), kGoldDark = hex(0x9A5A08);

// Filled in by position throughout, so the order of the fields matters: kBlue gives two colours
// and takes the rest from the defaults, while the bars spell out all eight values.
struct Glossy {
    Col top, bottom;     // body gradient
    Col rimTop = kGoldLight, rimBottom = kGoldDark;
    float rim = 5;       // rim width
    // Strength at the top of the glossy cap; it falls to 40% of that at the cap's lower end, so
    // 0.42 runs down to about 0.17.
    float gloss = 0.42f; // highlight strength
    // Opacity of the shadow at its darkest; 0 leaves it out.
    float shadow = 0.35f;
    // Applies to the body alone, so a see-through track keeps a solid rim.
    float bodyAlpha = 1;
};

// Signed distance to the edge of a rounded rectangle, negative inside. At the centre of a 100 x 40
// box with r = 10, qx = -40 and qy = -10, so the result is -10 - 10 = -20: the nearest edge is 20
// px away. In the corners the square root measures from the corner circle's centre.
float roundRectDistance(float px, float py, float x, float y, float w, float h, float r) {
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    float qx = std::fabs(px - cx) - (w * 0.5f - r), qy = std::fabs(py - cy) - (h * 0.5f - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Runs shade(x, y) -> (colour, coverage) over the rectangle and blends the result. Between
// spanX0 and spanX1 the result does not depend on x, so it is worked out once a row there.
template <class F>
void rowShaded(Canvas& c, int x0, int y0, int x1, int y1, float spanX0, float spanX1, F&& shade) {
    // Callers pass the shape plus a margin, which may reach over the canvas edge, so the rectangle
    // is cut to it before any pixel is touched.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c.w), y1 = std::min(y1, c.h);
    // Rounded inwards, so that only columns wholly within the span share a value. For the 230 px
    // button at x = 5 with r = 18 the span is 25 to 215. A round button's span comes out reversed,
    // and each of its pixels is shaded singly.
    int sa = std::max(x0, int(std::ceil(spanX0))), sb = std::min(x1, int(ffloor(spanX1)));
    for (int py = y0; py < y1; ++py) {
        float fy = float(py) + 0.5f;
        std::pair<Col, float> mid{};
        if (sa < sb) mid = shade(float(sa) + 0.5f, fy);
        for (int px = x0; px < x1; ++px) {
            if (px == sa && sa < sb) {
                if (mid.second > 0)
                    for (int q = sa; q < sb; ++q) Canvas::blend(c.at(q, py), mid.first, mid.second);
                // The loop's own step then moves on to sb, the first column after the span.
                px = sb - 1;
                continue;
            }
            auto [col, cov] = shade(float(px) + 0.5f, fy);
            if (cov > 0) Canvas::blend(c.at(px, py), col, cov);
        }
    }
}

// One pass: soft drop shadow, gold rim, gradient body and a glossy cap on its upper part. Along
// the middle of a wide shape every column is the same, so buttons and bars slice cleanly.
void glossy(Canvas& c, float x, float y, float w, float h, float r, const Glossy& g) {
    float innerX = x + g.rim, innerY = y + g.rim, innerW = w - 2 * g.rim, innerH = h - 2 * g.rim;
    // Taking the rim off the radius keeps both corner arcs round one centre, so the rim is equally
    // wide there. The limit keeps a radius when the rim is as wide as r.
    float innerR = std::max(1.0f, r - g.rim);
    float glossH = innerH * 0.46f;
    // the shadow goes first, as its own layer under the shape
    rowShaded(c, int(x) - 2, int(y) - 2, int(x + w) + 3, int(y + h) + 7, x + r + 2, x + w - r - 2, [&](float fx, float fy) {
        // Measured 3 px higher, which moves the shadow 3 px down. It fades out 3 px beyond its
        // shape, thus 6 px below the real one, and the rectangle's margin of 7 at the bottom
        // leaves room for that.
        float ds = roundRectDistance(fx, fy - 3, x, y, w, h, r);
        return std::pair<Col, float>{hex(0x000814), g.shadow * (1 - smooth(-1.0f, 3.0f, ds))};
    });
    rowShaded(c, int(x) - 1, int(y) - 1, int(x + w) + 2, int(y + h) + 2, x + r + 2, x + w - r - 2, [&](float fx, float fy) {
        float d = roundRectDistance(fx, fy, x, y, w, h, r);
        // The edge is smoothed over one pixel: a pixel centre right on the outline is half
        // covered, one half a pixel inside is fully covered.
        float cov = clamp01(0.5f - d);
        if (cov <= 0) return std::pair<Col, float>{Col{}, 0.0f};
        float t = clamp01((fy - y) / h);
        Col rim = mix(g.rimTop, g.rimBottom, t);
        // a bright bevel line round the top of the rim
        rim = mix(rim, hex(0xFFFFFF), 0.35f * (1 - smooth(0.0f, 2.0f, -d)) * (1 - t));
        float di = roundRectDistance(fx, fy, innerX, innerY, innerW, innerH, innerR);
        float inner = clamp01(0.5f - di);
        Col col = rim;
        if (inner > 0) {
            float ti = clamp01((fy - innerY) / innerH);
            Col body = mix(g.top, g.bottom, ti);
            // inner shadow under the rim
            body = scaled(body, 1 - 0.25f * (1 - smooth(0.0f, 5.0f, -di)));
            if (fy < innerY + glossH + 2) {
                // The cap begins 2 px under the inner top edge and is glossH high, so the test
                // above spares the lower rows this third distance.
                float dg = roundRectDistance(fx, fy, innerX + 3, innerY + 2, innerW - 6, glossH, std::max(1.0f, innerR - 3));
                float gl = clamp01(0.5f - dg) * g.gloss * (1 - 0.6f * clamp01((fy - innerY) / glossH));
                body = mix(body, hex(0xFFFFFF), gl);
            }
            body.a = g.bodyAlpha;
            // Using the inner coverage as the weight smooths the seam between rim and body just as
            // cov smooths the outer edge.
            col = mix(rim, body, inner);
        }
        return std::pair<Col, float>{col, cov};
    });
}

const Glossy kBlue{hex(0x5AD8FF), hex(0x1656B8)};
const Glossy kTeal{hex(0x6AF0D8), hex(0x108A8A)};

// A white symbol with a soft dark edge and a drop shadow.
void symbol(Canvas& c, const Mask& m, Col top = hex(0xFFFFFF), Col bottom = hex(0xD8E8F4)) {
    Mask edge = blurred(m, 2);
    // Looks up the blurred mask 2 px higher, so the dark edge sits lower than the symbol, like a
    // shadow. The factor 2.2 with its cap makes the blur solid close to the symbol and leaves only
    // the outermost part soft.
    c.paint(edge, [&](float x, float y) { return hex(0x041030, 0.55f * std::min(1.0f, edge.at(int(x), int(y - 2)) * 2.2f) + 0.0f); });
    float y0 = float(m.y0), y1 = float(m.y0 + m.h);
    // The gradient runs over the mask's own height, so small and large symbols go through the same
    // range. The limit of 1 avoids dividing by zero for an empty mask.
    c.paint(m, [&](float, float y) { return mix(top, bottom, clamp01((y - y0) / std::max(1.0f, y1 - y0))); });
}

// Round buttons of one size and colour are all alike under their symbols: drawn once, copied.
std::vector<std::pair<std::pair<int, uint32_t>, Canvas>>& buttonCache() {
    // One cache per thread, because the art is drawn on several at once; no lock is needed.
    // registerUiParts empties it when it is done.
    thread_local std::vector<std::pair<std::pair<int, uint32_t>, Canvas>> cache;
    return cache;
}
Canvas roundButton(int size, const Glossy& g) {
    auto& cache = buttonCache();
    // Only the size and the top colour make up the key, packed as 8 bits a channel. Two styles of
    // the same size must therefore differ in their top colour, or the second gets the first one's
    // button.
    auto key = std::make_pair(size, uint32_t(g.top.r * 255) << 16 | uint32_t(g.top.g * 255) << 8 | uint32_t(g.top.b * 255));
    // Hands out a copy, so the symbol a caller paints on it does not end up in the cache.
    for (auto& [k, canvas] : cache)
        if (k == key) return canvas;
    // The extra 6 px of height are for the shadow. The disc itself is centred in the upper size x
    // size square, which is why centreOf takes no notice of them.
    Canvas c(size, size + 6);
    float m = 5;  // room for the soft shadow inside the picture
    glossy(c, m, m, float(size) - 2 * m, float(size) - 2 * m, (float(size) - 2 * m) / 2, g);
    // Bounds the memory at nine pictures; dropping them only costs drawing them again.
    if (cache.size() > 8) cache.clear();
    cache.push_back({key, c});
    return c;
}

P centreOf(int size) { return {float(size) / 2, float(size) / 2}; }

// Glyphs drawn as strokes in a unit box (about -0.5..0.5).

std::vector<P> scaledPath(std::vector<P> pts, P c, float s) {
    // Maps unit-box points to pixels: with c = (70, 56) and s = 46, the point (0.5, 0) lands on
    // (93, 56). y grows downwards, so negative values are the upper half.
    for (auto& p : pts) p = c + p * s;
    return pts;
}

// Knows two shapes only: a 2, and for any other value a 3.
Mask digit(int d, P c, float s, float stroke) {
    std::vector<P> pts;
    if (d == 2) {
        pts.push_back({-0.40f, -0.26f});
        cubic(pts, {-0.40f, -0.26f}, {-0.38f, -0.70f}, {0.46f, -0.70f}, {0.40f, -0.20f}, 14);
        cubic(pts, {0.40f, -0.20f}, {0.36f, 0.05f}, {-0.10f, 0.22f}, {-0.42f, 0.48f}, 10);
        pts.push_back({0.44f, 0.48f});
    } else {
        pts.push_back({-0.40f, -0.40f});
        cubic(pts, {-0.40f, -0.40f}, {-0.05f, -0.66f}, {0.52f, -0.52f}, {0.02f, -0.06f}, 12);
        cubic(pts, {0.02f, -0.06f}, {0.62f, -0.04f}, {0.50f, 0.66f}, {-0.44f, 0.40f}, 14);
    }
    return polyline(scaledPath(pts, c, s), stroke);
}

Mask cross(P c, float s, float stroke) {
    return unite(capsule(c + P{-0.5f, -0.5f} * s, c + P{0.5f, 0.5f} * s, stroke), capsule(c + P{0.5f, -0.5f} * s, c + P{-0.5f, 0.5f} * s, stroke));
}

Mask speaker(P c, float s) {
    std::vector<P> body{c + P{-0.45f, -0.16f} * s, c + P{-0.22f, -0.16f} * s, c + P{0.05f, -0.42f} * s,
                        c + P{0.05f, 0.42f} * s,   c + P{-0.22f, 0.16f} * s,  c + P{-0.45f, 0.16f} * s};
    return polygon(body);
}

// Angles are in radians and, with y growing downwards, run clockwise on screen. From kTau / 2 to
// kTau is the upper half circle, left to right. The arc is made of 16 straight pieces.
Mask arcStroke(P c, float r, float a0, float a1, float stroke) {
    std::vector<P> pts;
    for (int i = 0; i <= 16; ++i) {
        float a = a0 + (a1 - a0) * float(i) / 16;
        pts.push_back(c + P{std::cos(a), std::sin(a)} * r);
    }
    return polyline(pts, stroke);
}

Mask note(P c, float s) {
    // two beamed quavers
    Mask m = ellipse(c + P{-0.28f, 0.30f} * s, 0.16f * s, 0.12f * s, -0.4f);
    m = unite(m, ellipse(c + P{0.26f, 0.22f} * s, 0.16f * s, 0.12f * s, -0.4f));
    m = unite(m, capsule(c + P{-0.14f, 0.28f} * s, c + P{-0.14f, -0.36f} * s, 0.045f * s));
    m = unite(m, capsule(c + P{0.40f, 0.20f} * s, c + P{0.40f, -0.44f} * s, 0.045f * s));
    std::vector<P> beam{c + P{-0.16f, -0.36f} * s, c + P{0.42f, -0.46f} * s, c + P{0.42f, -0.30f} * s, c + P{-0.16f, -0.20f} * s};
    return unite(m, polygon(beam));
}

Mask gear(P c, float r) {
    std::vector<P> pts;
    int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        float a = float(i) / float(teeth * 4) * kTau;
        // Four points a tooth: two on the outer radius, two on the inner, so the 32 points make 8
        // teeth with slanted sides. For r = 32 the gaps lie at about 25.
        float rr = (i % 4 < 2) ? r : r * 0.78f;
        pts.push_back(c + P{std::cos(a + 0.2f), std::sin(a + 0.2f)} * rr);
    }
    Mask m = polygon(pts);
    // The holes in these symbols are cut from the mask, so the button's own colour shows through
    // them.
    cut(m, circle(c, r * 0.34f));
    return m;
}

Mask sharkFin(P c, float s) {
    std::vector<P> fin{c + P{-0.42f, 0.18f} * s};
    cubic(fin, c + P{-0.42f, 0.18f} * s, c + P{-0.10f, 0.05f} * s, c + P{0.05f, -0.30f} * s, c + P{0.10f, -0.52f} * s, 10);
    cubic(fin, c + P{0.10f, -0.52f} * s, c + P{0.14f, -0.20f} * s, c + P{0.28f, 0.05f} * s, c + P{0.42f, 0.18f} * s, 10);
    Mask m = polygon(fin);
    // the waves it cuts through
    std::vector<P> wave;
    for (int i = 0; i <= 24; ++i) {
        float t = float(i) / 24;
        // Two full waves across the unit width, sampled at 25 points; the height of 0.06 keeps the
        // line under the fin's base at 0.18.
        wave.push_back(c + P{-0.5f + t, 0.3f + 0.06f * std::sin(t * kTau * 2)} * s);
    }
    return unite(m, polyline(wave, 0.06f * s));
}

Mask squid(P c, float s) {
    std::vector<P> mantle{c + P{0, -0.52f} * s};
    cubic(mantle, c + P{0, -0.52f} * s, c + P{0.22f, -0.35f} * s, c + P{0.22f, -0.05f} * s, c + P{0.18f, 0.08f} * s, 8);
    // The straight lower edge between the two side curves; the second curve then goes back up to
    // the tip and closes the outline.
    mantle.push_back(c + P{-0.18f, 0.08f} * s);
    cubic(mantle, c + P{-0.18f, 0.08f} * s, c + P{-0.22f, -0.05f} * s, c + P{-0.22f, -0.35f} * s, c + P{0, -0.52f} * s, 8);
    Mask m = polygon(mantle);
    // fins at the tip
    std::vector<P> fins{c + P{-0.30f, -0.30f} * s, c + P{0, -0.50f} * s, c + P{0.30f, -0.30f} * s, c + P{0, -0.22f} * s};
    m = unite(m, polygon(fins));
    for (int i = 0; i < 5; ++i) {
        float x = -0.16f + float(i) * 0.08f;
        std::vector<P> arm;
        for (int j = 0; j <= 8; ++j) {
            float t = float(j) / 8;
            // The arms spread as they go down: one that starts at x = 0.16 is heading for 0.16 *
            // 2.2 = 0.352 at its end. Adding i to the sine's phase keeps the five from bending
            // alike.
            arm.push_back(c + P{x * (1 + t * 1.2f) + 0.04f * std::sin(t * 6 + float(i)), 0.08f + t * 0.42f} * s);
        }
        m = unite(m, taper(arm, 0.05f * s, 0.02f * s));
    }
    // Cut after everything is united, or a later part could fill the eyes again.
    cut(m, circle(c + P{-0.08f, -0.02f} * s, 0.05f * s));
    cut(m, circle(c + P{0.08f, -0.02f} * s, 0.05f * s));
    return m;
}

Mask atom(P c, float s) {
    Mask m = circle(c, 0.11f * s);
    for (int i = 0; i < 3; ++i) {
        // Steps of a sixth of a turn. An ellipse looks the same after half a turn, so 0, 60 and
        // 120 degrees are spread evenly.
        float a = float(i) * kTau / 6;
        // an orbit: the difference of two ellipses
        Mask o = ellipse(c, 0.48f * s, 0.19f * s, a);
        // Hollowed out before it joins the others; cutting from the united mask would remove the
        // nucleus and parts of the orbits drawn before. At s = 76 the line is about 4.2 px wide.
        cut(o, ellipse(c, 0.48f * s - 0.055f * s, 0.19f * s - 0.055f * s, a));
        m = unite(m, o);
    }
    return m;
}

Mask bombIcon(P c, float s) {
    Mask m = circle(c + P{-0.05f, 0.08f} * s, 0.34f * s);
    std::vector<P> cap{c + P{0.10f, -0.26f} * s, c + P{0.22f, -0.38f} * s, c + P{0.34f, -0.26f} * s, c + P{0.22f, -0.14f} * s};
    m = unite(m, polygon(cap));
    std::vector<P> fuse;
    quad(fuse, c + P{0.26f, -0.34f} * s, c + P{0.34f, -0.52f} * s, c + P{0.46f, -0.46f} * s, 8);
    fuse.insert(fuse.begin(), c + P{0.26f, -0.34f} * s);
    return unite(m, polyline(fuse, 0.035f * s));
}

Mask bag(P c, float s) {
    std::vector<P> body{c + P{-0.36f, -0.14f} * s, c + P{0.36f, -0.14f} * s, c + P{0.42f, 0.46f} * s, c + P{-0.42f, 0.46f} * s};
    Mask m = polygon(body);
    // The handle is an upper half circle whose ends rest on the bag's top edge, at y = -0.14.
    m = unite(m, arcStroke(c + P{0, -0.14f} * s, 0.2f * s, kTau / 2, kTau, 0.05f * s));
    cut(m, circle(c + P{0, 0.17f} * s, 0.15f * s));
    return m;
}

Mask gift(P c, float s) {
    Mask m = roundRect(c.x - 0.38f * s, c.y - 0.06f * s, 0.76f * s, 0.52f * s, 0.04f * s);
    // The lid, wider than the box by 0.06 on each side and overlapping it a little, so that no gap
    // opens between the two.
    m = unite(m, roundRect(c.x - 0.44f * s, c.y - 0.22f * s, 0.88f * s, 0.18f * s, 0.04f * s));
    // the bow
    m = unite(m, ellipse(c + P{-0.16f, -0.32f} * s, 0.16f * s, 0.09f * s, 0.5f));
    m = unite(m, ellipse(c + P{0.16f, -0.32f} * s, 0.16f * s, 0.09f * s, -0.5f));
    // the ribbon shows as gaps in the white
    cut(m, roundRect(c.x - 0.05f * s, c.y - 0.22f * s, 0.10f * s, 0.70f * s, 0.01f * s));
    cut(m, roundRect(c.x - 0.44f * s, c.y + 0.02f * s, 0.88f * s, 0.02f * s, 0.01f * s));
    return m;
}

Mask arrowLeft(P c, float s) {
    std::vector<P> pts{c + P{-0.46f, 0} * s,    c + P{-0.02f, -0.40f} * s, c + P{-0.02f, -0.16f} * s, c + P{0.42f, -0.16f} * s,
                       c + P{0.42f, 0.16f} * s, c + P{-0.02f, 0.16f} * s,  c + P{-0.02f, 0.40f} * s};
    return polygon(pts);
}

// Without the vertical bar this is the minus sign, so both buttons share the same horizontal bar.
Mask plus(P c, float s, bool vertical) {
    Mask m = roundRect(c.x - 0.40f * s, c.y - 0.11f * s, 0.80f * s, 0.22f * s, 0.08f * s);
    if (vertical) m = unite(m, roundRect(c.x - 0.11f * s, c.y - 0.40f * s, 0.22f * s, 0.80f * s, 0.08f * s));
    return m;
}

// Laid over a finished symbol, so it brings its own dark edge to stand out against the white
// below.
void redCross(Canvas& c, P at, float s) {
    Mask x = cross(at, s, s * 0.12f);
    c.fill(blurred(x, 1), hex(0x300000, 0.6f));
    c.linear(x, at - P{0, s * 0.5f}, hex(0xFF6A5A), at + P{0, s * 0.5f}, hex(0xC81818));
}

void buttons() {
    {
        Canvas c(240, 96);
        // corners stay inside a 24 px nine-slice border
        glossy(c, 5, 4, 230, 84, 18, kBlue);
        addSprite("ui_button", c);
    }
    addSprite("ui_button_round", roundButton(110, kBlue));
    const int n = 96;
    for (int k = 0; k < 2; ++k) {
        Canvas c = roundButton(n, Glossy{hex(0xFFE070), hex(0xE07A10), kGoldLight, hex(0x8A4A00)});
        symbol(c, plus(centreOf(n) - P{0, 0}, 56, k == 0));
        addSprite(k == 0 ? "ui_plus" : "ui_minus", c);
    }
    const int r = 104;
    // The symbols come ready as masks in pixels, placed with ctr, so a change of r moves them to
    // the new centre but does not resize them.
    auto icon = [&](const char* name, const Mask& m, const Glossy& g) {
        Canvas c = roundButton(r, g);
        symbol(c, m);
        return addSprite(name, c);
    };
    P ctr = centreOf(r);
    icon("ui_back", arrowLeft(ctr, 60), kBlue);
    icon("ui_shop", bag(ctr, 62), kTeal);
    icon("ui_gift", gift(ctr, 62), Glossy{hex(0xFF8AC8), hex(0xC02870)});
    icon("ui_settings", gear(ctr, 32), kBlue);
    {
        Mask sp = speaker(ctr - P{8, 0}, 60);
        Canvas on = roundButton(r, kBlue);
        // The two sound waves are arcs around angle 0, which points right, at radii 18 and 28.
        // They are united with the speaker first, so that one dark edge goes round the whole
        // symbol.
        symbol(on, unite(unite(sp, arcStroke(ctr - P{6, 0}, 18, -0.8f, 0.8f, 3.2f)), arcStroke(ctr - P{6, 0}, 28, -0.8f, 0.8f, 3.2f)));
        addSprite("ui_sound_on", on);
        Canvas off = roundButton(r, kBlue);
        symbol(off, sp);
        redCross(off, ctr + P{18, 0}, 26);
        addSprite("ui_sound_off", off);
    }
    {
        Mask nt = note(ctr, 62);
        Canvas on = roundButton(r, kBlue);
        symbol(on, nt);
        addSprite("ui_music_on", on);
        Canvas off = roundButton(r, kBlue);
        symbol(off, nt);
        redCross(off, ctr + P{16, 14}, 26);
        addSprite("ui_music_off", off);
    }
}

// The item badges: a coloured round button each, with its symbol.
void items() {
    const int r = 112;
    P ctr = centreOf(r);
    // Takes a function rather than a mask because some badges need more than symbol(): the atom
    // has a glow under it, and the bomb is dark with lights of its own.
    auto badge = [&](const char* name, const Glossy& g, auto&& drawSymbol) {
        Canvas c = roundButton(r, g);
        drawSymbol(c);
        addSprite(name, c);
    };
    badge("item_x2", Glossy{hex(0x8CF06A), hex(0x1E9A2E)}, [&](Canvas& c) {
        // The multiplication sign is the same cross, smaller and set 8 px lower, so that it reads
        // as a sign beside the 46 px digit.
        symbol(c, unite(cross(ctr + P{-18, 8}, 20, 4.5f), digit(2, ctr + P{14, 0}, 46, 5.5f)));
    });
    badge("item_x3", Glossy{hex(0xD8A0FF), hex(0x6A28C8)}, [&](Canvas& c) {
        symbol(c, unite(cross(ctr + P{-18, 8}, 20, 4.5f), digit(3, ctr + P{14, 0}, 46, 5.5f)));
    });
    badge("item_camap", Glossy{hex(0xFF8A7A), hex(0xC0202A)}, [&](Canvas& c) { symbol(c, sharkFin(ctr + P{0, 4}, 70)); });
    badge("item_muc", Glossy{hex(0xFFB070), hex(0xD0501A)}, [&](Canvas& c) { symbol(c, squid(ctr + P{0, 2}, 70)); });
    badge("item_nt", Glossy{hex(0xFFF07A), hex(0xE08A10)}, [&](Canvas& c) {
        c.glow(ctr, 40, hex(0xFFFFFF, 0.35f));
        symbol(c, atom(ctr, 76), hex(0xFFFFFF), hex(0xFFF0C0));
        c.clampLight();
    });
    badge("item_bom", Glossy{hex(0x7AB8FF), hex(0x1A3A9A)}, [&](Canvas& c) {
        Mask b = bombIcon(ctr + P{2, 4}, 70);
        // The bomb is not white, so it does without symbol() and gets its soft dark edge here.
        c.fill(blurred(b, 2), hex(0x000000, 0.5f));
        c.paint(b, [&](float x, float y) {
            float u = (x - ctr.x) / 30, v = (y - ctr.y) / 30;
            return mix(hex(0x505A78), hex(0x0A0C16), clamp01(0.5f + 0.4f * (u + v)));
        });
        c.fill(blurred(ellipse(ctr + P{-10, -4}, 8, 5, -0.7f), 2), hex(0xFFFFFF, 0.6f));
        // The fuse ends at (0.46, -0.46) in the icon's unit box. The spark repeats the icon's
        // offset {2, 4} and size 70 to sit on that end, so these have to change together.
        P sp = ctr + P{2, 4} + P{0.47f, -0.47f} * 70;
        c.glow(sp, 12, hex(0xFFC040, 0.95f));
        c.glow(sp, 5, hex(0xFFFFFF, 0.9f));
        c.clampLight();
    });
}

void bars() {
    // experience bar: a recessed track and the bright fill that lies inside it
    {
        Canvas bg(500, 44);
        // The rim of 3.5 leaves an inside from 8.5 to 491.5 across and 6.5 to 31.5 down. The fill,
        // 9 to 491 and 7 to 31, keeps half a pixel clear of it all round.
        glossy(bg, 5, 3, 490, 32, 16, Glossy{hex(0x061A3A), hex(0x0E3366), kGoldLight, kGoldDark, 3.5f, 0.12f, 0.3f, 0.92f});
        addSprite("ui_bar_bg", bg);
        Canvas fill(500, 44);
        // The same canvas size as the track, so both line up when drawn at one place. The shadow
        // is 0, as it would darken the track beneath.
        glossy(fill, 9, 7, 482, 24, 12, Glossy{hex(0x9CFF6A), hex(0x10B04A), hex(0xD8FFB0), hex(0x0A7A30), 1.5f, 0.55f, 0.0f});
        addSprite("ui_bar_fill", fill);
    }
    // rocket gauge: an upright tube filled from the bottom
    {
        Canvas bg(64, 300);
        glossy(bg, 5, 3, 54, 288, 24, Glossy{hex(0x061A3A), hex(0x0E3366), kGoldLight, kGoldDark, 4.0f, 0.12f, 0.3f, 0.92f});
        addSprite("ui_gauge_bg", bg);
        Canvas fill(64, 300);
        // Lies inside the tube's rim, which ends at 9 and 55 across and at 7 and 287 down.
        const float x = 10, y = 8, w = 44, h = 276;
        for (int py = int(y); py < int(y + h) + 1; ++py)
            for (int px = int(x); px < int(x + w) + 1; ++px) {
                float fx = float(px) + 0.5f, fy = float(py) + 0.5f;
                float d = roundRectDistance(fx, fy, x, y, w, h, 20);
                float cov = clamp01(0.5f - d);
                if (cov <= 0) continue;
                float t = (fy - y) / h;  // 0 at the top
                // Two gradients that meet in the same orange at t = 0.6, so no step shows. At t =
                // 0.8 the lower one is at 0.2 / 0.4 = 0.5, midway between orange and red.
                Col col = t > 0.6f ? mix(hex(0xFFB020), hex(0xE83A10), (t - 0.6f) / 0.4f) : mix(hex(0xFFF6A0), hex(0xFFB020), t / 0.6f);
                float u = (fx - x) / w;
                // A bell-shaped streak of light at 30% of the width, about x = 23, strongest at
                // 0.45. With the shade on the right after it, the flat shape looks like a tube.
                col = mix(col, hex(0xFFFFFF), 0.45f * std::exp(-((u - 0.3f) / 0.12f) * ((u - 0.3f) / 0.12f)));
                col = scaled(col, 1 - 0.25f * smooth(0.7f, 1.0f, u));
                Canvas::blend(fill.at(px, py), col, cov);
            }
        addSprite("ui_gauge_fill", fill);
    }
}

void panel() {
    const int w = 800, h = 560;
    Canvas c(w, h);
    // corners stay inside a 24 px nine-slice border
    constexpr float x = 6, y = 4, pw = 788, ph = 546, r = 20, rim = 7, band = 84;
    // a dialog keeps kPanelBandPixels of the top unstretched: the band and its gold line
    static_assert(y + rim + band + 3 < float(kPanelBandPixels));
    const float ix = x + rim, iy = y + rim, iw = pw - 2 * rim, ih = ph - 2 * rim, ir = r - rim;
    // The span must begin where no shading from the sides is left. Its margin of 10 px past the
    // corners clears the 8 px inner shadow, so one column can stand for the whole middle.
    rowShaded(c, 0, 0, w, h, x + r + 10, x + pw - r - 10, [&](float fx, float fy) {
        float ds = roundRectDistance(fx, fy - 4, x, y, pw, ph, r);
        return std::pair<Col, float>{hex(0x000814), 0.35f * (1 - smooth(-1.0f, 3.0f, ds))};
    });
    rowShaded(c, 0, 0, w, h, x + r + 10, x + pw - r - 10, [&](float fx, float fy) {
        float d = roundRectDistance(fx, fy, x, y, pw, ph, r);
        float cov = clamp01(0.5f - d);
        if (cov <= 0) return std::pair<Col, float>{Col{}, 0.0f};
        float t = (fy - y) / ph;
        Col rimC = mix(kGoldLight, kGoldDark, t);
        rimC = mix(rimC, hex(0xFFFFFF), 0.3f * (1 - smooth(0.0f, 2.0f, -d)));
        float di = roundRectDistance(fx, fy, ix, iy, iw, ih, ir);
        float inner = clamp01(0.5f - di);
        Col col = rimC;
        if (inner > 0) {
            Col body;
            // Counted from the inner top edge, not from the panel's: band row 0 is at y = 11, and
            // the band ends at 95.
            float by = fy - iy;
            if (by < band) {
                // the title band: bright teal with a gloss and a gold line under it
                body = mix(hex(0x5AE8F0), hex(0x1784B8), by / band);
                body = mix(body, hex(0xFFFFFF), (1 - smooth(band * 0.35f, band * 0.5f, by)) * 0.35f);
            } else {
                // opaque: a dialog's own words must not share it with the words under it
                body = mix(hex(0x15407E), hex(0x0A1E48), (by - band) / (ih - band));
            }
            // Centred on the seam between band and body, solid for 1.5 px either way and gone at
            // 3. Its lower end is therefore at 4 + 7 + 84 + 3 = 98, the sum that the assertion
            // above checks.
            body = mix(body, kGold, 1 - smooth(1.5f, 3.0f, std::fabs(by - band)));
            body = scaled(body, 1 - 0.3f * (1 - smooth(0.0f, 8.0f, -di)));
            col = mix(rimC, body, inner);
        }
        return std::pair<Col, float>{col, cov};
    });
    // faint bubbles in the back of the panel
    Rng rng(5);
    for (int i = 0; i < 24; ++i) {
        // Braces evaluate their values from left to right, so x is drawn before y and the fixed
        // seed gives the same bubbles each time. The ranges keep them on the body: the highest
        // reaches up to 120 - 22 = 98, just under the gold line.
        P p{rng.range(40, 760), rng.range(120, 520)};
        float rr = rng.range(6, 22);
        c.fill(ring(p, rr, 1.2f), hex(0x6AB8FF, 0.12f));
        c.fill(circle(p - P{rr * 0.35f, rr * 0.35f}, rr * 0.22f), hex(0xFFFFFF, 0.08f));
    }
    addSprite("ui_panel", c);
}

void lock() {
    const int w = 92, h = 118;
    Canvas c(w, h);
    // shackle
    Mask sh = arcStroke({46, 44}, 22, kTau / 2, kTau, 7);
    // The legs carry on from the arc's ends at (24, 44) and (68, 44). They run to y = 58, past the
    // body's top at 54, so the body drawn later hides where they stop.
    sh = unite(sh, capsule({24, 44}, {24, 58}, 7));
    sh = unite(sh, capsule({68, 44}, {68, 58}, 7));
    c.fill(blurred(sh, 1), hex(0x101828, 0.7f));
    c.paint(sh, [&](float x, float y) { return mix(hex(0xF4F8FC), hex(0x6A7890), clamp01((x - 20) / 52 * 0.6f + (y - 20) / 60 * 0.4f)); });
    Glossy body{hex(0xFFE47A), hex(0xD08A10), kGoldLight, kGoldDark, 3, 0.45f, 0.4f};
    glossy(c, 10, 54, 72, 52, 12, body);
    // keyhole
    c.fill(circle({46, 74}, 7), hex(0x2A1400));
    c.fill(polygon(std::vector<P>{{42, 76}, {50, 76}, {53, 94}, {39, 94}}), hex(0x2A1400));
    addSprite("ui_lock", c);
}

// The target-lock marker drawn on the locked fish: a red sight ring with four ticks, open in
// the middle so the fish stays in view.
void lockMarker() {
    const int n = 128;
    const P c{64, 64};
    Canvas k(n, n);
    Mask sight = ring(c, 44, 4.5f);
    for (int i = 0; i < 4; ++i) {
        float a = kTau * float(i) / 4;
        P dir{std::cos(a), std::sin(a)};
        sight = unite(sight, capsule(c + dir * 32, c + dir * 54, 4));
    }
    k.fill(blurred(sight, 2), hex(0x200000, 0.7f));
    k.fill(sight, hex(0xFF3A2E));
    addSprite("fx_lock_marker", k);
}

// The title art behind the game's name: a gold-framed plaque on a wave, with a few of the fish.
Canvas fromSprite(const std::string& name) {
    // Finds the fish either among the outputs of the tasks the logo waited for or, when all is
    // drawn on one thread, in engine::Assets.
    SpritePixels d;
    // A missing sprite costs the logo that one fish and nothing else.
    if (!findSprite(name, &d)) return Canvas(1, 1);
    const engine::Image* img = d.image;
    Canvas c(d.w, d.h);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            const uint8_t* s = img->at(d.x + x, d.y + y);
            float a = float(s[3]) / 255.0f;
            float* p = c.at(x, y);
            // The canvas holds colour already multiplied by alpha, while the stored image does
            // not. A red of 200 with alpha 128 becomes 0.784 * 0.502 = 0.394.
            p[0] = float(s[0]) / 255.0f * a, p[1] = float(s[1]) / 255.0f * a, p[2] = float(s[2]) / 255.0f * a, p[3] = a;
        }
    return c;
}

void logo() {
    const int w = 900, h = 420;
    Canvas c(w, h);
    // a wave under the plaque
    std::vector<P> wave{{40, 300}};
    for (int i = 0; i <= 40; ++i) {
        float t = float(i) / 40;
        // Two and a half waves around y = 280. The factor in brackets lets the height swell from
        // about 16 px at the ends to 26 in the middle.
        wave.push_back({40 + t * 820, 300 - 26 * std::sin(t * kTau * 2.5f) * (0.6f + 0.4f * std::sin(t * 3.1f)) - 20});
    }
    wave.push_back({860, 300});
    wave.push_back({820, 380});
    wave.push_back({80, 380});
    Mask wm = polygon(wave);
    c.fill(blurred(polygon(translated(wave, {0, 6})), 4), hex(0x001020, 0.35f));
    c.linear(wm, {0, 250}, hex(0x7AF4FF), {0, 380}, hex(0x1670C8));
    // Points 1 to 41 are the ones from the loop, so the white line follows the water's top and
    // leaves out the corners that close the polygon.
    std::vector<P> crest(wave.begin() + 1, wave.begin() + 42);
    c.fill(polyline(crest, 5), hex(0xFFFFFF, 0.9f));
    // the plaque for the name
    glossy(c, 110, 60, 680, 220, 70, Glossy{hex(0x3AC8FF), hex(0x0E3E9A), kGoldLight, kGoldDark, 10, 0.4f, 0.45f});
    // bubbles round it
    Rng rng(77);
    for (int i = 0; i < 26; ++i) {
        P p{rng.range(20, 880), rng.range(20, 400)};
        // Keeps bubbles off the plaque. The place is drawn before the test and the radius only
        // after it, so moving either, or changing the limits, shifts all the bubbles that follow.
        if (p.x > 100 && p.x < 800 && p.y > 50 && p.y < 300) continue;
        float r = rng.range(4, 12);
        c.fill(ring(p, r, 1.3f), hex(0xE8FCFF, 0.85f));
        c.fill(circle(p - P{r * 0.35f, r * 0.35f}, r * 0.3f), hex(0xFFFFFF, 0.9f));
    }
    // a clownfish and a tang leaping either side
    Canvas clown = fromSprite("Fish1_swim_2"), tang = fromSprite("Fish2_swim_5");
    Canvas big = affine(clown, 260, 200, {float(clown.w) / 2, float(clown.h) / 2}, {130, 100}, -0.5f, 2.2f, 2.2f);
    c.draw(big, 6, 228);
    // Half a turn together with the negative last scale amounts to a mirror image, so the tang
    // faces the other way without being upside down; the 0.45 is its tilt.
    Canvas big2 = affine(tang, 260, 240, {float(tang.w) / 2, float(tang.h) / 2}, {130, 120}, kTau / 2 + 0.45f, 1.9f, -1.9f);
    c.draw(big2, 630, 200);
    // sparkles on the frame
    for (P p : {P{130, 70}, P{770, 90}, P{700, 270}}) {
        c.glow(p, 18, hex(0xFFFFFF, 0.9f), 3.0f);
        // Two thin diamonds, 32 px long and 4 px wide in the middle, cross to make a four-pointed
        // star.
        c.paintAdd(polygon(std::vector<P>{p + P{-16, 0}, p + P{0, -2}, p + P{16, 0}, p + P{0, 2}}), [](float, float) { return hex(0xFFFFFF, 0.9f); });
        c.paintAdd(polygon(std::vector<P>{p + P{0, -16}, p + P{2, 0}, p + P{0, 16}, p + P{-2, 0}}), [](float, float) { return hex(0xFFFFFF, 0.9f); });
    }
    c.clampLight();
    addSprite("ui_logo", c);
}

// The card form's pieces: input boxes (plain and focused), right and wrong marks, the help and
// close buttons, the CVC help bubble and the back of a card.
void inputBox(const char* name, Col rimTop, Col rimBottom, float rimW, float glow) {
    const int w = 120, h = 84;
    Canvas c(w, h);
    const float x = 5, y = 5, bw = float(w) - 10, bh = float(h) - 10, r = 14;
    if (glow > 0)
        rowShaded(c, 0, 0, w, h, x + r + 2, x + bw - r - 2, [&](float fx, float fy) {
            float d = roundRectDistance(fx, fy, x, y, bw, bh, r);
            // The product of two ramps gives a ring: it rises from 2 px inside the edge to the
            // edge itself and is gone 3 px outside. That fits the 5 px margin around the box.
            return std::pair<Col, float>{rimTop, glow * (1 - smooth(-1.0f, 3.0f, d)) * smooth(-2.0f, 0.0f, d)};
        });
    rowShaded(c, 0, 0, w, h, x + r + 2, x + bw - r - 2, [&](float fx, float fy) {
        float d = roundRectDistance(fx, fy, x, y, bw, bh, r);
        float cov = clamp01(0.5f - d);
        if (cov <= 0) return std::pair<Col, float>{Col{}, 0.0f};
        float t = clamp01((fy - y) / bh);
        Col rim = mix(rimTop, rimBottom, t);
        float di = roundRectDistance(fx, fy, x + rimW, y + rimW, bw - 2 * rimW, bh - 2 * rimW, r - rimW);
        float inner = clamp01(0.5f - di);
        // paper white, a little shade under the top edge
        Col body = mix(hex(0xF4F8FF), hex(0xFFFFFF), t);
        // Depends on the height alone: 10% darker right under the rim and back to normal 7 px
        // further down, which makes the box look sunk in.
        body = scaled(body, 1 - 0.10f * (1 - smooth(0.0f, 7.0f, fy - y - rimW)));
        return std::pair<Col, float>{mix(rim, body, inner), cov};
    });
    addSprite(name, c);
}

void forms() {
    inputBox("ui_input", hex(0x8AB4E8), hex(0x3A6AB0), 3, 0);
    inputBox("ui_input_focus", hex(0x40E0FF), hex(0x1A9AE0), 4, 0.6f);
    {
        Canvas ok(48, 48);
        ok.radial(circle({24, 24}, 21), {18, 16}, 26, hex(0x6CF09A), hex(0x129044));
        Mask tick = polyline(std::vector<P>{{13, 25}, {21, 33}, {35, 15}}, 3.4f);
        ok.fill(blurred(tick, 1), hex(0x034018, 0.5f));
        ok.fill(tick, hex(0xFFFFFF));
        addSprite("ui_mark_right", ok);
        Canvas bad(48, 48);
        bad.radial(circle({24, 24}, 21), {18, 16}, 26, hex(0xFF8A7A), hex(0xC41E1E));
        Mask x = cross({24, 24}, 17, 3.4f);
        bad.fill(blurred(x, 1), hex(0x400000, 0.5f));
        bad.fill(x, hex(0xFFFFFF));
        addSprite("ui_mark_wrong", bad);
    }
    {
        const int n = 64;
        Canvas help = roundButton(n, kBlue);
        P ctr = centreOf(n);
        // The hook of the question mark starts at the left, goes over the top and stops a little
        // below the right side, near (7, 0) from the centre. The next stroke starts close by at
        // (8, -1) and leads down to the stem; the dot follows with a gap.
        Mask q = arcStroke(ctr + P{0, -7}, 10, -kTau * 0.5f, kTau * 0.12f, 3.6f);
        q = unite(q, capsule(ctr + P{8, -1}, ctr + P{0, 6}, 3.6f));
        q = unite(q, capsule(ctr + P{0, 6}, ctr + P{0, 9}, 3.6f));
        q = unite(q, circle(ctr + P{0, 17}, 3.6f));
        symbol(help, q);
        addSprite("ui_help", help);
        const int r = 104;
        Canvas close = roundButton(r, Glossy{hex(0xFF8A7A), hex(0xC02828)});
        symbol(close, cross(centreOf(r), 38, 6.5f));
        addSprite("ui_close", close);
    }
    {
        // The bubble: white, a blue rim, a tail on its top edge at 125 px from the left.
        const int w = 520, h = 270;
        const float top = 30, r = 22;
        Canvas c(w, h);
        Mask body = roundRect(8, top, float(w) - 16, float(h) - top - 12, r);
        Mask tail = polygon(std::vector<P>{{103, top + 6}, {125, 8}, {149, top + 6}});
        Mask shape = unite(body, tail);
        // Taken from body and tail together, so no shadow line falls between them.
        Mask shadow = blurred(shape, 3);
        c.fill(shadow, hex(0x000814, 0.30f));
        c.fill(shape, hex(0x4A8AD8));
        // The same outline drawn 3 px further in leaves the blue rim. The inner tail starts at top
        // + 6, lower than the inner body's edge at top + 3, so the two overlap and no blue line
        // crosses the tail's root.
        Mask inner = unite(roundRect(11, top + 3, float(w) - 22, float(h) - top - 18, r - 3),
                           polygon(std::vector<P>{{108, top + 6}, {125, 13}, {144, top + 6}}));
        c.linear(inner, {0, 0}, hex(0xFFFFFF), {0, float(h)}, hex(0xE6F0FC));
        addSprite("ui_bubble", c, {0.5f, 0.5f});
    }
    {
        // The back of a card: the magnetic stripe, the signature strip and the code ringed.
        const int w = 210, h = 132;
        Canvas c(w, h);
        Mask card = roundRect(5, 5, float(w) - 10, float(h) - 10, 12);
        c.fill(blurred(card, 2), hex(0x000814, 0.35f));
        c.linear(card, {0, 0}, hex(0x3A6EC8), {float(w), float(h)}, hex(0x173A7A));
        Mask stripe = roundRect(5, 18, float(w) - 10, 24, 0);
        // Limits the stripe to the card's outline, as it is as wide as the card and has square
        // corners.
        clipTo(stripe, card);
        c.fill(stripe, hex(0x14161C));
        c.fill(roundRect(16, 58, 120, 26, 3), hex(0xF6F2E4));
        for (int i = 0; i < 4; ++i) c.fill(roundRect(20, 62 + float(i) * 5.5f, 112, 1.6f, 0.8f), hex(0xD8CFB4));
        c.fill(roundRect(140, 58, 54, 26, 3), hex(0xFFFFFF));
        float gx = 150, gy = 71;
        // The 1 is a plain stroke, since digit() has no shape for it.
        Mask code = capsule({gx, gy - 7}, {gx, gy + 7}, 1.6f);
        code = unite(code, digit(2, {gx + 14, gy}, 15, 1.6f));
        code = unite(code, digit(3, {gx + 30, gy}, 15, 1.6f));
        c.fill(code, hex(0x1A2030));
        // Centred on the white code field, which covers 140 to 194 across and 58 to 84 down.
        c.fill(ring({167, 71}, 25, 2.2f), hex(0xF03A2A));
        addSprite("ui_card_back", c);
    }
}

}  // namespace

void registerUiParts() {
    buttons();
    items();
    bars();
    panel();
    lock();
    lockMarker();
    addSprite("ui_coin_icon", coinPicture(64, 0.0f));
    {
        Canvas white(1, 1);
        float* p = white.at(0, 0);
        p[0] = p[1] = p[2] = p[3] = 1;
        addSprite("ui_overlay", white);
    }
    forms();
    buttonCache().clear();
}

// Needs the fish; last: RegisterArt takes it as the sign that everything is there.
void registerLogo() { logo(); }

// The way for drawing on one thread. RegisterArt's tasks call the two halves separately, so that
// only the logo has to wait for the fish.
void registerUi() {
    registerUiParts();
    registerLogo();
}

}  // namespace art
}  // namespace content
