#pragma once
// The game's resources: images drawn by code, sprites cut from them, animation clips and
// sound clips. Front ends upload images on first use; game code refers to things by name.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

// RGBA, 8 bits a channel, rows from the top, not premultiplied.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4
    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4, 0) {}
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

using TextureId = int;  // 0 = none
using SpriteId = int;   // 0 = none
using ClipId = int;     // 0 = none
using SoundId = int;    // 0 = none

struct SpriteDef {
    std::string name;
    TextureId texture = 0;
    int x = 0, y = 0, w = 0, h = 0;  // pixel rectangle in the texture, from its top-left
    Vec2 pivot{0.5f, 0.5f};          // 0..1 from the lower-left of the rectangle
    float pixelsPerUnit = 100.0f;
    Vec2 worldSize() const { return {w / pixelsPerUnit, h / pixelsPerUnit}; }
};

struct AnimClip {
    std::string name;
    std::vector<SpriteId> frames;
    float fps = 12.0f;
    bool loop = true;
    float length() const { return frames.empty() ? 0.0f : float(frames.size()) / fps; }
};

// 16-bit signed samples, interleaved when stereo.
struct SoundClip {
    std::string name;
    int sampleRate = 44100;
    int channels = 1;
    std::vector<int16_t> samples;
    bool music = false;  // music loops and is mixed on its own channel
    float seconds() const { return channels > 0 ? float(samples.size()) / float(channels * sampleRate) : 0.0f; }
};

namespace Assets {
TextureId AddImage(std::string_view name, Image image);
// An image shared with other contexts (drawn once for the process); it is never written.
TextureId AddSharedImage(std::string_view name, std::shared_ptr<const Image> image);
const Image* GetImage(TextureId id);
TextureId FindImage(std::string_view name);
int ImageRevision(TextureId id);  // bumps when an image is replaced
SpriteId AddSprite(SpriteDef def);
// Adds a sprite covering a whole image.
SpriteId AddSpriteFromImage(std::string_view name, Image image, Vec2 pivot = {0.5f, 0.5f},
                            float pixelsPerUnit = 100.0f);
const SpriteDef* GetSprite(SpriteId id);
SpriteId FindSprite(std::string_view name);  // 0 when missing
ClipId AddClip(AnimClip clip);
const AnimClip* GetClip(ClipId id);
ClipId FindClip(std::string_view name);
SoundId AddSound(SoundClip clip);
SoundId AddSharedSound(std::shared_ptr<const SoundClip> clip);  // shared like AddSharedImage
const SoundClip* GetSound(SoundId id);
SoundId FindSound(std::string_view name);
int ImageCount();
void Clear();  // tests
}  // namespace Assets

}  // namespace engine
