// The built fishgame as a user runs it: bad command lines and a missing display end with exit
// status 2 and a line that says why.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef FISHGAME_EXE
#error "FISHGAME_EXE names the game executable"
#endif

namespace {

// A status of -1 means there was no exit code: the game did not start, or it ended on a signal.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Reads until the other end of the pipe is closed, then closes fd, so the caller must not use or
// close it again. A read error also ends the loop and returns what arrived until then.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    close(fd);
    return s;
}

// Runs the game with args and exactly the environment given.
Outcome runGame(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // Close-on-exec keeps the pipe ends themselves out of the game. The dup2 actions below make
    // copies as descriptors 1 and 2, and those copies do not carry the flag, so they survive the
    // exec.
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The argument list is finished before any pointer into it is taken; adding a string later
    // could move the others and leave argv dangling. Both pointer lists need a closing null for
    // posix_spawn.
    std::vector<std::string> all{FISHGAME_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, FISHGAME_EXE, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write ends before draining, or read would wait for ever for an
    // end of file that its own open descriptors hold back.
    close(out[1]);
    close(err[1]);
    Outcome o;
    // posix_spawn returns its error number directly. There is no child to wait for here, and since
    // drain will not run, the read ends are closed by hand.
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        ADD_FAILURE() << "cannot start " << FISHGAME_EXE;
        return o;
    }
    // Small outputs: reading one pipe to the end before the other cannot block the child.
    o.out = drain(out[0]);
    o.err = drain(err[0]);
    // Waiting comes after both pipes are drained; a child blocked on a full pipe would otherwise
    // never exit.
    int st = 0;
    waitpid(pid, &st, 0);
    // WEXITSTATUS means something only after a normal exit, so a crash is reported as -1 and
    // cannot be taken for an expected status such as 2.
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

// Builds the whole environment from nothing, so display variables of the shell that runs the tests
// do not leak into the game. PATH and HOME are passed on when set. Data and cache both live under
// the test's own folder.
std::vector<std::string> baseEnv(const std::string& dataDir) {
    std::vector<std::string> env{"FISHGAME_DATA_DIR=" + dataDir, "FISHGAME_CACHE_DIR=" + dataDir + "/cache",
                                 "SDL_AUDIODRIVER=dummy"};
    if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
    if (const char* h = std::getenv("HOME")) env.push_back(std::string("HOME=") + h);
    return env;
}

class GameProcess : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X characters, so the template is a writable array and
    // not a literal. If it fails, the assertion ends SetUp, dir_ stays empty and the test body is
    // not run.
    void SetUp() override {
        char tmpl[] = "/tmp/fishgame-proc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(GameProcess, BadOptionsExitTwoWithUsage) {
    // The cases cover an unknown option, a value missing at the end of the line, a word where a
    // number belongs, a zero duration, a screenshot at frame 0, a negative seed and a stray word.
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-option"},
        {"--headless", "--frames"},
        {"--headless", "--frames", "ten"},
        {"--headless", "--seconds", "0"},
        {"--headless", "--screenshot", "x.png@0"},
        {"--headless", "--seed", "-4"},
        {"stray"},
    };
    // The last argument labels a failing case. Both the error line and the usage text are looked
    // for on the error stream, not on standard output.
    for (const auto& args : cases) {
        Outcome o = runGame(args, baseEnv(dir_));
        EXPECT_EQ(o.status, 2) << args.back();
        EXPECT_NE(o.err.find("fishgame: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("usage: fishgame "), std::string::npos) << o.err;
    }
}

TEST_F(GameProcess, StartErrorsExitTwo) {
    std::string script = dir_ + "/bad.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("wait 1\ntap 1\n", f);
    std::fclose(f);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The first case looks just for the start of the message, since a path follows it. The exact
    // reason for that script is checked by the extra run after the loop.
    const Case cases[] = {
        {{"--headless", "--script", script}, "script " /* path */},
        {{"--headless", "--script", dir_ + "/missing.txt"}, "cannot read script "},
        {{"--headless", "--scene", "NoSuchScene"}, "unknown scene \"NoSuchScene\""},
    };
    for (const Case& c : cases) {
        Outcome o = runGame(c.args, baseEnv(dir_));
        EXPECT_EQ(o.status, 2) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // Runs the first case again to check the parser's own words, which reach the user with the
    // line number intact.
    Outcome o = runGame({"--headless", "--script", script}, baseEnv(dir_));
    EXPECT_NE(o.err.find("line 2: tap takes two numbers, x and y"), std::string::npos) << o.err;
}

TEST_F(GameProcess, NoDisplayAsksForHeadless) {
    // No DISPLAY, no WAYLAND_DISPLAY, no SDL_VIDEODRIVER: nowhere to open a window.
    Outcome o = runGame({"--frames", "1"}, baseEnv(dir_));
    // runGame hands over exactly baseEnv, so this holds even when the tests are started from a
    // desktop session.
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("no display found; run with --headless"), std::string::npos) << o.err;
}

TEST_F(GameProcess, HelpPrintsUsage) {
    Outcome o = runGame({"--help"}, baseEnv(dir_));
    EXPECT_EQ(o.status, 0);
    // rfind with position 0 can match just at the very start, so this is a prefix test: nothing
    // may be printed before the usage. Help goes to standard output with status 0, unlike the
    // usage after a bad option.
    EXPECT_EQ(o.out.rfind("usage: fishgame ", 0), 0u) << o.out;
}

TEST_F(GameProcess, HeadlessGalleryScreenshot) {
    std::string png = dir_ + "/gallery.png";
    // The screenshot names no frame or time. The test asks that the run succeeds and leaves a
    // readable file; the pixels are not looked at.
    Outcome o = runGame({"--headless", "--scene", "Gallery", "--frames", "2", "--screenshot", png}, baseEnv(dir_));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(access(png.c_str(), R_OK), 0);
}

}  // namespace
