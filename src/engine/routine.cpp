#include "engine/routine.h"

#include <cstdlib>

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
    return ChildAwaiter{r.h_};
}

bool Routine::promise_type::ChildAwaiter::await_suspend(Handle parent) {
    // No symmetric transfer: run the child here and carry on at once if it finished.
    child.resume();
    if (child.done()) return false;
    parent.promise().wait = Wait::Child;
    parent.promise().child = child;
    return true;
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
    // Walk down to the innermost waiting frame.
    Routine::Handle h = root;
    while (h.promise().wait == Routine::Wait::Child && h.promise().child) h = h.promise().child;
    if (!RoutineReady(h)) return false;
    h.promise().wait = Routine::Wait::None;
    h.resume();
    // Finished children hand control back to their parents, innermost first.
    while (h.done() && h != root) {
        Routine::Handle parent = root;
        while (parent.promise().child != h) parent = parent.promise().child;
        parent.promise().child = {};
        parent.promise().wait = Routine::Wait::None;
        parent.resume();
        h = parent;
    }
    return root.done();
}

}  // namespace detail
}  // namespace engine
