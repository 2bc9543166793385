#pragma once
// One floating "+N" score: rises for 0.8 s over the catch, then credits the catch.
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class Camera;
class UiText;
}  // namespace engine

class effScoreTextControl : public engine::Component {
public:
    // Canvases are laid out in screen pixels, so the interface has no camera of its own: its
    // world is the screen, measured in the play-field camera's pixels per unit.
    engine::Ref<engine::Camera> uiCam;  // looked up on every use
    engine::Ref<engine::UiText> _lb;

    // `_trs` is a world position; `gold` the base reward. The credit uses the multiplier in
    // force when the text lands, the suffix the one in force now.
    void InitEffScore(engine::Vec3 _trs, int gold);

    void Awake() override;

private:
    bool placed_ = false;
};

namespace economy {
// Where a score text of `size` (screen pixels) wanted at `at` is drawn: on the screen, clear of
// `keepClear` (the item bar, the balance) and of the texts still in flight (`taken`), moved
// by whole text heights away from what it meets (down in the top half of the screen, up
// below). After a few moves it stays where it got to.
engine::Vec2 PlaceScoreText(engine::Vec2 at, engine::Vec2 size, const std::vector<engine::Rect>& keepClear,
                            const std::vector<engine::Rect>& taken);
}  // namespace economy
