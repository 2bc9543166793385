#include "engine/sdl/texture_pages.h"

#include <SDL.h>

#include <algorithm>
#include <string>

#include "engine/log.h"

namespace engine::sdl {

namespace {
constexpr int kPad = 2;

// The image with a border of kPad pixels copied from its edge, transparent pixels taking the
// colour of their visible neighbours so that filtering does not pull black into the edges.
std::vector<uint8_t> padded(const Image& img) {
    const int w = img.width, h = img.height, pw = w + 2 * kPad, ph = h + 2 * kPad;
    std::vector<uint8_t> out(size_t(pw) * size_t(ph) * 4);
    for (int y = 0; y < ph; ++y) {
        // Clamping repeats the edge pixels into the border: for an image 4 high, rows 0 to 7 of
        // the result read source rows 0, 0, 0, 1, 2, 3, 3, 3.
        int sy = std::clamp(y - kPad, 0, h - 1);
        for (int x = 0; x < pw; ++x) {
            int sx = std::clamp(x - kPad, 0, w - 1);
            const uint8_t* s = img.at(sx, sy);
            uint8_t* d = &out[(size_t(y) * size_t(pw) + size_t(x)) * 4];
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
            if (s[3] != 0) continue;
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int xx = sx + dx, yy = sy + dy;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const uint8_t* q = img.at(xx, yy);
                    if (q[3] == 0) continue;
                    r += q[0], g += q[1], b += q[2], ++n;
                }
            // Only the colour changes and alpha stays 0. With no visible neighbour the pixel keeps
            // its stored colour.
            if (n) d[0] = uint8_t(r / n), d[1] = uint8_t(g / n), d[2] = uint8_t(b / n);
        }
    }
    return out;
}
}  // namespace

TexturePages::TexturePages(SDL_Renderer* r) : r_(r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r_, &info) == 0) {
        // Zero survives the two std::min calls below, so place refuses every image and own serves
        // them all.
        if (info.flags & SDL_RENDERER_SOFTWARE) pageW_ = pageH_ = 0;
        if (info.max_texture_width > 0) pageW_ = std::min(pageW_, info.max_texture_width);
        if (info.max_texture_height > 0) pageH_ = std::min(pageH_, info.max_texture_height);
    }
    Image white(4, 4);
    std::fill(white.pixels.begin(), white.pixels.end(), uint8_t(255));
    if (place(4, 4, white_) || own(4, 4, white_)) {
        // Upload has to come before the shift below: it derives its rectangle from x and y, which
        // must still be the corner of the 4 x 4 block.
        upload(white_, white);
        // The CPU copy holds the whole block, so its origin stays at the corner while the region
        // moves inwards, for instance softX 2 and x 3.
        white_.softX = white_.x, white_.softY = white_.y;
        // The middle of the block: filtering there sees only white.
        white_.x += 1, white_.y += 1, white_.w = 2, white_.h = 2;
    }
}

TexturePages::~TexturePages() {
    for (auto& s : slots_)
        if (s.ownTexture && s.region.texture) SDL_DestroyTexture(s.region.texture);
    for (auto& p : pages_)
        if (p.texture) SDL_DestroyTexture(p.texture);
    if (!pageW_ && white_.texture) SDL_DestroyTexture(white_.texture);
}

bool TexturePages::own(int w, int h, TextureRegion& out) {
    SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w + 2 * kPad, h + 2 * kPad);
    if (!t) return false;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    out = {t, kPad, kPad, w, h, w + 2 * kPad, h + 2 * kPad, nullptr, kPad, kPad};
    return true;
}

bool TexturePages::place(int w, int h, TextureRegion& out) {
    const int pw = w + 2 * kPad, ph = h + 2 * kPad;
    // The border counts towards the size: a 4096 x 2048 page takes images up to 4092 x 2044.
    if (pw > pageW_ || ph > pageH_) return false;
    auto put = [&](Page& page, Shelf& s) {
        out.texture = page.texture;
        out.x = s.x + kPad;
        out.y = s.y + kPad;
        out.w = w;
        out.h = h;
        out.texW = pageW_;
        out.texH = pageH_;
        out.soft = nullptr;
        out.softX = out.x;
        out.softY = out.y;
        s.x += pw;
    };
    // The lowest shelf it fits on, else a new shelf, else a new page.
    for (Page& page : pages_) {
        Shelf* best = nullptr;
        for (Shelf& s : page.shelves)
            if (s.h >= ph && s.x + pw <= pageW_ && (!best || s.h < best->h)) best = &s;
        // A shelf more than twice the needed height is passed over while the page has room for a
        // new one. An image 16 high needs 20, so it takes a shelf of up to 40 at once, but a shelf
        // of 64 only through the fallback below.
        if (best && best->h <= ph * 2) {
            put(page, *best);
            return true;
        }
        if (page.nextY + ph <= pageH_) {
            // Growing the vector can move the shelves, so best must not be used after this.
            page.shelves.push_back({page.nextY, ph, 0});
            page.nextY += ph;
            put(page, page.shelves.back());
            return true;
        }
        if (best) {
            put(page, *best);
            return true;
        }
    }
    Page page;
    page.texture = SDL_CreateTexture(r_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, pageW_, pageH_);
    if (!page.texture) return false;
    SDL_SetTextureBlendMode(page.texture, SDL_BLENDMODE_BLEND);
    page.shelves.push_back({0, ph, 0});
    page.nextY = ph;
    pages_.push_back(std::move(page));
    put(pages_.back(), pages_.back().shelves.back());
    return true;
}

void TexturePages::upload(const TextureRegion& r, const Image& img) {
    std::vector<uint8_t> px = padded(img);
    SDL_Rect rect{r.x - kPad, r.y - kPad, img.width + 2 * kPad, img.height + 2 * kPad};
    ++changes_;
    SDL_UpdateTexture(r.texture, &rect, px.data(), rect.w * 4);
}

void TexturePages::keepSoft(TextureRegion& r, std::unique_ptr<SoftImage>& copy, const Image& img) {
    // Without a format this leaves the region untouched; callers clear an outdated copy
    // themselves.
    if (!softFormat_) return;
    ++changes_;
    if (!copy) copy = std::make_unique<SoftImage>();
    MakeSoftImage(img.pixels.data(), img.width, img.height, img.width * 4, *softFormat_, copy.get());
    r.soft = copy.get();
}

void TexturePages::KeepSoftCopies(std::optional<SoftFormat> f) {
    if (f == softFormat_) return;
    softFormat_ = f;
    ++changes_;
    // Image copies are made again by the next Get of each id. The white block never goes through
    // Get, so its copy is rebuilt right here.
    for (auto& s : slots_) {
        s.soft.reset();
        s.region.soft = nullptr;
    }
    whiteSoft_.reset();
    white_.soft = nullptr;
    if (f && white_.texture) {
        Image white(4, 4);
        std::fill(white.pixels.begin(), white.pixels.end(), uint8_t(255));
        keepSoft(white_, whiteSoft_, white);
    }
}

const TextureRegion* TexturePages::Get(TextureId id) {
    const Image* img = Assets::GetImage(id);
    if (!img || img->width <= 0 || img->height <= 0 ||
        img->pixels.size() < size_t(img->width) * size_t(img->height) * 4)
        return nullptr;
    if (size_t(id) >= slots_.size()) slots_.resize(size_t(id) + 1);
    Slot& s = slots_[size_t(id)];
    const int rev = Assets::ImageRevision(id);
    if (!pageW_ && softFormat_) {
        // The software renderer with the direct path: the CPU copy is what draws.
        if (s.soft && s.revision == rev && s.pixels == img->pixels.data() && s.region.w == img->width &&
            s.region.h == img->height)
            return &s.region;
        if (s.ownTexture && s.region.texture) SDL_DestroyTexture(s.region.texture);
        s.region = {nullptr, kPad, kPad, img->width, img->height, img->width + 2 * kPad, img->height + 2 * kPad,
                    nullptr, kPad, kPad};
        s.ownTexture = false;
        s.revision = rev;
        s.pixels = img->pixels.data();
        s.failed = false;
        s.soft.reset();
        keepSoft(s.region, s.soft, *img);
        return &s.region;
    }
    if (s.region.texture && s.revision == rev && s.pixels == img->pixels.data() && s.region.w == img->width &&
        s.region.h == img->height) {
        if (softFormat_ && !s.soft) keepSoft(s.region, s.soft, *img);
        return &s.region;
    }
    if (s.failed && s.revision == rev && s.pixels == img->pixels.data()) return nullptr;
    s.revision = rev;
    s.pixels = img->pixels.data();
    s.failed = false;
    if (!s.region.texture || s.region.w != img->width || s.region.h != img->height) {
        // A new size needs a new place; the old one stays unused.
        if (s.ownTexture && s.region.texture) SDL_DestroyTexture(s.region.texture);
        s.region = {};
        s.ownTexture = false;
        if (!place(img->width, img->height, s.region)) {
            // Larger than a page (or no pages): a texture of its own, with its border.
            if (!own(img->width, img->height, s.region)) {
                Log::Warning("draw: cannot make a " + std::to_string(img->width) + " x " +
                             std::to_string(img->height) + " texture: " + SDL_GetError());
                s.region = {};
                s.failed = true;
                return nullptr;
            }
            s.ownTexture = true;
        }
    }
    upload(s.region, *img);
    s.soft.reset();
    s.region.soft = nullptr;
    keepSoft(s.region, s.soft, *img);
    return &s.region;
}

SDL_Texture* TexturePages::Texture(TextureId id) {
    const TextureRegion* reg = Get(id);
    if (!reg) return nullptr;
    if (reg->texture) return reg->texture;
    Slot& s = slots_[size_t(id)];
    const Image* img = Assets::GetImage(id);
    TextureRegion made;
    if (s.failed || !own(img->width, img->height, made)) {
        s.failed = true;
        return nullptr;
    }
    s.region.texture = made.texture;
    s.ownTexture = true;
    upload(s.region, *img);
    return s.region.texture;
}

}  // namespace engine::sdl
