#pragma once
// The game's stored data for one context: the stored-settings database (one connection, opened
// and closed explicitly), its in-memory copy, the worker that keeps its log short and the
// purchase ledger's statements. A context holds one store, made on first use (Store::current),
// so every test harness starts with a fresh store in memory and two contexts share nothing.
//
// The store takes part in its context's life through the context's hooks: at the end of every
// frame it retries what could not be written (Settings::Poll), and at safe moments (a scene
// load, a pause, the quit) it does its slow housekeeping (Settings::Idle). The engine itself
// knows nothing of it.
#include <functional>
#include <memory>
#include <string_view>

namespace engine {
class Context;
}

namespace store {

class Store {
public:
    explicit Store(engine::Context& ctx);
    ~Store();  // closes the file (writing what is pending)
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The current context's store, made (in memory) on first use.
    static Store& current();
    // Of a given context.
    static Store& of(engine::Context& ctx);

    engine::Context& context() const { return ctx_; }

    // Called by the ledger at named points of its writes ("recorded", "numbered" after an
    // order number is stored, "credit-begin", "credit-in-transaction" just before the commit),
    // so crash tests can end the process there. Empty: nothing is called.
    using PointHook = std::function<void(std::string_view point)>;
    void setPointHook(PointHook hook) { pointHook_ = std::move(hook); }
    void point(std::string_view at) const {
        if (pointHook_) pointHook_(at);
    }

    // The store's internals (settings.cpp, purchase_ledger.cpp, transaction).
    struct State;
    State& state() { return *state_; }

private:
    engine::Context& ctx_;
    std::unique_ptr<State> state_;
    PointHook pointHook_;
    int frameHook_ = 0;
    int idleHook_ = 0;
};

}  // namespace store
