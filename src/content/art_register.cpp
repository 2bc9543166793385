#include "content/art.h"
#include "content/art_canvas.h"

namespace content {
namespace art {

engine::SpriteId addSprite(const std::string& name, const Canvas& c, engine::Vec2 pivot, float pixelsPerUnit) {
    return engine::Assets::AddSpriteFromImage(name, c.image(), pivot, pixelsPerUnit);
}

ClipBuilder::ClipBuilder(std::string clip, float fps, bool loop, engine::Vec2 pivot, float pixelsPerUnit, bool trim)
    : clip_(std::move(clip)), fps_(fps), ppu_(pixelsPerUnit), loop_(loop), trim_(trim), pivot_(pivot) {}

engine::SpriteId ClipBuilder::add(const Canvas& frame) {
    auto [rx, ry, rw, rh] = trim_ ? frame.visibleBounds(2) : std::array<int, 4>{0, 0, frame.w, frame.h};
    engine::Image img(rw, rh);
    frame.writeTo(img, 0, 0, rx, ry, rw, rh);
    // the anchor stays where it was in the full frame (pivots are measured from the bottom)
    float ax = pivot_.x * float(frame.w), ay = (1.0f - pivot_.y) * float(frame.h);
    engine::Vec2 pivot{(ax - float(rx)) / float(rw), 1.0f - (ay - float(ry)) / float(rh)};
    std::string name = clip_ + "_" + std::to_string(frames_.size());
    engine::SpriteId id = engine::Assets::AddSpriteFromImage(name, std::move(img), pivot, ppu_);
    frames_.push_back(id);
    return id;
}

engine::SpriteId ClipBuilder::add(engine::Image frame) {
    std::string name = clip_ + "_" + std::to_string(frames_.size());
    engine::SpriteId id = engine::Assets::AddSpriteFromImage(name, std::move(frame), pivot_, ppu_);
    frames_.push_back(id);
    return id;
}

void ClipBuilder::reuse(engine::SpriteId sprite) { frames_.push_back(sprite); }

engine::ClipId ClipBuilder::finish() { return addClip(clip_, frames_, fps_, loop_); }

engine::ClipId addClip(const std::string& clip, const std::vector<Canvas>& frames, float fps, bool loop,
                       engine::Vec2 pivot, float pixelsPerUnit, bool trim) {
    ClipBuilder b(clip, fps, loop, pivot, pixelsPerUnit, trim);
    for (auto& f : frames) b.add(f);
    return b.finish();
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
