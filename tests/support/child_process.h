#pragma once
// A second process for tests that kill a game mid-write or hold a file from outside: a fresh
// run of this test program (posix_spawn of /proc/self/exe) that runs one child entry test.
// Never a fork of the running test: a forked copy of a process with threads (the settings'
// worker, curl's resolver) inherits their locks held and may not use the game at all.
//
// The parent passes the scenario in FISHGAME_CHILD_<NAME> variables and hands over pipe ends
// at fixed descriptor numbers (3, 4, ...); the child's stdout and stderr go to a file that
// output() returns, to show when the child ended some other way than expected (and on the
// parent's stderr when FISHGAME_TEST_LOG asks for the log).
//
//   ChildProcess child("GoldShopPaymentChild.Run", {{"SCENARIO", "buy"}, {"POINT", "numbered"}},
//                      {{report[1], 3}});
//   ASSERT_TRUE(child.ok()) << child.error();
//   int status = child.Wait();
//   EXPECT_TRUE(ChildProcess::KilledBy(status, SIGKILL)) << child.Describe(status);
//
//   TEST(GoldShopPaymentChild, Run) {  // the entry: does nothing in a normal test run
//       const char* scenario = ChildArg("SCENARIO");
//       if (!scenario) GTEST_SKIP() << "a child process of the crash tests";
//       ...
//   }
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace fishgame::testing {

// The value the parent gave the child for `name` (FISHGAME_CHILD_<name>), or null.
inline const char* ChildArg(const char* name) {
    return std::getenv(("FISHGAME_CHILD_" + std::string(name)).c_str());
}

class ChildProcess {
public:
    using Args = std::vector<std::pair<std::string, std::string>>;
    // (descriptor in this process, number it gets in the child)
    using Fds = std::vector<std::pair<int, int>>;

    ChildProcess(const std::string& test, const Args& args, const Fds& fds = {}) {
        namespace fs = std::filesystem;
        outPath_ = (fs::temp_directory_path() / "fishgame-child-XXXXXX").string();
        int out = mkostemp(outPath_.data(), O_CLOEXEC);
        if (out < 0) {
            error_ = "cannot make the child's output file";
            outPath_.clear();
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            // The child runs exactly its entry test, whatever sharding or output the parent was given.
            if (std::strncmp(*e, "GTEST_", 6) == 0 || std::strncmp(*e, "FISHGAME_CHILD_", 15) == 0) continue;
            env.emplace_back(*e);
        }
        for (const auto& [k, v] : args) env.push_back("FISHGAME_CHILD_" + k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + test;
        char* argv[] = {exe.data(), filter.data(), nullptr};

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out, 1);
        posix_spawn_file_actions_adddup2(&fa, out, 2);
        // A source already at a target number would be overwritten by an earlier dup2 (or keep
        // its close-on-exec flag): hand over copies above every target instead.
        std::vector<int> copies;
        for (const auto& [from, to] : fds) {
            int copy = fcntl(from, F_DUPFD_CLOEXEC, 64);
            copies.push_back(copy);
            if (copy >= 0) posix_spawn_file_actions_adddup2(&fa, copy, to);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGALRM}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int rc = posix_spawn(&pid_, exe.c_str(), &fa, &attr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        for (int c : copies)
            if (c >= 0) ::close(c);
        ::close(out);
        if (rc != 0) {
            pid_ = -1;
            error_ = std::string("cannot start the child: ") + std::strerror(rc);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!outPath_.empty()) ::unlink(outPath_.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ok() const { return pid_ > 0 || waited_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    void Kill(int sig = SIGKILL) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    // Waits for the child to end and returns its wait status (-1 if it never started).
    int Wait() {
        if (pid_ <= 0) return waited_ ? status_ : -1;
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        waited_ = true;
        // A run that asked for the game's log lines gets the child's too.
        if (std::getenv("FISHGAME_TEST_LOG")) std::fputs(output(size_t(-1)).c_str(), stderr);
        return status_;
    }

    static bool KilledBy(int status, int sig) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig; }
    static bool ExitedWith(int status, int code) {
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
    }

    // What the child wrote on stdout and stderr (its last `limit` bytes).
    std::string output(size_t limit = 8000) const {
        std::ifstream f(outPath_, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        std::string all = s.str();
        return all.size() > limit ? "..." + all.substr(all.size() - limit) : all;
    }
    // The status in words, with the child's output, for a failure message.
    std::string Describe(int status) const {
        std::string how = status == -1             ? "never started: " + error_
                          : WIFSIGNALED(status)    ? "killed by signal " + std::to_string(WTERMSIG(status))
                          : WIFEXITED(status)      ? "exit " + std::to_string(WEXITSTATUS(status))
                                                   : "status " + std::to_string(status);
        return how + "; the child wrote:\n" + output();
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = -1;
    std::string outPath_;
    std::string error_;
};

}  // namespace fishgame::testing
