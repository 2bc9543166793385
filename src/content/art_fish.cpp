// The fish, seen from above so that they read the same at every heading: symmetric about their
// swim axis, head towards +x, tail beat as a sideways travelling bend.
#include <cassert>
#include <functional>

#include "content/art.h"
#include "content/art_canvas.h"

namespace content {
namespace art {
namespace {

// Paints each kind of fish in code and registers a looping swim clip and a death clip for it. A
// maker function draws the parts that hold still once into FishArt::body and leaves callbacks for
// the fins, arms and flippers that move. For each frame unbent stacks callbacks, body and rim on a
// new canvas, and bend then warps that picture along the swim axis. The phase ph ties the two
// steps together: limbs and bend get the same value, and both repeat after kTau, which is what
// closes the loop. The first swim frame also serves as the pose for the death clip.
constexpr float kTau = 6.28318531f;
constexpr float kPiF = 3.14159265f;

// Half-width of a body along its length: rises from the tail stalk, peaks, rounds off at the nose.
struct Profile {
    // Positions and half are canvas pixels. The last three shape the curve: ped is the tail
    // stalk's share of half, peak the place along the length where the full width is reached, nose
    // the exponent of the front part, a lower one giving a blunter head. xTail and xNose must
    // differ and peak must lie strictly between 0 and 1, because at divides by the length, by peak
    // and by 1 - peak.
    float xTail, xNose, cy, half, ped = 0.35f, peak = 0.5f, nose = 0.6f;
    // Both curves arrive at peak with zero slope, so the outline has no kink there. For the
    // clownfish (32 to 91, half 15, ped 0.42, peak 0.48) the tail end gives 15 * 0.42 = 6.3, and
    // the full 15 comes at 32 + 59 * 0.48 = 60.3. Behind xTail the stalk width holds. From xNose
    // on the width is 0, so code that divides by it needs a floor.
    float at(float x) const {
        float t = (x - xTail) / (xNose - xTail);
        if (t <= 0) return half * ped;
        if (t >= 1) return 0;
        if (t < peak) {
            float s = t / peak;
            return half * (ped + (1 - ped) * (1 - (1 - s) * (1 - s)));
        }
        float s = (t - peak) / (1 - peak);
        // A fractional power of a negative number is NaN; the max turns any rounding past the nose
        // into zero width instead.
        return half * std::pow(std::max(0.0f, 1 - s * s), nose);
    }
    // Walks one edge from tail to nose and lets mirrored supply the other. The width falls steeply
    // near the nose, so the sine packs the points there: with n = 48 the first step covers about
    // 3.3% of the length and the last about 0.05%.
    std::vector<P> outline(int n = 48) const {
        std::vector<P> top;
        for (int i = 0; i <= n; ++i) {
            float u = std::sin(float(i) / float(n) * kPiF * 0.5f);  // denser towards the nose
            float x = xTail + (xNose - xTail) * u;
            top.push_back({x, cy - at(x)});
        }
        return mirrored(top, cy);
    }
};

// What a maker hands to the frame code. body is painted once and then only read, so whatever
// changes with the phase belongs in under or over. Those callbacks run after the maker has
// returned and therefore must capture by value; a reference to a local, or to the maker's canvas,
// would dangle. They should depend on ph only through whole periods of kTau, or the loop jumps.
// xHead must be greater than xTailEnd, since bend divides by their difference.
struct FishArt {
    int w = 0, h = 0;
    Canvas body;
    std::function<void(Canvas&, float)> under;  // per frame, beneath the body (fins, arms)
    std::function<void(Canvas&, float)> over;   // per frame, above the body
    float xHead = 0, xTailEnd = 0;  // the bend is nil at the head and largest at the tail end
    float amp = 0;                  // sideways swing of the tail end, pixels
    float waves = 0.55f;            // wavelengths of the bend along the body
    // Share of amp by which the nose swings against the beat, fading to nothing at the tail end.
    // For the clownfish that is 4.5 * 0.12, about half a pixel.
    float headSway = 0.12f;
    Col rim;
    float rimRadius = 1.2f;
    bool flap = false;  // rays: the wings beat instead of the body bending
    // Distance in pixels from the axis to the wing tip. bend divides by it when flap is set, so it
    // must not stay 0 then.
    float flapSpan = 0;
};

// Stacked from the bottom up: dark rim, shaded white, iris, pupil, glint. Iris and pupil sit 0.3 r
// towards the head, and 0.3 + 0.64 = 0.94 keeps the iris within the white. The glint has a floor
// of 0.9 px, which takes effect for eyes with r below 3.75, so that small fish keep a visible one.
void eye(Canvas& c, P at, float r, Col iris = hex(0x1B1B2A)) {
    c.fill(circle(at, r + 1.1f), hex(0x10131C));
    c.radial(circle(at, r), at - P{r * 0.35f, r * 0.35f}, r * 1.6f, hex(0xFFFFFF), hex(0xC9D6E2));
    P pc = at + P{r * 0.3f, 0};
    c.fill(circle(pc, r * 0.64f), iris);
    c.fill(circle(pc, r * 0.38f), hex(0x05060A));
    c.fill(circle(pc + P{-r * 0.22f, -r * 0.26f}, std::max(0.9f, r * 0.24f)), hex(0xFFFFFF, 0.95f));
}

void gloss(Canvas& c, const Mask& clip, P at, float rx, float ry, float alpha, float angle = 0) {
    Mask m = blurred(ellipse(at, rx, ry, angle), int(std::max(1.0f, ry * 0.35f)));
    clipTo(m, clip);
    c.fill(m, hex(0xFFFFFF, alpha));
}

// Body fill: the back (the axis) bright, the flanks darker, like a rounded back lit from above.
void shadeBody(Canvas& c, const Mask& m, const Profile& pr, Col centre, Col edge, float power = 2.0f) {
    c.paint(m, [&](float x, float y) {
        // The profile is 0 at the nose, so without this floor of one pixel the division below
        // would break down for the last pixels of the snout.
        float hh = std::max(pr.at(x), 1.0f);
        // v runs from 0 on the axis to 1 at the flank, whatever the local width. A higher power
        // holds the centre colour further out: at v = 0.5 a power of 2 mixes in only a quarter of
        // the edge colour.
        float v = std::min(1.0f, std::fabs(y - pr.cy) / hh);
        return mix(centre, edge, std::pow(v, power));
    });
}

// A translucent fin: radial gradient from its root and darker rays fanning out.
void fin(Canvas& c, const std::vector<P>& poly, P root, Col inner, Col outer, Col ray, int every = 3,
         float rayWidth = 0.55f) {
    Mask m = polygon(poly);
    // Starts at 1 rather than 0 so that the gradient radius stays positive even if the points all
    // lie on the root.
    float maxd = 1;
    for (auto& p : poly) maxd = std::max(maxd, len(p - root));
    c.radial(m, root, maxd, inner, outer);
    // Zero asks for a fin without rays. The return is also needed for the loop below, whose step
    // would be 0 and never advance.
    if (every <= 0) return;
    Mask rays;
    // Takes every so many outline points and draws a ray to it only if it lies beyond 55% of the
    // longest reach, so points near the root get none. Rays stop at 96% of the way and are united
    // into one mask before filling, so their overlaps at the root do not darken a translucent
    // colour twice.
    for (size_t i = 0; i < poly.size(); i += size_t(every))
        if (len(poly[i] - root) > maxd * 0.55f) rays = unite(rays, capsule(root, lerp(root, poly[i], 0.96f), rayWidth));
    clipTo(rays, m);
    c.fill(rays, ray);
}

// A leaf-shaped fin along local +x (length l, width wd), rotated by angle and moved to root.
std::vector<P> leaf(P root, float angle, float l, float wd, float belly = 0.35f) {
    // Built around the origin and placed only at the end, so that the rotation turns about the
    // root. One side bulges by wd and the other by wd * belly, which makes the leaf lopsided;
    // swapping the sides changes which edge looks like the leading one.
    std::vector<P> pts{{0, 0}};
    cubic(pts, {0, 0}, {l * 0.25f, -wd}, {l * 0.8f, -wd * 0.9f}, {l, 0}, 10);
    cubic(pts, {l, 0}, {l * 0.8f, wd * belly}, {l * 0.3f, wd * belly}, {0, 0}, 8);
    // The second curve ends at the origin, where the outline began; the repeated point is dropped.
    pts.pop_back();
    return transformed(pts, {0, 0}, angle, 1, 1, root);
}

// Tail fan: from the stalk at (x0, cy +- stalk) out to the tips at (xt, cy +- spread), the rear
// edge bowing to xn on the axis (xn < xt: rounded; xn > xt: forked).
std::vector<P> tailFan(float x0, float cy, float stalk, float xt, float spread, float xn, float bow = 0.5f) {
    // Starts 2 px in front of the stalk so that the fan tucks under the body painted over it. The
    // tail points to -x, so dx is negative: for the clownfish, from 33 to 13, it is -20, and the
    // first control point lands at 33 - 7 = 26.
    std::vector<P> top{{x0 + 2, cy}, {x0, cy - stalk}};
    float dx = xt - x0;
    cubic(top, {x0, cy - stalk}, {x0 + dx * 0.35f, cy - stalk - (spread - stalk) * 0.2f}, {xt - dx * 0.2f, cy - spread},
          {xt, cy - spread}, 10);
    // The rear edge runs from the tip to the axis at xn. The clownfish has tips at 13 and xn = 6,
    // which bulges backwards; the tang has tips at 14 and xn = 18, which cuts a notch.
    cubic(top, {xt, cy - spread}, {xt + (xn - xt) * bow - 2, cy - spread * 0.7f}, {xn, cy - spread * 0.35f}, {xn, cy}, 10);
    return mirrored(top, cy);
}

// A band across the back, bowed towards the head (top-down stripes follow the rounded back).
std::vector<P> band(float xc, float cy, float halfWidth, float reach, float bowing) {
    std::vector<P> pts;
    int n = 16;
    for (int i = 0; i <= n; ++i) {
        float v = -1 + 2 * float(i) / float(n);
        // The bow is greatest on the axis and zero at both ends. With xc = 78, half-width 4.2 and
        // bowing 3.5 the front edge lies at 85.7 on the axis and at 82.2 on the flanks.
        pts.push_back({xc + halfWidth + bowing * (1 - v * v), cy + v * reach});
    }
    // The rear edge is walked backwards so that the points form one ring; in the forward order the
    // outline would cross itself.
    for (int i = n; i >= 0; --i) {
        float v = -1 + 2 * float(i) / float(n);
        pts.push_back({xc - halfWidth + bowing * (1 - v * v), cy + v * reach});
    }
    return pts;
}

// Runs the drawing code for each side of the axis. Callers write y as cy - s * offset, so +1 is
// the side with the smaller y, and angles carry the same sign to mirror the fin. The -1 side is
// drawn second and lies on top where the two overlap.
void both(const std::function<void(float)>& f) {
    f(1.0f);
    f(-1.0f);
}

FishArt clownfish() {
    FishArt f;
    f.w = 100, f.h = 64;
    float cy = 32;
    Profile pr{32, 91, cy, 15, 0.42f, 0.48f, 0.55f};
    Col orange = hex(0xFF8A1E), orangeC = hex(0xFFB347), orangeE = hex(0xE8550A);
    Canvas& c = f.body = Canvas(f.w, f.h);
    // The same fan is painted three times, each smaller than the last, which leaves a white
    // margin, then a black line, around the orange. The order matters, since each layer covers
    // most of the one before.
    auto tail = tailFan(33, cy, 6, 13, 17, 6, 0.7f);
    c.fill(polygon(tail), hex(0xFFFFFF));
    c.fill(polygon(transformed(tail, {34, cy}, 0, 0.92f, 0.9f, {34, cy})), hex(0x151515));
    fin(c, transformed(tail, {34, cy}, 0, 0.8f, 0.76f, {35, cy}), {34, cy}, orange, orangeE, hex(0xB84400, 0.35f));
    Mask body = polygon(pr.outline());
    shadeBody(c, body, pr, orangeC, orangeE, 2.2f);
    for (float xb : {78.0f, 57.0f, 36.5f}) {
        // The band reaches 3 px past the body's half-width and is then clipped to the body, so it
        // ends exactly on the flank. The black edge uses the same curve, 1.6 px wider on each
        // side, and must be filled before the white.
        float reach = pr.at(xb + 2) + 3;
        float hw = xb > 70 ? 4.2f : (xb > 50 ? 4.6f : 3.0f);
        Mask edge = polygon(band(xb, cy, hw + 1.6f, reach, 3.5f));
        clipTo(edge, body);
        c.fill(edge, hex(0x1A1210));
        Mask white = polygon(band(xb, cy, hw, reach, 3.5f));
        clipTo(white, body);
        c.linear(white, {xb, cy - reach}, hex(0xFFFFFF), {xb, cy + reach}, hex(0xE4ECF4));
    }
    // the dorsal ridge, orange with a dark edge, seen from above
    c.fill(ellipse({54, cy}, 11, 1.8f), hex(0x9A3A08, 0.55f));
    gloss(c, body, {66, cy - 6}, 16, 3.2f, 0.38f);
    eye(c, {81, cy - 9.5f}, 4.6f);
    eye(c, {81, cy + 9.5f}, 4.6f);
    f.under = [cy, orange, orangeE](Canvas& k, float ph) {
        both([&](float s) {
            // kPiF points straight back and s turns the fin outwards, so it sweeps between 0.5 and
            // 1.0 radian off the axis. The black leaf below is larger than the orange one drawn
            // over it and shows as a dark margin.
            float a = kPiF + s * (0.75f + 0.25f * std::sin(ph));
            auto pts = leaf({66, cy - s * 10}, a, 15, 6.5f);
            Mask m = polygon(pts);
            k.fill(m, hex(0x151515));
            fin(k, leaf({66, cy - s * 10}, a, 12.5f, 5.2f), {66, cy - s * 10}, orange, orangeE, hex(0xA03C00, 0.3f), 2);
        });
    };
    f.xHead = 88, f.xTailEnd = 6, f.amp = 4.5f;
    f.rim = hex(0x4A1800);
    return f;
}

FishArt yellowTang() {
    FishArt f;
    f.w = 108, f.h = 100;
    float cy = 50;
    Profile pr{34, 94, cy, 21, 0.3f, 0.42f, 0.8f};
    Col yel = hex(0xFFE21F), yelC = hex(0xFFF27A), yelE = hex(0xF2B400);
    Canvas& c = f.body = Canvas(f.w, f.h);
    // The tall back and belly fins, fanned to both sides: the tang's disc.
    both([&](float s) {
        // The fin polygon is closed along the axis, where the body painted later hides the join.
        // The bright rim follows the same curve but as an open line, because stroking the whole
        // polygon would also mark the hidden edge.
        std::vector<P> top{{36, cy}, {38, cy - s * 12}};
        cubic(top, {38, cy - s * 12}, {40, cy - s * 38}, {70, cy - s * 46}, {84, cy - s * 16}, 16);
        top.push_back({80, cy});
        fin(c, top, {62, cy}, withAlpha(yel, 0.98f), hex(0xF5C400, 0.92f), hex(0xC89400, 0.45f), 1, 0.6f);
        std::vector<P> rimPts;
        cubic(rimPts, {38, cy - s * 12}, {40, cy - s * 38}, {70, cy - s * 46}, {84, cy - s * 16}, 24);
        c.fill(polyline(rimPts, 0.9f), hex(0xFFFBD0, 0.9f));
    });
    auto tail = tailFan(35, cy, 5, 14, 18, 18, 0.4f);
    fin(c, tail, {35, cy}, yel, yelE, hex(0xC08800, 0.45f), 2);
    std::vector<P> snout{{86, cy - 6}, {100, cy - 1.6f}, {101.5f, cy}, {100, cy + 1.6f}, {86, cy + 6}};
    c.linear(polygon(snout), {86, cy}, yel, {101, cy}, yelE);
    Mask body = polygon(pr.outline());
    shadeBody(c, body, pr, yelC, yelE, 2.0f);
    // the white scalpel at the tail stalk
    c.fill(ellipse({38, cy}, 4, 2.2f), hex(0xFFFFFF));
    c.fill(ellipse({38, cy}, 4, 2.2f), hex(0xFFFFFF));
    c.fill(ring({38, cy}, 3.2f, 0.5f), hex(0xE0E8F0));
    gloss(c, body, {70, cy - 8}, 18, 4, 0.4f);
    eye(c, {85, cy - 9}, 4.8f);
    eye(c, {85, cy + 9}, 4.8f);
    f.under = [cy, yel, yelE](Canvas& k, float ph) {
        both([&](float s) {
            float a = kPiF + s * (0.7f + 0.3f * std::sin(ph + 1));
            fin(k, leaf({74, cy - s * 12}, a, 14, 6), {74, cy - s * 12}, withAlpha(yel, 0.9f), withAlpha(yelE, 0.9f),
                hex(0xB08000, 0.35f), 2);
        });
    };
    f.xHead = 100, f.xTailEnd = 14, f.amp = 4.0f;
    f.rim = hex(0x7A5200);
    return f;
}

FishArt blueDamsel() {
    FishArt f;
    f.w = 74, f.h = 50;
    float cy = 25;
    Profile pr{24, 66, cy, 11.5f, 0.38f, 0.5f, 0.6f};
    Col blue = hex(0x2F7BFF), blueC = hex(0x6FB6FF), blueE = hex(0x1440C8);
    Col gold = hex(0xFFD21F);
    Canvas& c = f.body = Canvas(f.w, f.h);
    auto tail = tailFan(25, cy, 4.5f, 6, 14, 15, 0.35f);
    fin(c, tail, {25, cy}, hex(0xFFE45A), hex(0xFFB800), hex(0xC98A00, 0.45f), 2);
    both([&](float s) {
        std::vector<P> top{{30, cy}, {30, cy - s * 8}};
        cubic(top, {30, cy - s * 8}, {34, cy - s * 19}, {48, cy - s * 17}, {55, cy - s * 8}, 10);
        top.push_back({52, cy});
        fin(c, top, {44, cy}, withAlpha(blue, 0.95f), withAlpha(blueE, 0.85f), hex(0x0A2A8A, 0.4f), 2);
    });
    Mask body = polygon(pr.outline());
    shadeBody(c, body, pr, blueC, blueE, 1.8f);
    // sparkling scales
    Rng rng(31);
    // A fixed seed gives the scales the same places whenever the fish is drawn. Centres stay
    // within 80% of the local half-width, and the clip trims any dot that still crosses the edge.
    for (int i = 0; i < 14; ++i) {
        float x = rng.range(30, 60);
        float hh = pr.at(x) * 0.8f;
        P p{x, cy + rng.range(-hh, hh)};
        Mask dot = circle(p, rng.range(0.7f, 1.2f));
        clipTo(dot, body);
        c.fill(dot, hex(0xA8F0FF, 0.85f));
    }
    gloss(c, body, {50, cy - 4}, 11, 2.4f, 0.45f);
    eye(c, {58, cy - 6.5f}, 3.6f);
    eye(c, {58, cy + 6.5f}, 3.6f);
    f.under = [cy, gold](Canvas& k, float ph) {
        both([&](float s) {
            float a = kPiF + s * (0.8f + 0.3f * std::sin(ph));
            fin(k, leaf({50, cy - s * 7}, a, 10, 4.5f), {50, cy - s * 7}, withAlpha(gold, 0.9f), hex(0xFFB000, 0.8f),
                hex(0xB07000, 0.3f), 0);
        });
    };
    f.xHead = 64, f.xTailEnd = 6, f.amp = 3.5f;
    f.rim = hex(0x081C5A);
    return f;
}

FishArt puffer() {
    FishArt f;
    f.w = 106, f.h = 100;
    float cy = 50;
    P ctr{58, cy};
    float rx = 34, ry = 30;
    Col green = hex(0x6CCB3C), greenC = hex(0xB8F070), greenE = hex(0x2F8A24);
    Canvas& c = f.body = Canvas(f.w, f.h);
    // The puffer has no Profile: its body is a plain ellipse, and the spines, spots and shading
    // are measured in shares of rx and ry around ctr.
    auto tail = tailFan(26, cy, 6, 10, 15, 8, 0.7f);
    fin(c, tail, {26, cy}, hex(0xA6E05A), hex(0x4DA030), hex(0x2E6A1A, 0.4f), 2);
    // spines all round the puffed body
    for (int i = 0; i < 22; ++i) {
        // Each spine starts at 92% of the radius, so the body painted afterwards covers its base.
        // The test below skips directions within about 28 degrees of straight back; with the 0.07
        // offset that drops i = 10, 11 and 12 and leaves 19 spines.
        float a = float(i) / 22.0f * kTau + 0.07f;
        if (std::fabs(std::cos(a) + 1) < 0.12f) continue;  // none over the tail
        P dir{std::cos(a), std::sin(a)};
        P base{ctr.x + dir.x * rx * 0.92f, ctr.y + dir.y * ry * 0.92f};
        P tip = base + dir * 8.0f;
        P nrm{-dir.y, dir.x};
        std::vector<P> sp{base + nrm * 2.6f, tip, base - nrm * 2.6f};
        c.linear(polygon(sp), base, hex(0xE8F5B0), tip, hex(0x8AA040));
    }
    Mask body = ellipse(ctr, rx, ry);
    c.paint(body, [&](float x, float y) {
        float dx = (x - ctr.x) / rx, dy = (y - ctr.y) / ry;
        float r2 = dx * dx + dy * dy;
        Col base = mix(greenC, green, std::min(1.0f, r2 * 1.2f));
        return mix(base, greenE, smooth(0.7f, 1.0f, r2));
    });
    // leopard spots on the back
    Rng rng(7);
    for (int i = 0; i < 26; ++i) {
        // The square root spreads the spots evenly over the area; a plain random radius would
        // crowd them at the centre. The factor 0.82 keeps their centres off the rim.
        float a = rng.range(0, kTau), r = std::sqrt(rng.value()) * 0.82f;
        P p{ctr.x + std::cos(a) * rx * r, ctr.y + std::sin(a) * ry * r};
        Mask d = circle(p, rng.range(1.6f, 3.0f));
        clipTo(d, body);
        c.fill(d, hex(0x1E5A1A, 0.75f));
    }
    // the pouting mouth and the eyes
    c.fill(ellipse({91.5f, cy}, 3.4f, 5.2f), hex(0xE86A3A));
    c.fill(ellipse({92.2f, cy}, 1.4f, 3.0f), hex(0x7A2010));
    gloss(c, body, {52, cy - 13}, 19, 6, 0.42f, -0.15f);
    eye(c, {79, cy - 15}, 7);
    eye(c, {79, cy + 15}, 7);
    f.under = [cy](Canvas& k, float ph) {
        both([&](float s) {
            P root{62, cy - s * 27};
            // This fin beats twice in each swim cycle. A whole multiple of ph still closes the
            // loop; a factor such as 1.5 would make the clip jump at its end.
            float a = s * -(kPiF * 0.5f + 0.35f) + s * 0.3f * std::sin(ph * 2);
            fin(k, leaf(root, a, 14, 7), root, hex(0xC8F080, 0.95f), hex(0x60B040, 0.9f), hex(0x2E6A1A, 0.4f), 2);
        });
    };
    f.xHead = 94, f.xTailEnd = 5, f.amp = 3.0f, f.waves = 0.3f;
    f.rim = hex(0x173D0E);
    return f;
}

FishArt angelfish() {
    FishArt f;
    f.w = 120, f.h = 124;
    float cy = 62;
    Profile pr{42, 100, cy, 20, 0.3f, 0.45f, 0.7f};
    Col pink = hex(0xFF62AE), pinkC = hex(0xFFA8D4), pinkE = hex(0xD8307E), gold = hex(0xFFD23F);
    Canvas& c = f.body = Canvas(f.w, f.h);
    // the tall back and belly fins, swept into long points with streamers
    both([&](float s) {
        // The fin runs from lead out to the swept tip and back to trail, and the gold edge repeats
        // only the first of those curves. tip lies 50 px off the axis in a canvas that has 62 on
        // each side, which leaves room for the streamer, the rim and the sideways bend.
        P lead{86, cy - s * 14}, tip{18, cy - s * 50}, trail{44, cy - s * 8};
        std::vector<P> top{{62, cy}, lead};
        cubic(top, lead, {76, cy - s * 42}, {46, cy - s * 50}, tip, 16);
        cubic(top, tip, {30, cy - s * 38}, {40, cy - s * 22}, trail, 10);
        fin(c, top, {64, cy}, withAlpha(pinkC, 0.95f), hex(0xC0308A, 0.92f), hex(0x7A1060, 0.35f), 2);
        Mask stripe = polygon(std::vector<P>{{70, cy - s * 16}, {52, cy - s * 44}, {44, cy - s * 44}, {60, cy - s * 12}});
        clipTo(stripe, polygon(top));
        c.fill(stripe, hex(0x8E3CD8, 0.55f));
        std::vector<P> edge{lead};
        cubic(edge, lead, {76, cy - s * 42}, {46, cy - s * 50}, tip, 20);
        c.fill(taper(edge, 1.7f, 0.7f), gold);
        c.fill(taper(std::vector<P>{tip, tip + P{-4, -s * 1.5f}, tip + P{-8, -s * 1}}, 1.1f, 0.5f), hex(0x5BC8FF));
    });
    auto tail = tailFan(43, cy, 5, 20, 16, 14, 0.5f);
    fin(c, tail, {43, cy}, withAlpha(pink, 0.95f), hex(0xB8308A), hex(0x7A1060, 0.45f), 2);
    c.fill(polyline(std::vector<P>{{20, cy - 16}, {14, cy}, {20, cy + 16}}, 1.3f), gold);
    Mask body = polygon(pr.outline());
    shadeBody(c, body, pr, pinkC, pinkE, 2.0f);
    for (float xb : {58.0f, 75.0f}) {
        Mask b = polygon(band(xb, cy, 2.6f, 24, 3));
        clipTo(b, body);
        c.fill(b, hex(0x8E3CD8, 0.8f));
    }
    gloss(c, body, {74, cy - 8}, 17, 3.5f, 0.42f);
    c.fill(ellipse({100, cy}, 2.2f, 3.0f), hex(0xF0407A));
    eye(c, {90, cy - 8.5f}, 4.6f, hex(0x7A1A40));
    eye(c, {90, cy + 8.5f}, 4.6f, hex(0x7A1A40));
    f.under = [cy, gold](Canvas& k, float ph) {
        both([&](float s) {
            float a = kPiF + s * (0.85f + 0.25f * std::sin(ph + 0.5f));
            fin(k, leaf({80, cy - s * 11}, a, 13, 5.5f), {80, cy - s * 11}, withAlpha(gold, 0.85f), hex(0xFF9A30, 0.8f),
                hex(0xA05000, 0.3f), 2);
        });
    };
    f.xHead = 102, f.xTailEnd = 8, f.amp = 4.5f;
    f.rim = hex(0x5A0A34);
    return f;
}

// Squids jet mantle first: the pointed mantle and its fins lead (+x), the arms trail.
FishArt squid(bool big) {
    FishArt f;
    float k = big ? 1.3f : 1.0f;
    f.w = big ? 206 : 158, f.h = big ? 104 : 82;
    float cy = float(f.h) / 2;
    Col skin = big ? hex(0x9A5CFF) : hex(0xFF7A45);
    Col skinC = big ? hex(0xD2B0FF) : hex(0xFFC09A);
    Col skinE = big ? hex(0x5A2AB8) : hex(0xD8401A);
    Col spot = big ? hex(0x5CF2FF) : hex(0xA8200E);
    // The parts are laid out from the mantle's point backwards, so that each joins the next at
    // both sizes. The small squid gets xTip 152, xBase 76, xHead 64 and arms from 60; the big one
    // scales the gaps by 1.3. The canvas sizes are set by hand and must leave room for the
    // tentacles behind xArms.
    float xTip = float(f.w) - 6, xBase = xTip - 76 * k, xHead = xBase - 12 * k;
    Profile pr{xBase, xTip, cy, 17 * k, 0.9f, 0.18f, 0.85f};
    Canvas& c = f.body = Canvas(f.w, f.h);
    // fins: a rhombus at the mantle's point
    both([&](float s) {
        std::vector<P> fn{{xTip - 10 * k, cy}, {xTip - 14 * k, cy - s * 9 * k}};
        cubic(fn, {xTip - 14 * k, cy - s * 9 * k}, {xTip - 30 * k, cy - s * 30 * k}, {xTip - 46 * k, cy - s * 26 * k},
              {xTip - 52 * k, cy - s * 12 * k}, 12);
        fn.push_back({xTip - 52 * k, cy});
        fin(c, fn, {xTip - 30 * k, cy}, withAlpha(skinC, 0.95f), withAlpha(skin, 0.9f), withAlpha(skinE, 0.35f), 2);
    });
    Mask mantle = polygon(pr.outline(56));
    shadeBody(c, mantle, pr, skinC, skinE, 1.6f);
    Rng rng(big ? 71 : 17);
    for (int i = 0; i < (big ? 34 : 26); ++i) {
        float x = rng.range(xBase + 4, xTip - 8);
        float hh = pr.at(x) * 0.85f;
        P p{x, cy + rng.range(-hh, hh)};
        float r = rng.range(1.0f, 2.4f) * k;
        Mask d = circle(p, r);
        clipTo(d, mantle);
        // The big squid's spots glow, with the light spreading past the dot. The clip applies to
        // the dot alone, so the glow may reach over the mantle's edge.
        if (big) {
            c.glow(p, r * 2.6f, withAlpha(spot, 0.5f));
            c.fill(d, hex(0xE8FFFF));
        } else {
            c.fill(d, withAlpha(spot, 0.6f));
        }
    }
    // the central stripe and the gloss along the mantle
    Mask stripe = ellipse({xBase + 38 * k, cy}, 30 * k, 1.6f * k);
    clipTo(stripe, mantle);
    c.fill(stripe, withAlpha(skinE, 0.35f));
    gloss(c, mantle, {xBase + 44 * k, cy - 6 * k}, 26 * k, 3.5f * k, 0.4f);
    // head between mantle and arms, with the big eyes
    Mask head = ellipse({xHead + 4 * k, cy}, 14 * k, 13 * k);
    c.paint(head, [&](float, float y) { return mix(skinC, skinE, std::min(1.0f, std::fabs(y - cy) / (13 * k))); });
    eye(c, {xHead + 7 * k, cy - 10 * k}, 5.5f * k, big ? hex(0x0E6A8A) : hex(0x2A1A0A));
    eye(c, {xHead + 7 * k, cy + 10 * k}, 5.5f * k, big ? hex(0x0E6A8A) : hex(0x2A1A0A));
    float xArms = xHead - 4 * k;
    f.under = [=](Canvas& cv, float ph) {
        // eight arms that open and close with each pulse, plus two long tentacles with clubs
        float pulse = 0.5f + 0.5f * std::sin(ph);
        // v sets an arm's place at the root, its outward spread and its length, the middle arms
        // being longest. The sway is multiplied by t, so it is zero at the root and the arms stay
        // attached to the head; adding i to the phase keeps them from waving in unison. As pulse
        // goes from 0 to 1 the outermost tips spread from 8 k to 16 k pixels and the arms shorten
        // by 8%.
        for (int i = 0; i < 8; ++i) {
            float v = (float(i) - 3.5f) / 3.5f;  // -1..1 across the arms
            float spread = (8 + 8 * pulse) * k * v;
            float l = (34 + 6 * (1 - std::fabs(v))) * k * (0.92f + 0.08f * (1 - pulse));
            std::vector<P> pts;
            P p0{xArms, cy + v * 9 * k};
            for (int j = 0; j <= 10; ++j) {
                float t = float(j) / 10;
                float wig = std::sin(ph * 1 + t * 5 + float(i)) * 2.5f * k * t;
                pts.push_back({p0.x - l * t, p0.y + spread * t * (0.6f + 0.4f * t) + wig});
            }
            Mask m = taper(pts, 3.4f * k, 0.8f);
            cv.linear(m, p0, skin, pts.back(), skinE);
        }
        for (float s : {1.0f, -1.0f}) {
            std::vector<P> pts;
            float l = 44 * k * (0.95f + 0.05f * pulse);
            P p0{xArms, cy - s * 3 * k};
            for (int j = 0; j <= 14; ++j) {
                float t = float(j) / 14;
                float y = p0.y - s * (4 + 6 * pulse) * k * t + std::sin(ph + t * 4) * 2 * k * t;
                pts.push_back({p0.x - l * t, y});
            }
            cv.linear(taper(pts, 1.5f * k, 1.0f * k), p0, skin, pts.back(), skinE);
            // The club hangs on the last point of the tentacle, so it follows the sway without any
            // motion of its own.
            P club = pts.back();
            cv.fill(ellipse(club - P{3 * k, 0}, 6 * k, 3.2f * k), skinE);
            cv.fill(ellipse(club - P{2 * k, 0}, 4 * k, 1.8f * k), skinC);
        }
    };
    f.xHead = xTip, f.xTailEnd = 4, f.amp = 3.0f * k, f.waves = 0.25f, f.headSway = 0.05f;
    f.rim = big ? hex(0x2A0E6A) : hex(0x6A1804);
    return f;
}

FishArt turtle() {
    FishArt f;
    f.w = 190, f.h = 184;
    float cy = 92;
    P shellC{92, cy};
    float srx = 58, sry = 46;
    Col shell = hex(0x6FA23C), plate = hex(0xA8D45C), seam = hex(0x2F5418), skin = hex(0x7CCFAF), skinD = hex(0x3E9A7C);
    Canvas& c = f.body = Canvas(f.w, f.h);
    // head and neck
    Mask head = ellipse({158, cy}, 20, 14);
    c.paint(head, [&](float x, float y) {
        return mix(hex(0xA6E8CC), skinD, std::min(1.0f, std::fabs(y - cy) / 14 * 0.8f + (x < 150 ? 0.2f : 0)));
    });
    Rng rng(5);
    for (int i = 0; i < 9; ++i) {
        P p{rng.range(148, 170), cy + rng.range(-8, 8)};
        Mask d = ellipse(p, 2.2f, 1.6f);
        clipTo(d, head);
        c.fill(d, hex(0x2E7A5E, 0.6f));
    }
    eye(c, {166, cy - 9}, 3.8f);
    eye(c, {166, cy + 9}, 3.8f);
    c.fill(capsule({176, cy - 3}, {176, cy + 3}, 0.8f), hex(0x1E4A3A, 0.7f));
    // shell: marginal ring, lateral and central scutes
    Mask outer = ellipse(shellC, srx, sry);
    c.paint(outer, [&](float x, float y) {
        float dx = (x - shellC.x) / srx, dy = (y - shellC.y) / sry;
        return mix(hex(0x8FBE4A), hex(0x3E6A22), smooth(0.6f, 1.0f, dx * dx + dy * dy));
    });
    Mask inner = ellipse(shellC, srx - 7, sry - 7);
    c.paint(inner, [&](float x, float y) {
        float dx = (x - shellC.x) / srx, dy = (y - shellC.y) / sry;
        return mix(shell, hex(0x4C7E2A), std::min(1.0f, dx * dx + dy * dy));
    });
    // marginal plates: short seams across the ring
    for (int i = 0; i < 26; ++i) {
        float a = float(i) / 26 * kTau;
        P d{std::cos(a), std::sin(a)};
        Mask s = capsule({shellC.x + d.x * (srx - 7), shellC.y + d.y * (sry - 7)}, {shellC.x + d.x * srx, shellC.y + d.y * sry}, 0.8f);
        clipTo(s, outer);
        c.fill(s, withAlpha(seam, 0.8f));
    }
    // Draws one shell plate and its seam. The first corner is appended again for the seam because
    // polyline draws an open line. The fill is clipped to the inner shell, the seam to the whole
    // shell, so a plate reaching over the marginal ring loses its fill there but not its line.
    auto hexPlate = [&](P at, float rx, float ry, float rot) {
        std::vector<P> pts;
        for (int i = 0; i < 6; ++i) {
            float a = rot + float(i) / 6 * kTau;
            pts.push_back({at.x + std::cos(a) * rx, at.y + std::sin(a) * ry});
        }
        Mask m = polygon(pts);
        clipTo(m, inner);
        c.paint(m, [&](float x, float y) {
            float v = std::min(1.0f, len(P{(x - at.x) / rx, (y - at.y) / ry}));
            return mix(plate, shell, v * v);
        });
        auto ringPts = pts;
        ringPts.push_back(pts[0]);
        Mask e = polyline(ringPts, 1.2f);
        clipTo(e, outer);
        c.fill(e, seam);
    };
    for (int i = 0; i < 3; ++i) hexPlate({66 + float(i) * 25, cy}, 13, 11, 0);
    for (float s : {1.0f, -1.0f})
        for (int i = 0; i < 3; ++i) hexPlate({62 + float(i) * 26, cy - s * 26}, 13, 12, 0.52f);
    c.fill(ring(shellC, srx - 7, 1.0f), withAlpha(seam, 0.9f));
    gloss(c, outer, {84, cy - 22}, 34, 9, 0.3f, -0.1f);
    f.under = [=](Canvas& cv, float ph) {
        // the front flippers row like wings; the back ones steer
        for (float s : {1.0f, -1.0f}) {
            float a = s * -(2.3f + 0.35f * std::sin(ph));
            P root{120, cy - s * 26};
            std::vector<P> pts{{0, 0}};
            cubic(pts, {0, 0}, {16, -13}, {46, -11}, {58, -4}, 12);
            cubic(pts, {58, -4}, {44, 4}, {18, 9}, {0, 8}, 10);
            // The vertical scale s flips the flipper's shape for the other side; turning the angle
            // alone would leave its broad edge facing the wrong way.
            pts = transformed(pts, {0, 0}, a, 1, s, root);
            Mask m = polygon(pts);
            cv.paint(m, [&](float x, float y) {
                float d = len(P{x - root.x, y - root.y}) / 58;
                return mix(skin, skinD, std::min(1.0f, d * 1.1f));
            });
            // The generator is made anew with the same seed on each call, so the spots keep their
            // places on the flipper from frame to frame. One generator kept across calls would
            // make them flicker.
            Rng r2(s > 0 ? 3 : 4);
            for (int i = 0; i < 7; ++i) {
                P q = lerp(root, pts[size_t(4 + i * 2) % pts.size()], r2.range(0.3f, 0.8f));
                Mask d = ellipse(q, 2.4f, 1.7f);
                clipTo(d, m);
                cv.fill(d, hex(0x2E7A5E, 0.55f));
            }
            // The added half turn makes the back flippers swing against the front ones.
            float b = s * -(2.5f + 0.25f * std::sin(ph + kPiF));
            P root2{52, cy - s * 28};
            std::vector<P> back{{0, 0}};
            cubic(back, {0, 0}, {8, -9}, {24, -8}, {30, 0}, 8);
            cubic(back, {30, 0}, {22, 6}, {8, 7}, {0, 6}, 6);
            back = transformed(back, {0, 0}, b, 1, s, root2);
            cv.paint(polygon(back), [&](float x, float y) {
                return mix(skin, skinD, std::min(1.0f, len(P{x - root2.x, y - root2.y}) / 30));
            });
        }
        std::vector<P> tl{{36, cy - 4}, {22, cy}, {36, cy + 4}};
        cv.fill(polygon(tl), skinD);
    };
    f.xHead = 180, f.xTailEnd = 20, f.amp = 1.5f, f.waves = 0.2f, f.headSway = 0.0f;
    f.rim = hex(0x173A12);
    return f;
}

// Spotted eagle ray, from above: wings across the swim axis, whip tail behind.
FishArt ray() {
    FishArt f;
    f.w = 196, f.h = 232;
    float cy = 116;
    Col back = hex(0x23408C), backC = hex(0x3C66C0), backE = hex(0x142A66);
    Canvas& c = f.body = Canvas(f.w, f.h);
    // tail first, under the disc
    std::vector<P> tail{{64, cy}};
    for (int j = 1; j <= 12; ++j) tail.push_back({64 - float(j) * 4.4f, cy});
    c.fill(taper(tail, 3.2f, 0.6f), hex(0x1A2F6A));
    std::vector<P> half{{58, cy}};
    // Only one half is drawn, from the rear over the wing tip to the head, and mirrored completes
    // it. The tip lies 106 px off the axis, the figure used again in the shading and in flapSpan;
    // the three have to change together.
    cubic(half, {58, cy}, {64, cy - 30}, {80, cy - 70}, {86, cy - 106}, 16);           // trailing edge out to the tip
    cubic(half, {86, cy - 106}, {110, cy - 84}, {140, cy - 44}, {160, cy - 16}, 20);  // leading edge back in
    cubic(half, {160, cy - 16}, {166, cy - 12}, {172, cy - 8}, {180, cy - 6}, 6);     // the head
    cubic(half, {180, cy - 6}, {186, cy - 4}, {186, cy}, {186, cy}, 4);
    auto disc = mirrored(half, cy);
    Mask m = polygon(disc);
    c.paint(m, [&](float x, float y) {
        float d = std::fabs(y - cy) / 106;
        float fx = std::fabs(x - 120) / 60;
        return mix(mix(backC, back, std::min(1.0f, d * 1.6f)), backE, smooth(0.55f, 1.0f, std::max(d, fx * 0.8f)));
    });
    // white spots and rings, the eagle ray's pattern
    Rng rng(99);
    for (int i = 0; i < 70; ++i) {
        P p{rng.range(70, 170), cy + rng.range(-100, 100)};
        // A spot is kept only if its centre, a point 4 px towards the head and one 4 px outwards
        // all lie fully within the disc, which keeps spots off the leading edge. The drawn ranges
        // keep these lookups inside the canvas. Rejected tries take fewer random numbers, so a
        // change to the outline also rearranges the spots that follow.
        if (m.at(int(p.x), int(p.y)) < 1) continue;
        if (m.at(int(p.x) + 4, int(p.y)) < 1 || m.at(int(p.x), int(p.y) + (p.y > cy ? 4 : -4)) < 1) continue;
        float r = rng.range(1.4f, 3.0f);
        if (rng.value() < 0.3f)
            c.fill(ring(p, r + 1, 0.8f), hex(0xF2F8FF, 0.9f));
        else
            c.fill(circle(p, r), hex(0xF2F8FF, 0.95f));
    }
    c.fill(ellipse({120, cy}, 44, 5), hex(0x0E1E4E, 0.35f));
    gloss(c, m, {132, cy - 30}, 30, 7, 0.25f, 0.5f);
    // head lobes and eyes
    c.fill(ellipse({180, cy}, 8, 10), hex(0x2C4EA0));
    eye(c, {170, cy - 12}, 4.2f);
    eye(c, {170, cy + 12}, 4.2f);
    f.flap = true, f.flapSpan = 106;
    f.xHead = 186, f.xTailEnd = 2, f.amp = 2.0f, f.waves = 0.3f, f.headSway = 0;
    f.rim = hex(0x0A1636);
    return f;
}

FishArt lionfish() {
    FishArt f;
    f.w = 208, f.h = 176;
    float cy = 88;
    Profile pr{72, 184, cy, 19, 0.35f, 0.45f, 0.6f};
    Col red = hex(0xE8442A), cream = hex(0xFFF1DC), maroon = hex(0x7A1810);
    Canvas& c = f.body = Canvas(f.w, f.h);
    auto tail = tailFan(73, cy, 6, 44, 20, 38, 0.6f);
    fin(c, tail, {73, cy}, withAlpha(cream, 0.9f), hex(0xF4B8A0, 0.8f), hex(0xB02A18, 0.6f), 1, 0.7f);
    for (int i = 0; i < 10; ++i) {
        P p{50 + float(i % 5) * 5.0f, cy + (i < 5 ? -1.0f : 1.0f) * (4 + float(i % 5) * 2.4f)};
        c.fill(circle(p, 1.3f), hex(0xB02A18, 0.8f));
    }
    Mask body = polygon(pr.outline());
    c.paint(body, [&](float x, float y) {
        // The stripes are a sine across x with a period of kTau / 0.42, about 15 px. The shift of
        // up to 6 px is greatest on the axis, so a band lies nearer the tail there than at the
        // flanks. Values between -0.15 and 0.15 blend the two colours and soften the edge.
        float hh = std::max(pr.at(x), 1.0f);
        float v = std::min(1.0f, std::fabs(y - cy) / hh);
        // zebra bands that curve with the back
        float s = std::sin((x + 6 * (1 - v * v)) * 0.42f);
        Col band = s > 0.15f ? red : (s < -0.15f ? cream : mix(cream, red, (s + 0.15f) / 0.3f));
        return mix(band, mix(band, maroon, 0.6f), v * v);
    });
    gloss(c, body, {140, cy - 6}, 26, 3.5f, 0.35f);
    eye(c, {166, cy - 10}, 4.8f, hex(0x8A2A10));
    eye(c, {166, cy + 10}, 4.8f, hex(0x8A2A10));
    f.under = [=](Canvas& cv, float ph) {
        float open = 0.5f + 0.5f * std::sin(ph);
        for (float s : {1.0f, -1.0f}) {
            // the great pectoral fans, spread like feathered wings: a translucent striped web
            // whose rays run out past its scalloped edge
            P root{132, cy - s * 12};
            // The two edges of the fan, as angles from the head direction. A larger open narrows
            // the arc, from 1.25 radians at 0 to 1.09 at 1.
            float a0 = s * -(1.75f + 0.1f * open), a1 = s * -(3.0f - 0.06f * open);
            std::vector<P> fan{root};
            const int rays = 14;
            // Even points lie on the rays at radius 64 and odd ones between them at 56, which
            // scallops the edge. Both shrink by up to 12% towards the sides of the fan. The rays
            // drawn later use the same angles but a radius of 70, so they stand out past the web
            // by about 6 px in the middle.
            for (int j = 0; j <= rays * 2; ++j) {
                float a = a0 + (a1 - a0) * float(j) / float(rays * 2);
                float r = (j % 2 ? 56.0f : 64.0f) * (1.0f - 0.12f * std::fabs(float(j) / float(rays) - 1.0f));
                fan.push_back(root + P{std::cos(a), std::sin(a)} * r);
            }
            Mask m = polygon(fan);
            cv.paint(m, [&](float x, float y) {
                float d = len(P{x - root.x, y - root.y});
                // The remainder of the distance after whole steps of 14 px gives rings around the
                // root: 6 px red, then 8 px cream. A point 15 px out has remainder 1 and is red;
                // one at 20 has 6 and is cream.
                float band = d - ffloor(d * (1.0f / 14)) * 14;
                return band < 6.0f ? hex(0xF0603E, 0.85f) : hex(0xFFE8D8, 0.7f);
            });
            for (int j = 0; j <= rays; ++j) {
                float a = a0 + (a1 - a0) * float(j) / float(rays);
                float r = 70 * (1.0f - 0.12f * std::fabs(float(j) * 2 / float(rays) - 1.0f));
                cv.fill(taper({root, root + P{std::cos(a), std::sin(a)} * r}, 1.0f, 0.35f), withAlpha(maroon, 0.85f));
            }
            // long venomous spines sweeping back from the back, pale with faint bands
            for (int i = 0; i < 5; ++i) {
                float a = s * -(2.05f + float(i) * 0.16f + open * 0.04f);
                P base{156 - float(i) * 12, cy - s * 5};
                P tip = base + P{std::cos(a), std::sin(a)} * (48 - float(i) * 3);
                Mask spine = taper({base, tip}, 1.1f, 0.3f);
                cv.paint(spine, [&](float x, float y) {
                    float t = len(P{x - base.x, y - base.y});
                    return t - ffloor(t * (1.0f / 10)) * 10 < 3.0f ? hex(0xE85A3A, 0.9f) : hex(0xFFF4E8, 0.85f);
                });
            }
        }
    };
    f.xHead = 186, f.xTailEnd = 38, f.amp = 4.0f, f.waves = 0.4f;
    f.rim = hex(0x4A0A06);
    return f;
}

// The two sharks share one drawing; what differs is in their table rows. The hammerhead also
// has the blade across its snout (eyes on its tips) and a spotted back.
struct SharkLook {
    // The two rows below are filled by position, so a field moved or inserted here shifts the
    // values after it, often without a compile error. w and h must also match the fish's row in
    // kSizes.
    int w, h;
    float xNose, xTail, half, nose;  // body profile
    Col back, backLight, backDark;
    float tailReach, tailTip;  // how far the tail fork reaches behind the body, its tip's rise
    float pelvicLength;
    float gillsAt;                                       // from the nose, as a share of the length
    float pectoralAt, pectoralLength, pectoralWidth;     // pectoral root from the nose, as a share
    Col eyeColour;
    float xHead, amp;
    Col rim;
    bool hammer;
};

const SharkLook kBlueShark{288, 146, 280, 96, 20, 0.8f, hex(0x2F74E0), hex(0x6AAEFF), hex(0x1A409E), 84, 20, 20,
                           0.28f, 0.42f, 66, 15, hex(0x1A1A30), 282, 10, hex(0x0A1E50), false};
const SharkLook kHammerhead{348, 176, 318, 118, 26, 0.5f, hex(0x8290A2), hex(0xC4CEDA), hex(0x4C586A), 100, 24, 24,
                            0.26f, 0.4f, 58, 20, hex(0x3A2A10), 340, 11, hex(0x232A36), true};

// The points are fixed canvas positions that fit the kHammerhead row only, as are the eyes at x =
// 331 in shark. If that row's xNose or canvas size changes, these have to follow.
void hammerBlade(Canvas& c, float cy, Col back, Col backC, Col backE) {
    std::vector<P> hh{{298, cy}, {300, cy - 16}};
    cubic(hh, {300, cy - 16}, {304, cy - 28}, {312, cy - 40}, {318, cy - 46}, 8);
    cubic(hh, {318, cy - 46}, {324, cy - 50}, {332, cy - 48}, {334, cy - 42}, 6);
    cubic(hh, {334, cy - 42}, {338, cy - 30}, {340, cy - 10}, {337, cy - 3}, 8);
    hh.push_back({335, cy});
    Mask hm = polygon(mirrored(hh, cy));
    c.paint(hm, [&](float x, float y) {
        float v = std::fabs(y - cy) / 48;
        return mix(mix(backC, back, std::min(1.0f, std::fabs(x - 322) / 16)), backE, v * v * 0.7f);
    });
    gloss(c, hm, {324, cy - 20}, 5, 16, 0.35f);
}

FishArt shark(const SharkLook& k) {
    FishArt f;
    f.w = k.w;
    f.h = k.h;
    float cy = float(f.h) / 2;
    float xNose = k.xNose, xTail = k.xTail, half = k.half;
    Profile pr{xTail, xNose, cy, half, 0.2f, 0.6f, k.nose};
    Col back = k.back, backC = k.backLight, backE = k.backDark;
    Canvas& c = f.body = Canvas(f.w, f.h);
    float length = xNose - xTail;
    // tail: the long upper lobe and the short lower one both read as a slim fork from above
    float tx = xTail - k.tailReach;
    std::vector<P> tail{{xTail + 4, cy}, {xTail + 4, cy - half * 0.22f}};
    cubic(tail, {xTail + 4, cy - half * 0.22f}, {xTail - 30, cy - 6}, {tx + 20, cy - 14}, {tx, cy - k.tailTip}, 12);
    cubic(tail, {tx, cy - k.tailTip}, {tx + 16, cy - 8}, {tx + 22, cy - 3}, {tx + 30, cy}, 8);
    Mask tm = polygon(mirrored(tail, cy));
    c.paint(tm, [&](float x, float y) {
        float v = std::fabs(y - cy) / 20;
        return mix(mix(back, backC, 0.25f), backE, std::min(1.0f, v + (xTail - x) / 200));
    });
    // pelvic fins and the small second dorsal
    both([&](float s) {
        P r{xTail + 18, cy - s * half * 0.4f};
        fin(c, leaf(r, s * -2.55f, k.pelvicLength, 6, 0.4f), r, back, backE, withAlpha(backE, 0.3f), 0);
    });
    // The blade goes down before the body, so the snout lies over its middle and hides the seam.
    // Its eyes are painted later, after the gloss.
    if (k.hammer) hammerBlade(c, cy, back, backC, backE);
    Mask body = polygon(pr.outline(64));
    c.paint(body, [&](float x, float y) {
        float hh = std::max(pr.at(x), 1.0f);
        float v = std::min(1.0f, std::fabs(y - cy) / hh);
        Col col = mix(backC, back, std::min(1.0f, v * 1.4f));
        col = mix(col, backE, smooth(0.55f, 1.0f, v));
        // countershading: the pale belly shows as a light seam at the very edge
        return mix(col, hex(0xEAF2FA), smooth(0.86f, 1.0f, v) * 0.55f);
    });
    if (k.hammer) {
        Rng rng(12);
        for (int i = 0; i < 22; ++i) {
            float x = rng.range(xTail + 12, xNose - 24);
            float hh = pr.at(x) * 0.6f;
            Mask d = ellipse({x, cy + rng.range(-hh, hh)}, rng.range(3, 6), rng.range(1.8f, 3));
            clipTo(d, body);
            c.fill(d, hex(0x5C6676, 0.25f));
        }
    }
    gloss(c, body, {xNose - length * 0.38f, cy - half * 0.35f}, length * 0.3f, 3.5f, 0.4f);
    // gill slits behind the head
    for (float s : {1.0f, -1.0f})
        for (int i = 0; i < 5; ++i) {
            // For the blue shark the body is 280 - 96 = 184 long, so the first slit lies at 280 -
            // 184 * 0.28 = 228.5 and the others follow at 4.5 px steps towards the tail. Each sits
            // at 78% of the local half-width and is clipped to the body.
            float x = xNose - length * k.gillsAt - float(i) * 4.5f;
            float y = cy - s * pr.at(x) * 0.78f;
            Mask g = capsule({x, y - s * 3}, {x - 1.5f, y + s * 2.5f}, 0.75f);
            clipTo(g, body);
            c.fill(g, withAlpha(backE, 0.7f));
        }
    if (k.hammer) {
        eye(c, {331, cy - 42}, 4.0f, k.eyeColour);
        eye(c, {331, cy + 42}, 4.0f, k.eyeColour);
    } else {
        float ex = xNose - 22;
        eye(c, {ex, cy - pr.at(ex) * 0.86f}, 3.8f, k.eyeColour);
        eye(c, {ex, cy + pr.at(ex) * 0.86f}, 3.8f, k.eyeColour);
    }
    float pr0 = xNose - length * k.pectoralAt;
    float pl = k.pectoralLength, pw = k.pectoralWidth;
    float dx0 = xTail + length * 0.5f;
    f.under = [=](Canvas& cv, float ph) {
        for (float s : {1.0f, -1.0f}) {
            float a = s * -(2.3f + 0.07f * std::sin(ph));
            P root{pr0, cy - s * half * 0.55f};
            std::vector<P> pts{{0, 0}};
            cubic(pts, {0, 0}, {pl * 0.35f, -pw}, {pl * 0.8f, -pw * 0.6f}, {pl, -pw * 0.15f}, 12);
            cubic(pts, {pl, -pw * 0.15f}, {pl * 0.7f, pw * 0.1f}, {pl * 0.35f, pw * 0.45f}, {0, pw * 0.6f}, 10);
            pts = transformed(pts, {0, 0}, a, 1, s, root);
            Mask m = polygon(pts);
            cv.paint(m, [&](float x, float y) {
                float d = len(P{x - root.x, y - root.y}) / pl;
                return mix(mix(back, backC, 0.3f), backE, std::min(1.0f, d * 1.1f));
            });
        }
    };
    // The phase is ignored because the dorsal fin has no beat of its own; it still sways, since
    // bend warps the finished picture with the fin in it. It belongs in over so that its shadow
    // falls on the painted back.
    f.over = [=](Canvas& cv, float) {
        // the dorsal fin stands up from the back: a thin lit blade with its shadow on the back
        std::vector<P> blade{{dx0 + 26, cy}, {dx0 + 10, cy - 3.2f}, {dx0 - 14, cy - 2.4f}, {dx0 - 30, cy + 1.5f},
                             {dx0 - 12, cy + 2.6f}, {dx0 + 10, cy + 3.0f}};
        cv.fill(blurred(polygon(translated(blade, {-3, 4})), 2), hex(0x000000, 0.22f));
        cv.linear(polygon(blade), {dx0, cy - 3}, mix(back, hex(0xFFFFFF), 0.45f), {dx0, cy + 3}, backE);
        cv.fill(ellipse({xTail + 8, cy}, 7, 1.6f), backE);
    };
    f.xHead = k.xHead, f.xTailEnd = tx, f.amp = k.amp, f.waves = 0.5f, f.headSway = 0.15f;
    f.rim = k.rim;
    return f;
}

// Kinds count from 1. Any value without a case, 12 included, gives the hammerhead, so a new kind
// needs its own case as well as a row in kSizes.
FishArt makeKind(int kind) {
    switch (kind) {
        case 1: return clownfish();
        case 2: return yellowTang();
        case 3: return blueDamsel();
        case 4: return puffer();
        case 5: return angelfish();
        case 6: return squid(false);
        case 7: return squid(true);
        case 8: return turtle();
        case 9: return ray();
        case 10: return lionfish();
        case 11: return shark(kBlueShark);
        default: return shark(kHammerhead);
    }
}

// Repeats each maker's canvas size so that sorting and FishArtSize can use it without drawing the
// fish. The row for a kind is kind - 1.
const int kSizes[kFishKinds][2] = {{100, 64},  {108, 100}, {74, 50},   {106, 100}, {120, 124}, {158, 82},
                                   {206, 104}, {190, 184}, {196, 232}, {208, 176}, {288, 146}, {348, 176}};

Canvas bend(const Canvas& src, const FishArt& f, float ph) {
    // The buffer starts with arbitrary contents, so both branches below have to write each pixel,
    // the transparent ones included.
    Canvas out = Canvas::uninitialised(src.w, src.h);
    float cy = float(src.h) / 2;
    if (f.flap) {
        // wing beat: the span shortens as the wings rise, the tips lag behind. Each row reads one
        // source row shifted sideways, so the blend weights are fixed along the row.
        float lift = 0.5f + 0.5f * std::cos(ph);
        float span = 1.0f - 0.14f * lift;
        float lag = 7.0f * std::sin(ph);
        for (int y = 0; y < src.h; ++y) {
            // Maps an output row back to the source row it shows. At ph = 0 span is 0.86, so the
            // ray's row 24 reads (24.5 - 116) / 0.86 = -106.4 from the axis, source row 9.1: the
            // wing tip is drawn about 91 px out instead of 106. The half pixels convert between
            // row numbers and row centres.
            float v = (float(y) + 0.5f - cy) / span;
            float r = std::min(1.0f, std::fabs(v) / f.flapSpan);
            float sy = cy + v - 0.5f, sx = lag * r * r;
            float fy = ffloor(sy), fx = ffloor(sx);
            int iy = int(fy), ix = int(fx);
            float ty = sy - fy, tx = sx - fx;
            // Row -1 is still let through because its lower neighbour, row 0, counts in the blend.
            // Beyond that nothing of the source is left, and the row is cleared by hand.
            if (iy < -1 || iy >= src.h) {
                std::fill(out.at(0, y), out.at(0, y) + size_t(src.w) * 4, 0.0f);
                continue;
            }
            const float* r0 = iy >= 0 ? src.at(0, iy) : nullptr;
            const float* r1 = iy + 1 < src.h ? src.at(0, iy + 1) : nullptr;
            float* d = out.at(0, y);
            float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
            for (int x = 0; x < src.w; ++x, d += 4) {
                int x0 = x + ix, x1 = x0 + 1;
                // With all four source pixels inside the picture the weights worked out for the
                // row apply directly. The slower code below handles the borders, where a neighbour
                // outside counts as transparent.
                if (r0 && r1 && x0 >= 0 && x1 < src.w) {
                    const float* a = r0 + x0 * 4;
                    const float* b = r1 + x0 * 4;
                    for (int ch = 0; ch < 4; ++ch) d[ch] = a[ch] * w00 + a[ch + 4] * w10 + b[ch] * w01 + b[ch + 4] * w11;
                    continue;
                }
                for (int ch = 0; ch < 4; ++ch) {
                    float a = 0, b = 0;
                    if (r0) a = (x0 >= 0 && x0 < src.w ? r0[x0 * 4 + ch] * (1 - tx) : 0) + (x1 >= 0 && x1 < src.w ? r0[x1 * 4 + ch] * tx : 0);
                    if (r1) b = (x0 >= 0 && x0 < src.w ? r1[x0 * 4 + ch] * (1 - tx) : 0) + (x1 >= 0 && x1 < src.w ? r1[x1 * 4 + ch] * tx : 0);
                    d[ch] = a * (1 - ty) + b * ty;
                }
            }
        }
        return out;
    }
    // a sideways shift per column: two taps, no per-pixel trigonometry
    float length = f.xHead - f.xTailEnd;
    std::vector<int> io(size_t(src.w));
    std::vector<float> tw(size_t(src.w));
    for (int x = 0; x < src.w; ++x) {
        // 0 at the head and in front of it, 1 at the tail end and behind it.
        float u = clamp01((f.xHead - (float(x) + 0.5f)) / length);
        // The squared u keeps the front stiff and leaves most of the swing to the tail, while the
        // delay that grows with u makes the wave run backwards along the body. The second term is
        // the nose's small counter-swing. Pixels moved beyond the top or bottom are lost, so a
        // larger amp needs more margin in the canvas.
        float off = f.amp * (u * u * std::sin(ph - f.waves * kTau * u) - f.headSway * (1 - u) * std::sin(ph));
        // Floor rather than a cast, which would round negative shifts towards zero and give a
        // negative weight. A shift of -0.4 becomes -1 with weight 0.6.
        float fo = ffloor(off);
        io[size_t(x)] = int(fo);
        tw[size_t(x)] = off - fo;
    }
    for (int y = 0; y < src.h; ++y) {
        float* d = out.at(0, y);
        for (int x = 0; x < src.w; ++x, d += 4) {
            // A shift of 2.25 splits into 2 and 0.25, so output row 10 takes 0.75 of source row 8
            // and 0.25 of row 7.
            int y0 = y - io[size_t(x)], y1 = y0 - 1;
            float t = tw[size_t(x)];
            const float* a = (y0 >= 0 && y0 < src.h) ? src.at(x, y0) : nullptr;
            const float* b = (y1 >= 0 && y1 < src.h) ? src.at(x, y1) : nullptr;
            if (a && b) {
                for (int ch = 0; ch < 4; ++ch) d[ch] = a[ch] * (1 - t) + b[ch] * t;
            } else {
                for (int ch = 0; ch < 4; ++ch) d[ch] = (a ? a[ch] * (1 - t) : 0) + (b ? b[ch] * t : 0);
            }
        }
    }
    return out;
}

Canvas unbent(const FishArt& f, float ph) {
    // A new canvas for each frame keeps f.body unchanged for the next. The callbacks are tested
    // first because calling an empty std::function throws, and the ray sets neither. The outline
    // comes last so that it runs around body and limbs as one shape.
    Canvas c(f.w, f.h);
    if (f.under) f.under(c, ph);
    c.draw(f.body, 0, 0);
    if (f.over) f.over(c, ph);
    outline(c, f.rimRadius, f.rim);
    return c;
}

// The rim is drawn before the warp and so bends with the fish.
Canvas swimFrame(const FishArt& f, float ph) { return bend(unbent(f, ph), f, ph); }

// One frame of the death. angle is a multiple of the wobble set in dieFrames, not radians. sy
// shrinks through 0.15 to negative values, which turns the fish over. flash and pale are shares of
// white and of the belly colour, and alpha fades the whole.
struct DieStep {
    float flash, angle, sx, sy, pale, alpha;
};
constexpr DieStep kDie[] = {
    {0.75f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f},     {0.4f, 1.0f, 1.04f, 0.96f, 0.0f, 1.0f},
    {0.12f, -1.0f, 1.0f, 0.62f, 0.1f, 1.0f},   {0.0f, 0.8f, 0.98f, 0.15f, 0.25f, 0.95f},
    {0.0f, -0.5f, 0.95f, -0.6f, 0.35f, 0.75f}, {0.0f, 0.2f, 0.88f, -0.85f, 0.4f, 0.35f},
};

// Drawn at half resolution (shown at 50 px a unit): the death is quick and fading.
void dieFrames(const Canvas& pose, float aspect, ClipBuilder& out) {
    // long fish wobble less, so their frames stay small
    float amp = 0.28f * std::min(1.0f, 1.8f * aspect);
    float ca = std::cos(amp), sa = std::sin(amp);
    // The frame is the bounding box of the pose turned by the full wobble, at half scale, with 2
    // px to spare on each side and rounded up to even. The clownfish, 100 by 64 at 0.28 radian,
    // gets 64 by 52. The factor 1.06 covers the stretch to 1.04 in kDie; a row with a larger
    // scale, or an angle beyond 1 either way, needs a bigger box.
    int w = int(std::ceil((float(pose.w) * 1.06f * ca + float(pose.h) * sa) * 0.5f)) + 4;
    int h = int(std::ceil((float(pose.w) * sa + float(pose.h) * 1.06f * ca) * 0.5f)) + 4;
    w += w & 1, h += h & 1;
    for (const DieStep& s : kDie) {
        Canvas c = affine(pose, w, h, {float(pose.w) / 2, float(pose.h) / 2}, {float(w) / 2, float(h) / 2}, s.angle * amp, s.sx * 0.5f,
                          s.sy * 0.5f);
        // one pass: towards the pale belly, then towards white, then faded
        if (s.pale > 0 || s.flash > 0 || s.alpha < 1) {
            Col pale = hex(0xE8EEF4);
            // Folds both blends into one multiply and one add. In the third step pale is 0.1 and
            // flash 0.12, so the fish keeps 0.9 * 0.88 = 0.792, the belly colour gets 0.088 and
            // white 0.12, which add up to 1.
            float keep = (1 - s.pale) * (1 - s.flash);
            Col add{(pale.r * s.pale * (1 - s.flash) + s.flash), (pale.g * s.pale * (1 - s.flash) + s.flash),
                    (pale.b * s.pale * (1 - s.flash) + s.flash), 0};
            for (size_t i = 0; i < c.px.size(); i += 4) {
                float a = c.px[i + 3];
                if (a <= 0) continue;
                // The stored colours are already multiplied by alpha, so the added colour is
                // multiplied by a as well; without that, soft edges would turn too bright. The
                // fade then scales all four channels alike.
                c.px[i + 0] = (c.px[i + 0] * keep + add.r * a) * s.alpha;
                c.px[i + 1] = (c.px[i + 1] * keep + add.g * a) * s.alpha;
                c.px[i + 2] = (c.px[i + 2] * keep + add.b * a) * s.alpha;
                c.px[i + 3] = a * s.alpha;
            }
        }
        out.add(c);
    }
}

}  // namespace

// Does all the parts in one go. registerFishPart can also be called for one part at a time, and
// each part has to run once for the full set.
void registerFish() {
    for (int part = 0; part < kFishParts; ++part) registerFishPart(part);
}

void registerFishPart(int part) {
    // biggest first, so the smaller kinds draw into recycled buffers instead of fresh pages
    std::vector<int> order;
    for (int kind = 1; kind <= kFishKinds; ++kind) order.push_back(kind);
    // Each call builds this order again, so it must come out the same every time, or a kind could
    // be registered twice or left out. No two areas in kSizes are equal, so the comparison alone
    // settles it.
    std::sort(order.begin(), order.end(), [](int a, int b) {
        return kSizes[a - 1][0] * kSizes[a - 1][1] > kSizes[b - 1][0] * kSizes[b - 1][1];
    });
    // Runs of that order (part after part is the whole order), fewer of the big kinds in a run
    // so that the parts cost about the same.
    static_assert(kFishParts == 3 && kFishKinds > 5);
    // By area the order is 12, 9, 11, 10, 8, 7, 5, 6, 2, 4, 1, 3, so part 0 draws 12 and 9, part 1
    // draws 11, 10 and 8, and part 2 the remaining seven. part must be from 0 to kFishParts - 1,
    // as it indexes this array unchecked.
    const int bounds[kFishParts + 1] = {0, 2, 5, kFishKinds};
    for (int i = bounds[part]; i < bounds[part + 1]; ++i) {
        const int kind = order[size_t(i)];
        FishArt f = makeKind(kind);
        assert(f.w == kSizes[kind - 1][0] && f.h == kSizes[kind - 1][1]);
        std::string name = "Fish" + std::to_string(kind);
        constexpr int kFrames = 6;
        ClipBuilder swim(name + "_swim", 10.0f, true);
        // Kept after it is added, because the death frames are made from it; this saves drawing
        // phase 0 again.
        Canvas pose = swimFrame(f, 0);
        swim.add(pose);
        // Stops at 5/6 of a cycle: a frame at kTau would repeat phase 0 and make the loop stall
        // for one frame.
        for (int k = 1; k < kFrames; ++k) swim.add(swimFrame(f, kTau * float(k) / kFrames));
        swim.finish();
        // These frames are drawn at half size, so the clip is given 50 px a unit against the 100
        // used in FishArtSize; the two must stay in that ratio for the fish to keep its size when
        // it dies.
        ClipBuilder die(name + "_die", 10.0f, false, {0.5f, 0.5f}, 50.0f, true);
        dieFrames(pose, float(f.h) / float(f.w), die);
        die.finish();
    }
}

}  // namespace art

// Size in world units at 100 px a unit, taken from the swim canvas with its margins: the clownfish
// gives 1.0 by 0.64. An unknown kind gives a zero size, so callers should not divide by it
// unchecked.
engine::Vec2 FishArtSize(int kind) {
    if (kind < 1 || kind > kFishKinds) return {0, 0};
    return {float(art::kSizes[kind - 1][0]) / 100.0f, float(art::kSizes[kind - 1][1]) / 100.0f};
}

}  // namespace content
