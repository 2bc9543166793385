#include "engine/chromium/browser_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace engine::chromium {

namespace {

constexpr size_t kMaxMessageBytes = 64u << 20;  // a page cannot make us hold more than this

// Ended browsers are waited for and their folders removed off the main thread, so that closing a
// web view never stalls a frame; so is the sweep of folders left by ended games. One thread per
// job; the process end joins them.
class Reaper {
public:
    static Reaper& get() {
        static Reaper r;
        return r;
    }
    void Add(pid_t pid, std::string folder, double grace) {
        Run([pid, folder = std::move(folder), grace] { reap(pid, folder, grace); });
    }
    void Run(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(mu_);
        ++pending_;
        threads_.emplace_back([this, work = std::move(work)] {
            work();
            std::lock_guard<std::mutex> l(mu_);
            --pending_;
            done_.notify_all();
        });
    }
    // Work done at most once per key in a process (the sweep of a temporary folder).
    void Once(const std::string& key, std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (!onceKeys_.insert(key).second) return;
        }
        Run(std::move(work));
    }
    int pending() {
        std::lock_guard<std::mutex> lock(mu_);
        return pending_;
    }
    int wait(double seconds) {
        std::unique_lock<std::mutex> lock(mu_);
        done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return pending_ == 0; });
        return pending_;
    }
    ~Reaper() {
        std::vector<std::thread> ts;
        {
            std::lock_guard<std::mutex> lock(mu_);
            ts.swap(threads_);
        }
        for (auto& t : ts)
            if (t.joinable()) t.join();
    }

private:
    static void reap(pid_t pid, const std::string& folder, double grace) {
        if (pid > 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace);
            bool ended = false;
            while (!ended && std::chrono::steady_clock::now() < until) {
                pid_t r = waitpid(pid, nullptr, WNOHANG);
                if (r == pid || (r < 0 && errno == ECHILD)) {
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The group holds the browser's helpers (renderers, zygotes); none may outlive it.
            killpg(pid, SIGKILL);
            if (!ended) waitpid(pid, nullptr, 0);
        }
        if (!folder.empty()) {
            std::error_code ec;
            // A helper may still be writing for a moment after the group was killed.
            for (int i = 0; i < 20; ++i) {
                std::filesystem::remove_all(folder, ec);
                if (!std::filesystem::exists(folder, ec)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }
    std::mutex mu_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    std::set<std::string> onceKeys_;
    int pending_ = 0;
};

// F_SETFL replaces the status flags, so the current ones are read first and kept.
bool setNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// A copy of fd numbered 10 or above, close-on-exec, so that no end of a pipe sits on 3 or 4
// when the child's fds are arranged.
int highCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

// The regular-file test matters because directories usually pass the X_OK check too.
bool isExecutable(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// A name with a slash is taken as a path and not searched for. An empty PATH entry stands for the
// current directory, so "/a::/b" tries /a, then ".", then /b.
std::string onPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return isExecutable(name) ? name : "";
    const char* path = std::getenv("PATH");
    std::string p = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // With <=, a trailing colon still yields its empty entry: for "/bin:" start reaches 5, equal
    // to the size, and one more round runs.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string full = dir + "/" + name;
        if (isExecutable(full)) return full;
        start = end + 1;
    }
    return "";
}

}  // namespace

void ReapOnce(const std::string& key, std::function<void()> work) { Reaper::get().Once(key, std::move(work)); }
int PendingReaps() { return Reaper::get().pending(); }
int WaitForReaps(double maxSeconds) { return Reaper::get().wait(maxSeconds); }

std::string FindBrowser(const std::string& setting) {
    // An explicit setting is final: if it cannot be run the result is empty, with no fallback to
    // the names below.
    if (!setting.empty()) return onPath(setting);
    for (const char* name : {"chromium", "chromium-browser"})
        if (auto p = onPath(name); !p.empty()) return p;
    return "";
}

BrowserProcess::~BrowserProcess() {
    // The empty folder name means that nothing is deleted from disk here.
    if (pid_ > 0) Release("");
}

bool BrowserProcess::Start(const std::string& binary, const std::vector<std::string>& args,
                           const std::string& logPath, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    // A browser that dies while we write to it must not take the game with it.
    static const bool ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;

    int cmd[2], evt[2];
    if (pipe2(cmd, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    if (pipe2(evt, O_CLOEXEC) != 0) {
        close(cmd[0]);
        close(cmd[1]);
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    int childIn = highCopy(cmd[0]), childOut = highCopy(evt[1]);
    close(cmd[0]);
    close(evt[1]);
    toChild_ = cmd[1];
    fromChild_ = evt[0];
    int log = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto closeChildEnds = [&] {
        if (childIn >= 0) close(childIn);
        if (childOut >= 0) close(childOut);
        if (log >= 0) close(log);
        if (devnull >= 0) close(devnull);
    };
    if (childIn < 0 || childOut < 0 || log < 0 || devnull < 0) {
        closeChildEnds();
        closePipes();
        return fail(std::string("fds: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 leaves the new descriptor without close-on-exec, so 0 to 4 survive into the browser.
    // The log and /dev/null may themselves sit on 3 or 4, so they are copied before the pipe ends
    // take those numbers.
    posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    posix_spawn_file_actions_adddup2(&fa, log, 1);
    posix_spawn_file_actions_adddup2(&fa, log, 2);
    posix_spawn_file_actions_adddup2(&fa, childIn, 3);
    posix_spawn_file_actions_adddup2(&fa, childOut, 4);
    // Libraries may hold descriptors without close-on-exec (sockets, databases): none of them
    // goes to the browser.
    posix_spawn_file_actions_addclosefrom_np(&fa, 5);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    // The signal mask is inherited, so an empty one keeps signals blocked in this thread from
    // staying blocked in the browser.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored here; the browser wants its default
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child the leader of a new group whose id equals its pid, which is why
    // killpg can be given the pid later.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> all;
    all.push_back(binary);
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must not change until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Needed after success too: while the parent held a copy of the write end, read in Poll would
    // never report end of file.
    closeChildEnds();
    // posix_spawn returns its error code instead of setting errno.
    if (rc != 0) {
        closePipes();
        return fail("cannot start " + binary + ": " + std::strerror(rc));
    }
    pid_ = pid;
    setNonBlocking(toChild_);
    setNonBlocking(fromChild_);
    return true;
}

// The NUL ends the message, so the text must not contain one itself. After the pipes are closed
// the call does nothing.
void BrowserProcess::Send(const std::string& json) {
    if (toChild_ < 0) return;
    out_ += json;
    out_ += '\0';
    flush();
}

// Writes until the queue is empty or the pipe is full. A partial write drops just the bytes sent:
// if 60 of 100 are taken, 40 wait for the next call. Other errors, EINTR aside, discard the queue
// and set eof_, which also stops the reading in Poll.
void BrowserProcess::flush() {
    while (toChild_ >= 0 && !out_.empty()) {
        ssize_t n = write(toChild_, out_.data(), out_.size());
        if (n > 0) {
            out_.erase(0, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                eof_ = true;
                if (goneReason_.empty()) goneReason_ = "the browser's pipe closed";
                out_.clear();
            }
            break;
        }
    }
}

void BrowserProcess::Poll(std::vector<std::string>& messages) {
    flush();
    char buf[65536];
    while (fromChild_ >= 0 && !eof_) {
        ssize_t n = read(fromChild_, buf, sizeof buf);
        if (n > 0) {
            // The search starts at the new bytes, because the older ones hold no NUL, while start
            // stays at 0 to include them. With "ab" held and "c", NUL, "d" read, from is 2, the
            // message is "abc" and "d" stays in in_.
            size_t from = in_.size();
            in_.append(buf, size_t(n));
            size_t start = 0, nul;
            while ((nul = in_.find('\0', from)) != std::string::npos) {
                messages.emplace_back(in_, start, nul - start);
                start = from = nul + 1;
            }
            in_.erase(0, start);
            // Checked after complete messages are taken out, so the limit applies to the
            // unfinished remainder.
            if (in_.size() > kMaxMessageBytes) {
                eof_ = true;
                goneReason_ = "the browser sent a message too large to read";
            }
        } else if (n == 0) {
            eof_ = true;
            if (goneReason_.empty()) goneReason_ = "the browser's pipe closed";
        } else if (errno == EINTR) {
            continue;
        } else {
            break;  // EAGAIN: nothing more now
        }
    }
    // Comes after the reading, so that a known exit status replaces the vaguer reason set there.
    checkExit();
}

void BrowserProcess::checkExit() {
    if (pid_ <= 0 || exited_) return;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return;
    exited_ = true;
    exitedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status))
        goneReason_ = "the browser exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        goneReason_ = "the browser was ended by signal " + std::to_string(WTERMSIG(status));
    else
        goneReason_ = "the browser ended";
}

void BrowserProcess::closePipes() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    // The -1 values make Send, flush and Poll skip the pipes, and a repeated call close nothing
    // twice.
    toChild_ = fromChild_ = -1;
}

void BrowserProcess::Release(const std::string& removeFolder, double graceSeconds) {
    // What is queued (a closing command) gets one last chance to go out.
    flush();
    closePipes();
    // An exited browser was already collected by checkExit, so the background thread gets -1 and
    // has just the folder to remove.
    pid_t pid = exited_ ? -1 : pid_;
    if (exited_ && pid_ > 0) killpg(pid_, SIGKILL);  // helpers of a browser that already ended
    // Forgotten here so that the destructor does not release the same process again.
    pid_ = -1;
    if (pid > 0 || !removeFolder.empty()) Reaper::get().Add(pid, removeFolder, graceSeconds);
}

}  // namespace engine::chromium
