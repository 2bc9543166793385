#pragma once
// Resumable routines: C++20 coroutines owned by a component and stepped once a frame.
//   Routine Spawn() { while (true) { co_await WaitForSeconds{2}; ... } }
//   StartCoroutine(Spawn());
// A routine must not be a capturing lambda (the closure dies before the routine): use
// member functions or pass state by value.
#include <coroutine>
#include <cstdint>

namespace engine {

struct WaitForSeconds {
    float seconds;
};  // scaled time
struct WaitForSecondsRealtime {
    float seconds;
};
struct NextFrame {};

struct Routine {
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    enum class Wait : uint8_t { None, Seconds, Realtime, Frame, Child };
    struct promise_type {
        Wait wait = Wait::None;
        double until = 0;
        long frame = 0;
        Handle child{};       // the routine this one awaits
        Handle parent{};      // the routine awaiting this one
        Handle innermost{};   // on a root: where the chain waits
        Routine* owner = nullptr;  // on a child: the Routine in the parent's frame that owns it

        Routine get_return_object() { return Routine{Handle::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        std::suspend_always await_transform(WaitForSeconds w);
        std::suspend_always await_transform(WaitForSecondsRealtime w);
        std::suspend_always await_transform(NextFrame);
        // The parent suspends and StepRoutine runs the child next: chains of any depth run in
        // a loop, not on the stack.
        struct ChildAwaiter {
            Routine* routine;
            bool await_ready() const noexcept { return !routine->h_ || routine->h_.done(); }
            void await_suspend(Handle parent) noexcept;
            void await_resume() const noexcept {}
        };
        ChildAwaiter await_transform(Routine&& r);
        ChildAwaiter await_transform(Routine& r) { return await_transform(static_cast<Routine&&>(r)); }
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    Handle release() {
        Handle h = h_;
        h_ = {};
        return h;
    }
    bool done() const { return !h_ || h_.done(); }

private:
    Handle h_{};
};

namespace detail {
// Destroys a routine chain from its innermost frame outwards (no recursion, whatever the depth).
void DestroyRoutine(Routine::Handle root);
// True when the innermost wait of the chain rooted at h is over.
bool RoutineReady(Routine::Handle innermost);
// Resumes a routine chain: the innermost frame, then its parents as children finish.
// Returns true when the root is done.
bool StepRoutine(Routine::Handle root);
}  // namespace detail

}  // namespace engine
