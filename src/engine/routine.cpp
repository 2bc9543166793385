#include "engine/routine.h"

#include <cstdlib>
#include <vector>

#include "engine/log.h"
#include "engine/time.h"

namespace engine {

// Waits are compared in double with a small slack: float steps like 0.1 do not add up exactly.
static constexpr double kWaitEpsilon = 1e-6;

void Routine::promise_type::unhandled_exception() {
    Log::Error("routine threw an exception; aborting");
    std::abort();
}

std::suspend_always Routine::promise_type::await_transform(WaitForSeconds w) {
    wait = Wait::Seconds;
    until = Time::timeAsDouble() + double(w.seconds);
    frame = Time::frameCount();
    return {};
}
std::suspend_always Routine::promise_type::await_transform(WaitForSecondsRealtime w) {
    wait = Wait::Realtime;
    until = Time::realtimeSinceStartupAsDouble() + double(w.seconds);
    frame = Time::frameCount();
    return {};
}
std::suspend_always Routine::promise_type::await_transform(NextFrame) {
    wait = Wait::Frame;
    frame = Time::frameCount();
    return {};
}

Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine&& r) {
    // The child frame stays owned by the Routine temporary in the parent's frame.
    return ChildAwaiter{&r};
}

void Routine::promise_type::ChildAwaiter::await_suspend(Handle parent) noexcept {
    Handle child = routine->h_;
    parent.promise().wait = Wait::Child;
    parent.promise().child = child;
    child.promise().parent = parent;
    child.promise().owner = routine;
}

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (h_) h_.destroy();
        h_ = o.h_;
        o.h_ = {};
    }
    return *this;
}

Routine::~Routine() {
    if (h_) h_.destroy();
}

namespace detail {

bool RoutineReady(Routine::Handle h) {
    auto& p = h.promise();
    switch (p.wait) {
        case Routine::Wait::None: return true;
        case Routine::Wait::Frame: return Time::frameCount() > p.frame;
        case Routine::Wait::Seconds:
            return Time::frameCount() > p.frame && Time::timeAsDouble() + kWaitEpsilon >= p.until;
        case Routine::Wait::Realtime:
            return Time::frameCount() > p.frame && Time::realtimeSinceStartupAsDouble() + kWaitEpsilon >= p.until;
        case Routine::Wait::Child: return false;
    }
    return true;
}

bool StepRoutine(Routine::Handle root) {
    Routine::Handle h = root.promise().innermost ? root.promise().innermost : root;
    if (!RoutineReady(h)) return false;
    // One loop runs the chain: a new child starts at once, a finished one hands control back
    // to its parent, until the chain waits or the root is done.
    while (true) {
        h.promise().wait = Routine::Wait::None;
        h.resume();
        if (!h.done()) {
            auto& p = h.promise();
            if (p.wait == Routine::Wait::Child) {
                h = p.child;
                continue;
            }
            root.promise().innermost = h;
            return false;
        }
        if (h == root) {
            root.promise().innermost = {};
            return true;
        }
        Routine::Handle parent = h.promise().parent;
        parent.promise().child = {};
        h = parent;  // resuming it ends its co_await, whose temporary frees the finished child
    }
}

void DestroyRoutine(Routine::Handle root) {
    if (!root) return;
    std::vector<Routine::Handle> chain{root};
    while (chain.back().promise().child) chain.push_back(chain.back().promise().child);
    for (size_t i = chain.size(); i-- > 1;) {
        // The owning Routine in the parent's frame must not free it a second time.
        if (Routine* owner = chain[i].promise().owner) owner->release();
        chain[i].destroy();
    }
    root.destroy();
}

}  // namespace detail
}  // namespace engine
