#pragma once
// A context's asset ids are its own: caches keyed by them (textures, sound chunks) start again
// when they meet another context than the one they served last.
#include <memory>

namespace engine::sdl {

class ContextFollower {
public:
    // True when the current context is another than the one seen last; the first one seen
    // counts as no change.
    bool Changed();

private:
    std::weak_ptr<const char> last_;  // weak: a context made where an ended one was is another
    bool seenAny_ = false;
};

}  // namespace engine::sdl
