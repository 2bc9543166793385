#pragma once
// Engine images as SDL textures, packed onto a few large pages so that a frame of many
// different sprites is drawn in few batches (each change of texture ends a batch, and on
// OpenGL drivers that rasterise on the CPU a batch costs tens of microseconds). Images are
// uploaded on first use and again when their revision changes; each keeps a two pixel border
// copied from its edge, so linear filtering never reads a neighbour. SDL's software renderer
// gains nothing from pages, and there each image gets a texture of its own; when asked, each
// image is also kept on the CPU for the direct drawing path (soft_blit.h), and then its SDL
// texture is only made when SDL itself draws it (Texture): one copy of a picture, not two.
#include <memory>
#include <optional>
#include <vector>

#include "engine/assets.h"
#include "engine/sdl/soft_blit.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine::sdl {

struct TextureRegion {
    SDL_Texture* texture = nullptr;
    int x = 0, y = 0;        // the image's top-left on the texture
    int w = 0, h = 0;        // the image's size
    int texW = 0, texH = 0;  // the texture's size
    // The CPU copy (null unless asked for) and where its top-left is on the texture.
    const SoftImage* soft = nullptr;
    int softX = 0, softY = 0;
};

class TexturePages {
public:
    explicit TexturePages(SDL_Renderer* r);
    ~TexturePages();
    TexturePages(const TexturePages&) = delete;
    TexturePages& operator=(const TexturePages&) = delete;

    // Null when the image does not exist or cannot be uploaded. With SDL's software renderer
    // and CPU copies kept, the region has its CPU copy and no texture until Texture(id).
    const TextureRegion* Get(TextureId id);
    // The image's SDL texture, made and uploaded now if it is not yet (null when it cannot be).
    SDL_Texture* Texture(TextureId id);
    // A white picture for plain rectangles (on a page, so that they batch with sprites).
    const TextureRegion& white() const { return white_; }
    int pageCount() const { return int(pages_.size()); }
    // Counts uploads and new CPU copies: what a texture shows may have changed when it moved.
    uint64_t changes() const { return changes_; }
    // Keep CPU copies in this layout from now on (nullopt: none); copies of another layout go.
    void KeepSoftCopies(std::optional<SoftFormat> f);

private:
    struct Slot {
        TextureRegion region;
        int revision = -1;
        const void* pixels = nullptr;
        bool ownTexture = false;
        bool failed = false;
        std::unique_ptr<SoftImage> soft;
    };
    struct Shelf {
        int y, h, x;
    };
    struct Page {
        SDL_Texture* texture = nullptr;
        std::vector<Shelf> shelves;
        int nextY = 0;
    };
    bool place(int w, int h, TextureRegion& out);
    bool own(int w, int h, TextureRegion& out);
    void upload(const TextureRegion& r, const Image& img);
    void keepSoft(TextureRegion& r, std::unique_ptr<SoftImage>& copy, const Image& img);

    SDL_Renderer* r_;
    int pageW_ = 4096, pageH_ = 2048;  // 0: no pages
    std::vector<Page> pages_;
    std::vector<Slot> slots_;
    TextureRegion white_;
    std::unique_ptr<SoftImage> whiteSoft_;
    std::optional<SoftFormat> softFormat_;
    uint64_t changes_ = 0;
};

}  // namespace engine::sdl
