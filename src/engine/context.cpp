#include "engine/context.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "engine/log.h"

namespace engine {

Context::Context() = default;

Context::~Context() {
    assert(!world_ && "a context outlives its world");
    // The states' destructors reach their modules through the current context: this one,
    // while they run, whichever was current before.
    Context* previous = detail::gCurrentContext;
    detail::gCurrentContext = this;
    // Newest first; a destructor that reaches a state already gone makes it again, and that
    // one goes too.
    while (!order_.empty()) {
        void* p = order_.back();
        order_.pop_back();
        for (Slot& s : modules_) {
            if (s.ptr != p) continue;
            Slot gone = s;
            s = {};
            gone.destroy(gone.ptr);
            p = nullptr;
            break;
        }
        if (!p) continue;
        for (size_t i = 0; i < services_.size(); ++i) {
            if (services_[i].slot.ptr != p) continue;
            Slot gone = services_[i].slot;
            services_.erase(services_.begin() + long(i));
            gone.destroy(gone.ptr);
            break;
        }
    }
    detail::gCurrentContext = previous == this ? nullptr : previous;
}


Context::Scope::Scope(Context& c) : previous_(detail::gCurrentContext) { detail::gCurrentContext = &c; }
Context::Scope::~Scope() { detail::gCurrentContext = previous_; }

void Context::forget(void* p) {
    auto it = std::find(order_.begin(), order_.end(), p);
    if (it != order_.end()) order_.erase(it);
}

int Context::AddHook(Moment when, std::function<void()> fn) {
    hooks_.push_back({++hookSerial_, when, std::move(fn)});
    return hookSerial_;
}

void Context::RemoveHook(int id) {
    for (auto& h : hooks_)
        if (h.id == id) h.fn = nullptr;  // blanked: a hook may remove itself while hooks run
}

void Context::RunHooks(Moment when) {
    bool blank = false;
    for (size_t i = 0; i < hooks_.size(); ++i) {
        if (!hooks_[i].fn) {
            blank = true;
            continue;
        }
        if (hooks_[i].when != when) continue;
        auto fn = hooks_[i].fn;  // a hook may add hooks, which moves the list
        fn();
    }
    if (blank) std::erase_if(hooks_, [](const Hook& h) { return !h.fn; });
}

void Context::attach(World* w) {
    // The modules' state belongs to the one world: a second would start from the first's.
    if (world_ || hadWorld_) {
        Log::Error("a context holds one world in its life; make a new context for another");
        std::abort();
    }
    world_ = w;
    hadWorld_ = true;
}

void Context::detach(World* w) {
    if (world_ == w) world_ = nullptr;
}

}  // namespace engine
