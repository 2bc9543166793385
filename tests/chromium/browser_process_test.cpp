// The pipe to a child process: fds 3 and 4, NUL-framed messages both ways, ends noticed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/chromium/browser_process.h"
#include "engine/context.h"
#include "engine/webview.h"
#include "engine/render.h"

using namespace engine;
using engine::chromium::BrowserProcess;

namespace {
// Polls until n messages arrived or the child is gone, bounded in real time.
std::vector<std::string> Collect(BrowserProcess& p, size_t n, double seconds = 10) {
    // The deadline only ends the wait and reports nothing itself, so callers have to check the
    // count or the contents of what they get back.
    std::vector<std::string> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        p.Poll(got);
        // Poll runs before this check, so messages gathered in the same round as the child's end
        // are still returned.
        if (p.gone()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}
}  // namespace

TEST(BrowserProcess, MessagesTravelBothWaysWholeWhateverTheirSize) {
    BrowserProcess p;
    std::string err;
    // The child says two things on fd 4, then echoes fd 3 back to fd 4.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "printf 'one\\0two\\0' >&4; exec cat <&3 >&4"}, "", &err)) << err;
    // Comparing whole strings also shows that the closing NUL is not handed over as part of a
    // message, even when both messages arrive in one read.
    EXPECT_EQ(Collect(p, 2), (std::vector<std::string>{"one", "two"}));
    std::string big(300000, 'x');  // larger than a pipe holds: written over several polls
    // The odd byte makes chunks put together in the wrong order show up, where equal characters
    // alone would only reveal a wrong length.
    big[123456] = 'y';
    p.Send("{\"id\":1}");
    p.Send(big);
    // An empty message is nothing but its NUL on the pipe, and it still has to come out as a
    // message of its own.
    p.Send("");
    auto got = Collect(p, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "{\"id\":1}");
    EXPECT_EQ(got[1], big);
    EXPECT_EQ(got[2], "");
    EXPECT_FALSE(p.gone());
    // Left alone, cat ends only when its input on fd 3 closes, so the child is released before the
    // wait for its end.
    p.Release("");
    EXPECT_EQ(chromium::WaitForReaps(10), 0);
}

TEST(BrowserProcess, TheChildGetsNoDescriptorAbove4) {
    // One the game holds without close-on-exec, as a library might.
    int null = open("/dev/null", O_RDONLY);
    // F_DUPFD picks the lowest free descriptor from 20 up and leaves close-on-exec off on the
    // copy, so a plain exec would pass it on.
    int leaky = fcntl(null, F_DUPFD, 20);
    close(null);
    ASSERT_GE(leaky, 20);
    BrowserProcess p;
    std::string err;
    // ls lists the descriptors it inherited from the shell, and tr turns the line ends into
    // spaces, so the whole list travels as one message.
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", "printf '%s\\0' \"$(ls /proc/self/fd | tr '\\n' ' ')\" >&4"}, "", &err)) << err;
    auto got = Collect(p, 1);
    // Closed ahead of the assertions, because a failed ASSERT returns from the test at once and
    // would leave it open.
    close(leaky);
    ASSERT_EQ(got.size(), 1u);
    // The spaces on both sides keep 20 from matching inside 120 or 200.
    EXPECT_EQ(got[0].find(" " + std::to_string(leaky) + " "), std::string::npos) << got[0];
    p.Release("");
    EXPECT_EQ(chromium::WaitForReaps(10), 0);
}

TEST(BrowserProcess, AnEndedChildIsNoticedWithHowItEnded) {
    struct Case {
        const char* script;
        const char* reason;
    } cases[] = {
        {"exit 3", "status 3"},
        {"kill -9 $$", "signal 9"},
    };
    for (auto& c : cases) {
        BrowserProcess p;
        std::string err;
        ASSERT_TRUE(p.Start("/bin/sh", {"-c", c.script}, "", &err)) << err;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> none;
        while (!p.gone() && std::chrono::steady_clock::now() < until) {
            p.Poll(none);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The pipe closes first or the exit is seen first; either way the exit status shows.
        for (int i = 0; i < 500 && p.running(); ++i) {
            // Polling goes on after gone() because a closed pipe alone can set it while the exit
            // status is still to come. 500 rounds of 2 ms bound this to roughly a second.
            p.Poll(none);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(p.goneReason().find(c.reason), std::string::npos) << c.script << ": " << p.goneReason();
    }
    EXPECT_EQ(chromium::WaitForReaps(10), 0);
}

TEST(BrowserProcess, AMissingProgramIsAnErrorAtStart) {
    BrowserProcess p;
    std::string err;
    EXPECT_FALSE(p.Start("/nonexistent/browser", {}, "", &err));
    EXPECT_NE(err.find("/nonexistent/browser"), std::string::npos) << err;
    EXPECT_TRUE(chromium::FindBrowser("/nonexistent/browser").empty());
    EXPECT_EQ(chromium::FindBrowser("sh"), "/usr/bin/sh") ;
}

TEST(WebViewHost, LogicalRectanglesLandOnTheLetterboxedWindow) {
    struct Case {
        WindowGeometry win;
        Rect logical;
        DesktopRect want;
    } cases[] = {
        {{false, 0, 0, 0, 0}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},              // headless: 1:1
        {{false, 0, 0, 0, 0}, {100, 80, 400, 300}, {100, 700, 400, 300}},           // y flips
        {{true, 10, 20, 960, 540}, {0, 0, 1920, 1080}, {10, 20, 960, 540}},         // half size
        {{true, 0, 0, 1280, 540}, {0, 0, 1920, 1080}, {160, 0, 960, 540}},          // bars left and right
        {{true, 0, 0, 960, 1080}, {0, 0, 1920, 1080}, {0, 270, 960, 540}},          // bars top and bottom
        {{true, 5, 5, 1920, 1080}, {1720, 880, 200, 200}, {1725, 5, 200, 200}},     // top-right corner
    };
    Context game;  // the logical screen a game starts with
    Context::Scope current(game);
    ASSERT_EQ(Screen::width(), 1920);
    ASSERT_EQ(Screen::height(), 1080);
    for (auto& c : cases) {
        DesktopRect d = WebViewHost::ToDesktop(c.logical, c.win);
        EXPECT_EQ(d, c.want) << c.win.width << "x" << c.win.height << " " << c.logical.x << "," << c.logical.y;
    }
}

TEST(WebView, OnlyWebAddressesCount) {
    // The scheme may be in capitals, a host has to follow it, and a leading space is not trimmed
    // away.
    for (const char* ok : {"http://127.0.0.1/", "https://a.b/c?d", "HTTPS://X.Y/"}) EXPECT_TRUE(IsWebAddress(ok)) << ok;
    for (const char* no : {"", "http://", "ftp://a", "file:///etc/passwd", "javascript:1", "about:blank", " http://a"})
        EXPECT_FALSE(IsWebAddress(no)) << no;
}
