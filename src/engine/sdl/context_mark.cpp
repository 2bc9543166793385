#include "engine/sdl/context_mark.h"

#include "engine/context.h"

namespace engine::sdl {

namespace {
struct ContextMark {
    std::shared_ptr<const char> mark = std::make_shared<const char>(0);
};
}  // namespace

bool ContextFollower::Changed() {
    const auto& mark = Context::current().get<ContextMark>().mark;
    if (last_.lock() == mark) return false;
    last_ = mark;
    const bool first = !seenAny_;
    seenAny_ = true;
    return !first;
}

}  // namespace engine::sdl
