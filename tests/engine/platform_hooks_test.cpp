// The platform's hooks belong to a game's context: what one game sets (or keeps without them)
// another never sees, and the window's mode follows what the window took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/display.h"
#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "engine/webview.h"

using namespace engine;

TEST(PlatformHooks, EachGameHasItsOwnClipboardAndOpenerAndTheHooksStandForThem) {
    Context a, b;
    std::string desktop;
    std::vector<std::string> opened;
    {
        Context::Scope in(a);
        Clipboard::Set("kept by a");
        Hooks().openUrl = [&](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        EXPECT_TRUE(Application::OpenURL("https://example.invalid/a"));
    }
    {
        Context::Scope in(b);
        EXPECT_EQ(Clipboard::Get(), "");
        Hooks().clipboardGet = [&] { return desktop; };
        Hooks().clipboardSet = [&](const std::string& s) { desktop = s; };
        Clipboard::Set("through b's platform");
        EXPECT_EQ(desktop, "through b's platform");
        EXPECT_EQ(Clipboard::Get(), "through b's platform");
        EXPECT_FALSE(Hooks().openUrl);
        EXPECT_TRUE(WebViews::Create() != nullptr);  // without a factory: one that fails
    }
    Context::Scope in(a);
    EXPECT_EQ(Clipboard::Get(), "kept by a");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/a"});
    EXPECT_EQ(&Hooks(), &Hooks(a));
}

TEST(Display, ChoicesAreHeardRestoresAreNotAndARefusingWindowKeepsItsMode) {
    Context game;
    Context::Scope in(game);
    std::vector<bool> heard;
    Display::SetOnChosen([&](bool on) { heard.push_back(on); });
    Display::ToggleFullscreen();
    EXPECT_TRUE(Display::fullscreen());
    Display::Restore(false);
    EXPECT_FALSE(Display::fullscreen());
    EXPECT_EQ(heard, std::vector<bool>{true});

    bool takes = false;
    Hooks().setFullscreen = [&](bool) { return takes; };
    Display::SetFullscreen(true);
    EXPECT_FALSE(Display::fullscreen());  // the window stayed as it was
    takes = true;
    Display::SetFullscreen(true);
    EXPECT_TRUE(Display::fullscreen());
    EXPECT_EQ(heard, (std::vector<bool>{true, true, true}));  // what the player asked for
}
