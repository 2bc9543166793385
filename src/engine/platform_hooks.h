#pragma once
// What the platform does for the engine, filled once by the front end when its window opens:
// the clipboard, the on-screen keyboard, text measuring, the window's place on the desktop and
// its mode, the web views and the desktop's handler of addresses. The hooks live in the
// context; an unset one leaves the engine to do without (headless runs, tests), and a test sets
// the ones it plays.
#include <functional>
#include <memory>
#include <string>

#include "engine/math.h"

namespace engine {

class Context;
class WebView;

// Where the game window is on the desktop, so a browser window can be placed over some of it.
struct WindowGeometry {
    bool valid = false;  // false: no window (headless); rectangles map 1:1 from the origin
    int x = 0, y = 0;    // the window's top-left corner on the desktop
    int width = 0, height = 0;
};

struct PlatformHooks {
    // The desktop's clipboard; unset, a text kept in the context stands for it.
    std::function<std::string()> clipboardGet;
    std::function<void(const std::string&)> clipboardSet;
    // Shows the on-screen keyboard (and the desktop's text-input mode) for an input at a screen
    // rectangle, or hides it; unset, only the state is kept.
    std::function<void(bool show, Rect inputRect)> screenKeyboard;
    // Width in logical pixels of a line of text as it is drawn, tags and all; unset, an estimate.
    std::function<float(const std::string& utf8, float fontSize, bool bold)> measureText;
    // The game window on the desktop; unset, none.
    std::function<WindowGeometry()> windowGeometry;
    // Switches the window to desktop fullscreen or back; whether the window took it. Unset, the
    // choice is only kept.
    std::function<bool(bool fullscreen)> setFullscreen;
    // A new web view (null: none this time); unset, views fail at once (no browser here).
    std::function<std::unique_ptr<WebView>()> makeWebView;
    // Opens an address; unset, the desktop's handler does.
    std::function<bool(const std::string& url)> openUrl;
};

// The current context's hooks, and a given context's.
PlatformHooks& Hooks();
PlatformHooks& Hooks(Context& ctx);

}  // namespace engine
