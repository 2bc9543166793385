// Opening an address with the desktop's handler: a stand-in xdg-open on PATH records what it got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/context.h"
#include "engine/platform.h"

namespace fs = std::filesystem;
using engine::Application::OpenURL;

namespace {

// A folder holding a stand-in handler, put alone on PATH for the test's life.
class FakeOpener {
public:
    explicit FakeOpener(bool withHandler) {
        char tmpl[] = "/tmp/fishgame-opener-XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (withHandler) {
            const fs::path script = dir_ / "xdg-open";
            std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"$0.got\"\n";
            chmod(script.c_str(), 0755);
        }
        if (const char* p = std::getenv("PATH")) oldPath_ = p;
        setenv("PATH", dir_.c_str(), 1);
    }
    ~FakeOpener() {
        setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // What the handler was given, once it has run (it runs on its own, detached from the game).
    std::string received() const {
        const fs::path got = dir_ / "xdg-open.got";
        for (int i = 0; i < 500 && !fs::exists(got); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(got);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    fs::path dir_;
    std::string oldPath_;
};

// True when this process has no child left, running or dead and unreaped.
bool noChildren() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

TEST(OpenUrl, TheHandlerGetsTheAddressAsOneArgumentAndLeavesNoChildBehind) {
    engine::Context game;  // with no opener in its platform hooks
    engine::Context::Scope current(game);
    ASSERT_TRUE(noChildren());
    FakeOpener fake(true);
    const std::string url = "https://example.invalid/pay?a=1&b=$(touch x);c 'd'";
    EXPECT_TRUE(OpenURL(url));
    // The handler is nobody's child of ours: no zombie waits for the game to reap it.
    EXPECT_TRUE(noChildren());
    EXPECT_EQ(fake.received(), url);
    EXPECT_TRUE(noChildren());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(OpenURL("mailto:help@example.invalid"));
    EXPECT_TRUE(noChildren());
}

TEST(OpenUrl, OnlyWebAndMailAddressesAndAMissingHandlerIsAFailure) {
    engine::Context game;
    engine::Context::Scope current(game);
    {
        FakeOpener fake(true);
        for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "", "HTTPS//x", "-x https://a"})
            EXPECT_FALSE(OpenURL(url)) << url;
        EXPECT_TRUE(noChildren());
    }
    FakeOpener none(false);
    EXPECT_FALSE(OpenURL("https://example.invalid/"));
    EXPECT_TRUE(noChildren());
}
