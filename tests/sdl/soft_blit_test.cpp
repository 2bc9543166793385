// The software renderer's direct drawing path: a test sprite turned, mirrored, scaled and
// tinted lands where an independent mapping says, matches SDL's own textured triangles within
// a pixel, stays inside the viewport and its rows, keeps its place among SDL's draws, and the
// painter draws a scene the same with and without it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/sdl/frontend.h"
#include "engine/sdl/painter.h"
#include "engine/sdl/soft_blit.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "test_image.h"

using namespace engine;
using engine::sdl::SoftTarget;

namespace {

// The channels are int rather than bytes so that differences can go below zero without wrapping.
// The default value is fully transparent, which the code below returns as {} for "no sprite here".
struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// 40 x 24 texels: four quadrants inside a 3-texel transparent border; the lower right one is
// see-through, so blending of texel alpha shows too.
constexpr int kW = 40, kH = 24, kBorder = 3;
// The order is upper left, upper right, lower left, lower right, to match the index worked out in
// spriteTexel.
const Rgba kQuadrants[4] = {{230, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 230, 255}, {240, 220, 40, 160}};
const Rgba kBackground{20, 60, 100, 255};

// The lower half adds 2 to the index and the right half adds 1. Texel (25, 15) lies right of 20
// and below 12, so it takes entry 3, the see-through one. The four different colours make a wrong
// turn or a wrong mirroring visible.
Rgba spriteTexel(int x, int y) {
    if (x < kBorder || y < kBorder || x >= kW - kBorder || y >= kH - kBorder) return {};
    return kQuadrants[(y >= kH / 2 ? 2 : 0) + (x >= kW / 2 ? 1 : 0)];
}

// Packs the sprite as rows from the top with 4 bytes a texel in the order r, g, b, a and no
// padding, so users of the buffer must give a pitch of kW * 4.
std::vector<uint8_t> spriteRgba() {
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            Rgba c = spriteTexel(x, y);
            uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
        }
    return px;
}

// 255 leaves a channel unchanged, so the default tint has no effect.
struct Tint {
    int r = 255, g = 255, b = 255, a = 255;
};

// Straight alpha over the background, as SDL's blend mode BLEND with texture modulation.
Rgba blended(Rgba t, Tint m, Rgba under) {
    // Texel alpha and tint alpha multiply. For the see-through quadrant at 160 under a tint alpha
    // of 128 this is 0.627 * 0.502 = 0.315, so about a third sprite and two thirds background.
    // With a transparent texel a is 0 and the result is the background.
    const double a = t.a / 255.0 * (m.a / 255.0);
    auto ch = [&](int c, int mod, int d) { return int(std::lround(c * (mod / 255.0) * a + d * (1 - a))); };
    return {ch(t.r, m.r, under.r), ch(t.g, m.g, under.g), ch(t.b, m.b, under.b), 255};
}

// Where the sprite goes: its centre, turn (degrees clockwise on screen, y down), size factor
// and mirroring, in the renderer's logical pixels.
struct Place {
    // The default centre is the middle of the 160 x 120 surface most tests draw on.
    float cx = 80, cy = 60, angle = 0, scale = 1;
    bool flipH = false, flipV = false;
};

struct Quad {
    Vec2 origin, alongU, alongV;  // texel (0, 0), the rows' direction, the columns' direction
};

Quad quadOf(const Place& p, int w = kW, int h = kH) {
    const float th = p.angle * kPi / 180.0f, c = std::cos(th), s = std::sin(th);
    auto turn = [&](float x, float y) { return Vec2{(x * c - y * s) * p.scale, (x * s + y * c) * p.scale}; };
    Vec2 corner = turn(p.flipH ? w / 2.0f : -w / 2.0f, p.flipV ? h / 2.0f : -h / 2.0f);
    return {{p.cx + corner.x, p.cy + corner.y}, turn(float(p.flipH ? -w : w), 0), turn(0, float(p.flipV ? -h : h))};
}

// The texel under the centre of pixel (x, y), worked backwards from the placement; near is
// set within a pixel of a change of colour, where either side is right.
Rgba expectedAt(const Place& p, int x, int y, bool* near) {
    // Undoes the steps of quadOf without sharing its code: turn by the opposite angle, divide by
    // the scale, then mirror back. A mistake in one of the two therefore shows up as a mismatch.
    const float th = -p.angle * kPi / 180.0f, c = std::cos(th), s = std::sin(th);
    // The half moves from the pixel's corner to its centre, the point where its colour is taken.
    const float qx = x + 0.5f - p.cx, qy = y + 0.5f - p.cy;
    float lx = (qx * c - qy * s) / p.scale, ly = (qx * s + qy * c) / p.scale;
    if (p.flipH) lx = -lx;
    if (p.flipV) ly = -ly;
    const float tx = lx + kW / 2.0f, ty = ly + kH / 2.0f;
    // Finds the distance, in texels, to the nearest line where the colour can change: the outer
    // edge, the inside of the border, or the middle. Multiplied by the scale it becomes pixels. A
    // texel position of 19.7 at scale 2.5 is 0.3 * 2.5 = 0.75 pixels from the middle, so it counts
    // as near.
    float edge = 1e9f;
    for (float e : {0.0f, float(kBorder), kW / 2.0f, float(kW - kBorder), float(kW)}) edge = std::min(edge, std::fabs(tx - e));
    for (float e : {0.0f, float(kBorder), kH / 2.0f, float(kH - kBorder), float(kH)}) edge = std::min(edge, std::fabs(ty - e));
    *near = edge * p.scale < 1.0f;
    // Tested before the conversion to int, which cuts towards zero and would turn -0.5 into texel
    // 0.
    if (tx < 0 || ty < 0 || tx >= kW || ty >= kH) return {};
    return spriteTexel(int(tx), int(ty));
}

// Alpha is left out of the comparison, so this suits opaque targets; the test on an alpha target
// checks that channel itself.
bool close(Rgba a, Rgba b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// A target surface with guard pixels after each row and guard rows below, filled with the
// background, and SDL's software renderer over it.
class Surface {
public:
    static constexpr uint32_t kGuard = 0xdeadbeefu;
    // Each row has 5 guard pixels after it and 2 guard rows follow the last, so a 160-pixel row
    // takes 165 entries. Without a logical size the renderer works in surface pixels; with one,
    // SDL scales and adds bars. The SDL surface uses px_ in place, so that vector must not grow or
    // move, and copying the class is forbidden below.
    Surface(int w, int h, int logicalW = 0, int logicalH = 0, uint32_t format = SDL_PIXELFORMAT_RGB888)
        : w_(w), h_(h), stride_(w + 5), px_(size_t(stride_) * size_t(h + 2), kGuard) {
        surface_ = SDL_CreateRGBSurfaceWithFormatFrom(px_.data(), w, h, 32, stride_ * 4, format);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        if (logicalW > 0) SDL_RenderSetLogicalSize(renderer_, logicalW, logicalH);
        // The colour is packed in the surface's own format, and the rows are filled by hand up to
        // w so that the guards keep their value.
        const uint32_t bg = SDL_MapRGB(surface_->format, uint8_t(kBackground.r), uint8_t(kBackground.g),
                                       uint8_t(kBackground.b));
        for (int y = 0; y < h; ++y) std::fill_n(&px_[size_t(y) * size_t(stride_)], w, bg);
    }
    // The renderer draws into the surface, so it goes first. SDL does not own the pixels; the
    // vector releases them after this body has run.
    ~Surface() {
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    SDL_Renderer* renderer() const { return renderer_; }
    SDL_Surface* surface() const { return surface_; }
    int width() const { return w_; }
    int height() const { return h_; }
    // Reads the memory behind the surface, so draws that SDL still holds in its queue are not seen
    // until they are flushed.
    Rgba at(int x, int y) const {
        Uint8 r, g, b;
        SDL_GetRGB(px_[size_t(y) * size_t(stride_) + size_t(x)], surface_->format, &r, &g, &b);
        return {r, g, b, 255};
    }
    // Looks at everything outside the w_ x h_ area. A span that runs one pixel too far to the
    // right would change the first guard of its row, which a check of the visible pixels would
    // miss.
    bool guardsIntact() const {
        for (size_t i = 0; i < px_.size(); ++i) {
            const int x = int(i % size_t(stride_)), y = int(i / size_t(stride_));
            if ((x >= w_ || y >= h_) && px_[i] != kGuard) return false;
        }
        return true;
    }

private:
    int w_, h_, stride_;
    std::vector<uint32_t> px_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

// The image is converted for the target's pixel format, so it must be made for the very surface it
// will be drawn on and not reused on one of another format.
engine::sdl::SoftImage softSprite(const Surface& c) {
    engine::sdl::SoftFormat f;
    EXPECT_TRUE(engine::sdl::SoftFormatOf(c.surface()->format->format, &f));
    engine::sdl::SoftImage img;
    std::vector<uint8_t> px = spriteRgba();
    engine::sdl::MakeSoftImage(px.data(), kW, kH, kW * 4, f, &img);
    return img;
}

// Draws one sprite through the direct path and returns the number of pixels the target counted.
// Drawing has to lie between Begin and End, and the callers read the surface after End.
int64_t drawDirect(Surface& c, const Place& p, Tint t) {
    engine::sdl::SoftImage img = softSprite(c);
    SoftTarget target(c.renderer());
    EXPECT_TRUE(target.Begin(c.surface()));
    Quad q = quadOf(p);
    target.Draw(img, 0, 0, kW, kH, q.origin, q.alongU, q.alongV, uint8_t(t.r), uint8_t(t.g), uint8_t(t.b),
                uint8_t(t.a));
    target.End();
    return target.stats().pixels;
}

// The reference picture: the same quad as drawDirect, but through SDL's textured triangles.
void drawWithSdl(Surface& c, const Place& p, Tint t) {
    std::vector<uint8_t> px = spriteRgba();
    SDL_Texture* tex = SDL_CreateTexture(c.renderer(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kW, kH);
    SDL_UpdateTexture(tex, nullptr, px.data(), kW * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    Quad q = quadOf(p);
    // The corners go round the quad and the texture coordinates follow in the same order. The
    // indices split it into two triangles that share the diagonal from corner 0 to corner 2.
    const Vec2 corners[4] = {q.origin, q.origin + q.alongU, q.origin + q.alongU + q.alongV, q.origin + q.alongV};
    const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {{corners[i].x, corners[i].y}, {uint8_t(t.r), uint8_t(t.g), uint8_t(t.b), uint8_t(t.a)}, uv[i]};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(c.renderer(), tex, v, 4, idx, 6);
    // Without the flush the triangles could still be queued when the test reads the surface memory
    // directly.
    SDL_RenderFlush(c.renderer());
    SDL_DestroyTexture(tex);
}

// Pixels of a that differ from b and from all of b's pixels within `reach` (a shift along an
// edge). SDL's triangles sample up to about a texel off the exact map (on an enlarged sprite
// its colours run a pixel or two past the placement worked backwards); the direct path does
// not, so the comparison allows a texel.
int mismatches(const Surface& a, const Surface& b, int tol, int reach) {
    // The count is one-sided: something missing from a can go unnoticed when other pixels of b
    // nearby match. The callers that need both directions call it twice with the surfaces swapped.
    int bad = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool ok = false;
            for (int dy = -reach; dy <= reach && !ok; ++dy)
                for (int dx = -reach; dx <= reach && !ok; ++dx) {
                    int xx = x + dx, yy = y + dy;
                    // Neighbours beyond the border of b are passed over, so a pixel at the edge
                    // has fewer chances to match.
                    if (xx >= 0 && yy >= 0 && xx < b.width() && yy < b.height()) ok = close(a.at(x, y), b.at(xx, yy), tol);
                }
            bad += !ok;
        }
    return bad;
}

// The name becomes part of the test's name, so it may hold just letters, digits and underscores.
struct Case {
    const char* name;
    Place place;
    Tint tint;
};

const Case kCases[] = {
    {"Upright", {}, {}},
    {"QuarterTurn", {80, 60, 90}, {}},
    {"Turn37", {80, 60, 37}, {}},
    {"MirroredAcross", {80, 60, 0, 1, true, false}, {}},
    {"MirroredBothWaysTurned", {80, 60, 37, 1, true, true}, {}},
    {"Enlarged", {80, 60, -20, 2.5f}, {}},
    {"Shrunk", {80, 60, 150, 0.6f}, {}},
    {"Tinted", {80, 60, 37}, {255, 128, 0, 255}},
    {"HalfSeeThrough", {80, 60, 37}, {255, 255, 255, 128}},
    {"TintedAndFaded", {80, 60, 200, 1.3f, false, true}, {100, 200, 255, 90}},
};

// Pixel groups of 8 (AVX2), 4 (SSE2) and 1 must draw alike.
class SoftBlit : public ::testing::TestWithParam<std::tuple<Case, int>> {
protected:
    // The group limit is a setting shared by the whole process, so TearDown puts it back to 8 for
    // the tests that follow.
    void SetUp() override { engine::sdl::SetSoftGroupLimit(std::get<1>(GetParam())); }
    void TearDown() override { engine::sdl::SetSoftGroupLimit(8); }
    const Case& param() const { return std::get<0>(GetParam()); }
};

TEST_P(SoftBlit, PixelsAreTheTexelsUnderThem) {
    const Case& c = param();
    Surface canvas(160, 120);
    EXPECT_GT(drawDirect(canvas, c.place, c.tint), 0);
    int checked = 0, inside = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            bool near = false;
            Rgba t = expectedAt(c.place, x, y, &near);
            // Next to a change of colour rounding decides which side a pixel takes, so such pixels
            // are not judged.
            if (near) continue;
            // Outside the sprite the expected texel is transparent and want is the plain
            // background, so this also catches pixels drawn where none belong. The tolerance of 2
            // leaves room for integer rounding in the blend.
            Rgba want = blended(t, c.tint, kBackground), got = canvas.at(x, y);
            ++checked;
            inside += t.a > 0;
            EXPECT_TRUE(close(got, want, 2)) << "at (" << x << ", " << y << "): " << got.r << "," << got.g << ","
                                              << got.b << " expected " << want.r << "," << want.g << "," << want.b;
            // Stops at the first wrong pixel; a wrong mapping would otherwise print thousands of
            // lines.
            if (::testing::Test::HasFailure()) return;
        }
    // Guards against a test that passes because it skipped too much. The opaque part is 34 x 18
    // texels, so at scale 1 more than 153 sprite pixels must have been compared, and at scale 0.6
    // more than 55. The next check wants over half of the 19200 pixels judged.
    EXPECT_GT(inside, int(0.25f * (kW - 2 * kBorder) * (kH - 2 * kBorder) * c.place.scale * c.place.scale));
    EXPECT_GT(checked, 160 * 120 / 2);
    EXPECT_TRUE(canvas.guardsIntact());
}

TEST_P(SoftBlit, MatchesSdlTrianglesWhenScaledAndLetterboxed) {
    // 300 x 200 logical pixels on a 200 x 150 surface: scaled by 2/3, bars above and below.
    const Case& c = param();
    Place p = c.place;
    // The sprite moves to the middle of the logical screen. The factor 1.5 cancels the 2/3 of the
    // logical size, so on the surface it has the size named in the case.
    p.cx = 150, p.cy = 100, p.scale *= 1.5f;
    Surface direct(200, 150, 300, 200), sdl(200, 150, 300, 200);
    const int64_t walked = drawDirect(direct, p, c.tint);
    drawWithSdl(sdl, p, c.tint);
    // The size of one texel in surface pixels, rounded up. Upright gives 1.5 * 2 / 3 = 1, and
    // Enlarged gives 3.75 * 2 / 3 = 2.5, so 3.
    const int texel = std::max(1, int(std::ceil(p.scale * 2 / 3)));
    EXPECT_GT(walked, 100);
    // One pixel in a hundred may differ. The first count finds what the direct path drew and SDL
    // did not, the second what the direct path left out.
    EXPECT_LE(mismatches(direct, sdl, 6, texel), walked / 100);
    EXPECT_LE(mismatches(sdl, direct, 6, texel), walked / 100);
    EXPECT_TRUE(direct.guardsIntact());
}

// Ten placements times three group sizes give 30 tests, named after both, such as Turn37_by4.
INSTANTIATE_TEST_SUITE_P(Placements, SoftBlit, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(8, 4, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_by" +
                                    std::to_string(std::get<1>(info.param));
                         });

class SoftBlitEdges : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { engine::sdl::SetSoftGroupLimit(GetParam()); }
    void TearDown() override { engine::sdl::SetSoftGroupLimit(8); }
};

TEST_P(SoftBlitEdges, ClippedToTheViewportAndRows) {
    // Large sprites hanging over every edge of the logical screen; the bars stay as they were.
    const Place places[] = {{0, 0, 30, 3}, {300, 0, -60, 3}, {0, 200, 120, 3}, {300, 200, 10, 3}, {150, -20, 90, 4}};
    for (const Place& p : places) {
        Surface direct(200, 150, 300, 200), sdl(200, 150, 300, 200);
        const int64_t walked = drawDirect(direct, p, {});
        drawWithSdl(sdl, p, {});
        EXPECT_GT(walked, 100) << "at " << p.cx << ", " << p.cy;
        // The reach is again one texel in surface pixels: 2 at scale 3, and 8 / 3 rounded up to 3
        // at scale 4.
        EXPECT_LE(mismatches(direct, sdl, 6, int(std::ceil(p.scale * 2 / 3))), walked / 100)
            << "at " << p.cx << ", " << p.cy;
        // The quads hang over the right and lower edges, so a span that is not cut at the row's
        // end would write into the guards.
        EXPECT_TRUE(direct.guardsIntact()) << "at " << p.cx << ", " << p.cy;
        // 2/3 of 200 is 133 rows, centred: 8 rows of bar above and 9 below.
        for (int x = 0; x < 200; ++x)
            for (int y : {0, 7, 141, 149}) ASSERT_TRUE(close(direct.at(x, y), kBackground, 0)) << x << ", " << y;
    }
}

TEST_P(SoftBlitEdges, NothingOffTheScreen) {
    Surface canvas(160, 120);
    // At scale 2 the sprite's half diagonal is about 47 pixels, so one centred at x -200 ends far
    // left of the screen in whatever direction it is turned. The count must be exactly 0, not
    // merely leave the picture unchanged.
    EXPECT_EQ(drawDirect(canvas, {-200, 60, 45, 2}, {}), 0);
    EXPECT_EQ(drawDirect(canvas, {80, 400, 0, 1}, {}), 0);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) ASSERT_TRUE(close(canvas.at(x, y), kBackground, 0));
}

INSTANTIATE_TEST_SUITE_P(Groups, SoftBlitEdges, ::testing::Values(8, 4, 1));

TEST(SoftBlitFormats, TargetsItCannotDrawIntoAreRefused) {
    engine::sdl::SoftFormat f;
    EXPECT_TRUE(engine::sdl::SoftFormatOf(SDL_PIXELFORMAT_RGB888, &f));
    EXPECT_TRUE(engine::sdl::SoftFormatOf(SDL_PIXELFORMAT_ABGR8888, &f));
    // In ABGR8888 red sits in the lowest bits, so its shift is 0. This shows that the format is
    // really read from the masks and not assumed.
    EXPECT_EQ(f.rShift, 0);
    EXPECT_FALSE(engine::sdl::SoftFormatOf(SDL_PIXELFORMAT_RGBA8888, &f));  // alpha in the low byte
    EXPECT_FALSE(engine::sdl::SoftFormatOf(SDL_PIXELFORMAT_RGB565, &f));
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    {
        // The inner block ends the target's life before its renderer is destroyed. After a refused
        // Begin the target must report that it is not active, so the caller can leave the drawing
        // to SDL.
        SoftTarget t(r);
        EXPECT_FALSE(t.Begin(s));
        EXPECT_FALSE(t.active());
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
}

TEST(SoftBlitFormats, AlphaTargetsGetStraightAlphaCoverage) {
    Surface c(160, 120, 0, 0, SDL_PIXELFORMAT_ARGB8888);
    // Replaces the opaque background that the constructor put there, so that the alpha left in the
    // target comes from the sprite alone.
    SDL_FillRect(c.surface(), nullptr, 0);  // transparent black
    drawDirect(c, {}, {255, 255, 255, 128});
    Uint8 r, g, b, a;
    // The default placement starts at (60, 48), so pixel (70, 54) shows texel (10, 6). The pitch
    // is in bytes and is divided by 4 to step through 32-bit pixels.
    uint32_t px = static_cast<uint32_t*>(c.surface()->pixels)[54 * (c.surface()->pitch / 4) + 70];  // red quadrant
    SDL_GetRGBA(px, c.surface()->format, &r, &g, &b, &a);
    EXPECT_NEAR(a, 128, 1);
    EXPECT_NEAR(r, 115, 2);  // 230 * 128 / 255 over black
}

// Bands drawn on several threads give the same pixels as one thread, SDL's draws in between
// included.
TEST(SoftBlitBands, SameAsOneThread) {
    // Draws the same 24 sprites with the given number of threads. They overlap and most are
    // see-through, so a change in their order would change the colours.
    auto draw = [](Surface& c, int threads) {
        engine::sdl::SoftImage img = softSprite(c);
        SoftTarget t(c.renderer(), threads);
        // The number of threads is capped at the number of cores. On a machine with one core both
        // runs therefore use one thread.
        EXPECT_EQ(t.threads(), std::min(threads, engine::sdl::SoftCores()));
        EXPECT_TRUE(t.Begin(c.surface()));
        for (int i = 0; i < 24; ++i) {
            Quad q = quadOf({float(i * 13 % 300), float(i * 29 % 200), float(i * 47), 1.0f + float(i % 5) * 0.7f,
                             i % 2 == 1, i % 3 == 1});
            t.Draw(img, 0, 0, kW, kH, q.origin, q.alongU, q.alongV, 255, uint8_t(255 - i * 7), 255, uint8_t(255 - i * 5));
            if (i == 12) {
                // SDL's rectangle must cover sprites 0 to 12 and lie under the rest, so the
                // sprites drawn so far have to be finished in all bands before SDL draws.
                t.SdlDrawing();
                SDL_SetRenderDrawColor(c.renderer(), 250, 250, 250, 255);
                const SDL_Rect r{100, 50, 80, 60};
                SDL_RenderFillRect(c.renderer(), &r);
            }
        }
        t.End();
        return t.stats().pixels;
    };
    Surface one(200, 150, 300, 200), three(200, 150, 300, 200);
    const int64_t walked = draw(one, 1);
    // Equal totals show that no row is drawn twice or left out where two bands meet. The colours
    // are then compared with no tolerance.
    EXPECT_EQ(draw(three, 3), walked);
    int differ = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) differ += !close(one.at(x, y), three.at(x, y), 0);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(three.guardsIntact());
}

// A fish-like picture in a frame of transparent texels: a soft-edged body with a hole, a
// forked tail and a fin clear of the body, so that its rows have transparent ends of every
// length and gaps.
std::vector<uint8_t> fishRgba(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
            const double bx = (fx - 0.45) / 0.3, by = (fy - 0.5) / 0.33, body = bx * bx + by * by;
            const double hole = std::hypot((fx - 0.4) * w, (fy - 0.45) * h);
            const bool tail = fx > 0.72 && fx < 0.95 && std::fabs(fy - 0.5) > (0.95 - fx) * 0.6 &&
                              std::fabs(fy - 0.5) < (fx - 0.62) * 1.6;
            const bool fin = fx > 0.3 && fx < 0.42 && fy > 0.04 && fy < 0.1;
            int a = 0;
            if (body < 1 && hole > 2.5) a = body > 0.8 ? int((1 - body) * 5 * 255) : 255;
            if (tail || fin) a = std::max(a, 200);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((x * y) % 256), p[3] = uint8_t(a);
        }
    return px;
}

// Rows cut to a picture's outline leave the same pixels as the rows uncut, on every kernel and
// with bands, turned, mirrored, scaled, tinted and clipped; only fewer pixels are walked. The
// kernels' rows (worked out four at a time with AVX2) give the same pixels too.
TEST(SoftBlitOutline, CutRowsLeaveThePixelsAsTheyWere) {
    constexpr int kFw = 53, kFh = 37;
    const std::vector<uint8_t> rgba = fishRgba(kFw, kFh);
    std::vector<Rgba> first;
    for (int limit : {8, 4, 1})
        for (int threads : {1, 3}) {
            engine::sdl::SetSoftGroupLimit(limit);
            auto draw = [&](Surface& c, bool cut) {
                engine::sdl::SoftFormat f;
                EXPECT_TRUE(engine::sdl::SoftFormatOf(c.surface()->format->format, &f));
                engine::sdl::SoftImage img;
                engine::sdl::MakeSoftImage(rgba.data(), kFw, kFh, kFw * 4, f, &img);
                SoftTarget t(c.renderer(), threads);
                t.SetOutlineCut(cut);
                EXPECT_TRUE(t.Begin(c.surface()));
                for (int i = 0; i < 60; ++i) {
                    const float scale = 0.3f + float(i % 9) * 0.45f;
                    const float angle = i < 8 ? float(i) * 45.0f : float(i) * 37.3f + 0.7f;
                    const Place p{float((i * 53) % 340) - 20, float((i * 31) % 240) - 20, angle, scale, i % 3 == 1,
                                  i % 4 == 2};
                    const Quad q = quadOf(p, kFw, kFh);
                    const bool tinted = i % 5 == 3;
                    t.Draw(img, 0, 0, kFw, kFh, q.origin, q.alongU, q.alongV, 255, tinted ? 120 : 255, 255,
                           uint8_t(i % 7 == 6 ? 140 : 255));
                }
                t.End();
                return t.stats().pixels;
            };
            // 300 x 200 logical pixels on 200 x 150: scaled by 2/3 and letterboxed.
            Surface cut(200, 150, 300, 200), whole(200, 150, 300, 200);
            const int64_t walkedCut = draw(cut, true), walkedWhole = draw(whole, false);
            int differ = 0;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x) differ += !close(cut.at(x, y), whole.at(x, y), 0);
            EXPECT_EQ(differ, 0) << "groups of " << limit << ", " << threads << " threads";
            int differFromFirst = 0;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x) {
                    if (first.size() < size_t(200 * 150)) first.push_back(cut.at(x, y));
                    differFromFirst += !close(cut.at(x, y), first[size_t(y * 200 + x)], 0);
                }
            EXPECT_EQ(differFromFirst, 0) << "groups of " << limit << ", " << threads << " threads";
            EXPECT_LT(walkedCut, walkedWhole * 9 / 10);
            EXPECT_TRUE(cut.guardsIntact());
        }
    engine::sdl::SetSoftGroupLimit(8);
}

// SDL batches draw calls until a flush; drawing directly must not overtake them, nor they it.
TEST(SoftBlitOrder, SdlDrawsBetweenSpritesKeepTheirPlace) {
    // The driver and both hints have to be set before the video system, the window and the
    // renderer come into being. Batching is asked for because the test is about queued draws.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("order", 0, 0, 160, 120, 0);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(r, nullptr) << SDL_GetError();
    // The surface belongs to the window, so it is not freed here.
    SDL_Surface* s = SDL_GetWindowSurface(w);
    // Reads the window's surface memory without a flush, which is what makes the queue visible to
    // the test.
    auto at = [&](int x, int y) {
        Uint8 cr, cg, cb;
        SDL_GetRGB(static_cast<uint32_t*>(s->pixels)[y * (s->pitch / 4) + x], s->format, &cr, &cg, &cb);
        return Rgba{cr, cg, cb, 255};
    };
    const Rgba red{230, 30, 30, 255}, green{0, 255, 0, 255}, blue{30, 30, 230, 255};
    engine::sdl::SoftFormat f;
    ASSERT_TRUE(engine::sdl::SoftFormatOf(s->format->format, &f));
    // Makes a one-colour opaque image of 20 x 20 texels; the pitch of 80 is 20 * 4 bytes.
    auto solid = [&](Rgba c) {
        std::vector<uint8_t> px(20 * 20 * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = uint8_t(c.r), px[i + 1] = uint8_t(c.g), px[i + 2] = uint8_t(c.b), px[i + 3] = 255;
        engine::sdl::SoftImage img;
        engine::sdl::MakeSoftImage(px.data(), 20, 20, 80, f, &img);
        return img;
    };
    engine::sdl::SoftImage redImg = solid(red), blueImg = solid(blue);

    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    // The clear can still be queued when direct drawing starts. It has to reach the surface before
    // the red sprite, or it would wipe the sprite out later.
    SDL_RenderClear(r);
    SoftTarget t(r);
    ASSERT_TRUE(t.Begin(s));
    t.Draw(redImg, 0, 0, 20, 20, {20, 40}, {60, 0}, {0, 40});  // x 20..80
    // Announces that SDL draws next; it belongs before SDL's own calls. The blue Draw below must
    // in turn push the queued rectangle out first.
    t.SdlDrawing();
    SDL_SetRenderDrawColor(r, 0, 255, 0, 255);
    const SDL_Rect rect{60, 30, 40, 60};  // x 60..100
    SDL_RenderFillRect(r, &rect);
    // Batched: the rectangle is not in the surface yet, so the test means something.
    EXPECT_TRUE(close(at(90, 60), {0, 0, 0, 255}, 0));
    t.Draw(blueImg, 0, 0, 20, 20, {90, 40}, {50, 0}, {0, 40});  // x 90..140
    t.End();
    SDL_RenderFlush(r);
    // The four points read the layers. At x 40 there is just red, at 70 green lies over red, and
    // at 95 blue lies over green. The point (95, 35) is above the blue sprite, which starts at y
    // 40, so green must still show there.
    EXPECT_TRUE(close(at(40, 60), red, 0));
    EXPECT_TRUE(close(at(70, 60), green, 0));
    EXPECT_TRUE(close(at(95, 60), blue, 0));
    EXPECT_TRUE(close(at(95, 35), green, 0));
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The painter through the front end, drawn with and without the direct path: world sprites
// turned, mirrored, scaled and tinted, a radially filled one (drawn by SDL) between two others,
// a 9-slice and plain UI rectangles.
TEST(SoftBlitPainter, SameSceneWithAndWithoutTheDirectPath) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");

    sdl::FrontendConfig cfg;
    cfg.headless = true;
    cfg.width = 1280, cfg.height = 720;
    std::string why;
    std::unique_ptr<sdl::Frontend> fe = sdl::Frontend::Open(cfg, &why);
    ASSERT_NE(fe, nullptr) << why;
    ASSERT_TRUE(fe->painter().directDrawing());
    {
        engine::testing::Harness h;
        std::vector<uint8_t> px = spriteRgba();
        Image img(kW, kH);
        std::copy(px.begin(), px.end(), img.pixels.begin());
        Assets::AddSpriteFromImage("quadrants", std::move(img), {0.5f, 0.5f}, 20.0f);
        sdltest::SolidSprite("order_red", 200, 200, {230, 20, 20});
        sdltest::SolidSprite("order_blue", 150, 150, {20, 20, 230});
        sdltest::SolidSprite("order_green", 60, 60, {20, 200, 20});
        Image framed(30, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                bool edge = x < 10 || y < 10 || x >= 20 || y >= 20;
                uint8_t* p = framed.at(x, y);
                p[0] = edge ? 230 : 20, p[1] = 20, p[2] = edge ? 20 : 230, p[3] = 255;
            }
        Assets::AddSpriteFromImage("order_framed", std::move(framed));
        h.Build([&] {
            GameObject* cam = CreateGameObject("Main Camera");
            cam->tag = "MainCamera";
            cam->transform()->setPosition({0, 0, -10});
            cam->AddComponent<Camera>();
            auto sprite = [](const char* name, Vec3 pos, int order) {
                GameObject* go = CreateGameObject(name);
                go->transform()->setPosition(pos);
                auto* sr = go->AddComponent<SpriteRenderer>();
                sr->setSprite(name);
                sr->sortingOrder = order;
                return sr;
            };
            sprite("quadrants", {-6, 2, 0}, 0)->transform()->setRotationZ(37);
            auto* mirrored = sprite("quadrants", {-2, 2, 0}, 0);
            mirrored->flipX = true;
            mirrored->transform()->setLocalScale({1.5f, -0.8f, 1});
            mirrored->transform()->setRotationZ(-100);
            sprite("quadrants", {2, 2, 0}, 0)->color = Color(1, 0.5f, 0.2f, 0.6f);
            sprite("order_red", {5, -2, 0}, 1);
            auto* filled = sprite("order_blue", {5, -2, 0}, 2);
            filled->fillMethod = FillMethod::Radial360;
            filled->fillAmount = 1;
            sprite("order_green", {5, -2, 0}, 3);
            GameObject* canvas = CreateGameObject("Canvas");
            canvas->AddComponent<Canvas>();
            UiImage* panel = UI::AddImage(UI::CreateNode("panel", canvas, {500, 250}, {300, 100}), "order_framed");
            panel->sliceBorder = 10;
            UI::AddImage(UI::CreateNode("plain", canvas, {900, 250}, {120, 60}), "", Color(0.2f, 0.8f, 0.2f, 0.5f));
        });
        h.Step();
        const int W = 1280, H = 720;
        auto frame = [&](bool direct) {
            fe->painter().SetDirectDrawing(direct);
            fe->Draw();
            fe->Flush();
            std::vector<uint32_t> out(size_t(W) * H);
            EXPECT_EQ(SDL_RenderReadPixels(fe->renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), W * 4), 0);
            return out;
        };
        std::vector<uint32_t> direct = frame(true);
        EXPECT_GE(fe->painter().stats().directDraws, 14);  // 5 sprites, 9 slices, 1 rectangle
        std::vector<uint32_t> sdlOnly = frame(false);
        EXPECT_EQ(fe->painter().stats().directDraws, 0);
        auto rgb = [](uint32_t p) { return Rgba{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255), 255}; };
        int bad = 0;
        for (int y = 1; y + 1 < H; ++y)
            for (int x = 1; x + 1 < W; ++x) {
                bool ok = false;
                for (int dy = -1; dy <= 1 && !ok; ++dy)
                    for (int dx = -1; dx <= 1 && !ok; ++dx)
                        ok = close(rgb(direct[size_t(y) * W + x]), rgb(sdlOnly[size_t(y + dy) * W + x + dx]), 8);
                bad += !ok;
            }
        EXPECT_LT(bad, W * H / 500);  // SDL's own rounding of edges and 9-slice seams
        // Green on the SDL-drawn blue on red, at world (5, -2): 1280 x 720 pixels for 19.2 x 10.8 units.
        const int cx = int((5 + 9.6f) / 19.2f * W), cy = int((5.4f + 2) / 10.8f * H);
        EXPECT_TRUE(close(rgb(direct[size_t(cy) * W + cx]), {20, 200, 20, 255}, 4));
        EXPECT_TRUE(close(rgb(direct[size_t(cy) * W + cx + 35]), {20, 20, 230, 255}, 4));
        EXPECT_TRUE(close(rgb(direct[size_t(cy) * W + cx + 58]), {230, 20, 20, 255}, 4));
    }
}

}  // namespace

namespace {
// An opaque picture whose texels all differ, for the background's resampled copy.
engine::sdl::SoftImage opaqueGradient(const Surface& c, int w, int h, int seed) {
    engine::sdl::SoftFormat f;
    EXPECT_TRUE(engine::sdl::SoftFormatOf(c.surface()->format->format, &f));
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 4 + seed), p[1] = uint8_t(y * 5), p[2] = uint8_t((x * 7 + y * 3) ^ seed), p[3] = 255;
        }
    engine::sdl::SoftImage img;
    engine::sdl::MakeSoftImage(px.data(), w, h, w * 4, f, &img);
    return img;
}

Rgba gradientTexel(int x, int y, int seed) {
    return {uint8_t(x * 4 + seed), uint8_t(y * 5), uint8_t((x * 7 + y * 3) ^ seed), 255};
}
}  // namespace

// A scaled opaque picture (the background in a window of another size) is resampled once and
// copied by rows afterwards: every frame shows the texel under each pixel's centre, the copy
// follows a new picture, and bands draw it alike.
TEST(SoftBlitResampled, FramesShowTheTexelsUnderThePixels) {
    constexpr int kSw = 64, kSh = 48, kTw = 100, kTh = 75;
    for (int threads : {1, 3}) {
        Surface c(kTw, kTh);
        SoftTarget t(c.renderer(), threads);
        for (int frame = 0; frame < 4; ++frame) {
            const int seed = frame < 3 ? 0 : 9;  // the last frame: the picture drawn anew
            engine::sdl::SoftImage img = opaqueGradient(c, kSw, kSh, seed);
            ASSERT_TRUE(t.Begin(c.surface()));
            t.Draw(img, 0, 0, kSw, kSh, {0, 0}, {float(kTw), 0}, {0, float(kTh)});
            t.End();
            int differ = 0;
            for (int y = 0; y < kTh; ++y)
                for (int x = 0; x < kTw; ++x) {
                    // A centre on a texel's edge may take either side (fixed-point steps).
                    const double u = (x + 0.5) * kSw / kTw, v = (y + 0.5) * kSh / kTh;
                    const bool uEdge = std::fabs(u - std::round(u)) < 1e-9, vEdge = std::fabs(v - std::round(v)) < 1e-9;
                    const Rgba got = c.at(x, y);
                    bool ok = false;
                    for (int du = uEdge ? -1 : 0; du <= 0; ++du)
                        for (int dv = vEdge ? -1 : 0; dv <= 0; ++dv)
                            ok = ok || close(got, gradientTexel(int(u) + du, int(v) + dv, seed), 0);
                    differ += !ok;
                }
            EXPECT_EQ(differ, 0) << "frame " << frame << ", " << threads << " threads";
            EXPECT_EQ(t.stats().pixels, int64_t(kTw) * kTh * (frame + 1));
        }
        EXPECT_TRUE(c.guardsIntact());
    }
}

// Only a draw that writes every pixel of the target with opaque texels stands in for a clear.
TEST(SoftBlitResampled, CoversOnlyWhenEveryPixelIsOpaque) {
    Surface c(100, 75);
    engine::sdl::SoftImage img = opaqueGradient(c, 64, 48, 0), sprite = softSprite(c);
    SoftTarget t(c.renderer());
    ASSERT_TRUE(t.Begin(c.surface()));
    EXPECT_TRUE(t.Covers(img, 0, 0, 64, 48, {0, 0}, {100, 0}, {0, 75}));
    EXPECT_TRUE(t.Covers(img, 0, 0, 64, 48, {-3, -2}, {106, 0}, {0, 80}));
    EXPECT_FALSE(t.Covers(img, 0, 0, 64, 48, {1, 0}, {100, 0}, {0, 75}));  // a column left
    EXPECT_FALSE(t.Covers(img, 0, 0, 64, 48, {0, 0}, {100, 0}, {0, 74}));  // a row short
    EXPECT_FALSE(t.Covers(img, 0, 0, 64, 48, {0, 0}, {100, 0}, {0, 75}, 255, 255, 255, 200));
    EXPECT_FALSE(t.Covers(img, 0, 0, 64, 48, {0, 0}, {100, 0}, {0, 75}, 255, 128, 255, 255));
    EXPECT_FALSE(t.Covers(img, 0, 0, 64, 48, {50, -40}, {100, 60}, {-60, 100}));  // turned
    EXPECT_FALSE(t.Covers(sprite, 0, 0, kW, kH, {-10, -10}, {120, 0}, {0, 95}));  // see-through
    t.End();
}
