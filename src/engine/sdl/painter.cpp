#include "engine/sdl/painter.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/render.h"
#include "engine/rich_text.h"
#include "engine/sdl/soft_blit.h"
#include "engine/sdl/text_cache.h"
#include "engine/sdl/texture_pages.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"

namespace engine::sdl {

struct Painter::Picture {
    SDL_Texture* tex = nullptr;  // null until SDL draws it, when there is a CPU copy
    TextureId id = 0;
    const SoftImage* soft = nullptr;
    // Where the soft copy's origin lies in page coordinates; drawPiece subtracts it from the
    // source position.
    int softX = 0, softY = 0;
    int texW = 1, texH = 1;
    int sx = 0, sy = 0, sw = 1, sh = 1;  // source rectangle in the texture
    float w = 0, h = 0;                   // size on the screen
    Vec2 pivot{0.5f, 0.5f};               // 0..1 from the lower left
    FillMethod fill = FillMethod::None;
    float amount = 1;
    // Keeps the right side of a horizontal fill, the top of a vertical one, and turns a radial one
    // clockwise.
    bool fromEnd = false;
    int border = 0;          // 9-slice: source pixels kept at each edge
    int borderTop = -1;      // at the top edge instead, when set
    float borderScale = 1;   // screen pixels per source pixel of the border
};

namespace {
// Clamped before scaling, so a colour above 1 stays at 255 and does not wrap round; 0.5 gives 128.
uint8_t channel(float v) { return uint8_t(std::lround(Clamp01(v) * 255.0f)); }

int alignIndex(TextAlign a) { return a == TextAlign::Left ? 0 : a == TextAlign::Center ? 1 : 2; }
}  // namespace

Painter::Painter(SDL_Renderer* r, std::function<SDL_Surface*()> softTarget, int drawThreads)
    : r_(r), pages_(std::make_unique<TexturePages>(r)), text_(std::make_unique<TextCache>(r)) {
    SDL_RendererInfo info{};
    // A renderer whose info cannot be read counts as not software, which also leaves the direct
    // path off, since soft_ is made only for a software renderer with a target function.
    software_ = SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (software_ && softTarget) {
        softTarget_ = std::move(softTarget);
        soft_ = std::make_unique<SoftTarget>(r, drawThreads);
    }
}

Painter::~Painter() = default;

// The sprite's rectangle on its texture page.
bool Painter::source(const SpriteDef& d, Picture& p) {
    const TextureRegion* reg = pages_->Get(d.texture);
    if (!reg || (!reg->texture && !reg->soft) || d.w <= 0 || d.h <= 0) return false;
    int x = std::clamp(d.x, 0, reg->w - 1), y = std::clamp(d.y, 0, reg->h - 1);
    // With a CPU copy the texture is fetched by id when SDL draws: whether it is made yet must
    // not make two frames look different.
    p.tex = reg->soft ? nullptr : reg->texture;
    p.id = d.texture;
    p.soft = reg->soft;
    p.softX = reg->softX;
    p.softY = reg->softY;
    p.texW = reg->texW;
    p.texH = reg->texH;
    p.sx = reg->x + x;
    p.sy = reg->y + y;
    p.sw = std::min(d.w, reg->w - x);
    p.sh = std::min(d.h, reg->h - y);
    return true;
}

// While direct drawing is on, SDL and the soft target work on the same frame, so each SDL route
// calls this before it draws.
void Painter::sdlDrawing() {
    if (direct_) soft_->SdlDrawing();
}

void Painter::copyPiece(const Source& from, Tint tint, Piece piece, const Placement& at) {
    if (piece.sw <= 0 || piece.sh <= 0 || piece.lw <= 0 || piece.lh <= 0 || tint.a == 0 || (!from.tex && !from.soft))
        return;
    Op op;
    op.kind = Op::Kind::Piece;
    op.from = from;
    op.tint = tint;
    op.piece = piece;
    op.at = at;
    ops_.push_back(op);
}

// Runs f with the arguments of SoftTarget::Draw for a piece.
template <class F>
void Painter::directPiece(const Op& op, F&& f) {
    const Source& from = op.from;
    const Tint tint = op.tint;
    const Placement& at = op.at;
    auto [sx, sy, sw, sh, lx, ly, lw, lh] = op.piece;
    if (at.flipH) lx = -(lx + lw);
    if (at.flipV) ly = -(ly + lh);
    // The texel corner (sx, sy) sits at the mirrored corner; rows run along the local x axis.
    const float cs = at.angle == 0.0f ? 1.0f : std::cos(at.angle * kDeg2Rad);
    const float sn = at.angle == 0.0f ? 0.0f : std::sin(at.angle * kDeg2Rad);
    auto turn = [&](float x, float y) { return Vec2{x * cs - y * sn, x * sn + y * cs}; };
    Vec2 corner = turn(at.flipH ? lx + lw : lx, at.flipV ? ly + lh : ly);
    return f(*from.soft, sx - from.softX, sy - from.softY, sw, sh, Vec2{at.px + corner.x, at.py + corner.y},
             turn(at.flipH ? -lw : lw, 0), turn(0, at.flipV ? -lh : lh), tint.r, tint.g, tint.b, tint.a);
}

bool Painter::coversTarget(const Op& op) {
    if (!direct_ || op.kind != Op::Kind::Piece || !op.from.soft) return false;
    bool covers = false;
    directPiece(op, [&](auto&&... a) { covers = soft_->Covers(a...); });
    return covers;
}

void Painter::drawPiece(const Op& op) {
    const Source& from = op.from;
    const Tint tint = op.tint;
    const Placement& at = op.at;
    auto [sx, sy, sw, sh, lx, ly, lw, lh] = op.piece;
    if (at.flipH) lx = -(lx + lw);
    if (at.flipV) ly = -(ly + lh);
    if (direct_ && from.soft) {
        directPiece(op, [&](auto&&... a) { soft_->Draw(a...); });
        return;
    }
    SDL_Texture* t = from.tex ? from.tex : pages_->Texture(from.id);
    if (!t) return;
    sdlDrawing();
    SDL_Rect src{sx, sy, sw, sh};
    SDL_FRect dst{at.px + lx, at.py + ly, lw, lh};
    if (at.angle == 0.0f && !at.flipH && !at.flipV) {
        SDL_SetTextureColorMod(t, tint.r, tint.g, tint.b);
        SDL_SetTextureAlphaMod(t, tint.a);
        SDL_RenderCopyF(r_, t, &src, &dst);
        return;
    }
    if (software_) {
        // The software renderer's rotated copy builds a rotated image per call (about 0.6 ms for a
        // fish); two textured triangles are drawn straight into the frame instead.
        int tw = 0, th = 0;
        SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
        const Uint8 cr = tint.r, cg = tint.g, cb = tint.b, ca = tint.a;
        const float rad = at.angle * kDeg2Rad, cs = std::cos(rad), sn = std::sin(rad);
        float u0 = float(sx) / float(tw), u1 = float(sx + sw) / float(tw);
        float v0 = float(sy) / float(th), v1 = float(sy + sh) / float(th);
        if (at.flipH) std::swap(u0, u1);
        if (at.flipV) std::swap(v0, v1);
        const float xs[4] = {lx, lx + lw, lx + lw, lx}, ys[4] = {ly, ly, ly + lh, ly + lh};
        const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
        SDL_Vertex v[4];
        for (int i = 0; i < 4; ++i) {
            v[i].position = {at.px + xs[i] * cs - ys[i] * sn, at.py + xs[i] * sn + ys[i] * cs};
            v[i].color = {cr, cg, cb, ca};
            v[i].tex_coord = {us[i], vs[i]};
        }
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
        SDL_RenderGeometry(r_, t, v, 4, idx, 6);
        return;
    }
    SDL_SetTextureColorMod(t, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(t, tint.a);
    SDL_FPoint centre{-lx, -ly};
    int flip = (at.flipH ? SDL_FLIP_HORIZONTAL : 0) | (at.flipV ? SDL_FLIP_VERTICAL : 0);
    SDL_RenderCopyExF(r_, t, &src, &dst, double(at.angle), &centre, SDL_RendererFlip(flip));
}

// The whole picture as one piece: its source rectangle and its rectangle about the pivot.
Painter::Piece Painter::wholePiece(const Picture& p) {
    // The pivot counts from the lower left while local y runs downwards, hence 1 - y: a 100 by 40
    // picture with pivot (0.5, 0) gets lx -50 and ly -40, and so stands on its pivot.
    return {p.sx, p.sy, p.sw, p.sh, -p.pivot.x * p.w, -(1.0f - p.pivot.y) * p.h, p.w, p.h};
}

// The part of the picture a horizontal or vertical fill keeps, whole texels at a time; false
// when nothing is left.
bool Painter::linearFill(const Picture& p, Piece* out) {
    const Piece whole = wholePiece(p);
    const float a = Clamp01(p.amount);
    Piece part = whole;
    if (p.fill == FillMethod::Horizontal) {
        // The screen width follows the rounded texel count, not the amount, so texels keep their
        // size: a quarter of 50 texels rounds to 13, and a 100 pixel picture then shows 26 pixels.
        part.sw = int(std::lround(a * float(p.sw)));
        part.lw = p.w * float(part.sw) / float(p.sw);
        if (p.fromEnd) {
            part.sx = p.sx + p.sw - part.sw;
            part.lx = whole.lx + p.w - part.lw;
        }
    } else {
        // Filled from the bottom, or from the top when from the end.
        part.sh = int(std::lround(a * float(p.sh)));
        part.lh = p.h * float(part.sh) / float(p.sh);
        if (!p.fromEnd) {
            // Source rows count from the top, so a fill from the bottom skips the upper rows and
            // moves down by the same share.
            part.sy = p.sy + p.sh - part.sh;
            part.ly = whole.ly + p.h - part.lh;
        }
    }
    *out = part;
    // A small amount can round to no texels at all; the caller then records nothing.
    return part.sw > 0 && part.sh > 0;
}

// A 9-slice: corners kept at their size (scaled by borderScale), edges stretched along one
// axis, the middle along both.
void Painter::drawSliced(const Source& from, Tint tint, const Picture& p, const Placement& at) {
    const Piece whole = wholePiece(p);
    const float left = whole.lx, top = whole.ly;
    // Opposite borders may not cross: a border of 20 on a source 30 wide is held to 15, and the
    // next line holds the screen border to half the picture in the same way.
    int b = std::min({p.border, p.sw / 2, p.sh / 2});
    float db = std::min({float(b) * p.borderScale, p.w / 2, p.h / 2});
    // A top border of its own may take all that the bottom one leaves; the lower corners and the
    // sides keep b.
    int bt = p.borderTop >= 0 ? std::min(p.borderTop, p.sh - b) : b;
    float dbt = p.borderTop >= 0 ? std::min(float(bt) * p.borderScale, p.h - db) : db;
    // Neighbouring cells share these cut lines, so they meet without gaps or overlap. A middle
    // that has shrunk to nothing gives empty cells, which copyPiece drops.
    const int sxs[4] = {p.sx, p.sx + b, p.sx + p.sw - b, p.sx + p.sw};
    const int sys[4] = {p.sy, p.sy + bt, p.sy + p.sh - b, p.sy + p.sh};
    const float dxs[4] = {left, left + db, left + p.w - db, left + p.w};
    const float dys[4] = {top, top + dbt, top + p.h - db, top + p.h};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            copyPiece(from, tint,
                      {sxs[i], sys[j], sxs[i + 1] - sxs[i], sys[j + 1] - sys[j], dxs[i], dys[j], dxs[i + 1] - dxs[i],
                       dys[j + 1] - dys[j]},
                      at);
}

// A fan from the centre, starting at the top, counter-clockwise (clockwise from the end),
// through the corners the sweep passes; SDL draws it as triangles.
void Painter::drawRadialFill(const Picture& p, const Placement& at, Tint tint) {
    const float a = Clamp01(p.amount);
    if (a <= 0) return;
    const Piece whole = wholePiece(p);
    const float sweep = a * 2.0f * kPi;
    const float sign = p.fromEnd ? 1.0f : -1.0f;  // u grows to the right, v downwards
    auto dir = [&](float phi) { return Vec2{sign * std::sin(phi), -std::cos(phi)}; };
    auto edge = [&](float phi) {
        Vec2 d = dir(phi);
        float t = 1e9f;
        if (std::fabs(d.x) > 1e-6f) t = std::min(t, 0.5f / std::fabs(d.x));
        if (std::fabs(d.y) > 1e-6f) t = std::min(t, 0.5f / std::fabs(d.y));
        return Vec2{0.5f + d.x * t, 0.5f + d.y * t};
    };
    std::vector<Vec2> uv{{0.5f, 0.5f}, edge(0)};
    for (int k = 0; k < 4; ++k) {
        float phi = kPi * (0.25f + 0.5f * float(k));
        if (phi >= sweep) break;
        uv.push_back(edge(phi));
    }
    uv.push_back(edge(std::min(sweep, 2.0f * kPi)));

    const float th = at.angle * kDeg2Rad, cs = std::cos(th), sn = std::sin(th);
    Op op;
    op.kind = Op::Kind::Fan;
    op.from.tex = p.tex;
    op.from.id = p.id;
    op.tint = tint;
    op.first = uint32_t(fan_.size());
    op.count = uint32_t(uv.size());
    for (Vec2 q : uv) {
        float lx = whole.lx + q.x * p.w, ly = whole.ly + q.y * p.h;
        if (at.flipH) lx = -lx;
        if (at.flipV) ly = -ly;
        fan_.push_back({at.px + lx * cs - ly * sn, at.py + lx * sn + ly * cs,
                        (float(p.sx) + q.x * float(p.sw)) / float(p.texW),
                        (float(p.sy) + q.y * float(p.sh)) / float(p.texH)});
    }
    ops_.push_back(op);
}

void Painter::drawFan(const Op& op) {
    static thread_local std::vector<SDL_Vertex> v;
    static thread_local std::vector<int> idx;
    v.clear();
    idx.clear();
    const SDL_Color col{op.tint.r, op.tint.g, op.tint.b, op.tint.a};
    for (uint32_t i = 0; i < op.count; ++i) {
        const FanVertex& f = fan_[op.first + i];
        SDL_Vertex vert;
        vert.position = {f.x, f.y};
        vert.color = col;
        vert.tex_coord = {f.u, f.v};
        v.push_back(vert);
    }
    for (size_t i = 1; i + 1 < v.size(); ++i) idx.insert(idx.end(), {0, int(i), int(i + 1)});
    SDL_Texture* t = op.from.tex ? op.from.tex : pages_->Texture(op.from.id);
    if (!t) return;
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    sdlDrawing();
    SDL_RenderGeometry(r_, t, v.data(), int(v.size()), idx.data(), int(idx.size()));
}

void Painter::drawPicture(const Picture& p, const Placement& at, Color c) {
    if ((!p.tex && !p.soft) || p.w <= 0 || p.h <= 0 || c.a <= 0) return;
    const Tint tint{channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
    const Source from{p.tex, p.soft, p.softX, p.softY, p.id};
    switch (p.fill) {
        case FillMethod::Radial360: drawRadialFill(p, at, tint); return;
        case FillMethod::Horizontal:
        case FillMethod::Vertical: {
            Piece part;
            if (linearFill(p, &part)) copyPiece(from, tint, part, at);
            return;
        }
        default: break;
    }
    if (p.border > 0)
        drawSliced(from, tint, p, at);
    else
        copyPiece(from, tint, wholePiece(p), at);
}

// Places text by an anchor: align 0, 1 or 2 puts its left edge, middle or right edge at ax, and
// its middle height at ay. The size on the screen is fontSize times scale, and a maxWidth of 0
// sets no limit.
void Painter::drawText(const std::string& raw, float fontSize, float scale, bool bold, int align, Color color,
                       Color outline, float ax, float ay, float angle, bool rich, float maxWidth) {
    if (raw.empty() || color.a <= 0 || fontSize <= 0 || scale <= 0) return;
    if (rich && HasRichText(raw)) {
        drawRichText(raw, fontSize, scale, bold, align, color, outline, ax, ay, angle, maxWidth);
        return;
    }
    std::string text = raw;
    if (text.empty()) return;
    // Raster sizes in steps of a half octave: a scale tween does not make a texture a frame.
    float target = fontSize * scale;
    // At font size 20, scale 1.1 rounds to step 0, so the 20 pixel raster is drawn 1.1 times as
    // large; scale 1.3 rounds to step 0.5 and uses a 28 pixel raster drawn at about 0.93. Only f
    // changes between steps.
    float step = std::round(std::log2(scale) * 2.0f) / 2.0f;
    int px = std::max(1, int(std::lround(fontSize * std::exp2(step))));
    float f = target / float(px);
    TextTexture main = text_->Get(text, px, bold, 0, align);
    if (!main.texture) return;
    // Too wide for its box: the raster as it is, drawn smaller (a fitted raster would be a new
    // texture for every digit a balance gains).
    if (maxWidth > 0 && float(main.w) * f > maxWidth) f = maxWidth / float(main.w);
    float w = float(main.w) * f, h = float(main.h) * f;
    float x0 = align == 0 ? 0.0f : align == 1 ? -w / 2 : -w;
    float y0 = -h / 2;
    Placement at{ax, ay, angle, false, false};
    if (outline.a > 0) {
        // The outline's thickness follows the raster size, with at least one pixel: a 28 pixel
        // raster gets 2.
        int o = std::max(1, int(std::lround(float(px) / 14.0f)));
        // The ring is recorded before the text so that the text covers its inside. It is shifted
        // up and left by its thickness to line up, and its alpha is multiplied by the text's so
        // that both fade together.
        TextTexture ring = text_->Get(text, px, bold, o, align);
        if (ring.texture)
            copyPiece({ring.texture},
                      {channel(outline.r), channel(outline.g), channel(outline.b), channel(outline.a * color.a)},
                      {0, 0, ring.w, ring.h, x0 - float(o) * f, y0 - float(o) * f, float(ring.w) * f, float(ring.h) * f},
                      at);
    }
    copyPiece({main.texture}, {channel(color.r), channel(color.g), channel(color.b), channel(color.a)},
              {0, 0, main.w, main.h, x0, y0, w, h}, at);
    ++stats_.texts;
}

// Lays out marked-up text in three passes: split the runs into lines and measure them, shrink
// everything if the widest line is too wide, then place line by line around the anchor.
void Painter::drawRichText(const std::string& raw, float fontSize, float scale, bool bold, int align, Color color,
                           Color outline, float ax, float ay, float angle, float maxWidth) {
    struct Run {
        TextTexture tex, ring;
        // o is the outline's thickness in raster pixels; f turns raster pixels into screen pixels.
        int o = 0;
        float f = 1;
        Color c;
    };
    struct Line {
        std::vector<Run> runs;
        float w = 0, h = 0;
    };
    // One line exists from the start, because the loop writes to lines.back() before it adds any.
    std::vector<Line> lines(1);
    for (const TextRun& run : ParseRichText(raw)) {
        float size = run.size.value_or(fontSize);
        float target = size * scale;
        float step = std::round(std::log2(scale) * 2.0f) / 2.0f;
        int px = std::max(1, int(std::lround(size * std::exp2(step))));
        float f = target / float(px);
        // A colour from the markup still takes the text's alpha, so the whole text fades as one.
        Color c = run.color ? Color(run.color->r, run.color->g, run.color->b, run.color->a * color.a) : color;
        bool b = bold || run.bold;
        size_t from = 0;
        // Splits the run at line breaks. Its first part joins the line the run before it left
        // open, and each break opens a new line, even at the end of the text.
        while (true) {
            size_t nl = run.text.find('\n', from);
            std::string seg = run.text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
            Line& line = lines.back();
            // An empty line keeps the height of its font.
            line.h = std::max(line.h, target * 1.17f);
            if (!seg.empty()) {
                // Rasterised with left alignment whatever align says, since each line is aligned
                // as a whole further down.
                Run r{text_->Get(seg, px, b, 0, 0, run.italic), {}, 0, f, c};
                if (r.tex.texture) {
                    if (outline.a > 0) {
                        r.o = std::max(1, int(std::lround(float(px) / 14.0f)));
                        r.ring = text_->Get(seg, px, b, r.o, 0, run.italic);
                    }
                    line.w += float(r.tex.w) * f;
                    line.h = std::max(line.h, float(r.tex.h) * f);
                    line.runs.push_back(r);
                }
            }
            if (nl == std::string::npos) break;
            lines.emplace_back();
            from = nl + 1;
        }
    }
    float widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.w);
    if (maxWidth > 0 && widest > maxWidth) {
        // One factor for all lines keeps their sizes in proportion: a widest line of 400 in a box
        // of 300 scales widths, heights and rasters by 0.75.
        const float k = maxWidth / widest;
        for (Line& l : lines) {
            l.w *= k;
            l.h *= k;
            for (Run& r : l.runs) r.f *= k;
        }
    }
    float total = 0;
    for (const Line& l : lines) total += l.h;
    Placement at{ax, ay, angle, false, false};
    // Starts half the total height above the anchor, which centres the block on ay.
    float y = -total / 2;
    for (const Line& l : lines) {
        float x = align == 0 ? 0.0f : align == 1 ? -l.w / 2 : -l.w;
        for (const Run& r : l.runs) {
            float w = float(r.tex.w) * r.f, h = float(r.tex.h) * r.f;
            float top = y + l.h - h;  // runs of different sizes share the line's bottom
            if (r.ring.texture)
                copyPiece({r.ring.texture},
                          {channel(outline.r), channel(outline.g), channel(outline.b), channel(outline.a * r.c.a)},
                          {0, 0, r.ring.w, r.ring.h, x - float(r.o) * r.f, top - float(r.o) * r.f,
                           float(r.ring.w) * r.f, float(r.ring.h) * r.f},
                          at);
            copyPiece({r.tex.texture}, {channel(r.c.r), channel(r.c.g), channel(r.c.b), channel(r.c.a)},
                      {0, 0, r.tex.w, r.tex.h, x, top, w, h}, at);
            x += w;
        }
        y += l.h;
    }
    ++stats_.texts;
}

// Works out a sprite's size and place on the screen from its transform and the camera, then hands
// it to drawPicture.
void Painter::drawSprite(const SpriteRenderer& r, const Camera& cam) {
    const SpriteDef* d = Assets::GetSprite(r.sprite);
    if (!d || d->pixelsPerUnit <= 0) return;
    Picture p;
    if (!source(*d, p)) return;
    Transform* t = r.transform();
    Vec3 sc = t->lossyScale();
    // Screen pixels per texel: a camera at 50 pixels per unit and a sprite at 100 give 0.5, so 64
    // texels at scale 2 cover 64 pixels. The cut size sw is used, so a sprite trimmed by source()
    // is smaller, not stretched.
    float k = cam.pixelsPerUnit() / d->pixelsPerUnit;
    p.w = float(p.sw) * k * std::fabs(sc.x);
    p.h = float(p.sh) * k * std::fabs(sc.y);
    p.pivot = d->pivot;
    p.fill = r.fillMethod;
    p.amount = r.fillMethod == FillMethod::None ? 1.0f : r.fillAmount;
    p.fromEnd = r.fillFromEnd;
    Vec3 s = cam.WorldToScreenPoint(t->position());
    // World y goes up and screen y down, so the height is turned over and the rotation negated. A
    // negative scale mirrors, and together with the flip flag it cancels out.
    Placement at{s.x, float(Screen::height()) - s.y, -t->rotationZ(), r.flipX != (sc.x < 0), r.flipY != (sc.y < 0)};
    drawPicture(p, at, r.color);
    ++stats_.sprites;
}

void Painter::drawWorldText(const TextRenderer& r, const Camera& cam) {
    Transform* t = r.transform();
    Vec3 sc = t->lossyScale();
    Vec3 s = cam.WorldToScreenPoint(t->position());
    // The font size counts in hundredths of a world unit: 40 with a camera at 50 pixels per unit
    // is 20 pixels. The scale's sign is dropped, so mirrored objects keep readable text.
    drawText(r.text, r.fontSize * cam.pixelsPerUnit() / 100.0f, std::fabs(sc.y), r.bold, alignIndex(r.align), r.color,
             r.outline, s.x, float(Screen::height()) - s.y, -t->rotationZ());
}

// Draws a UI image at its transform's position, which is taken as screen pixels from the bottom,
// without the camera. With no sprite the rectangle is filled with the plain colour.
void Painter::drawImage(const UiImage& img) {
    UiRect* rc = img.rect();
    if (!rc || img.color.a <= 0) return;
    Transform* t = img.transform();
    Vec3 sc = t->lossyScale();
    Vec3 pos = t->position();
    Picture p;
    p.w = rc->size.x * std::fabs(sc.x);
    p.h = rc->size.y * std::fabs(sc.y);
    p.pivot = rc->pivot;
    if (img.sprite) {
        const SpriteDef* d = Assets::GetSprite(img.sprite);
        if (!d || !source(*d, p)) return;
        p.border = img.sliceBorder;
        p.borderTop = img.sliceTop;
        // A sprite of 200 pixels per unit at scale 1 gives 0.5, so a border of 20 texels is 10
        // pixels wide. Taking the smaller scale keeps the corners from being stretched to one
        // side.
        p.borderScale = 100.0f / (d->pixelsPerUnit > 0 ? d->pixelsPerUnit : 100.0f) *
                        std::min(std::fabs(sc.x), std::fabs(sc.y));
        if (img.preserveAspect && p.w > 0 && p.h > 0) {
            // The largest picture of the sprite's shape that fits, centred in the rectangle.
            float aspect = float(p.sw) / float(p.sh);
            float w = p.w, h = p.h;
            if (w / h > aspect)
                w = h * aspect;
            else
                h = w / aspect;
            // The pivot is stated anew for the smaller picture so that the turning point stays
            // put. A square sprite in a 200 by 100 rectangle with pivot x 0 becomes 100 wide,
            // starts 50 further right and gets pivot x -0.5; values outside 0 to 1 are normal
            // here.
            Vec2 lowerLeft{-p.pivot.x * p.w + (p.w - w) / 2, -p.pivot.y * p.h + (p.h - h) / 2};
            p.pivot = {-lowerLeft.x / w, -lowerLeft.y / h};
            p.w = w;
            p.h = h;
        }
    } else {
        // The white region goes through the same path as a sprite, and the tint alone gives the
        // colour.
        const TextureRegion& w = pages_->white();
        if (!w.texture) return;
        p.tex = w.texture;
        p.soft = w.soft, p.softX = w.softX, p.softY = w.softY;
        p.texW = w.texW, p.texH = w.texH;
        p.sx = w.x, p.sy = w.y, p.sw = w.w, p.sh = w.h;
    }
    p.fill = img.fillMethod;
    p.amount = img.fillMethod == FillMethod::None ? 1.0f : img.fillAmount;
    p.fromEnd = img.fillFromEnd;
    if (p.fill != FillMethod::None) p.border = 0;
    Placement at{pos.x, float(Screen::height()) - pos.y, -t->rotationZ(), sc.x < 0, sc.y < 0};
    drawPicture(p, at, img.color);
    ++stats_.images;
}

void Painter::drawUiText(const UiText& t) {
    UiRect* rc = t.rect();
    Transform* tr = t.transform();
    Vec3 sc = tr->lossyScale();
    Vec3 pos = tr->position();
    // Without a rectangle the box has no size, and the text is anchored at the transform's
    // position.
    float w = rc ? rc->size.x * std::fabs(sc.x) : 0.0f;
    float h = rc ? rc->size.y * std::fabs(sc.y) : 0.0f;
    Vec2 pivot = rc ? rc->pivot : Vec2{0.5f, 0.5f};
    float left = pos.x - pivot.x * w, bottom = pos.y - pivot.y * h;
    int align = alignIndex(t.align);
    // The anchor is the box edge that the alignment names: at x 400 with width 200 and pivot 0.5
    // it is 300, 400 or 500.
    float ax = align == 0 ? left : align == 1 ? left + w / 2 : left + w;
    float ay = bottom + h / 2;
    drawText(t.text, t.fontSize, std::fabs(sc.y), t.bold, align, t.color, t.outline, ax,
             float(Screen::height()) - ay, -tr->rotationZ(), t.richText, t.fitWidth ? w : 0.0f);
}

void Painter::drawWorld() {
    Camera* cam = Camera::main();
    // With no main camera the world is left out, background included, and the UI is drawn over the
    // black clear.
    if (!cam) return;
    Color bg = cam->backgroundColor;
    // Covers the logical screen only, unlike the Clear before it, so bars around that screen stay
    // black.
    Op fill;
    fill.kind = Op::Kind::Fill;
    fill.tint = {channel(bg.r), channel(bg.g), channel(bg.b), 255};
    ops_.push_back(fill);

    struct Item {
        int layer, order;
        uint64_t serial;
        Renderer* r;
    };
    static thread_local std::vector<Item> items;
    items.clear();
    const auto& list = detail::AllRenderers();
    // Trimmed only once the map is well over the live count, past 456 entries for 100 renderers,
    // so most frames skip the work. Survivors keep their serials and with them their drawing
    // order.
    if (seen_.size() > 2 * list.size() + 256) {
        // Forget renderers that are gone.
        std::unordered_map<uint64_t, uint64_t> keep;
        for (Renderer* r : list) {
            uint64_t key = (uint64_t(r->id().index) << 32) | r->id().generation;
            if (auto it = seen_.find(key); it != seen_.end()) keep.emplace(key, it->second);
        }
        seen_.swap(keep);
    }
    Rect view = cam->viewRect();
    for (Renderer* r : list) {
        uint64_t key = (uint64_t(r->id().index) << 32) | r->id().generation;
        auto [it, fresh] = seen_.try_emplace(key, 0);
        // Handed out before the visibility tests below, so a renderer that is hidden or off the
        // screen keeps its place among equals when it appears.
        if (fresh) it->second = ++serial_;
        GameObject* go = r->gameObject();
        if (r->destroyed() || !r->enabled() || !go->activeInHierarchy() || go->isTemplate() || !r->hasContent() ||
            r->color.a <= 0)
            continue;
        if (!r->worldBounds().Overlaps(view)) continue;
        items.push_back({r->sortingLayer, r->sortingOrder, it->second, r});
    }
    // Serials differ between renderers, so ties in layer and order always fall the same way;
    // std::sort promises no stable order, and a changing one would flicker and defeat the
    // comparison of frames.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        return a.serial < b.serial;
    });
    for (const Item& i : items) {
        if (auto* s = dynamic_cast<SpriteRenderer*>(i.r))
            drawSprite(*s, *cam);
        else if (auto* t = dynamic_cast<TextRenderer*>(i.r))
            drawWorldText(*t, *cam);
    }
}

// Records a change of clipping for a UI node, or of none for null. False means that nothing of the
// node can show and the caller should skip it.
bool Painter::clipUi(const GameObject* node) {
    Rect r{};
    bool on = node && UI::ClipRect(node, r);
    if (on && (r.w <= 0 || r.h <= 0)) return false;
    // Nodes under the same clip share one operation.
    if (on == clipOn_ && (!on || (r.x == clip_.x && r.y == clip_.y && r.w == clip_.w && r.h == clip_.h))) return true;
    Op op;
    op.kind = Op::Kind::Clip;
    if (on) {
        // Logical pixels from the top, as SDL takes them.
        const float top = float(Screen::height()) - (r.y + r.h);
        const int x0 = int(std::lround(r.x)), y0 = int(std::lround(top));
        op.piece.sx = x0;
        op.piece.sy = y0;
        // Both edges are rounded and the size is their difference, so clips that touch still meet:
        // x 10.4 and width 20.3 run from 10 to 31, which is 21, where rounding the width alone
        // gives 20.
        op.piece.sw = int(std::lround(r.x + r.w)) - x0;
        op.piece.sh = int(std::lround(top + r.h)) - y0;
        // Returns before clipOn_ and clip_ change, so they still describe the last clip recorded.
        if (op.piece.sw <= 0 || op.piece.sh <= 0) return false;
    }
    ops_.push_back(op);
    clipOn_ = on;
    clip_ = r;
    return true;
}

void Painter::drawUi() {
    for (Canvas* c : UI::CanvasesInOrder()) {
        nodes_.clear();
        UI::CollectNodes(c->gameObject(), nodes_);
        for (GameObject* n : nodes_) {
            if (!clipUi(n)) continue;
            // Components draw in the order they sit on the node, so later ones cover earlier ones.
            for (auto& comp : n->components()) {
                if (comp->destroyed() || !comp->enabled()) continue;
                if (auto* img = dynamic_cast<UiImage*>(comp.get()))
                    drawImage(*img);
                else if (auto* t = dynamic_cast<UiText*>(comp.get()))
                    drawUiText(*t);
            }
        }
    }
    // Ends the frame unclipped; otherwise the next frame's world would be drawn inside the last UI
    // clip.
    clipUi(nullptr);
}

void Painter::drawOps() {
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    for (size_t i = 0; i < ops_.size(); ++i) switch (const Op& op = ops_[i]; op.kind) {
            case Op::Kind::Clear:
                // An opaque picture over every pixel comes next (the background): clearing
                // first would write the whole frame once more for nothing.
                if (i + 1 < ops_.size() && coversTarget(ops_[i + 1])) break;
                [[fallthrough]];
            case Op::Kind::Fill: {
                sdlDrawing();
                SDL_SetRenderDrawColor(r_, op.tint.r, op.tint.g, op.tint.b, op.tint.a);
                if (op.kind == Op::Kind::Clear) {
                    SDL_RenderClear(r_);
                } else {
                    SDL_FRect all{0, 0, float(Screen::width()), float(Screen::height())};
                    SDL_RenderFillRectF(r_, &all);
                }
                break;
            }
            case Op::Kind::Piece: drawPiece(op); break;
            case Op::Kind::Fan: drawFan(op); break;
            case Op::Kind::Clip: {
                sdlDrawing();
                const SDL_Rect sr{op.piece.sx, op.piece.sy, op.piece.sw, op.piece.sh};
                SDL_RenderSetClipRect(r_, sr.w > 0 ? &sr : nullptr);
                if (direct_) soft_->ClipChanged();
                break;
            }
        }
}

// Gathers what can change the picture while the recorded lists stay equal: the target, its size,
// the drawing route and the contents of textures.
Painter::TargetState Painter::targetState() {
    TargetState t;
    t.texture = SDL_GetRenderTarget(r_);
    SDL_GetRendererOutputSize(r_, &t.w, &t.h);
    t.surface = direct_ ? softTarget_() : nullptr;
    t.direct = direct_;
    t.textureChanges = pages_->changes();
    t.textChanges = text_->changes();
    return t;
}

void Painter::followContext() {
    // Another game's image ids name other pictures.
    if (!context_.Changed()) return;
    pages_ = std::make_unique<TexturePages>(r_);
    seen_.clear();
    lastValid_ = false;
}

bool Painter::DrawFrame() {
    followContext();
    stats_ = {};
    direct_ = false;
    if (soft_ && directOn_) {
        SDL_Surface* s = softTarget_();
        direct_ = s && soft_->Begin(s);
        if (direct_) pages_->KeepSoftCopies(soft_->format());
        soft_->ResetStats();
    }
    ops_.clear();
    fan_.clear();
    Op clear;
    clear.kind = Op::Kind::Clear;
    clear.tint = {0, 0, 0, 255};
    ops_.push_back(clear);
    drawWorld();
    drawUi();

    const TargetState now = targetState();
    const bool same = skipUnchanged_ && lastValid_ && now == last_ && ops_ == lastOps_ && fan_ == lastFan_;
    if (!same) {
        drawOps();
        stats_.drawn = true;
    }
    if (direct_) {
        soft_->End();
        stats_.directDraws = soft_->stats().draws;
        stats_.directPixels = soft_->stats().pixels;
    }
    direct_ = false;
    text_->EndFrame();
    // Kept whether or not it drew: a texture made while drawing counts for the next frame.
    last_ = now;
    last_.textureChanges = pages_->changes();
    last_.textChanges = text_->changes();
    lastValid_ = true;
    if (!same) {
        ops_.swap(lastOps_);
        fan_.swap(lastFan_);
    }
    return !same;
}

}  // namespace engine::sdl
