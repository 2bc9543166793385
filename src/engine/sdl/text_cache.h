#pragma once
// Text as textures through SDL2_ttf (DejaVu Sans and Sans Bold), cached per text, pixel size,
// weight and outline width. Textures are white; the painter tints them.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace engine::sdl {

struct TextTexture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};

class TextCache {
public:
    explicit TextCache(SDL_Renderer* r);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The text rendered at pixelSize; with outline > 0, the outline ring alone, `outline` pixels
    // wide and 2 * outline larger than the plain text. Lines split at '\n', aligned by
    // align (0 left, 1 centre, 2 right). Null texture when there is nothing to draw.
    TextTexture Get(const std::string& text, int pixelSize, bool bold, int outline, int align, bool italic = false);
    // Width in pixels of one line of text at pixelSize (0 without a font).
    int Width(const std::string& text, int pixelSize, bool bold);
    // Drops textures unused for a while; call once a frame.
    void EndFrame();
    size_t size() const { return entries_.size(); }
    // Counts textures made and dropped (a new one may take a dropped one's address).
    uint64_t changes() const { return changes_; }

private:
    using Key = std::tuple<std::string, int, bool, int, int, bool>;
    struct Entry {
        TextTexture tex;
        long lastUsed = 0;
    };
    TTF_Font* font(int pixelSize, bool bold, int outline, bool italic = false);

    SDL_Renderer* renderer_;
    std::map<Key, Entry> entries_;
    std::map<std::tuple<int, bool, int, bool>, TTF_Font*> fonts_;
    long frame_ = 0;
    uint64_t changes_ = 0;
    bool ttfReady_ = false;
    bool warned_ = false;
};

// Removes the rich-text tags the game writes (<color=...>, <b>, <i>, <size=...> and their
// closing tags): the text as measured where styles do not matter.
std::string StripRichText(const std::string& s);

}  // namespace engine::sdl
