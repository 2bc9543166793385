#pragma once
// Art drawn on worker threads is written down here instead of going to engine::Assets at once
// (which numbers sprites in the order they come); the groups are then added in their fixed
// order, so the result is the same as drawing them one after the other. The same record is
// what the art cache keeps on disk.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets.h"

namespace content::art {

struct Output {
    struct Sprite {
        std::string name;
        engine::Image image;
        engine::Vec2 pivot{0.5f, 0.5f};
        float pixelsPerUnit = 100.0f;
    };
    struct Clip {
        std::string name;
        std::vector<int> frames;  // indices into sprites
        float fps = 12.0f;
        bool loop = true;
    };
    struct Step {
        bool clip = false;
        int index = 0;  // into sprites or clips
    };
    std::vector<Sprite> sprites;
    std::vector<Clip> clips;
    std::vector<Step> steps;  // the order they were added in
    std::vector<engine::SoundClip> sounds;  // added after the art, in order

    // Appends another output's steps after this one's.
    void append(Output&& o);
    // Adds everything to engine::Assets in order, moving the images and sounds out.
    void registerAll();
};

// While set on a thread, the art functions of that thread write into `out` (null: straight into
// engine::Assets), and findSprite also looks in `readable` (outputs of finished groups).
void SetOutput(Output* out, const std::vector<const Output*>& readable = {});

// The art cache: one file holding an Output, valid for one key.
namespace cache {
// FISHGAME_CACHE_DIR, else $XDG_CACHE_HOME/fishgame, else ~/.cache/fishgame; empty without any.
std::string DefaultDir();
// What the drawn art (and the sounds, when asked for) depends on: the generator's version, a
// hash of its sources, the compiler.
std::string Key(bool sounds);
// False (and out untouched) when the file is missing, for another key, truncated or damaged.
// Each group's hash is checked unless "<path>.checked" says the file has not changed since its
// groups last passed (hashed: whether they were checked this time).
bool Load(const std::string& path, const std::string& key, Output* out, bool* hashed = nullptr);
// An Output as one piece of the file (its sprites numbered from 0); serialised where it was
// drawn, on the drawing threads.
std::string Serialize(const Output& out);
// The pieces in order (the Outputs appended, as Output::append does); written to a temporary
// file and renamed over `path`, so that a reader never sees half a file.
bool Save(const std::string& path, const std::string& key, const std::vector<std::string>& chunks,
          std::string* error);
// A 64-bit hash of bytes (not cryptographic; catches damage).
uint64_t Hash(const void* data, size_t n, uint64_t seed = 0);
}  // namespace cache

}  // namespace content::art
