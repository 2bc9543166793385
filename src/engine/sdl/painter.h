#pragma once
// Draws the current world into an SDL renderer set to the logical screen size: the main
// camera's view of every sprite and text renderer (by sorting layer, order, then creation),
// then the UI canvases in order. Textures come from engine::Assets (see TexturePages).
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/sdl/context_mark.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace engine {
class Renderer;
class SpriteRenderer;
class TextRenderer;
class Camera;
class UiImage;
class UiText;
class GameObject;
}  // namespace engine

namespace engine::sdl {

class TextCache;
class TexturePages;
class SoftTarget;
struct SoftImage;

class Painter {
public:
    // With SDL's software renderer, softTarget gives the surface it draws into this frame (null
    // when there is none to write to, for example while a texture is the target): sprites and
    // images are then drawn into it directly, on up to drawThreads threads.
    explicit Painter(SDL_Renderer* r, std::function<SDL_Surface*()> softTarget = {}, int drawThreads = 1);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Draws the current frame. With skipping on, a frame that would show what the one drawn
    // last shows (the same pieces of the same textures at the same places, no texture made or
    // changed since, the same target) is not drawn again: false then, and the target keeps the
    // last frame's pixels.
    bool DrawFrame();
    void SetSkipUnchanged(bool on) { skipUnchanged_ = on; }
    // The next frame is drawn whatever it holds (the target's pixels were lost or moved).
    void Invalidate() { lastValid_ = false; }

    struct Stats {
        int sprites = 0, texts = 0, images = 0;
        int64_t directDraws = 0, directPixels = 0;  // pieces drawn by the direct path, pixels covered
        bool drawn = false;                          // false when the frame was skipped
    };
    const Stats& stats() const { return stats_; }
    // Off: everything goes through SDL (for comparisons).
    void SetDirectDrawing(bool on) { directOn_ = on; }
    bool directDrawing() const { return directOn_ && soft_ != nullptr; }

    // Where a piece of a picture goes: its pivot on the screen (SDL pixels, y down), the turn
    // (degrees clockwise on screen) and the mirroring about the pivot.
    struct Placement {
        float px = 0, py = 0;
        float angle = 0;
        bool flipH = false, flipV = false;
        bool operator==(const Placement&) const = default;
    };

private:
    struct Picture;
    // What a piece is cut from: the texture, and its CPU copy with the copy's top-left on it.
    // With a CPU copy the texture may not be made yet: SDL draws get it by the picture's id.
    struct Source {
        SDL_Texture* tex = nullptr;
        const SoftImage* soft = nullptr;
        int softX = 0, softY = 0;
        TextureId id = 0;
        bool operator==(const Source&) const = default;
    };
    struct Tint {
        uint8_t r = 255, g = 255, b = 255, a = 255;
        bool operator==(const Tint&) const = default;
    };
    bool source(const SpriteDef& d, Picture& p);
    void sdlDrawing();
    void drawWorld();
    void drawUi();
    // Clips UI drawing to the masks above a node (null: no clipping); false when nothing of
    // the node can show.
    bool clipUi(const GameObject* node);
    void drawSprite(const SpriteRenderer& r, const Camera& cam);
    void drawWorldText(const TextRenderer& r, const Camera& cam);
    void drawImage(const UiImage& img);
    void drawUiText(const UiText& t);
    // A source rectangle (texels) and where it goes about the pivot (local screen pixels, y down,
    // before the turn and the mirroring).
    struct Piece {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        float lx = 0, ly = 0, lw = 0, lh = 0;
        bool operator==(const Piece&) const = default;
    };
    // A frame is first written down as a list of draws, compared with the last frame's list,
    // then drawn.
    struct FanVertex {
        float x = 0, y = 0, u = 0, v = 0;
        bool operator==(const FanVertex&) const = default;
    };
    struct Op {
        enum class Kind : uint8_t { Clear, Fill, Piece, Fan, Clip };
        Kind kind = Kind::Piece;
        Source from;  // Fan: the texture alone
        Tint tint;    // Clear, Fill: the colour
        Piece piece;  // Clip: the rectangle (sx, sy, sw, sh; SDL's logical pixels), none when sw is 0
        Placement at;
        uint32_t first = 0, count = 0;  // Fan: its vertices in fan_
        bool operator==(const Op&) const = default;
    };
    // What else decides the pixels: where they go, and the textures' contents.
    struct TargetState {
        const void* surface = nullptr;
        const void* texture = nullptr;
        int w = 0, h = 0;
        bool direct = false;
        uint64_t textureChanges = 0, textChanges = 0;
        bool operator==(const TargetState&) const = default;
    };
    void drawPicture(const Picture& p, const Placement& at, Color c);
    static Piece wholePiece(const Picture& p);
    static bool linearFill(const Picture& p, Piece* out);
    void drawSliced(const Source& from, Tint tint, const Picture& p, const Placement& at);
    void drawRadialFill(const Picture& p, const Placement& at, Tint tint);
    // maxWidth > 0: a text wider than that is drawn smaller, to that width.
    void drawText(const std::string& text, float fontSize, float scale, bool bold, int align, Color color,
                  Color outline, float anchorX, float anchorY, float angle, bool rich = true, float maxWidth = 0);
    // Text with tags: each run rastered in its own style and set side by side, lines stacked.
    void drawRichText(const std::string& text, float fontSize, float scale, bool bold, int align, Color color,
                      Color outline, float anchorX, float anchorY, float angle, float maxWidth = 0);
    // Writes a piece down; drawPiece draws it.
    void copyPiece(const Source& src, Tint tint, Piece piece, const Placement& at);
    void drawPiece(const Op& op);
    template <class F>
    void directPiece(const Op& op, F&& f);
    bool coversTarget(const Op& op);
    void drawFan(const Op& op);
    void drawOps();
    TargetState targetState();
    void followContext();

    SDL_Renderer* r_;
    bool software_ = false;
    std::function<SDL_Surface*()> softTarget_;
    std::unique_ptr<SoftTarget> soft_;
    bool directOn_ = true;
    bool direct_ = false;  // this frame
    std::unique_ptr<TexturePages> pages_;
    std::unique_ptr<TextCache> text_;
    ContextFollower context_;  // the context drawn last
    // Creation order of renderers, by object id, as first seen (the registry reorders on removal).
    std::unordered_map<uint64_t, uint64_t> seen_;
    uint64_t serial_ = 0;
    std::vector<GameObject*> nodes_;
    bool clipOn_ = false;
    Rect clip_{};
    std::vector<Op> ops_, lastOps_;
    std::vector<FanVertex> fan_, lastFan_;
    TargetState last_;
    bool lastValid_ = false;
    bool skipUnchanged_ = false;
    Stats stats_;
};

}  // namespace engine::sdl
