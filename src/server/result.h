#pragma once
// The value of an operation that can fail at run time: the value, or a message saying why not.
#include <string>
#include <utility>

namespace NetWork {

template <class T>
struct Result {
    bool ok = false;
    T value{};
    std::string error;

    explicit operator bool() const { return ok; }
    static Result Ok(T v) { return Result{true, std::move(v), {}}; }
    static Result Fail(std::string message) { return Result{false, T{}, std::move(message)}; }
};

}  // namespace NetWork
