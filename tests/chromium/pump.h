#pragma once
// Browser events arrive in real time: step frames (polling the pipe each frame) until a
// condition holds or a wall-clock deadline passes.
#include <chrono>
#include <functional>
#include <thread>

#include "engine/testing.h"

namespace webview_test {

inline bool PumpUntil(engine::testing::Harness& h, const std::function<bool()>& pred, double realSeconds = 20.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return pred();
        h.Step();
        // A frame's worth of pause between polls keeps the loop from spinning a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace webview_test
