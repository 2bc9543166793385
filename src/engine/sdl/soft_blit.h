#pragma once
// The direct drawing path of SDL's software renderer: pictures kept on the CPU in the layout of
// the frame's surface, drawn rotated, scaled and mirrored straight into it by a scanline
// rasteriser (nearest texel, straight-alpha blending as SDL's BLEND mode). SDL's own rotated
// copies cost tens of nanoseconds a pixel; this under one on one core here (bench/sdl_render).
//
// SDL keeps drawing the rest (text, fills): call SdlDrawing() before each SDL draw so that the
// order of the two stays the order of the calls.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"

struct SDL_Renderer;
struct SDL_Surface;

namespace engine::sdl {

// Where a 32-bit surface keeps its colour channels (bit shifts); the top byte is alpha or unused.
struct SoftFormat {
    uint32_t sdlFormat = 0;
    int rShift = 16, gShift = 8, bShift = 0;
    bool operator==(const SoftFormat&) const = default;
};
// False for layouts the direct path does not draw into (not 32 bits, alpha not in the top byte).
bool SoftFormatOf(uint32_t sdlPixelFormat, SoftFormat* out);

// A polygon round the texels with alpha of a rectangle, in texel coordinates of the picture:
// a left edge down the shape and a right edge back up, each within a texel or so of the
// outermost texels of its rows. A turned sprite's rows are cut to it: a third of the pixels of
// a fish's rows inside its octagon are transparent ends of the rows.
struct SoftOutline {
    std::vector<float> points;  // u, v pairs, closed (the last joins the first)
};

// The texels with alpha in a rectangle of a picture: their box, and the bounds of x + y and
// x - y over their squares (an octagon round the shape, which rows of a turned sprite are cut
// to: a fish's bounding box is about half transparent).
struct SoftShape {
    int x = 0, y = 0, w = 0, h = 0;      // the rectangle
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box of the texels with alpha, half-open; empty when x1 <= x0
    int sumMin = 0, sumMax = 0, difMin = 0, difMax = 0;
    bool opaque = false;  // every texel of the rectangle
    // None when every row of the box is full; shared so that a drawing queued with it keeps it
    // while the list of shapes grows.
    std::shared_ptr<const SoftOutline> outline;
};

// Pixels premultiplied by alpha, alpha in the top byte, colours at the format's shifts.
struct SoftImage {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;  // rows from the top
    uint64_t version = 0;          // new with every MakeSoftImage: what a resampled copy was made from
    // The shape of a rectangle (inside the picture); kept for the first rectangles asked for
    // (a sprite's frames), else the rectangle itself as the box.
    SoftShape shape(int x, int y, int w, int h) const;
    // The kept shape of a rectangle, made on first use; null for one that is not kept.
    const SoftShape* keptShape(int x, int y, int w, int h) const;
    mutable std::vector<SoftShape> shapes;
};
// From straight RGBA8 rows (strideBytes apart), as engine::Image keeps them.
void MakeSoftImage(const uint8_t* rgba, int w, int h, int strideBytes, const SoftFormat& f, SoftImage* out);

// Cores this process may use.
int SoftCores();

// Band threads that pay for themselves on this machine (1 to 4): a sprite-heavy frame is drawn
// offscreen with 1, 2, ... threads, and one more is taken only while it is clearly quicker.
// Takes a few milliseconds.
int MeasureBandThreads();

// The widest pixel groups the rasteriser may use: 8 (AVX2, when the processor has it), 4 (SSE2)
// or 1; for comparing them. Takes effect for pictures drawn afterwards.
void SetSoftGroupLimit(int pixels);

class SoftTarget {
public:
    // threads: horizontal bands drawn at once, the calling thread drawing one (1: it draws
    // everything; 0: one a core, up to 4); never more than the cores.
    explicit SoftTarget(SDL_Renderer* r, int threads = 1);
    ~SoftTarget();
    SoftTarget(const SoftTarget&) = delete;
    SoftTarget& operator=(const SoftTarget&) = delete;

    // Starts drawing into the renderer's current surface s with the renderer's logical scaling
    // as it is now; false (and nothing is drawn) when the path cannot draw there.
    bool Begin(SDL_Surface* s);
    // Finishes the pictures still queued; pixels are in the surface afterwards.
    void End();
    bool active() const { return surface_ != nullptr; }
    const SoftFormat& format() const { return format_; }

    // Call before each SDL draw call between Begin and End.
    void SdlDrawing();
    // Call after changing the renderer's clip rectangle between Begin and End.
    void ClipChanged();

    // Draws the texels [sx, sx + sw) x [sy, sy + sh) of img onto the parallelogram whose corner
    // `origin` (logical coordinates, as given to SDL) takes the texel corner (sx, sy), `alongU`
    // the whole width of the piece (source x growing) and `alongV` its whole height. Colour and
    // alpha modulation as SDL's texture modulation.
    void Draw(const SoftImage& img, int sx, int sy, int sw, int sh, Vec2 origin, Vec2 alongU, Vec2 alongV,
              uint8_t r = 255, uint8_t g = 255, uint8_t b = 255, uint8_t a = 255);

    // Draw would write every pixel of the surface, opaque: a clear before it can be left out.
    bool Covers(const SoftImage& img, int sx, int sy, int sw, int sh, Vec2 origin, Vec2 alongU, Vec2 alongV,
                uint8_t r = 255, uint8_t g = 255, uint8_t b = 255, uint8_t a = 255);

    struct Stats {
        int64_t draws = 0;
        int64_t pixels = 0;  // target pixels walked (rows cut to the pictures' octagons and outlines)
    };
    const Stats& stats() const { return stats_; }
    void ResetStats() { stats_ = {}; }
    int threads() const { return threads_; }
    // Rows of pictures with outlines are cut to them (on by default; off for comparing: the
    // pixels are the same either way, only fewer are walked).
    void SetOutlineCut(bool on) { outlineCut_ = on; }

    struct Job;
    struct Resampled;

private:
    struct Pool;
    void runPending();
    void takeClip();
    bool prepare(const SoftImage& img, int sx, int sy, int sw, int sh, Vec2 origin, Vec2 alongU, Vec2 alongV,
                 uint8_t r, uint8_t g, uint8_t b, uint8_t a, Job& j);
    void useResampled(Job& j, uint64_t version);

    SDL_Renderer* r_;
    int threads_;
    SDL_Surface* surface_ = nullptr;
    SoftFormat format_;
    float scaleX_ = 1, scaleY_ = 1;
    float offX_ = 0, offY_ = 0;  // device position of the logical origin
    int clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
    int viewX_ = 0, viewY_ = 0, viewW_ = 0, viewH_ = 0;  // device rectangle of the logical screen
    bool sdlQueued_ = false;
    bool outlineCut_ = true;
    bool toldViewport_ = false;  // the warning that the path cannot draw at this viewport, once
    std::vector<Job> pending_;
    std::unique_ptr<Pool> pool_;
    // Opaque pictures drawn scaled (the background in a window of another size), resampled once
    // and copied by rows while they are drawn the same way; those not drawn in a frame go.
    std::vector<std::unique_ptr<Resampled>> resampled_;
    Stats stats_;
};

}  // namespace engine::sdl
