#pragma once
// For tests that talk to a back end: starts the built fish-sandbox on a free port of
// 127.0.0.1 and waits for its "listening" line, or, when FISHGAME_TEST_BACKEND names a back
// end (a base URL), uses that instead. The process is stopped (SIGTERM, then SIGKILL after a
// bounded wait) when the object goes.
//
//   SandboxProcess backend;                        // the sandbox, or FISHGAME_TEST_BACKEND
//   ASSERT_TRUE(backend.ok()) << backend.error();
//   backend.url();                                 // "http://127.0.0.1:PORT"
//   if (backend.external()) GTEST_SKIP();          // before using faults or /sandbox controls
//
//   SandboxProcess own({"--paypal-step", "complete"}, SandboxProcess::kAlwaysOwn);
//
// The target that includes it calls fishgame_use_sandbox(<target>) in its CMakeLists.txt,
// which builds fish-sandbox first and tells this header where it is; FISHGAME_SANDBOX_BIN in
// the environment overrides the path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fishgame::testing {

class SandboxProcess {
public:
    enum Mode { kExternalWhenNamed, kAlwaysOwn };

    // `args` go to fish-sandbox after "--host 127.0.0.1 --port 0".
    explicit SandboxProcess(std::vector<std::string> args = {}, Mode mode = kExternalWhenNamed,
                            int startTimeoutMs = 10000) {
        if (mode == kExternalWhenNamed && ExternalBackend()) {
            url_ = ExternalBackend();
            while (!url_.empty() && url_.back() == '/') url_.pop_back();
            external_ = true;
            ok_ = true;
            return;
        }
        Spawn(args, startTimeoutMs);
    }
    ~SandboxProcess() { Stop(); }
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // The back end named by FISHGAME_TEST_BACKEND, or null.
    static const char* ExternalBackend() {
        const char* v = std::getenv("FISHGAME_TEST_BACKEND");
        return v && *v ? v : nullptr;
    }

    static std::string Binary() {
        if (const char* v = std::getenv("FISHGAME_SANDBOX_BIN"); v && *v) return v;
#ifdef FISHGAME_SANDBOX_BIN
        return FISHGAME_SANDBOX_BIN;
#else
        return {};
#endif
    }

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& url() const { return url_; }
    bool external() const { return external_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Stops the sandbox: SIGTERM, then SIGKILL if it has not ended within `timeoutMs`.
    // Returns its exit status (0 for a clean stop); -1 when it had to be killed or was not ours.
    int Stop(int timeoutMs = 5000) {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) break;
            if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void Spawn(const std::vector<std::string>& args, int startTimeoutMs) {
        std::string bin = Binary();
        if (bin.empty()) {
            error_ = "fish-sandbox was not built (call fishgame_use_sandbox for this test target)";
            return;
        }
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        // A test that crashes must not leave its sandbox holding the runner's output open.
        std::vector<std::string> all = {bin, "--host", "127.0.0.1", "--port", "0", "--parent", std::to_string(getpid())};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int rc = posix_spawn(&pid_, bin.c_str(), &fa, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        close(out[1]);
        if (rc != 0) {
            pid_ = -1;
            close(out[0]);
            error_ = "cannot start " + bin;
            return;
        }

        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
        while (line.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;  // the sandbox closed its output: it ended
            line.append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
        const std::string prefix = "fish-sandbox listening on ";
        auto at = line.find(prefix);
        auto nl = line.find('\n');
        if (at == std::string::npos || nl == std::string::npos) {
            error_ = "fish-sandbox did not report its port (got \"" + line + "\")";
            Stop(1000);
            return;
        }
        url_ = line.substr(at + prefix.size(), nl - at - prefix.size());
        auto colon = url_.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(url_.c_str() + colon + 1);
        ok_ = port_ > 0;
        if (!ok_) error_ = "bad address line \"" + line + "\"";
    }

    pid_t pid_ = -1;
    bool ok_ = false;
    bool external_ = false;
    int port_ = 0;
    std::string url_;
    std::string error_;
};

}  // namespace fishgame::testing
