#include "content/art.h"
#include "content/art_canvas.h"

namespace content {
namespace art {

engine::SpriteId addSprite(const std::string& name, const Canvas& c, engine::Vec2 pivot, float pixelsPerUnit) {
    return engine::Assets::AddSpriteFromImage(name, c.image(), pivot, pixelsPerUnit);
}

engine::ClipId addClip(const std::string& clip, const std::vector<Canvas>& frames, float fps, bool loop,
                       engine::Vec2 pivot, float pixelsPerUnit, bool trim) {
    std::vector<std::array<int, 4>> rects;
    int w = 0, h = 0;
    for (auto& f : frames) {
        rects.push_back(trim ? f.visibleBounds(2) : std::array<int, 4>{0, 0, f.w, f.h});
        w += rects.back()[2], h = std::max(h, rects.back()[3]);
    }
    engine::Image atlas(w, h);
    std::vector<engine::SpriteDef> defs;
    int x = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        auto [rx, ry, rw, rh] = rects[k];
        frames[k].writeTo(atlas, x, 0, rx, ry, rw, rh);
        engine::SpriteDef d;
        d.name = clip + "_" + std::to_string(k);
        d.x = x;
        d.w = rw;
        d.h = rh;
        // the anchor stays where it was in the full frame (pivot is measured from the bottom)
        float ax = pivot.x * float(frames[k].w), ay = (1.0f - pivot.y) * float(frames[k].h);
        d.pivot = {(ax - float(rx)) / float(rw), 1.0f - (ay - float(ry)) / float(rh)};
        d.pixelsPerUnit = pixelsPerUnit;
        defs.push_back(d);
        x += rw;
    }
    engine::TextureId tex = engine::Assets::AddImage("atlas:" + clip, std::move(atlas));
    std::vector<engine::SpriteId> ids;
    for (auto& d : defs) {
        d.texture = tex;
        ids.push_back(engine::Assets::AddSprite(d));
    }
    return addClip(clip, ids, fps, loop);
}

engine::ClipId addClip(const std::string& clip, const std::vector<engine::SpriteId>& frames, float fps, bool loop) {
    engine::AnimClip c;
    c.name = clip;
    c.frames = frames;
    c.fps = fps;
    c.loop = loop;
    return engine::Assets::AddClip(std::move(c));
}

}  // namespace art

void RegisterArt() {
    // The UI goes last, so its last sprite says that a previous call finished.
    if (engine::Assets::FindSprite("ui_logo") != 0) return;
    art::registerFish();
    art::registerCannon();
    art::registerEffects();
    art::registerBackgrounds();
    art::registerUi();
    art::releaseScratch();
}

}  // namespace content
