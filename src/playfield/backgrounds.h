#pragma once
// Scene dressing of the play field: the background wipe after a level-up and the scrolling
// water.
#include <vector>

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class SpriteRenderer;
}

// Wipes the next background in over 4.1 s, then makes it the background and switches itself
// off. The next one is `_psr[(level + 1) mod 4]`, the stored level read when it starts and
// again when it ends.
class changbgcontroll : public engine::Component {
public:
    std::vector<engine::SpriteId> _psr;          // the four backgrounds
    engine::Ref<engine::SpriteRenderer> _img;    // the overlay on this object, filled as it wipes
    engine::Ref<engine::SpriteRenderer> _bg;     // the play field's background

    // The background shown at a stored level.
    static size_t IndexFor(int level, size_t count);

    void OnEnable() override;
    void Update() override;

private:
    engine::SpriteId next() const;
};

// Scrolls the water sideways. The texture offset would be (t x speed / 20 wrapped into
// [0, 1), 0), t the time since the scene was loaded; the sprites here cannot shift their
// texture, so the object moves its row of repeating tiles left by that fraction of a tile,
// to the nearest whole pixel of the main camera.
class WaveQuadControl : public engine::Component {
public:
    float speed = 1;
    engine::Ref<engine::SpriteRenderer> ren;  // the first tile
    engine::Vec2 textureOffset{};             // as a material would hold it
    float tileWidth = 0;                      // world units one repeat spans; 0: the tile's width

    void Start() override;
    void Update() override;

private:
    engine::Vec3 anchor_{};
    void apply();
};
