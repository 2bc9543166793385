// Profile folders left by games that were killed: swept by the next game, and only those.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/chromium/browser_process.h"
#include "engine/chromium/chromium_webview.h"
#include "engine/chromium/profile_folders.h"
#include "engine/testing.h"
#include "pump.h"

extern char** environ;

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The pid of a process that has ended and been waited for.
pid_t DeadPid() {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return -1;
    waitpid(pid, nullptr, 0);
    return pid;
}

// A folder shaped like a browser profile.
std::string Profile(const fs::path& base, const std::string& name) {
    fs::path p = base / name;
    fs::create_directories(p / "profile" / "Default");
    std::ofstream(p / "profile" / "Default" / "Login Data") << "x";
    return p.string();
}

void MakeOld(const std::string& path) {
    struct timespec t[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

std::string Owned(pid_t pid, unsigned long long start, const std::string& rnd) {
    return "fishgame-webview-" + std::to_string(pid) + "-" + std::to_string(start) + "-" + rnd;
}

class ProfileFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/fishgame-sweep-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        base = templ;
        me = getpid();
        start = chromium::ProcessStartTime(me);
        ASSERT_GT(start, 0u);
        dead = DeadPid();
        ASSERT_GT(dead, 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base;
    pid_t me = 0, dead = 0;
    unsigned long long start = 0;
};

}  // namespace

TEST_F(ProfileFolders, OnlyFoldersOfEndedGamesAreRemoved) {
    std::string stale = Profile(base, Owned(dead, start, "aB3dE9"));
    std::string reused = Profile(base, Owned(me, start + 1, "Zz0000"));  // our pid, another start
    std::string live = Profile(base, Owned(me, start, "Liv3Ok"));
    // Named before owners were recorded: an old one goes, a new one (its browser about to
    // start) and one a browser still uses stay.
    std::string unownedOld = Profile(base, "fishgame-webview-Old123");
    std::string unownedNew = Profile(base, "fishgame-webview-New123");
    std::string unownedUsed = Profile(base, "fishgame-webview-Use123");
    MakeOld(unownedOld);
    MakeOld(unownedUsed);
    chromium::BrowserProcess user;
    std::string err;
    ASSERT_TRUE(user.Start("/bin/sh", {"-c", "cat <&3; exit 0", "sh", "--user-data-dir=" + unownedUsed + "/profile"},
                           "", &err))
        << err;

    // Not ours: a link to a folder, a plain file, other names, another user's folder.
    fs::path elsewhere = base / "elsewhere";
    Profile(elsewhere, "keep");
    fs::create_directory_symlink(elsewhere, base / Owned(dead, start, "Lnk000"));
    std::ofstream(base / Owned(dead, start, "Fil000")) << "x";
    std::string otherName = Profile(base, "fishgame-webview-" + std::to_string(dead) + "-x");
    std::string otherPrefix = Profile(base, "fishgame-sandbox-" + std::to_string(dead) + "-1-abcdef");
    std::string otherUser = Profile(base, Owned(dead, start, "Usr000"));
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(otherUser.c_str(), 54321, 54321), 0);
    }

    EXPECT_EQ(chromium::SweepStaleProfileFolders(base.string()), 3);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_FALSE(fs::exists(unownedOld));
    EXPECT_TRUE(fs::exists(live + "/profile/Default/Login Data"));
    EXPECT_TRUE(fs::exists(unownedNew + "/profile/Default/Login Data"));
    EXPECT_TRUE(fs::exists(unownedUsed + "/profile/Default/Login Data"));
    EXPECT_TRUE(fs::is_symlink(base / Owned(dead, start, "Lnk000")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep/profile/Default/Login Data"));
    EXPECT_TRUE(fs::is_regular_file(base / Owned(dead, start, "Fil000")));
    EXPECT_TRUE(fs::exists(otherName));
    EXPECT_TRUE(fs::exists(otherPrefix));
    if (root) {
        EXPECT_TRUE(fs::exists(otherUser));
    }
    user.Release("");
    EXPECT_EQ(chromium::WaitForReaps(10), 0);
}

TEST_F(ProfileFolders, TheFirstWebViewSweepsTheTemporaryFolderAndNamesItsOwnAfterTheGame) {
    ASSERT_FALSE(chromium::FindBrowser("").empty()) << "chromium is a required package (scripts/install-deps)";
    std::string stale = Profile(base, Owned(dead, 4242, "St4le0"));
    std::string live = Profile(base, Owned(me, start, "Liv3Ok"));
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", base.c_str(), 1);
    std::string own;
    {
        engine::testing::Harness h;
        chromium::ChromiumWebView view;
        own = view.profileFolder();
        EXPECT_TRUE(webview_test::PumpUntil(h, [&] { return view.ready() || view.failed(); }));
        EXPECT_TRUE(view.ready());
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(chromium::WaitForReaps(15), 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live + "/profile/Default/Login Data"));
    std::string prefix = (base / ("fishgame-webview-" + std::to_string(me) + "-" + std::to_string(start) + "-")).string();
    EXPECT_EQ(own.substr(0, prefix.size()), prefix) << own;
    EXPECT_FALSE(fs::exists(own));  // the view's own, removed when it closed
}
