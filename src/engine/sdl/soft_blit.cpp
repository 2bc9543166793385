#include "engine/sdl/soft_blit.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <time.h>
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/log.h"

namespace engine::sdl {

bool SoftFormatOf(uint32_t sdlPixelFormat, SoftFormat* out) {
    int bpp = 0;
    Uint32 rm = 0, gm = 0, bm = 0, am = 0;
    if (!SDL_PixelFormatEnumToMasks(sdlPixelFormat, &bpp, &rm, &gm, &bm, &am) || bpp != 32) return false;
    if (am != 0 && am != 0xff000000u) return false;
    auto shift = [](Uint32 m) { return m == 0xffu ? 0 : m == 0xff00u ? 8 : m == 0xff0000u ? 16 : -1; };
    int r = shift(rm), g = shift(gm), b = shift(bm);
    if (r < 0 || g < 0 || b < 0 || r == g || g == b || r == b) return false;
    *out = {sdlPixelFormat, r, g, b};
    return true;
}

void MakeSoftImage(const uint8_t* rgba, int w, int h, int strideBytes, const SoftFormat& f, SoftImage* out) {
    out->w = std::max(w, 0);
    out->h = std::max(h, 0);
    out->pixels.assign(size_t(out->w) * size_t(out->h), 0u);
    out->shapes.clear();
    static std::atomic<uint64_t> versions{0};
    out->version = ++versions;
    for (int y = 0; y < out->h; ++y) {
        const uint8_t* s = rgba + size_t(y) * size_t(strideBytes);
        uint32_t* d = &out->pixels[size_t(y) * size_t(out->w)];
        for (int x = 0; x < out->w; ++x, s += 4) {
            const uint32_t a = s[3];
            if (a == 0) continue;
            auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
            d[x] = (a << 24) | (pm(s[0]) << f.rShift) | (pm(s[1]) << f.gShift) | (pm(s[2]) << f.bShift);
        }
    }
}

namespace {

// Points of an outline at most (a drawing walks its edges).
constexpr int kOutlineMostPoints = 96;

// One side of an outline (the left: ends = false), vertices on row boundaries: bound[j] holds
// the least first texel of rows j - 1 and j (the right: the greatest end). Between two
// vertices the side is the chord of the bounds moved out past every bound it would cut, and a
// stretch grows while that costs no more than `slack` texels on any of its rows.
void outlineSide(const std::vector<int>& bound, int y0, double slack, bool ends, std::vector<float>& out) {
    const int n = int(bound.size()) - 1;  // row boundaries 0..n
    const double sign = ends ? 1 : -1;    // outward
    std::vector<double> moved(size_t(n) + 1, 0.0);  // outward moves of the vertices
    int a = 0;
    std::vector<int> at{0};
    while (a < n) {
        int b = a + 1;
        double shiftB = 0;
        for (int c = a + 1; c <= n; ++c) {
            // Over the rows between: how far the chord is inside a bound and how far outside,
            // times c - a (whole numbers, exact).
            int64_t in = 0, outside = 0;
            for (int k = a + 1; k < c; ++k) {
                const int64_t chord = int64_t(bound[size_t(a)]) * (c - a) + int64_t(bound[size_t(c)] - bound[size_t(a)]) * (k - a);
                const int64_t past = ends ? chord - int64_t(bound[size_t(k)]) * (c - a) : int64_t(bound[size_t(k)]) * (c - a) - chord;
                in = std::max(in, -past), outside = std::max(outside, past);
            }
            if (c > a + 1 && double(in + outside) > slack * (c - a)) break;
            b = c;
            shiftB = double(in) / double(c - a) + 1e-6;
        }
        moved[size_t(a)] = std::max(moved[size_t(a)], shiftB);
        moved[size_t(b)] = std::max(moved[size_t(b)], shiftB);
        at.push_back(b);
        a = b;
    }
    for (int j : at) {
        const double u = bound[size_t(j)] + sign * moved[size_t(j)];
        float f = float(u);
        if (ends ? double(f) < u : double(f) > u) f = std::nextafter(f, ends ? 1e30f : -1e30f);
        out.push_back(f), out.push_back(float(y0 + j));
    }
}

}  // namespace

const SoftShape* SoftImage::keptShape(int x, int y, int sw, int sh) const {
    for (const SoftShape& s : shapes)
        if (s.x == x && s.y == y && s.w == sw && s.h == sh) return &s;
    // Fills and 9-slices of changing sizes would fill the list: they keep the rectangle.
    constexpr size_t kKept = 64;
    if (shapes.size() >= kKept || x < 0 || y < 0 || sw <= 0 || sh <= 0 || x + sw > w || y + sh > h) return nullptr;
    int x0 = x + sw, y0 = y + sh, x1 = x, y1 = y;
    int sumMin = 1 << 30, sumMax = -(1 << 30), difMin = 1 << 30, difMax = -(1 << 30);
    bool opaque = true;
    std::vector<int> firsts(size_t(sh), x + sw), ends(size_t(sh), x);  // empty rows: past both sides
    for (int yy = y; yy < y + sh; ++yy) {
        const uint32_t* row = &pixels[size_t(yy) * size_t(w)];
        if (opaque)
            for (int xx = x; xx < x + sw; ++xx) opaque = opaque && row[xx] >= 0xff000000u;
        int first = x, last = x + sw - 1;
        while (first <= last && row[first] == 0) ++first;
        if (first > last) continue;
        while (row[last] == 0) --last;
        firsts[size_t(yy - y)] = first, ends[size_t(yy - y)] = last + 1;
        // x + y and x - y grow along a row: the ends of its run hold the extremes.
        x0 = std::min(x0, first), x1 = std::max(x1, last + 1);
        y0 = std::min(y0, yy), y1 = std::max(y1, yy + 1);
        sumMin = std::min(sumMin, first + yy), sumMax = std::max(sumMax, last + yy + 2);
        difMin = std::min(difMin, first - yy - 1), difMax = std::max(difMax, last - yy + 1);
    }
    if (x1 <= x0) x0 = y0 = x1 = y1 = 0;
    SoftShape s{x, y, sw, sh, x0, y0, x1, y1, sumMin, sumMax, difMin, difMax, opaque, nullptr};
    bool full = true;
    for (int yy = y0; yy < y1 && full; ++yy) full = firsts[size_t(yy - y)] == x0 && ends[size_t(yy - y)] == x1;
    if (!full) {
        // Bounds on the row boundaries y0..y1 of the box, each holding the rows on both sides.
        const size_t n = size_t(y1 - y0);
        std::vector<int> left(n + 1), right(n + 1);
        for (size_t j = 0; j <= n; ++j) {
            const size_t above = j > 0 ? j - 1 : j, below = j < n ? j : j - 1, o = size_t(y0 - y);
            left[j] = std::min(firsts[o + above], firsts[o + below]);
            right[j] = std::max(ends[o + above], ends[o + below]);
        }
        // Each vertex costs more than a few pixels at the ends of rows (a fish: 3 texels of slack
        // walk 1 % more pixels than 0.75 and cost a tenth less), and a big picture's outline is
        // loosened further rather than let it grow.
        for (double slack = 3; slack < 100; slack *= 2) {
            std::vector<float> l, r;
            outlineSide(left, y0, slack, false, l);
            outlineSide(right, y0, slack, true, r);
            if (l.size() + r.size() > 2 * size_t(kOutlineMostPoints)) continue;
            auto outline = std::make_shared<SoftOutline>();
            outline->points = std::move(l);
            for (size_t i = r.size(); i >= 2; i -= 2) outline->points.push_back(r[i - 2]), outline->points.push_back(r[i - 1]);
            s.outline = std::move(outline);
            break;
        }
    }
    if (shapes.empty()) shapes.reserve(kKept);
    shapes.push_back(std::move(s));
    return &shapes.back();
}

SoftShape SoftImage::shape(int x, int y, int sw, int sh) const {
    if (const SoftShape* s = keptShape(x, y, sw, sh)) return *s;
    return {x, y, sw, sh, x, y, x + sw, y + sh, -(1 << 30), 1 << 30, -(1 << 30), 1 << 30, false, nullptr};
}

namespace {

// Two 16-bit lanes, each at most 255 * 255, divided by 255 with rounding.
inline uint32_t div255x2(uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// Premultiplied s over d with s's alpha a: s + d * (1 - a), every byte.
inline uint32_t over(uint32_t s, uint32_t d, uint32_t a) {
    const uint32_t ia = 255u - a;
    const uint32_t lo = div255x2((d & 0x00ff00ffu) * ia);
    const uint32_t hi = div255x2(((d >> 8) & 0x00ff00ffu) * ia);
    return s + (lo | (hi << 8));
}

// Byte i times m[i] / 255.
inline uint32_t modulate(uint32_t s, const uint16_t* m) {
    const uint32_t lo = ((s & 0xffu) * m[0]) | ((((s >> 16) & 0xffu) * m[2]) << 16);
    const uint32_t hi = (((s >> 8) & 0xffu) * m[1]) | (((s >> 24) * m[3]) << 16);
    return div255x2(lo) | (div255x2(hi) << 8);
}

template <bool kMod>
inline void onePixel(uint32_t* d, uint32_t s, const uint16_t* m) {
    if (s == 0) return;  // premultiplied: transparent texels are all zero
    if constexpr (!kMod) {
        if (s >= 0xff000000u) {
            *d = s;
            return;
        }
    } else {
        s = modulate(s, m);
        if (s < 0x01000000u) return;
    }
    *d = over(s, *d, s >> 24);
}

inline int floorToInt(double x) {
    int i = int(x);
    return i - (double(i) > x);
}

// Rounded half away from zero; without a branch, as rows of sprites cross u = 0 at random.
inline int32_t toFixed(double x) {
    const double f = std::clamp(x * 65536.0, -2147483648.0, 2147483647.0);
    return int32_t(f + std::copysign(0.5, f));
}

// The rows of the target one thread draws.
struct Band {
    uint8_t* pixels;
    int pitchBytes, width, from, to;
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(pitchBytes)); }
};

// A cap on the kernels' width for comparing them (tests, the render benchmark), process-wide as
// the processor's features it stands in for; atomic as a window may draw on another thread.
std::atomic<int> groupLimit{8};

}  // namespace

void SetSoftGroupLimit(int pixels) { groupLimit.store(pixels, std::memory_order_relaxed); }

// One picture prepared for the rows of the target. Each coordinate c of the piece (u, v, and
// u + v, u - v for the octagon) is linear in the pixel: c = base + along * x + down * y, and
// 0 <= c < size bounds x on row y between two lines in y. The rectangle's bounds come out of
// this loosely and are made exact on the fixed-point walk; the octagon's only skip pixels.
struct SoftTarget::Job {
    const uint32_t* src = nullptr;  // the piece's texel (0, 0)
    int pitch = 0, sw = 0, sh = 0;
    double uBase = 0, uDown = 0, vBase = 0, vDown = 0, uAlong = 0, vAlong = 0;
    int32_t du = 0, dv = 0;  // 16.16 steps along a row
    struct Line {
        double base, slope;
    };
    // Column bounds of the coordinates; those constant along rows bound nothing here.
    Line lo[4] = {{-1e9, 0}, {-1e9, 0}, {-1e9, 0}, {-1e9, 0}};
    Line hi[4] = {{1e9, 0}, {1e9, 0}, {1e9, 0}, {1e9, 0}};
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // device box, clipped, half-open
    int64_t (*rows)(const Job&, const Band&) = nullptr;
    uint16_t m[4] = {255, 255, 255, 255};  // modulation of each byte
    Resampled* cache = nullptr;  // rowsResampled: the copy it writes (fill) or reads
    bool fill = false;
    // The shape's outline (texel points of the picture, n of them) and where it lands: device
    // point = at + along * u + down * v. Rows are cut to it widened by `slop` device pixels, more
    // than the fixed-point walk strays from the exact map, so a pixel cut reads a transparent texel.
    const float* outline = nullptr;
    int outlineN = 0;
    double atX = 0, atY = 0, alongX = 0, alongY = 0, downX = 0, downY = 0, slop = 0;
};

// An opaque picture as one draw puts it on the target: the pixels of the draw's box, and each
// row's span (n = 0: nothing on that row). Each band fills and reads only its own rows.
struct SoftTarget::Resampled {
    Job key;
    uint64_t version = 0;
    int w = 0;
    std::vector<uint32_t> px;
    std::vector<int> spanX, spanN;
    bool used = false;  // drawn in the frame under way
};

namespace {

using Job = SoftTarget::Job;

struct RowSpan {
    int x, n;      // first pixel, count
    int32_t u, v;  // 16.16 texel coordinates of the first pixel
};

// The pixels of row y whose centres fall on texels of the piece (and inside its octagon).
__attribute__((always_inline)) inline bool rowSpan(const Job& j, int y, RowSpan& r) {
    const double fy = double(y);
    double lo = double(j.x0), hi = double(j.x1 - 1);
    for (int k = 0; k < 4; ++k) {
        lo = std::max(lo, j.lo[k].base + j.lo[k].slope * fy);
        hi = std::min(hi, j.hi[k].base + j.hi[k].slope * fy);
    }
    if (lo > hi) return false;
    int xl = std::max(floorToInt(lo - 1e-6), j.x0), xr = std::min(floorToInt(hi + 1e-6), j.x1 - 1);
    int n = xr - xl + 1;
    if (n <= 0) return false;
    int32_t u = toFixed(j.uBase + j.uDown * fy + j.uAlong * double(xl));
    int32_t v = toFixed(j.vBase + j.vDown * fy + j.vAlong * double(xl));
    // The fixed-point walk is linear, so the texels it reads are inside once both ends are.
    const uint64_t limU = uint64_t(j.sw) << 16, limV = uint64_t(j.sh) << 16;
    auto inside = [&](int64_t uu, int64_t vv) { return uint64_t(uu) < limU && uint64_t(vv) < limV; };
    while (n > 0 && !inside(u, v)) u += j.du, v += j.dv, ++xl, --n;
    while (n > 0 && !inside(int64_t(u) + int64_t(n - 1) * j.du, int64_t(v) + int64_t(n - 1) * j.dv)) --n;
    r = {xl, n, u, v};
    return n > 0;
}

// Spans of rows: first pixel, count (0: none) and the first pixel's 16.16 texel coordinates.
struct Spans {
    static constexpr int kRows = 128;
    alignas(32) int x[kRows + 4], n[kRows + 4];  // room for a last group of 4 past the end
    alignas(32) int32_t u[kRows + 4], v[kRows + 4];
};

// The spans of rows y0 .. y0 + rows - 1 as rowSpan has them before its fixed-point checks: the
// octagon's and the piece's lines in x, the first pixel's texel coordinates.
void spanRows(const Job& j, int y0, int rows, Spans& s) {
    for (int k = 0; k < rows; ++k) {
        const double fy = double(y0 + k);
        auto at = [fy](const Job::Line& l) { return l.base + l.slope * fy; };
        double lo = std::max(std::max(std::max(double(j.x0), at(j.lo[0])), at(j.lo[1])), std::max(at(j.lo[2]), at(j.lo[3])));
        double hi = std::min(std::min(std::min(double(j.x1 - 1), at(j.hi[0])), at(j.hi[1])), std::min(at(j.hi[2]), at(j.hi[3])));
        const bool some = lo <= hi;
        lo = std::min(lo, double(j.x1)), hi = std::max(hi, double(j.x0 - 1));
        const int xl = std::max(floorToInt(lo - 1e-6), j.x0), xr = std::min(floorToInt(hi + 1e-6), j.x1 - 1);
        s.x[k] = xl;
        s.n[k] = some ? xr - xl + 1 : 0;
        s.u[k] = toFixed(j.uBase + j.uDown * fy + j.uAlong * double(xl));
        s.v[k] = toFixed(j.vBase + j.vDown * fy + j.vAlong * double(xl));
    }
}

// Cuts spans to device x bounds [lo, hi] of each row widened by d (none when lo > hi): pixel x
// stays while its centre x + 0.5 is within them.
void cutRows(int rows, const double* lo, const double* hi, double d, int32_t du, int32_t dv, Spans& s) {
    for (int k = 0; k < rows; ++k) {
        const int first = -floorToInt(std::clamp(d + 0.5 + 1e-4 - lo[k], -1e9, 1e9));
        const int last = floorToInt(std::clamp(hi[k] + d - 0.5 + 1e-4, -1e9, 1e9));
        const int skip = std::max(first - s.x[k], 0);
        const int end = std::min(s.x[k] + s.n[k] - 1, last);
        s.x[k] += skip;
        s.n[k] = lo[k] <= hi[k] ? std::min(s.n[k], end - s.x[k] + 1) : 0;
        s.u[k] = int32_t(uint32_t(s.u[k]) + uint32_t(skip) * uint32_t(du));
        s.v[k] = int32_t(uint32_t(s.v[k]) + uint32_t(skip) * uint32_t(dv));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, four rows at a time; the same operations in the same order (no fused
// multiply-adds), so the same numbers as the loops above.
#define FISHGAME_ROWS_AVX2 __attribute__((target("avx2"), always_inline)) inline
FISHGAME_ROWS_AVX2 __m256d lineAt(const Job::Line& l, __m256d fy) {
    return _mm256_add_pd(_mm256_set1_pd(l.base), _mm256_mul_pd(_mm256_set1_pd(l.slope), fy));
}
// toFixed(base + down * fy + along * fx), four at a time.
FISHGAME_ROWS_AVX2 __m128i fixedAt(double base, double down, double along, __m256d fy, __m256d fx) {
    const __m256d c = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(base), _mm256_mul_pd(_mm256_set1_pd(down), fy)),
                                    _mm256_mul_pd(_mm256_set1_pd(along), fx));
    const __m256d f = _mm256_mul_pd(c, _mm256_set1_pd(65536.0));
    const __m256d away = _mm256_or_pd(_mm256_and_pd(f, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(_mm256_add_pd(f, away));
}
// 1 where a <= b, else 0.
FISHGAME_ROWS_AVX2 __m128i lessEqual(__m256d a, __m256d b) {
    return _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_cmp_pd(a, b, _CMP_LE_OQ), _mm256_set1_pd(1.0)));
}

__attribute__((target("avx2"))) void spanRowsAvx2(const Job& j, int y0, int rows, Spans& s) {
    const __m256d x0 = _mm256_set1_pd(double(j.x0)), x1m = _mm256_set1_pd(double(j.x1 - 1));
    const __m256d x1 = _mm256_set1_pd(double(j.x1)), x0m = _mm256_set1_pd(double(j.x0 - 1)), eps = _mm256_set1_pd(1e-6);
    const __m128i ix0 = _mm_set1_epi32(j.x0), ix1m = _mm_set1_epi32(j.x1 - 1), one = _mm_set1_epi32(1);
    for (int k = 0; k < rows; k += 4) {
        const __m256d fy = _mm256_add_pd(_mm256_set1_pd(double(y0 + k)), _mm256_setr_pd(0, 1, 2, 3));
        __m256d lo = _mm256_max_pd(_mm256_max_pd(_mm256_max_pd(x0, lineAt(j.lo[0], fy)), lineAt(j.lo[1], fy)),
                                   _mm256_max_pd(lineAt(j.lo[2], fy), lineAt(j.lo[3], fy)));
        __m256d hi = _mm256_min_pd(_mm256_min_pd(_mm256_min_pd(x1m, lineAt(j.hi[0], fy)), lineAt(j.hi[1], fy)),
                                   _mm256_min_pd(lineAt(j.hi[2], fy), lineAt(j.hi[3], fy)));
        const __m128i some = lessEqual(lo, hi);
        lo = _mm256_min_pd(lo, x1), hi = _mm256_max_pd(hi, x0m);
        const __m128i xl = _mm_max_epi32(_mm256_cvtpd_epi32(_mm256_floor_pd(_mm256_sub_pd(lo, eps))), ix0);
        const __m128i xr = _mm_min_epi32(_mm256_cvtpd_epi32(_mm256_floor_pd(_mm256_add_pd(hi, eps))), ix1m);
        const __m128i n = _mm_mullo_epi32(_mm_add_epi32(_mm_sub_epi32(xr, xl), one), some);
        const __m256d fx = _mm256_cvtepi32_pd(xl);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.x + k), xl);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.n + k), n);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.u + k), fixedAt(j.uBase, j.uDown, j.uAlong, fy, fx));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.v + k), fixedAt(j.vBase, j.vDown, j.vAlong, fy, fx));
    }
}

__attribute__((target("avx2"))) void cutRowsAvx2(int rows, const double* lo, const double* hi, double d, int32_t du,
                                                 int32_t dv, Spans& s) {
    const __m256d top = _mm256_set1_pd(1e9), bottom = _mm256_set1_pd(-1e9);
    const __m256d inFirst = _mm256_set1_pd(d + 0.5 + 1e-4), inLast = _mm256_set1_pd(d - 0.5 + 1e-4);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), vdu = _mm_set1_epi32(du), vdv = _mm_set1_epi32(dv);
    for (int k = 0; k < rows; k += 4) {
        const __m256d l = _mm256_loadu_pd(lo + k), h = _mm256_loadu_pd(hi + k);
        const __m256d firstAt = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(inFirst, l), bottom), top);
        const __m256d lastAt = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(h, inLast), bottom), top);
        const __m128i first = _mm_sub_epi32(zero, _mm256_cvtpd_epi32(_mm256_floor_pd(firstAt)));
        const __m128i last = _mm256_cvtpd_epi32(_mm256_floor_pd(lastAt));
        const __m128i some = lessEqual(l, h);
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(s.x + k));
        __m128i n = _mm_load_si128(reinterpret_cast<const __m128i*>(s.n + k));
        const __m128i skip = _mm_max_epi32(_mm_sub_epi32(first, x), zero);
        const __m128i end = _mm_min_epi32(_mm_sub_epi32(_mm_add_epi32(x, n), one), last);
        x = _mm_add_epi32(x, skip);
        n = _mm_mullo_epi32(_mm_min_epi32(n, _mm_add_epi32(_mm_sub_epi32(end, x), one)), some);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.x + k), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.n + k), n);
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(s.u + k));
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(s.v + k));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.u + k), _mm_add_epi32(u, _mm_mullo_epi32(skip, vdu)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.v + k), _mm_add_epi32(v, _mm_mullo_epi32(skip, vdv)));
    }
}
#endif

// The rows of a job in a band, as rowSpan gives them, each cut to the job's outline when it
// has one: the pixels left out read transparent texels, which leave the target as it is, so
// the cut changes no pixel. The spans are worked out for a stretch of rows at a time in loops
// without branches on the data (a row's branches cost more than its arithmetic; `wide`: four
// rows at a time with AVX2); a row then only checks its ends on the fixed-point walk.
class RowWalk {
public:
    __attribute__((always_inline)) RowWalk(const Job& j, const Band& b, bool wide = false)
        : j_(j), y_(std::max(j.y0, b.from) - 1), end_(std::min(j.y1, b.to)), wide_(wide) {}
    __attribute__((always_inline)) bool next(int& y, RowSpan& r) {
        const uint64_t limU = uint64_t(j_.sw) << 16, limV = uint64_t(j_.sh) << 16;
        auto inside = [&](int64_t uu, int64_t vv) { return uint64_t(uu) < limU && uint64_t(vv) < limV; };
        while (++y_ < end_) {
            if (y_ >= chunkEnd_) fill();
            const int k = y_ - chunk_;
            int n = s_.n[k];
            if (n <= 0) continue;
            int x = s_.x[k];
            int32_t u = s_.u[k], v = s_.v[k];
            // The fixed-point walk is linear, so the texels it reads are inside once both ends are.
            while (n > 0 && !inside(u, v)) u += j_.du, v += j_.dv, ++x, --n;
            while (n > 0 && !inside(int64_t(u) + int64_t(n - 1) * j_.du, int64_t(v) + int64_t(n - 1) * j_.dv)) --n;
            if (n <= 0) continue;
            r = {x, n, u, v};
            y = y_;
            return true;
        }
        return false;
    }

private:
    static constexpr int kChunk = Spans::kRows;
    static constexpr int kMostEdges = kOutlineMostPoints;

    void fill() {
        chunk_ = y_, chunkEnd_ = std::min(end_, y_ + kChunk);
        const int rows = chunkEnd_ - chunk_;
#if defined(__x86_64__) && defined(__GNUC__)
        if (wide_)
            spanRowsAvx2(j_, chunk_, rows, s_);
        else
#endif
            spanRows(j_, chunk_, rows, s_);
        if (j_.outline) cut(rows);
    }

    // Cuts the rows to the outline: on each row, to the least and greatest device x of the
    // outline's edges within `slop` of the row's centre line, widened by `slop`.
    void cut(int rows) {
        alignas(32) double lo[kChunk + 4], hi[kChunk + 4];
        std::fill_n(lo, rows, 1e30);
        std::fill_n(hi, rows, -1e30);
        const float* p = j_.outline;
        const int n = j_.outlineN;
        const double d = j_.slop;
        const double ax = j_.atX, ay = j_.atY, ux = j_.alongX, uy = j_.alongY, vx = j_.downX, vy = j_.downY;
        // First every edge's rows and line, without branches; then the rows of each edge. (A
        // branch an edge, its rows, is mispredicted about once an edge; what follows it is short.)
        int from[kMostEdges], to[kMostEdges];
        double start[kMostEdges], step[kMostEdges], spread[kMostEdges], left[kMostEdges], right[kMostEdges];
        double px = ax + ux * p[2 * n - 2] + vx * p[2 * n - 1], py = ay + uy * p[2 * n - 2] + vy * p[2 * n - 1];
        for (int i = 0; i < n; ++i) {
            const double qx = ax + ux * p[2 * i] + vx * p[2 * i + 1], qy = ay + uy * p[2 * i] + vy * p[2 * i + 1];
            const double y0 = std::min(py, qy), y1 = std::max(py, qy);
            // Rows whose centre line, widened by d, meets the edge (clamped to the chunk first:
            // an edge far off the screen has no rows here).
            from[i] = -floorToInt(-std::clamp(y0 - 0.5 - d, double(chunk_), double(chunkEnd_))) - chunk_;
            to[i] = floorToInt(std::clamp(y1 - 0.5 + d, double(chunk_ - 1), double(chunkEnd_ - 1))) - chunk_;
            // Over the widened line the edge's x is within `spread` of its x on the centre line
            // (extended past its ends), and within the edge's own span; a level edge: its span.
            const bool level = y1 - y0 < 1e-9;
            const double slope = level ? 0.0 : (qx - px) / (level ? 1.0 : qy - py);
            step[i] = slope;
            spread[i] = level ? 1e30 : std::fabs(slope) * d;
            start[i] = px + (chunk_ + from[i] + 0.5 - py) * slope;
            left[i] = std::min(px, qx), right[i] = std::max(px, qx);
            px = qx, py = qy;
        }
        for (int i = 0; i < n; ++i) {
            double x = start[i];
            const double sl = step[i], sp = spread[i], x0 = left[i], x1 = right[i];
            for (int k = from[i]; k <= to[i]; ++k, x += sl) {
                lo[k] = std::min(lo[k], std::max(x - sp, x0));
                hi[k] = std::max(hi[k], std::min(x + sp, x1));
            }
        }
#if defined(__x86_64__) && defined(__GNUC__)
        if (wide_) {
            std::fill_n(lo + rows, 4, 1e30);
            std::fill_n(hi + rows, 4, -1e30);
            cutRowsAvx2(rows, lo, hi, d, j_.du, j_.dv, s_);
            return;
        }
#endif
        cutRows(rows, lo, hi, d, j_.du, j_.dv, s_);
    }

    const Job& j_;
    int y_, end_;
    bool wide_;
    int chunk_ = 0, chunkEnd_ = -1 << 30;
    Spans s_;
};

inline uint32_t texel(const Job& j, int32_t u, int32_t v) {
    return j.src[size_t(v >> 16) * size_t(j.pitch) + size_t(u >> 16)];
}

inline void copyRow(const Job& j, const RowSpan& r, uint32_t* __restrict d) {
    int32_t u = r.u, v = r.v;
    if (j.dv == 0) {
        const uint32_t* __restrict src = j.src + size_t(v >> 16) * size_t(j.pitch);
        if (j.du == 1 << 16) {
            std::memcpy(d, src + (u >> 16), size_t(r.n) * 4);
            return;
        }
        for (int i = 0; i < r.n; ++i, u += j.du) d[i] = src[u >> 16];
    } else {
        for (int i = 0; i < r.n; ++i, u += j.du, v += j.dv) d[i] = texel(j, u, v);
    }
}

// Opaque pictures (backgrounds) unmodulated: nothing to blend.
int64_t rowsCopy(const Job& j, const Band& b) {
    int64_t walked = 0;
    for (int y = std::max(j.y0, b.from), end = std::min(j.y1, b.to); y < end; ++y) {
        RowSpan r;
        if (!rowSpan(j, y, r)) continue;
        copyRow(j, r, b.row(y) + r.x);
        walked += r.n;
    }
    return walked;
}

// The same pixels as rowsCopy, resampled once into j.cache and copied from there afterwards:
// a scaled background costs a copy of the frame, not a texel look-up a pixel.
int64_t rowsResampled(const Job& j, const Band& b) {
    SoftTarget::Resampled& c = *j.cache;
    int64_t walked = 0;
    for (int y = std::max(j.y0, b.from), end = std::min(j.y1, b.to); y < end; ++y) {
        const size_t k = size_t(y - j.y0);
        uint32_t* row = c.px.data() + k * size_t(c.w);
        if (j.fill) {
            RowSpan r;
            if (!rowSpan(j, y, r)) {
                c.spanN[k] = 0;
                continue;
            }
            c.spanX[k] = r.x, c.spanN[k] = r.n;
            copyRow(j, r, row + (r.x - j.x0));
        }
        const int x = c.spanX[k], n = c.spanN[k];
        if (n <= 0) continue;
        std::memcpy(b.row(y) + x, row + (x - j.x0), size_t(n) * 4);
        walked += n;
    }
    return walked;
}

bool sameDraw(const Job& a, const Job& b) {
    for (int k = 0; k < 4; ++k)
        if (a.lo[k].base != b.lo[k].base || a.lo[k].slope != b.lo[k].slope || a.hi[k].base != b.hi[k].base ||
            a.hi[k].slope != b.hi[k].slope)
            return false;
    return a.src == b.src && a.pitch == b.pitch && a.sw == b.sw && a.sh == b.sh && a.uBase == b.uBase &&
           a.uDown == b.uDown && a.vBase == b.vBase && a.vDown == b.vDown && a.uAlong == b.uAlong &&
           a.vAlong == b.vAlong && a.du == b.du && a.dv == b.dv && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 &&
           a.y1 == b.y1;
}

template <bool kMod>
int64_t rowsScalar(const Job& j, const Band& b) {
    int64_t walked = 0;
    RowWalk rows(j, b);
    int y;
    RowSpan r;
    while (rows.next(y, r)) {
        uint32_t* d = b.row(y) + r.x;
        int32_t u = r.u, v = r.v;
        for (int i = 0; i < r.n; ++i, u += j.du, v += j.dv) onePixel<kMod>(d + i, texel(j, u, v), j.m);
        walked += r.n;
    }
    return walked;
}

// The vector kernels blend every pixel without branching on its texel (a transparent texel
// leaves the pixel as it was, an opaque one replaces it): at the edges of a sprite, where
// texels change from pixel to pixel, mispredicted branches cost more than the blending. The
// texel offset of each lane is one multiply-add of (u, v) against (1, pitch); the last few
// pixels of a row go as a group whose other lanes read texel 0 and write their pixel back
// unchanged, when the row has room.
#if defined(__SSE2__)
struct Sse2 {
    __m128i k128 = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257), k255 = _mm_set1_epi32(255);
    __m128i high = _mm_set1_epi32(int(0xffff0000u)), even = _mm_set1_epi32(0x00ff00ff);
    __m128i rowStep, modEven, modOdd, duLane, dvLane, du4, dv4;
    explicit Sse2(const Job& j)
        : rowStep(_mm_set1_epi32(int((uint32_t(j.pitch) << 16) | 1u))),
          modEven(_mm_set1_epi32(int(uint32_t(j.m[0]) | (uint32_t(j.m[2]) << 16)))),
          modOdd(_mm_set1_epi32(int(uint32_t(j.m[1]) | (uint32_t(j.m[3]) << 16)))),
          duLane(_mm_setr_epi32(0, j.du, 2 * j.du, 3 * j.du)),
          dvLane(_mm_setr_epi32(0, j.dv, 2 * j.dv, 3 * j.dv)),
          du4(_mm_set1_epi32(4 * j.du)),
          dv4(_mm_set1_epi32(4 * j.dv)) {}

    // Bytes x 16-bit factors / 255, rounded: bytes 0 and 2 of each pixel by the halves of
    // fEven, 1 and 3 by those of fOdd (in 16-bit lanes as they are, without unpacking).
    __m128i scale(__m128i x, __m128i fEven, __m128i fOdd) const {
        __m128i e = _mm_and_si128(x, even), o = _mm_srli_epi16(x, 8);
        e = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(e, fEven), k128), k257);
        o = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(o, fOdd), k128), k257);
        return _mm_or_si128(e, _mm_slli_epi16(o, 8));
    }
    template <bool kMod>
    void group(const uint32_t* src, __m128i u, __m128i v, __m128i keep, uint32_t* d) const {
        // Whole texels of u in the low half of each lane, of v in the high half.
        __m128i at = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(u, 16), _mm_and_si128(v, high)), rowStep);
        at = _mm_and_si128(at, keep);
        alignas(16) uint32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), at);
        __m128i s = _mm_and_si128(_mm_setr_epi32(int(src[i[0]]), int(src[i[1]]), int(src[i[2]]), int(src[i[3]])), keep);
        if constexpr (kMod) s = scale(s, modEven, modOdd);
        __m128i ia = _mm_sub_epi32(k255, _mm_srli_epi32(s, 24));
        ia = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
        __m128i* out = reinterpret_cast<__m128i*>(d);
        const __m128i dst = _mm_loadu_si128(out);
        _mm_storeu_si128(out, _mm_add_epi8(scale(dst, ia, ia), s));
    }
};

template <bool kMod>
int64_t rowsSse2(const Job& j, const Band& b) {
    const Sse2 k(j);
    const __m128i all = _mm_set1_epi32(-1), lane = _mm_setr_epi32(0, 1, 2, 3);
    int64_t walked = 0;
    RowWalk rows(j, b);
    int y;
    RowSpan r;
    while (rows.next(y, r)) {
        uint32_t* d = b.row(y) + r.x;
        __m128i u = _mm_add_epi32(_mm_set1_epi32(r.u), k.duLane), v = _mm_add_epi32(_mm_set1_epi32(r.v), k.dvLane);
        int x = 0;
        for (; x + 4 <= r.n; x += 4) {
            k.group<kMod>(j.src, u, v, all, d + x);
            u = _mm_add_epi32(u, k.du4);
            v = _mm_add_epi32(v, k.dv4);
        }
        if (const int rest = r.n - x; rest > 0) {
            if (b.width - (r.x + r.n) >= 4 - rest) {
                k.group<kMod>(j.src, u, v, _mm_cmplt_epi32(lane, _mm_set1_epi32(rest)), d + x);
            } else {
                for (int32_t uu = r.u + x * j.du, vv = r.v + x * j.dv; x < r.n; ++x, uu += j.du, vv += j.dv)
                    onePixel<kMod>(d + x, texel(j, uu, vv), j.m);
            }
        }
        walked += r.n;
    }
    return walked;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define FISHGAME_SOFT_AVX2 1
// The same eight pixels at a time, on processors with AVX2 (picked at run time).
#define FISHGAME_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
// As Sse2::scale, eight pixels.
FISHGAME_AVX2_INLINE __m256i scale8(__m256i x, __m256i fEven, __m256i fOdd) {
    const __m256i k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
    __m256i e = _mm256_and_si256(x, _mm256_set1_epi32(0x00ff00ff)), o = _mm256_srli_epi16(x, 8);
    e = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(e, fEven), k128), k257);
    o = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(o, fOdd), k128), k257);
    return _mm256_or_si256(e, _mm256_slli_epi16(o, 8));
}

template <bool kMod>
FISHGAME_AVX2_INLINE void group8(const uint32_t* src, __m256i u, __m256i v, __m256i rowStep, __m256i modEven,
                                 __m256i modOdd, __m256i keep, uint32_t* d) {
    const __m256i high = _mm256_set1_epi32(int(0xffff0000u));
    __m256i at = _mm256_madd_epi16(_mm256_or_si256(_mm256_srli_epi32(u, 16), _mm256_and_si256(v, high)), rowStep);
    at = _mm256_and_si256(at, keep);
    // Eight loads beat the gather instruction here.
    alignas(32) uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), at);
    __m256i s = _mm256_setr_epi32(int(src[i[0]]), int(src[i[1]]), int(src[i[2]]), int(src[i[3]]), int(src[i[4]]),
                                  int(src[i[5]]), int(src[i[6]]), int(src[i[7]]));
    s = _mm256_and_si256(s, keep);
    if constexpr (kMod) s = scale8(s, modEven, modOdd);
    __m256i ia = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(s, 24));
    ia = _mm256_or_si256(ia, _mm256_slli_epi32(ia, 16));
    __m256i* out = reinterpret_cast<__m256i*>(d);
    const __m256i dst = _mm256_loadu_si256(out);
    _mm256_storeu_si256(out, _mm256_add_epi8(scale8(dst, ia, ia), s));
}

template <bool kMod>
__attribute__((target("avx2"))) int64_t rowsAvx2(const Job& j, const Band& b) {
    const uint32_t* src = j.src;
    const __m256i rowStep = _mm256_set1_epi32(int((uint32_t(j.pitch) << 16) | 1u));
    const __m256i modEven = _mm256_set1_epi32(int(uint32_t(j.m[0]) | (uint32_t(j.m[2]) << 16)));
    const __m256i modOdd = _mm256_set1_epi32(int(uint32_t(j.m[1]) | (uint32_t(j.m[3]) << 16)));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), all = _mm256_set1_epi32(-1);
    const __m256i duLane = _mm256_mullo_epi32(lane, _mm256_set1_epi32(j.du));
    const __m256i dvLane = _mm256_mullo_epi32(lane, _mm256_set1_epi32(j.dv));
    const __m256i du8 = _mm256_set1_epi32(8 * j.du), dv8 = _mm256_set1_epi32(8 * j.dv);
    int64_t walked = 0;
    RowWalk rows(j, b, true);
    int y;
    RowSpan r;
    while (rows.next(y, r)) {
        uint32_t* d = b.row(y) + r.x;
        __m256i u = _mm256_add_epi32(_mm256_set1_epi32(r.u), duLane);
        __m256i v = _mm256_add_epi32(_mm256_set1_epi32(r.v), dvLane);
        int x = 0;
        for (; x + 8 <= r.n; x += 8) {
            group8<kMod>(src, u, v, rowStep, modEven, modOdd, all, d + x);
            u = _mm256_add_epi32(u, du8);
            v = _mm256_add_epi32(v, dv8);
        }
        if (const int rest = r.n - x; rest > 0) {
            if (b.width - (r.x + r.n) >= 8 - rest) {
                group8<kMod>(src, u, v, rowStep, modEven, modOdd, _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), lane), d + x);
            } else {
                for (int32_t uu = r.u + x * j.du, vv = r.v + x * j.dv; x < r.n; ++x, uu += j.du, vv += j.dv)
                    onePixel<kMod>(d + x, texel(j, uu, vv), j.m);
            }
        }
        walked += r.n;
    }
    return walked;
}
#endif

decltype(Job::rows) pickRows(bool modulated, bool opaque, int pitch) {
    if (opaque && !modulated) return rowsCopy;
    // The multiply-add takes 16-bit texel coordinates and pitch.
    const int limit = groupLimit.load(std::memory_order_relaxed);
#if defined(FISHGAME_SOFT_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (pitch < 32768 && avx2 && limit >= 8) return modulated ? rowsAvx2<true> : rowsAvx2<false>;
#endif
#if defined(__SSE2__)
    if (pitch < 32768 && limit >= 4) return modulated ? rowsSse2<true> : rowsSse2<false>;
#endif
    (void)pitch, (void)limit;
    return modulated ? rowsScalar<true> : rowsScalar<false>;
}

}  // namespace

// Bands of the target drawn by worker threads, the calling thread taking the first.
struct SoftTarget::Pool {
    std::vector<std::thread> workers;
    std::mutex mu;
    std::condition_variable wake, done;
    const std::vector<Job>* jobs = nullptr;
    uint8_t* target = nullptr;
    int pitch = 0, width = 0, y0 = 0, y1 = 0, bands = 1;
    uint64_t round = 0;
    int busy = 0;
    bool quit = false;
    std::vector<int64_t> covered;

    explicit Pool(int n) : bands(n), covered(size_t(n), 0) {
        for (int i = 1; i < n; ++i) workers.emplace_back([this, i] { loop(i); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> l(mu);
            quit = true;
        }
        wake.notify_all();
        for (auto& t : workers) t.join();
    }
    void band(int i) {
        const int rows = y1 - y0;
        const int from = y0 + int(int64_t(rows) * i / bands), to = y0 + int(int64_t(rows) * (i + 1) / bands);
        int64_t c = 0;
        const Band b{target, pitch, width, from, to};
        for (const Job& j : *jobs) c += j.rows(j, b);
        covered[size_t(i)] = c;
    }
    void loop(int i) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(mu);
                wake.wait(l, [&] { return quit || round != seen; });
                if (quit) return;
                seen = round;
            }
            band(i);
            {
                std::lock_guard<std::mutex> l(mu);
                if (--busy == 0) done.notify_one();
            }
        }
    }
    int64_t run(const std::vector<Job>& js, SDL_Surface* s, int from, int to) {
        {
            std::lock_guard<std::mutex> l(mu);
            jobs = &js, target = static_cast<uint8_t*>(s->pixels), pitch = s->pitch, width = s->w;
            y0 = from, y1 = to;
            busy = bands - 1;
            ++round;
        }
        wake.notify_all();
        band(0);
        std::unique_lock<std::mutex> l(mu);
        done.wait(l, [&] { return busy == 0; });
        int64_t sum = 0;
        for (int64_t c : covered) sum += c;
        return sum;
    }
};

int SoftCores() {
#if defined(__linux__)
    // The cores this process may run on (taskset, containers), not all the machine has.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int MeasureBandThreads() {
    const int most = std::min(SoftCores(), 4);
    if (most < 2) return 1;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
    SoftFormat f;
    if (!r || !SoftFormatOf(s->format->format, &f)) {
        if (r) SDL_DestroyRenderer(r);
        if (s) SDL_FreeSurface(s);
        return 1;
    }
    // A fish-like picture: an ellipse with soft edges, drawn turned all over the frame.
    constexpr int kW = 160, kH = 80;
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double dx = (x + 0.5 - kW / 2.0) / (kW / 2.0), dy = (y + 0.5 - kH / 2.0) / (kH / 2.0);
            const double d = dx * dx + dy * dy;
            uint8_t* p = &rgba[(size_t(y) * kW + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / kW), p[1] = uint8_t(y * 255 / kH), p[2] = 128;
            p[3] = d >= 1 ? 0 : d > 0.8 ? uint8_t((1 - d) * 5 * 255) : 255;
        }
    SoftImage img;
    MakeSoftImage(rgba.data(), kW, kH, kW * 4, f, &img);
    auto frame = [&](SoftTarget& t) {
        t.Begin(s);
        for (int i = 0; i < 300; ++i) {
            const float a = float(i) * 0.7f, c = std::cos(a), sn = std::sin(a);
            const Vec2 o{float((i * 211) % 1280), float((i * 97) % 720)};
            t.Draw(img, 0, 0, kW, kH, o, {c * kW, sn * kW}, {-sn * kH, c * kH});
        }
        t.End();
    };
    auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    double best = 0, cpuOne = 0;
    int chosen = 1;
    for (int n = 1; n <= most; ++n) {
        SoftTarget t(r, n);
        frame(t);
        double fastest = 1e30, cpu = 1e30;
        for (int round = 0; round < 3; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = cpuNow();
            frame(t);
            fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu = std::min(cpu, cpuNow() - c0);
        }
        if (n == 1) {
            best = fastest, cpuOne = cpu;
            continue;
        }
        // A thread more pays when it takes a fifth off the frame without adding more than a
        // fifth to the processor time it costs (waking, sharing caches): a window's cost is
        // counted in cores, not only in frame time.
        if (fastest < best * 0.8 && cpu < cpuOne * 1.2) {
            best = fastest;
            chosen = n;
        } else {
            break;
        }
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
    return chosen;
}

SoftTarget::SoftTarget(SDL_Renderer* r, int threads) : r_(r) {
    // Never more bands than cores: on one core the calling thread draws alone.
    const int cores = SoftCores();
    threads_ = std::clamp(threads <= 0 ? std::min(cores, 4) : threads, 1, std::min(cores, 16));
    if (threads_ > 1) pool_ = std::make_unique<Pool>(threads_);
}

SoftTarget::~SoftTarget() = default;

bool SoftTarget::Begin(SDL_Surface* s) {
    surface_ = nullptr;
    pending_.clear();
    SoftFormat f;
    if (!s || !s->pixels || SDL_MUSTLOCK(s) || !SoftFormatOf(s->format->format, &f)) return false;
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(r_, &ow, &oh) != 0 || ow != s->w || oh != s->h) return false;
    float sx = 1, sy = 1;
    SDL_RenderGetScale(r_, &sx, &sy);
    if (!(sx > 0) || !(sy > 0)) return false;
    SDL_Rect lv{};
    SDL_RenderGetViewport(r_, &lv);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r_, &lw, &lh);
    int vx, vy, vw, vh;
    if (lw > 0 && lh > 0) {
        // SDL centres the scaled logical screen (letterboxing); it reports the viewport in
        // logical units, rounded down, which loses the device offset, so it is worked out here
        // and checked against what SDL reports.
        vw = std::min(ow, int(std::floor(double(lw) * sx + 1e-3)));
        vh = std::min(oh, int(std::floor(double(lh) * sy + 1e-3)));
        vx = (ow - vw) / 2;
        vy = (oh - vh) / 2;
        auto near = [](double device, float scale, int logical) { return std::fabs(device / scale - logical) <= 1.001; };
        if (!near(vx, sx, lv.x) || !near(vy, sy, lv.y) || !near(vw, sx, lv.w) || !near(vh, sy, lv.h)) {
            if (!toldViewport_) Log::Warning("draw: unexpected logical viewport; sprites go through SDL");
            toldViewport_ = true;
            return false;
        }
    } else {
        vx = int(std::lround(lv.x * sx)), vy = int(std::lround(lv.y * sy));
        vw = int(std::lround(lv.w * sx)), vh = int(std::lround(lv.h * sy));
    }
    viewX_ = vx, viewY_ = vy, viewW_ = vw, viewH_ = vh;
    scaleX_ = sx, scaleY_ = sy;
    offX_ = float(vx), offY_ = float(vy);
    format_ = f;
    surface_ = s;
    takeClip();
    sdlQueued_ = true;  // whatever SDL drew before Begin
    return true;
}

void SoftTarget::takeClip() {
    const int vx = viewX_, vy = viewY_;
    int cx0 = vx, cy0 = vy, cx1 = vx + viewW_, cy1 = vy + viewH_;
    if (SDL_RenderIsClipEnabled(r_)) {
        SDL_Rect c{};
        SDL_RenderGetClipRect(r_, &c);
        cx0 = std::max(cx0, vx + int(std::lround(c.x * scaleX_)));
        cy0 = std::max(cy0, vy + int(std::lround(c.y * scaleY_)));
        cx1 = std::min(cx1, vx + int(std::lround((c.x + c.w) * scaleX_)));
        cy1 = std::min(cy1, vy + int(std::lround((c.y + c.h) * scaleY_)));
    }
    clipX0_ = std::max(cx0, 0), clipY0_ = std::max(cy0, 0);
    clipX1_ = std::min(cx1, surface_->w), clipY1_ = std::min(cy1, surface_->h);
}

void SoftTarget::ClipChanged() {
    if (!surface_) return;
    runPending();
    takeClip();
}

void SoftTarget::End() {
    runPending();
    // Copies not drawn in a frame that drew go (a skipped frame keeps them).
    if (stats_.draws > 0)
        std::erase_if(resampled_, [](const std::unique_ptr<Resampled>& c) { return !c->used; });
    for (auto& c : resampled_) c->used = false;
    surface_ = nullptr;
}

void SoftTarget::useResampled(Job& j, uint64_t version) {
    // A plain copy of rows gains nothing; a copy larger than the target is not kept.
    if (j.du == 1 << 16 && j.dv == 0) return;
    const size_t w = size_t(j.x1 - j.x0), h = size_t(j.y1 - j.y0);
    if (w * h > size_t(surface_->w) * size_t(surface_->h)) return;
    for (auto& c : resampled_)
        if (c->version == version && sameDraw(c->key, j)) {
            c->used = true;
            j.rows = rowsResampled;
            j.cache = c.get();
            j.fill = false;
            return;
        }
    // Room for a background and some smaller opaque pieces; those not drawn this frame go first.
    constexpr size_t kKept = 8;
    const size_t budget = 2 * size_t(surface_->w) * size_t(surface_->h);
    auto held = [&] {
        size_t n = 0;
        for (auto& c : resampled_) n += c->px.size();
        return n;
    };
    while (!resampled_.empty() && (resampled_.size() >= kKept || held() + w * h > budget)) {
        auto old = std::find_if(resampled_.begin(), resampled_.end(), [](const auto& c) { return !c->used; });
        if (old == resampled_.end()) return;  // all drawn this frame: this one is drawn as it is
        resampled_.erase(old);
    }
    auto c = std::make_unique<Resampled>();
    c->key = j;
    c->version = version;
    c->w = int(w);
    c->px.resize(w * h);
    c->spanX.assign(h, 0);
    c->spanN.assign(h, 0);
    c->used = true;
    j.rows = rowsResampled;
    j.cache = c.get();
    j.fill = true;
    resampled_.push_back(std::move(c));
}

void SoftTarget::SdlDrawing() {
    if (!surface_) return;
    runPending();
    sdlQueued_ = true;
}

void SoftTarget::runPending() {
    if (pending_.empty()) return;
    stats_.pixels += pool_->run(pending_, surface_, clipY0_, clipY1_);
    pending_.clear();
}

bool SoftTarget::prepare(const SoftImage& img, int sx, int sy, int sw, int sh, Vec2 origin, Vec2 alongU, Vec2 alongV,
                         uint8_t r, uint8_t g, uint8_t b, uint8_t a, Job& j) {
    if (!surface_ || a == 0 || sw <= 0 || sh <= 0 || clipX1_ <= clipX0_ || clipY1_ <= clipY0_) return false;
    // Per texel of the piece, in device pixels.
    const double ux = double(alongU.x) * scaleX_ / sw, uy = double(alongU.y) * scaleY_ / sw;
    const double vx = double(alongV.x) * scaleX_ / sh, vy = double(alongV.y) * scaleY_ / sh;
    double ox = offX_ + double(origin.x) * scaleX_, oy = offY_ + double(origin.y) * scaleY_;
    // Only the texels with alpha: the same samples, fewer pixels to walk.
    const SoftShape* kept = img.keptShape(sx, sy, sw, sh);
    const SoftShape rect = kept ? SoftShape{} : img.shape(sx, sy, sw, sh);
    const SoftShape& shape = kept ? *kept : rect;
    const int tx0 = std::max({sx, shape.x0, 0}), ty0 = std::max({sy, shape.y0, 0});
    const int tx1 = std::min({sx + sw, shape.x1, img.w}), ty1 = std::min({sy + sh, shape.y1, img.h});
    if (tx1 <= tx0 || ty1 <= ty0) return false;
    ox += ux * (tx0 - sx) + vx * (ty0 - sy);
    oy += uy * (tx0 - sx) + vy * (ty0 - sy);
    sw = tx1 - tx0, sh = ty1 - ty0;
    if (sw >= 32768 || sh >= 32768) return false;
    const double det = ux * vy - uy * vx;
    if (!(std::fabs(det) > 1e-12)) return false;

    j.src = img.pixels.data() + size_t(ty0) * size_t(img.w) + size_t(tx0);
    j.pitch = img.w, j.sw = sw, j.sh = sh;
    const double xs[4] = {ox, ox + ux * sw, ox + vx * sh, ox + ux * sw + vx * sh};
    const double ys[4] = {oy, oy + uy * sw, oy + vy * sh, oy + uy * sw + vy * sh};
    const double minX = std::min({xs[0], xs[1], xs[2], xs[3]}), maxX = std::max({xs[0], xs[1], xs[2], xs[3]});
    const double minY = std::min({ys[0], ys[1], ys[2], ys[3]}), maxY = std::max({ys[0], ys[1], ys[2], ys[3]});
    // Pixels whose centres can fall inside, with a pixel to spare.
    j.x0 = std::max(clipX0_, int(std::max(minX - 1.0, -1e6)));
    j.x1 = std::min(clipX1_, int(std::min(maxX + 2.0, 1e6)));
    j.y0 = std::max(clipY0_, int(std::max(minY - 1.0, -1e6)));
    j.y1 = std::min(clipY1_, int(std::min(maxY + 2.0, 1e6)));

    // Texel coordinates of the centre of pixel (x, y): the inverse of the piece's map.
    const double dudx = vy / det, dudy = -vx / det, dvdx = -uy / det, dvdy = ux / det;
    const double cx = 0.5 - ox, cy = 0.5 - oy;
    j.uBase = dudx * cx + dudy * cy, j.uDown = dudy, j.uAlong = dudx;
    j.vBase = dvdx * cx + dvdy * cy, j.vDown = dvdy, j.vAlong = dvdx;
    j.du = toFixed(std::clamp(dudx, -32000.0, 32000.0));
    j.dv = toFixed(std::clamp(dvdx, -32000.0, 32000.0));
    struct Coord {
        double base, along, down, size;
    };
    const double sumLo = double(shape.sumMin) - tx0 - ty0, difLo = double(shape.difMin) - tx0 + ty0;
    const Coord coords[4] = {
        {j.uBase, dudx, dudy, double(sw)},
        {j.vBase, dvdx, dvdy, double(sh)},
        {j.uBase + j.vBase - sumLo, dudx + dvdx, dudy + dvdy, double(shape.sumMax) - shape.sumMin},
        {j.uBase - j.vBase - difLo, dudx - dvdx, dudy - dvdy, double(shape.difMax) - shape.difMin},
    };
    for (int k = 0; k < 4; ++k) {
        const Coord& c = coords[k];
        if (std::fabs(c.along) > 1e-9) {
            // x = (0 - base - down * y) / along and (size - base - down * y) / along
            const double inv = 1.0 / c.along;
            Job::Line a{-c.base * inv, -c.down * inv}, b{(c.size - c.base) * inv, -c.down * inv};
            if (inv < 0) std::swap(a, b);
            j.lo[k] = a, j.hi[k] = b;
        } else if (std::fabs(c.down) > 1e-9) {
            // Constant along rows: it bounds the rows instead.
            double ya = (-c.base) / c.down, yb = (c.size - c.base) / c.down;
            if (ya > yb) std::swap(ya, yb);
            j.y0 = std::max(j.y0, int(std::max(ya - 1.0, -1e6)));
            j.y1 = std::min(j.y1, int(std::min(yb + 2.0, 1e6)));
        } else if (c.base < -1e-6 || c.base > c.size + 1e-6) {
            return false;
        }
    }
    if (j.x1 <= j.x0 || j.y1 <= j.y0) return false;

    // Colours are premultiplied, so they take the alpha factor too.
    const uint32_t c[3] = {r, g, b};
    const int shifts[3] = {format_.rShift, format_.gShift, format_.bShift};
    for (int i = 0; i < 3; ++i) j.m[shifts[i] / 8] = uint16_t((c[i] * a + 127) / 255);
    j.m[3] = a;
    j.rows = pickRows((r & g & b & a) != 255, shape.opaque, j.pitch);
    // The walk strays from the exact map by at most a 2^-17 texel a step and one at its start,
    // on both coordinates; the cut is widened by that much in device pixels.
    if (outlineCut_ && shape.outline && j.rows != rowsCopy && std::fabs(dudx) < 32000 && std::fabs(dvdx) < 32000) {
        j.outline = shape.outline->points.data();
        j.outlineN = int(shape.outline->points.size() / 2);
        j.alongX = ux, j.alongY = uy, j.downX = vx, j.downY = vy;
        j.atX = ox - ux * tx0 - vx * ty0, j.atY = oy - uy * tx0 - vy * ty0;
        const double stray = double(j.x1 - j.x0 + 2) / 131072.0 * std::sqrt(2.0);
        j.slop = stray * std::sqrt(ux * ux + uy * uy + vx * vx + vy * vy) + 1e-6;
    }
    return true;
}

bool SoftTarget::Covers(const SoftImage& img, int sx, int sy, int sw, int sh, Vec2 origin, Vec2 alongU, Vec2 alongV,
                        uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Job j;
    if (!prepare(img, sx, sy, sw, sh, origin, alongU, alongV, r, g, b, a, j) || j.rows != rowsCopy) return false;
    const int w = surface_->w, h = surface_->h;
    if (j.x0 != 0 || j.y0 != 0 || j.x1 != w || j.y1 != h) return false;
    for (int y = 0; y < h; ++y) {
        RowSpan rs;
        if (!rowSpan(j, y, rs) || rs.x != 0 || rs.n != w) return false;
    }
    return true;
}

void SoftTarget::Draw(const SoftImage& img, int sx, int sy, int sw, int sh, Vec2 origin, Vec2 alongU, Vec2 alongV,
                      uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Job j;
    if (!prepare(img, sx, sy, sw, sh, origin, alongU, alongV, r, g, b, a, j)) return;
    if (j.rows == rowsCopy) useResampled(j, img.version);

    if (sdlQueued_) {
        SDL_RenderFlush(r_);
        sdlQueued_ = false;
    }
    ++stats_.draws;
    if (pool_) {
        pending_.push_back(j);
        return;
    }
    stats_.pixels += j.rows(j, {static_cast<uint8_t*>(surface_->pixels), surface_->pitch, surface_->w, clipY0_, clipY1_});
}

}  // namespace engine::sdl
