/*
 * Software drawing onto float canvases. Shapes become masks of pixel coverage, polygons by
 * accumulating exact areas and the round shapes by sampling a signed distance at pixel centres.
 * Canvas methods then lay colour through those masks or blend straight into the pixels, which hold
 * four floats each with colour already multiplied by alpha. The scratch memory behind Buffer
 * returns to a pool owned by the current thread, so repeated drawing avoids new allocations until
 * releaseScratch empties that pool. Finished canvases can be outlined, resampled, trimmed to their
 * visible box and written out as bytes. The hash and noise functions at the end stand apart and
 * keep no state.
 */
#include "content/art_canvas.h"

#include <cassert>

namespace content::art {

namespace {
// `cap` is the allocated length in floats, which can be larger than what the last Buffer using the
// block asked for.
struct Block {
    std::unique_ptr<float[]> p;
    size_t cap;
};
// One a thread: art groups are drawn on several at once.
std::vector<Block>& pool() {
    thread_local std::vector<Block> p;
    return p;
}
}  // namespace

// Takes the smallest pooled block that is big enough: with 5000, 9000 and 20000 floats pooled, a
// request for 8000 gets the 9000. A recycled block still holds old values, so pass `zero` as false
// only when every element is written before it is read.
Buffer::Buffer(size_t n, bool zero) : n_(n) {
    auto& p = pool();
    // An index equal to p.size() stands for "nothing fits yet".
    size_t best = p.size();
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i].cap >= n && (best == p.size() || p[i].cap < p[best].cap)) best = i;
    if (best < p.size()) {
        p_ = std::move(p[best].p);
        cap_ = p[best].cap;
        // Pool order carries no meaning, so the last block fills the gap. The pointer and capacity
        // had to be taken out before this overwrites them.
        p[best] = std::move(p.back());
        p.pop_back();
    } else {
        // At least one float is allocated, so a Buffer built with n = 0 still has a real pointer.
        cap_ = std::max<size_t>(n, 1);
        p_.reset(new float[cap_]);
    }
    // Clears the n floats in use; the rest of a larger recycled block keeps its old contents.
    if (zero) std::fill(p_.get(), p_.get() + n, 0.0f);
}
// Clearing is skipped because the copy overwrites all n elements at once.
Buffer::Buffer(const Buffer& o) : Buffer(o.n_, false) { std::copy(o.p_.get(), o.p_.get() + o.n_, p_.get()); }
Buffer& Buffer::operator=(const Buffer& o) {
    if (this != &o) {
        // The copy is complete before this object changes, so a failed allocation leaves the old
        // contents intact. The move then hands the old block to the pool.
        Buffer copy(o);
        *this = std::move(copy);
    }
    return *this;
}
Buffer& Buffer::operator=(Buffer&& o) noexcept {
    if (this != &o) {
        // The current block goes back to the pool first; overwriting p_ directly would free it
        // instead.
        release();
        p_ = std::move(o.p_);
        n_ = o.n_, cap_ = o.cap_;
        // Moving the pointer nulls it, but the counts must be reset by hand for the source to read
        // as empty.
        o.n_ = o.cap_ = 0;
    }
    return *this;
}
Buffer::~Buffer() { release(); }
// Pools the block if it holds at least 4096 floats and the pool has fewer than 256 entries;
// otherwise the reset below frees it. The pool belongs to the thread that releases, which need not
// be the one that allocated.
void Buffer::release() {
    auto& p = pool();
    // Stores the capacity, not n_, so a block reused for a small request keeps its full size for
    // later ones.
    if (p_ && cap_ >= 4096 && p.size() < 256) p.push_back({std::move(p_), cap_});
    p_.reset();
    n_ = cap_ = 0;
}

// Frees the idle blocks of the calling thread. Other threads' pools and Buffers still in use are
// untouched.
void releaseScratch() {
    pool().clear();
    pool().shrink_to_fit();
}

namespace {

// Signed-area accumulation: every edge adds its exact coverage contribution to the cells it
// crosses, and a running sum along each row turns that into coverage. Exact area, no
// supersampling, one pass per edge.
struct Accumulator {
    int x0, y0, w, h;
    // Holds changes in coverage, not coverage itself; the values mean something only after the
    // running sum in finish(). line() only adds, so the grid has to start at zero.
    Buffer a;
    Accumulator(int x, int y, int ww, int hh) : x0(x), y0(y), w(ww), h(hh), a(size_t(ww) * size_t(hh) + size_t(ww) + 2) {}

    void line(P p0, P p1) {
        float ax = p0.x - float(x0), ay = p0.y - float(y0), bx = p1.x - float(x0), by = p1.y - float(y0);
        // A horizontal edge spans no height and so adds no area; leaving here also avoids dividing
        // by zero below.
        if (ay == by) return;
        float dir = 1.0f;
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
            // Edges are walked downwards, and `dir` remembers which way they originally ran, so
            // that the left and right sides of a shape cancel in the running sum.
            dir = -1.0f;
        }
        float dxdy = (bx - ax) / (by - ay);
        float x = ax;
        // An edge starting above the grid is moved to where it crosses row 0: from ay = -2 with
        // dxdy = 0.5, x moves on by 1.
        if (ay < 0) x -= ay * dxdy;
        int ys = std::max(0, int(ffloor(ay)));
        int ye = std::min(h, int(std::ceil(by)));
        for (int y = ys; y < ye; ++y) {
            size_t ls = size_t(y) * size_t(w);
            // The height of this row that the edge really spans; less than 1 in its first and last
            // rows when it starts or ends inside them.
            float dy = std::min(float(y + 1), by) - std::max(float(y), ay);
            float xnext = x + dxdy * dy;
            float d = dy * dir;
            float xa = std::min(x, xnext), xb = std::max(x, xnext);
            // An edge left of the grid is counted at column 0, so that the cells to its right are
            // still covered. The upper limit of w - 2 keeps the write to the following column
            // inside the row.
            xa = std::clamp(xa, 0.0f, float(w - 2));
            xb = std::clamp(xb, 0.0f, float(w - 2));
            float xaf = ffloor(xa);
            int xai = int(xaf);
            float xbc = std::ceil(xb);
            int xbi = int(xbc);
            if (xbi <= xai + 1) {
                // The edge stays within one column, and xmf is its mean position there. From x =
                // 2.2 to 2.6 with d = 1, xmf is 0.4: column 2 gets 0.6 and column 3 gets 0.4, so
                // the running sum reads 0.6 and then 1.
                float xmf = 0.5f * (xa + xb) - xaf;
                a[ls + size_t(xai)] += d - d * xmf;
                a[ls + size_t(xai) + 1] += d * xmf;
            } else {
                // The edge crosses several columns. `s` is the share of d per full column, and a0
                // and am are the triangles in the first and last. From x = 1.5 to 4.5 with d = 1,
                // columns 1 to 5 get about 0.042, 0.292, 0.333, 0.292 and 0.042, which sum to 1.
                float s = 1.0f / (xb - xa);
                float x0f = xa - xaf;
                float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
                float x1f = xb - xbc + 1.0f;
                float am = 0.5f * s * x1f * x1f;
                a[ls + size_t(xai)] += d * a0;
                if (xbi == xai + 2) {
                    // With just two columns crossed, the second entry takes whatever remains, so
                    // that the three still add up to d.
                    a[ls + size_t(xai) + 1] += d * (1.0f - a0 - am);
                } else {
                    float a1 = s * (1.5f - x0f);
                    a[ls + size_t(xai) + 1] += d * (a1 - a0);
                    for (int xi = xai + 2; xi < xbi - 1; ++xi) a[ls + size_t(xi)] += d * s;
                    float a2 = a1 + float(xbi - xai - 3) * s;
                    a[ls + size_t(xbi) - 1] += d * (1.0f - a2 - am);
                }
                a[ls + size_t(xbi)] += d * am;
            }
            x = xnext;
        }
    }

    Mask finish() {
        Mask m(x0, y0, w, h);
        for (int y = 0; y < h; ++y) {
            float acc = 0;
            const float* src = &a[size_t(y) * size_t(w)];
            float* dst = &m.v[size_t(y) * size_t(w)];
            for (int x = 0; x < w; ++x) {
                acc += src[x];
                // The absolute value makes the winding direction of a lone contour irrelevant.
                // Contours that overlap with the same winding reach 2 and are capped at 1; with
                // opposite winding they cancel to 0 and leave a hole.
                dst[x] = std::min(1.0f, std::fabs(acc));
            }
        }
        return m;
    }
};

// Turns a signed distance, negative inside, into coverage with an edge one pixel wide: a centre on
// the edge gives 0.5, one 0.25 outside gives 0.25, and one 0.5 or more inside gives 1. The box is
// padded by a pixel so this soft edge is not cut off.
template <class Dist>
Mask sdfMask(float minx, float miny, float maxx, float maxy, Dist&& dist) {
    int x0 = int(ffloor(minx)) - 1, y0 = int(ffloor(miny)) - 1;
    int x1 = int(std::ceil(maxx)) + 1, y1 = int(std::ceil(maxy)) + 1;
    Mask m(x0, y0, x1 - x0, y1 - y0);
    for (int y = 0; y < m.h; ++y) {
        float py = float(y0 + y) + 0.5f;
        float* row = &m.v[size_t(y) * size_t(m.w)];
        for (int x = 0; x < m.w; ++x) row[x] = clamp01(0.5f - dist(float(x0 + x) + 0.5f, py));
    }
    return m;
}

float segmentDistance(float px, float py, P a, P b) {
    float abx = b.x - a.x, aby = b.y - a.y;
    float apx = px - a.x, apy = py - a.y;
    float l2 = abx * abx + aby * aby;
    // Clamping makes points beyond an end measure to that end point, which gives capsules their
    // round caps. A segment of zero length acts as a single point.
    float t = l2 > 0 ? clamp01((apx * abx + apy * aby) / l2) : 0.0f;
    float dx = apx - abx * t, dy = apy - aby * t;
    return std::sqrt(dx * dx + dy * dy);
}

// Keeps the larger coverage where the masks overlap, so joints do not build up beyond either
// shape. Source pixels outside dst are dropped; dst never grows.
void maxInto(Mask& dst, const Mask& src) {
    for (int y = 0; y < src.h; ++y) {
        int dy = src.y0 + y - dst.y0;
        if (dy < 0 || dy >= dst.h) continue;
        for (int x = 0; x < src.w; ++x) {
            int dx = src.x0 + x - dst.x0;
            if (dx < 0 || dx >= dst.w) continue;
            float& d = dst.v[size_t(dy) * size_t(dst.w) + size_t(dx)];
            d = std::max(d, src.v[size_t(y) * size_t(src.w) + size_t(x)]);
        }
    }
}

void boxPass(const float* src, float* dst, int n, int stride, int r) {
    // Running sum with zero padding; one pass of a box of width 2r+1.
    float inv = 1.0f / float(2 * r + 1);
    // Starts with the first r samples; each step then adds sample i + r and drops sample i - r -
    // 1. With r = 1, the input 0, 3, 0 becomes 1, 1, 1. Old input is still read after output is
    // written near it, so src and dst must be different memory.
    float sum = 0;
    for (int i = 0; i < r && i < n; ++i) sum += src[size_t(i) * size_t(stride)];
    for (int i = 0; i < n; ++i) {
        int add = i + r, sub = i - r - 1;
        if (add < n) sum += src[size_t(add) * size_t(stride)];
        if (sub >= 0) sum -= src[size_t(sub) * size_t(stride)];
        dst[size_t(i) * size_t(stride)] = sum * inv;
    }
}

// The same box down the columns of a w x h grid of `ch` floats a cell, a whole row at a time so
// that memory is walked in order.
void boxColumns(const float* src, float* dst, int w, int h, int ch, int r) {
    size_t rowLen = size_t(w) * size_t(ch);
    float inv = 1.0f / float(2 * r + 1);
    // One running sum for each float of a row, so all columns advance together. As in boxPass, src
    // must not be the same memory as dst.
    std::vector<float> acc(rowLen, 0.0f);
    for (int y = 0; y < r && y < h; ++y) {
        const float* s = src + size_t(y) * rowLen;
        for (size_t i = 0; i < rowLen; ++i) acc[i] += s[i];
    }
    for (int y = 0; y < h; ++y) {
        int add = y + r, sub = y - r - 1;
        if (add < h) {
            const float* s = src + size_t(add) * rowLen;
            for (size_t i = 0; i < rowLen; ++i) acc[i] += s[i];
        }
        if (sub >= 0) {
            const float* s = src + size_t(sub) * rowLen;
            for (size_t i = 0; i < rowLen; ++i) acc[i] -= s[i];
        }
        float* d = dst + size_t(y) * rowLen;
        for (size_t i = 0; i < rowLen; ++i) d[i] = acc[i] * inv;
    }
}

}  // namespace

// All contours share one accumulator, which lets a contour wound the other way cut a hole in
// another.
Mask polygons(const std::vector<std::vector<P>>& contours) {
    float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
    for (auto& c : contours)
        for (auto& p : c) {
            minx = std::min(minx, p.x), miny = std::min(miny, p.y);
            maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
        }
    // Without a single point the limits are still crossed over, and the result is an empty mask.
    if (minx > maxx) return {};
    int x0 = int(ffloor(minx)) - 1, y0 = int(ffloor(miny));
    // The spare columns keep the shape clear of the clamp in line(): for x from 2.3 to 5.6, x0 is
    // 1 and w is 8, so the largest local x is 4.6 against a limit of 6.
    int w = int(std::ceil(maxx)) - x0 + 3, h = int(std::ceil(maxy)) - y0 + 1;
    Accumulator acc(x0, y0, w, h);
    for (auto& c : contours) {
        // Fewer than three points enclose no area, though they have already widened the box.
        if (c.size() < 3) continue;
        // The modulo joins the last point to the first, so callers need not repeat it.
        for (size_t i = 0; i < c.size(); ++i) acc.line(c[i], c[(i + 1) % c.size()]);
    }
    return acc.finish();
}

Mask polygon(const std::vector<P>& pts) { return polygons({pts}); }

// ex and ey are the half extents of the rotated ellipse, used for its bounding box. Both radii
// must be non-zero, as they are inverted.
Mask ellipse(P c, float rx, float ry, float angle) {
    float ca = std::cos(angle), sa = std::sin(angle);
    float ex = std::sqrt(rx * rx * ca * ca + ry * ry * sa * sa);
    float ey = std::sqrt(rx * rx * sa * sa + ry * ry * ca * ca);
    float irx = 1.0f / rx, iry = 1.0f / ry, minr = std::min(rx, ry);
    return sdfMask(c.x - ex, c.y - ey, c.x + ex, c.y + ey, [&](float x, float y) {
        float dx = x - c.x, dy = y - c.y;
        float qx = dx * ca + dy * sa, qy = -dx * sa + dy * ca;
        // k0 is 1 on the rim, and k0 * (k0 - 1) / k1 estimates the distance to it. For a circle it
        // is exact: with radius 10 and a point 12 away, 1.2 * 0.2 / 0.12 = 2.
        float k0 = std::sqrt(qx * qx * irx * irx + qy * qy * iry * iry);
        float k1 = std::sqrt(qx * qx * irx * irx * irx * irx + qy * qy * iry * iry * iry * iry);
        // At the centre the formula becomes 0 / 0, so the distance inwards from the nearest rim is
        // returned directly.
        if (k1 < 1e-6f) return -minr;
        return k0 * (k0 - 1.0f) / k1;
    });
}

Mask circle(P c, float r) {
    return sdfMask(c.x - r, c.y - r, c.x + r, c.y + r, [&](float x, float y) {
        return std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y)) - r;
    });
}

Mask ring(P c, float radius, float halfWidth) {
    float e = radius + halfWidth;
    return sdfMask(c.x - e, c.y - e, c.x + e, c.y + e, [&](float x, float y) {
        float d = std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y));
        return std::fabs(d - radius) - halfWidth;
    });
}

Mask roundRect(float x, float y, float w, float h, float r) {
    // hx and hy are the half sizes of the inner rectangle that is grown by r on all sides, so r
    // should be at most half the shorter side. A 10 x 6 box with r = 2 has hx = 3 and hy = 1; its
    // sharp corner lies 0.83 outside the shape and is rounded away.
    float cx = x + w * 0.5f, cy = y + h * 0.5f, hx = w * 0.5f - r, hy = h * 0.5f - r;
    return sdfMask(x, y, x + w, y + h, [&](float px, float py) {
        float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
        float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
    });
}

Mask capsule(P a, P b, float r) {
    return sdfMask(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r,
                   [&](float x, float y) { return segmentDistance(x, y, a, b) - r; });
}

// Draws each segment as a capsule, so the joints come out round. One point gives a circle, and no
// points an empty mask.
Mask polyline(const std::vector<P>& pts, float r) {
    if (pts.empty()) return {};
    if (pts.size() == 1) return circle(pts[0], r);
    float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
    for (auto& p : pts) {
        minx = std::min(minx, p.x), miny = std::min(miny, p.y);
        maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
    }
    int x0 = int(ffloor(minx - r)) - 1, y0 = int(ffloor(miny - r)) - 1;
    Mask m(x0, y0, int(std::ceil(maxx + r)) + 2 - x0, int(std::ceil(maxy + r)) + 2 - y0);
    for (size_t i = 0; i + 1 < pts.size(); ++i) maxInto(m, capsule(pts[i], pts[i + 1], r));
    return m;
}

// Builds one closed outline: along the left side, round the far cap, back along the right side and
// round the near cap.
Mask taper(const std::vector<P>& pts, float r0, float r1) {
    size_t n = pts.size();
    if (n < 2) return n == 1 ? circle(pts[0], r0) : Mask{};
    std::vector<float> along(n, 0.0f);
    // Distance travelled up to each point, so the width changes with length and not with the
    // number of points.
    for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + len(pts[i] - pts[i - 1]);
    float total = std::max(along[n - 1], 1e-4f);
    std::vector<P> left, right;
    for (size_t i = 0; i < n; ++i) {
        // The direction at an inner point runs from its previous to its next neighbour, which
        // splits the bend; the end points use their single neighbour.
        P t = pts[std::min(i + 1, n - 1)] - pts[i == 0 ? 0 : i - 1];
        float l = std::max(len(t), 1e-6f);
        P nrm{-t.y / l, t.x / l};
        // For points 16 and then 12 apart and a width going from 7 to 1, the middle point gets 7 -
        // 6 * 16 / 28, about 3.57.
        float r = r0 + (r1 - r0) * along[i] / total;
        left.push_back(pts[i] + nrm * r);
        right.push_back(pts[i] - nrm * r);
    }
    std::vector<P> poly = left;
    // Round end caps, so thick strokes do not end in a square.
    auto cap = [&](P c, P from, float r) {
        P d = from - c;
        float a0 = std::atan2(d.y, d.x);
        // Seven points at steps of an eighth of a half turn. The two ends of the arc are left out
        // because the left and right sides already supply them.
        for (int k = 1; k < 8; ++k) {
            float a = a0 - float(k) * 3.14159265f / 8.0f;
            poly.push_back(c + P{std::cos(a), std::sin(a)} * r);
        }
    };
    if (r1 > 0.5f) cap(pts[n - 1], left[n - 1], r1);
    for (size_t i = n; i-- > 0;) poly.push_back(right[i]);
    if (r0 > 0.5f) cap(pts[0], right[0], r0);
    return polygon(poly);
}

// An empty mask returns the other one unchanged, so a union can be built up in a loop starting
// from a default Mask.
Mask unite(const Mask& a, const Mask& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    int x0 = std::min(a.x0, b.x0), y0 = std::min(a.y0, b.y0);
    int x1 = std::max(a.x0 + a.w, b.x0 + b.w), y1 = std::max(a.y0 + a.h, b.y0 + b.h);
    Mask m(x0, y0, x1 - x0, y1 - y0);
    maxInto(m, a);
    maxInto(m, b);
    return m;
}

// Multiplies coverages, so two edges of 0.5 meet at 0.25. The box of `a` keeps its size even where
// everything in it becomes zero.
void clipTo(Mask& a, const Mask& b) {
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) a.v[size_t(y) * size_t(a.w) + size_t(x)] *= b.at(a.x0 + x, a.y0 + y);
}

void cut(Mask& a, const Mask& b) {
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) a.v[size_t(y) * size_t(a.w) + size_t(x)] *= 1.0f - b.at(a.x0 + x, a.y0 + y);
}

// The result is larger than the input: a radius of 3 adds 6 pixels on each side, room enough for
// the whole soft edge.
Mask blurred(const Mask& m, int radius) {
    if (radius <= 0 || m.empty()) return m;
    int g = radius * 2;  // two passes of the box widen it by 2r
    Mask out(m.x0 - g, m.y0 - g, m.w + 2 * g, m.h + 2 * g);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            out.v[size_t(y + g) * size_t(out.w) + size_t(x + g)] = m.v[size_t(y) * size_t(m.w) + size_t(x)];
    Buffer tmp(out.v.size());
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass goes along the rows into tmp and down the columns back into out, so the result
        // ends in out and no box reads the memory it is writing.
        for (int y = 0; y < out.h; ++y) boxPass(&out.v[size_t(y) * size_t(out.w)], &tmp[size_t(y) * size_t(out.w)], out.w, 1, radius);
        boxColumns(tmp.data(), out.v.data(), out.w, out.h, 1, radius);
    }
    return out;
}

// Appends `steps` points ending exactly on p3 but leaves out p0, so curves can be chained without
// double points. The caller puts the first point in `out` itself.
void cubic(std::vector<P>& out, P p0, P p1, P p2, P p3, int steps) {
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / float(steps), u = 1 - t;
        out.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
}

// Leaves out p0 for the same reason as cubic().
void quad(std::vector<P>& out, P p0, P p1, P p2, int steps) {
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / float(steps), u = 1 - t;
        out.push_back(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t));
    }
}

// Walks the half outline backwards, so that the original and its reflection in y form one
// continuous loop.
std::vector<P> mirrored(const std::vector<P>& half, float axis) {
    std::vector<P> out = half;
    for (size_t i = half.size(); i-- > 0;) {
        P p = half[i];
        bool onAxis = std::fabs(p.y - axis) < 1e-3f;
        // With the axis at 0, the half (0,0), (5,3), (10,0) gains just (5,-3). Inner points that
        // touch the axis are still repeated.
        if (onAxis && (i == 0 || i + 1 == half.size())) continue;  // shared end points
        out.push_back({p.x, 2 * axis - p.y});
    }
    return out;
}

std::vector<P> translated(std::vector<P> pts, P d) {
    for (auto& p : pts) p = p + d;
    return pts;
}

// Scales about the pivot first, then rotates, then places the pivot at `to`. affine() inverts
// these steps in the opposite order, so the two must be changed together.
std::vector<P> transformed(std::vector<P> pts, P pivot, float angle, float sx, float sy, P to) {
    float c = std::cos(angle), s = std::sin(angle);
    for (auto& p : pts) {
        float x = (p.x - pivot.x) * sx, y = (p.y - pivot.y) * sy;
        p = {to.x + x * c - y * s, to.y + x * s + y * c};
    }
    return pts;
}

void Canvas::fill(const Mask& m, Col c) {
    paint(m, [&](float, float) { return c; });
}

// Projects each pixel on the line from p0 to p1; beyond the ends the end colours continue. If the
// points coincide, everything gets c0.
void Canvas::linear(const Mask& m, P p0, Col c0, P p1, Col c1) {
    P d = p1 - p0;
    float inv = 1.0f / std::max(dot(d, d), 1e-6f);
    paint(m, [&](float x, float y) { return mix(c0, c1, clamp01(((x - p0.x) * d.x + (y - p0.y) * d.y) * inv)); });
}

void Canvas::radial(const Mask& m, P c, float r, Col c0, Col c1) {
    float inv = 1.0f / std::max(r, 1e-6f);
    paint(m, [&](float x, float y) { return mix(c0, c1, clamp01(std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y)) * inv)); });
}

// Strength falls from 1 at the centre to 0 at the radius, and a higher power concentrates it in
// the middle.
void Canvas::glow(P c, float radius, Col col, float power, bool additive) {
    int x0 = std::max(0, int(ffloor(c.x - radius))), y0 = std::max(0, int(ffloor(c.y - radius)));
    int x1 = std::min(w, int(std::ceil(c.x + radius)) + 1), y1 = std::min(h, int(std::ceil(c.y + radius)) + 1);
    float inv = 1.0f / std::max(radius, 1e-4f);
    for (int y = y0; y < y1; ++y) {
        float* d = at(x0, y);
        for (int x = x0; x < x1; ++x, d += 4) {
            float dx = float(x) + 0.5f - c.x, dy = float(y) + 0.5f - c.y;
            float t = 1.0f - std::sqrt(dx * dx + dy * dy) * inv;
            if (t <= 0) continue;
            // Squaring gives the same result as pow for the power 2 without its cost at each
            // pixel.
            float k = power == 2.0f ? t * t : std::pow(t, power);
            if (additive)
                add(d, col, k);
            else
                blend(d, col, k);
        }
    }
}

// Lays src over this canvas, clipped to it, so negative offsets are allowed. Colour is already
// multiplied by alpha, so the source is scaled by `alpha` alone and not by its own alpha again.
void Canvas::draw(const Canvas& src, int dx, int dy, float alpha) {
    int xa = std::max(0, dx), ya = std::max(0, dy);
    int xb = std::min(w, dx + src.w), yb = std::min(h, dy + src.h);
    for (int y = ya; y < yb; ++y) {
        const float* s = src.at(xa - dx, y - dy);
        float* d = at(xa, y);
        for (int x = xa; x < xb; ++x, s += 4, d += 4) {
            float a = s[3] * alpha;
            if (a <= 0) continue;
            float k = 1.0f - a;
            d[0] = s[0] * alpha + d[0] * k;
            d[1] = s[1] * alpha + d[1] * k;
            d[2] = s[2] * alpha + d[2] * k;
            d[3] = a + d[3] * k;
        }
    }
}

void Canvas::clampLight() { clampLight(0, 0, w, h); }

// Additive light can push a channel above what its alpha allows. This caps alpha at 1 and then
// each colour at alpha: red 0.9 with alpha 0.6 becomes 0.6. The box is clipped to the canvas, and
// x1 and y1 are exclusive.
void Canvas::clampLight(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    for (int y = y0; y < y1; ++y) {
        float* d = at(x0, y);
        for (int x = x0; x < x1; ++x, d += 4) {
            float a = std::min(d[3], 1.0f);
            d[3] = a;
            d[0] = std::min(d[0], a), d[1] = std::min(d[1], a), d[2] = std::min(d[2], a);
        }
    }
}

engine::Image Canvas::image() const {
    engine::Image img(w, h);
    writeTo(img, 0, 0, 0, 0, w, h);
    return img;
}

// Does no clipping: the ww x hh box must fit inside both the canvas at (sx, sy) and the image at
// (dx, dy).
void Canvas::writeTo(engine::Image& img, int dx, int dy, int sx, int sy, int ww, int hh) const {
    for (int y = 0; y < hh; ++y) {
        const float* s = at(sx, sy + y);
        uint8_t* d = img.at(dx, dy + y);
        for (int x = 0; x < ww; ++x, s += 4, d += 4) toBytes(s, d);
    }
}

// Returns x, y, width and height of the pixels whose alpha is at least half a byte step, widened
// by the margin.
std::array<int, 4> Canvas::visibleBounds(int margin) const {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const float* s = at(0, y);
        for (int x = 0; x < w; ++x, s += 4)
            if (s[3] >= 0.5f / 255.0f) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Nothing is visible: a 1 x 1 box is returned so that a canvas with any area does not yield an
    // empty picture.
    if (x1 < 0) return {0, 0, std::min(w, 1), std::min(h, 1)};
    // the margin stays inside the canvas; drawing code already leaves one
    x0 = std::max(0, x0 - margin), y0 = std::max(0, y0 - margin);
    x1 = std::min(w - 1, x1 + margin), y1 = std::min(h - 1, y1 + margin);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Works backwards: for each output pixel it undoes the placement, rotation and scale to find the
// source position, so no output pixel is left as a gap. sx and sy must be non-zero.
Canvas affine(const Canvas& src, int w, int h, P srcPivot, P dstPivot, float angle, float sx, float sy) {
    float c = std::cos(angle), s = std::sin(angle);
    float isx = 1.0f / sx, isy = 1.0f / sy;
    // only the box the source lands in needs sampling
    auto corners = transformed({{0, 0}, {float(src.w), 0}, {0, float(src.h)}, {float(src.w), float(src.h)}}, srcPivot, angle, sx, sy, dstPivot);
    float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
    for (auto& p : corners) minx = std::min(minx, p.x), miny = std::min(miny, p.y), maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
    int x0 = std::max(0, int(ffloor(minx)) - 1), y0 = std::max(0, int(ffloor(miny)) - 1);
    int x1 = std::min(w, int(std::ceil(maxx)) + 2), y1 = std::min(h, int(std::ceil(maxy)) + 2);
    Canvas out(w, h);
    // source coordinates step linearly along a row
    float ux = c * isx, uy = -s * isy;
    for (int y = y0; y < y1; ++y) {
        float dx = float(x0) + 0.5f - dstPivot.x, dy = float(y) + 0.5f - dstPivot.y;
        // The final half pixel turns a position into a sample index, because the centre of pixel 0
        // lies at 0.5.
        float fx = srcPivot.x + (dx * c + dy * s) * isx - 0.5f;
        float fy = srcPivot.y + (-dx * s + dy * c) * isy - 0.5f;
        float* d = out.at(x0, y);
        for (int x = x0; x < x1; ++x, d += 4, fx += ux, fy += uy) {
            float flx = ffloor(fx), fly = ffloor(fy);
            int ix = int(flx), iy = int(fly);
            // An index of -1 is still allowed, as its right or lower neighbour is pixel 0; that
            // lets the border fade out softly.
            if (ix < -1 || iy < -1 || ix >= src.w || iy >= src.h) continue;
            float tx = fx - flx, ty = fy - fly;
            // Here all four neighbours exist and can be read directly. At the border
            // sampleBilinear takes over, with the half pixel added back.
            if (ix >= 0 && iy >= 0 && ix + 1 < src.w && iy + 1 < src.h) {
                const float* a = src.at(ix, iy);
                const float* b = a + size_t(src.w) * 4;
                float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
                for (int k = 0; k < 4; ++k) d[k] = a[k] * w00 + a[k + 4] * w10 + b[k] * w01 + b[k + 4] * w11;
            } else {
                sampleBilinear(src, fx + 0.5f, fy + 0.5f, d);
            }
        }
    }
    return out;
}

// Spreads the alpha outwards, rows first and columns second, and puts the colour beneath what is
// already drawn. The two weights multiply, so the reach is a square and not a disc.
void outline(Canvas& c, float radius, Col col) {
    int r = int(std::ceil(radius));
    size_t n = size_t(c.w) * size_t(c.h);
    // Rows and columns without content are skipped in the first pass but read in the second, so
    // they have to be zero.
    Buffer t(n);
    const float* a = c.px.data() + 3;  // alpha, four floats apart
    // Separable soft max: full weight within the radius, a fractional ring beyond it.
    float wt[16];
    // A radius of 1.2 gives r = 2 and the weights 1, 1 and 0.2. The table has room for offsets 0
    // to 15, so the radius must not exceed 15.
    for (int k = 0; k <= r && k < 16; ++k) wt[k] = clamp01(radius + 1.0f - float(k));
    std::vector<int> rowLo(size_t(c.h)), rowHi(size_t(c.h));
    for (int y = 0; y < c.h; ++y) {
        const float* row = a + size_t(y) * size_t(c.w) * 4;
        int lo = 0, hi = c.w - 1;
        while (lo < c.w && row[lo * 4] <= 0) ++lo;
        while (hi >= lo && row[hi * 4] <= 0) --hi;
        rowLo[size_t(y)] = lo, rowHi[size_t(y)] = hi;
        // A row without alpha has lo above hi, which also marks it as empty for the second pass.
        if (lo > hi) continue;
        float* out = &t[size_t(y) * size_t(c.w)];
        for (int x = std::max(0, lo - r); x <= std::min(c.w - 1, hi + r); ++x) {
            float m = row[x * 4];
            for (int k = 1; k <= r; ++k) {
                if (x - k >= 0) m = std::max(m, row[(x - k) * 4] * wt[k]);
                if (x + k < c.w) m = std::max(m, row[(x + k) * 4] * wt[k]);
            }
            out[x] = m;
        }
    }
    for (int y = 0; y < c.h; ++y) {
        // Gathers the columns that any row within reach can affect, so that the rest of the row is
        // left alone.
        int lo = c.w, hi = -1;
        for (int k = -r; k <= r; ++k) {
            int yy = y + k;
            if (yy < 0 || yy >= c.h || rowLo[size_t(yy)] > rowHi[size_t(yy)]) continue;
            lo = std::min(lo, rowLo[size_t(yy)] - r), hi = std::max(hi, rowHi[size_t(yy)] + r);
        }
        lo = std::max(lo, 0), hi = std::min(hi, c.w - 1);
        for (int x = lo; x <= hi; ++x) {
            float m = t[size_t(y) * size_t(c.w) + size_t(x)];
            for (int k = 1; k <= r; ++k) {
                if (y - k >= 0) m = std::max(m, t[size_t(y - k) * size_t(c.w) + size_t(x)] * wt[k]);
                if (y + k < c.h) m = std::max(m, t[size_t(y + k) * size_t(c.w) + size_t(x)] * wt[k]);
            }
            float* d = c.at(x, y);
            // The factor 1 - d[3] leaves opaque pixels unchanged and fills in behind soft edges:
            // with m = 0.5, a colour alpha of 0.9 and 0.25 already there, 0.3375 is added. `m`
            // comes from t, so pixels changed here do not spread further.
            float oa = m * col.a * (1.0f - d[3]);
            if (oa <= 0) continue;
            d[0] += col.r * oa;
            d[1] += col.g * oa;
            d[2] += col.b * oa;
            d[3] += oa;
        }
    }
}

// All four channels are scaled, since colour has to shrink along with its alpha.
void fade(Canvas& c, float alpha) {
    for (float& v : c.px) v *= alpha;
}

float fastAtan2(float y, float x) {
    float ax = std::fabs(x), ay = std::fabs(y);
    float mx = std::max(ax, ay);
    // Returns 0 for the zero vector, which would otherwise divide 0 by 0.
    if (mx <= 0) return 0;
    float a = std::min(ax, ay) / mx;
    float s = a * a;
    // A polynomial for angles up to 45 degrees; the lines below unfold it into the other
    // directions. For y = 1 and x = -1 it gives about 0.785, which the test on x turns into 2.356.
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax) r = 1.57079637f - r;
    if (x < 0) r = 3.14159274f - r;
    return y < 0 ? -r : r;
}

// Each step can be undone, so different inputs never share an output. Zero maps to zero.
uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float hash2(int x, int y, uint32_t seed) {
    uint32_t h = hash32(uint32_t(x) * 0x8da6b343u + uint32_t(y) * 0xd8163841u + seed * 0x9E3779B9u);
    // The upper 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

namespace {
inline float fade5(float t) { return t * t * (3 - 2 * t); }
}

// Blends the hashed values of the four surrounding grid corners. Adjacent cells hash the same
// shared corners, which keeps the noise continuous.
float valueNoise(float x, float y, uint32_t seed) {
    float fx = ffloor(x), fy = ffloor(y);
    int ix = int(fx), iy = int(fy);
    float tx = fade5(x - fx), ty = fade5(y - fy);
    float a = hash2(ix, iy, seed), b = hash2(ix + 1, iy, seed);
    float c = hash2(ix, iy + 1, seed), d = hash2(ix + 1, iy + 1, seed);
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

// Adds layers of about twice the frequency and half the strength, then divides by the total
// strength: for three layers 0.5 + 0.25 + 0.125 = 0.875. `octaves` must be at least 1, or this
// divides by zero.
float fbm(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += valueNoise(x, y, seed + uint32_t(i) * 101u) * amp;
        norm += amp;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.3f;
        amp *= 0.5f;
    }
    return sum / norm;
}

// Works like valueNoise, but repeats after `period` cells in both directions; the period must be
// positive.
float tiledNoise(float x, float y, int period, uint32_t seed) {
    float fx = ffloor(x), fy = ffloor(y);
    int ix = int(fx), iy = int(fy);
    // The remainder of a negative number is negative in C++, so the period is added back: with a
    // period of 8, -1 becomes 7.
    auto wrap = [&](int v) { return ((v % period) + period) % period; };
    float tx = fade5(x - fx), ty = fade5(y - fy);
    // The right and lower neighbours are wrapped on their own, so with a period of 8 cell 7 blends
    // towards column 0 and the seam closes.
    int x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
    float a = hash2(x0, y0, seed), b = hash2(x1, y0, seed);
    float c = hash2(x0, y1, seed), d = hash2(x1, y1, seed);
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

}  // namespace content::art
