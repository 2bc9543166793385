#pragma once
// A browser child process spoken to over its DevTools pipe: commands go in on the child's fd 3,
// events come out on its fd 4, each message JSON followed by a NUL byte. Nothing here blocks:
// writes that do not fit wait in a buffer, reads take what is there.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace engine::chromium {

class BrowserProcess {
public:
    BrowserProcess() = default;
    ~BrowserProcess();  // hands a running browser to the reaper (see Release)
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // Starts binary with args (argv[0] is added); the child's stdout and stderr go to logPath.
    // The child gets its own process group, default signal handling and only fds 0-4.
    bool Start(const std::string& binary, const std::vector<std::string>& args, const std::string& logPath,
               std::string* error);
    bool running() const { return pid_ > 0 && !exited_; }
    pid_t pid() const { return pid_; }

    // Queues a message (the NUL is added) and writes what the pipe takes now.
    void Send(const std::string& json);
    // Writes queued bytes and reads every complete message that has arrived.
    void Poll(std::vector<std::string>& messages);
    // The pipe closed or the child ended; `why` says how.
    bool gone() const { return eof_ || exited_; }
    const std::string& goneReason() const { return goneReason_; }
    // The child has ended and was waited for; cleanly: by itself, with status 0.
    bool exited() const { return exited_; }
    bool exitedCleanly() const { return exitedCleanly_; }

    // Closes the pipe and leaves the child to the reaper: it gets `graceSeconds` to exit by
    // itself, then its process group is killed; then `removeFolder` (if any) is deleted.
    void Release(const std::string& removeFolder, double graceSeconds = 2.0);

private:
    void flush();  // writes what the pipe takes now
    void checkExit();
    void closePipes();
    pid_t pid_ = -1;
    int toChild_ = -1;    // our end of the child's fd 3
    int fromChild_ = -1;  // our end of the child's fd 4
    std::string out_;     // bytes not written yet
    std::string in_;      // bytes of a message not complete yet
    bool eof_ = false;
    bool exited_ = false;
    bool exitedCleanly_ = false;
    std::string goneReason_;
};

// Runs work on a thread of the reaper's the first time key is given in this process.
void ReapOnce(const std::string& key, std::function<void()> work);
// The reaper's work still running (browsers waiting to end, folders not yet removed).
int PendingReaps();
// Waits up to maxSeconds for the reaper to finish; returns what is still pending.
int WaitForReaps(double maxSeconds);

// Finds the browser: the setting if given (a path or a name on PATH), else "chromium" or
// "chromium-browser" on PATH. Empty when none is found.
std::string FindBrowser(const std::string& setting);

}  // namespace engine::chromium
