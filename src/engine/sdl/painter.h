#pragma once
// Draws the current world into an SDL renderer set to the logical screen size: the main
// camera's view of every sprite and text renderer (by sorting layer, order, then creation),
// then the UI canvases in order. Textures come from engine::Assets (see TexturePages).
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/assets.h"
#include "engine/math.h"

struct SDL_Renderer;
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

class Painter {
public:
    explicit Painter(SDL_Renderer* r);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void DrawFrame();

    struct Stats {
        int sprites = 0, texts = 0, images = 0;
    };
    const Stats& stats() const { return stats_; }

    // Where a piece of a picture goes: its pivot on the screen (SDL pixels, y down), the turn
    // (degrees clockwise on screen) and the mirroring about the pivot.
    struct Placement {
        float px = 0, py = 0;
        float angle = 0;
        bool flipH = false, flipV = false;
    };

private:
    struct Picture;
    bool source(const SpriteDef& d, Picture& p);
    void drawWorld();
    void drawUi();
    void drawSprite(const SpriteRenderer& r, const Camera& cam);
    void drawWorldText(const TextRenderer& r, const Camera& cam);
    void drawImage(const UiImage& img);
    void drawUiText(const UiText& t);
    void drawPicture(const Picture& p, const Placement& at, Color c);
    void drawText(const std::string& text, float fontSize, float scale, bool bold, int align, Color color,
                  Color outline, float anchorX, float anchorY, float angle);
    void copyPiece(SDL_Texture* t, int sx, int sy, int sw, int sh, float lx, float ly, float lw, float lh,
                   const Placement& at);

    SDL_Renderer* r_;
    bool software_ = false;
    std::unique_ptr<TexturePages> pages_;
    std::unique_ptr<TextCache> text_;
    // Creation order of renderers, by object id, as first seen (the registry reorders on removal).
    std::unordered_map<uint64_t, uint64_t> seen_;
    uint64_t serial_ = 0;
    std::vector<GameObject*> nodes_;
    Stats stats_;
};

}  // namespace engine::sdl
