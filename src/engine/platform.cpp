#include "engine/platform.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/platform_hooks.h"
#include "engine/world.h"

extern char** environ;

namespace engine {

namespace {
struct PlatformState {
    std::string clip;  // the clipboard where the platform has none
};
PlatformState& st() { return Context::current().module<PlatformState>(detail::Module::Platform); }

// The handler's full path from PATH, found before forking (the children may only call
// async-signal-safe functions, as the game has other threads).
std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The bound includes dirs.size() so that a trailing colon yields one last empty entry. An
    // empty entry means the current directory: "/usr/bin::/bin" is searched as "/usr/bin", "." and
    // "/bin".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string full = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(full.c_str(), X_OK) == 0) return full;
        start = end + 1;
    }
    return {};
}

bool desktopOpen(const std::string& url) {
    // Only web and mail addresses; argv, not a shell, so the address cannot become a command.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0 && url.rfind("mailto:", 0) != 0) {
        Log::Warning("OpenURL: refusing an address that is not http, https or mailto");
        return false;
    }
    const std::string handler = findOnPath("xdg-open");
    if (handler.empty()) {
        Log::Warning("OpenURL: no desktop handler (xdg-open) found");
        return false;
    }
    // Forked twice so that init adopts the handler and reaps it: the game waits only for the
    // middle child, which ends at once, and no zombie is left however long the handler runs.
    // A close-on-exec pipe tells whether the exec itself worked.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        Log::Warning("OpenURL: could not start the desktop handler");
        return false;
    }
    // Built before the fork, because allocating in the children is not async-signal-safe. They
    // read these strings from their own copy of the memory.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t middle = fork();
    if (middle == 0) {
        close(report[0]);
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execve(handler.c_str(), const_cast<char* const*>(argv), environ);
            // Reached only when execve fails. errno is saved first because write may change it.
            int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof err);
            (void)ignored;
            // _exit skips the atexit handlers and stdio flushing that belong to the game.
            _exit(127);
        }
        if (grandchild < 0) {
            int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof err);
            (void)ignored;
        }
        _exit(0);
    }
    // The parent has to drop its own write end, or the read below would never see end of file and
    // would block.
    close(report[1]);
    bool started = middle > 0;
    if (started) {
        int status = 0;
        while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        // A failed exec or second fork sends its errno, so read returns sizeof err; a successful
        // exec sends nothing and read returns 0.
        int err = 0;
        ssize_t n;
        while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
        started = n == 0;  // closed by the exec: the handler runs
    }
    close(report[0]);
    if (!started) Log::Warning("OpenURL: could not start the desktop handler");
    return started;
}
}  // namespace

std::string Application::version() { return "1.0.0"; }
std::string Application::engineVersion() { return "fishengine 1.0"; }
std::string Application::platform() { return "Linux"; }
std::string Application::systemLanguage() {
    const char* v = std::getenv("LC_ALL");
    if (!v || !*v) v = std::getenv("LC_MESSAGES");
    if (!v || !*v) v = std::getenv("LANG");
    std::string l = v ? v : "";
    if (l.rfind("vi", 0) == 0) return "Vietnamese";
    if (l.rfind("zh", 0) == 0) return "Chinese";
    if (l.rfind("fr", 0) == 0) return "French";
    if (l.rfind("de", 0) == 0) return "German";
    if (l.rfind("es", 0) == 0) return "Spanish";
    if (l.rfind("ja", 0) == 0) return "Japanese";
    return "English";
}
std::string Application::deviceModel() {
    std::ifstream f("/sys/devices/virtual/dmi/id/product_name");
    std::string s;
    if (f && std::getline(f, s) && !s.empty()) return s;
    return "PC";
}
std::string Application::operatingSystem() {
    struct utsname u {};
    if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
    return "Linux";
}
std::string Application::persistentDataPath() {
    if (const char* d = std::getenv("FISHGAME_DATA_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/fishgame";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/fishgame";
    return "./fishgame-data";
}
bool Application::OpenURL(const std::string& url) {
    if (auto& open = Hooks().openUrl) return open(url);
    return desktopOpen(url);
}
void Application::Quit() {
    if (World* w = World::currentOrNull()) w->Quit();
}
bool Application::isFocused() {
    World* w = World::currentOrNull();
    return w && !w->paused();
}

bool Permissions::HasUserAuthorizedPermission(const std::string& name) {
    (void)name;
    return true;  // desktop programs hold every permission a phone would ask for
}
void Permissions::RequestUserPermission(const std::string& name) { (void)name; }

std::string Clipboard::Get() {
    if (auto& get = Hooks().clipboardGet) return get();
    return st().clip;
}
void Clipboard::Set(const std::string& text) {
    if (auto& set = Hooks().clipboardSet)
        set(text);
    else
        st().clip = text;
}

}  // namespace engine
