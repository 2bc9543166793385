#include "engine/chromium/profile_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "engine/chromium/browser_process.h"

namespace engine::chromium {

namespace {

constexpr std::string_view kPrefix = "fishgame-webview-";
constexpr int kRandomChars = 6;          // what mkdtemp puts in place of XXXXXX
constexpr time_t kUnownedMinAge = 60;    // an older game makes its folder just before its browser

enum class Owner { Alive, Gone, Unknown };

struct StatLine {
    bool exists = false;
    bool readable = false;
    char state = 0;
    unsigned long long start = 0;
};

// The whole of a small file under /proc; false with errno set when it cannot be opened.
bool readProcFile(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, size_t(n));
    close(fd);
    return true;
}

StatLine readStat(pid_t pid) {
    StatLine s;
    std::string line;
    if (!readProcFile("/proc/" + std::to_string(pid) + "/stat", line)) {
        s.exists = !(errno == ENOENT || errno == ESRCH);
        return s;
    }
    s.exists = true;
    // The command name is in parentheses and may hold spaces and parentheses of its own.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return s;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // After the name: field 3 (state) ... field 22 (start time).
    for (int i = 3; i <= 22 && (rest >> field); ++i) {
        if (i == 3) s.state = field.empty() ? 0 : field[0];
        if (i == 22) {
            char* end = nullptr;
            s.start = std::strtoull(field.c_str(), &end, 10);
            s.readable = end && *end == '\0';
        }
    }
    return s;
}

bool allDigits(std::string_view s, size_t maxLen) {
    if (s.empty() || s.size() > maxLen) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool randomPart(std::string_view s) {
    if (s.size() != kRandomChars) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

struct Name {
    bool ours = false;
    bool recorded = false;  // the owner is in the name
    pid_t pid = 0;
    unsigned long long start = 0;
};

Name parseName(std::string_view n) {
    Name r;
    if (n.substr(0, kPrefix.size()) != kPrefix) return r;
    n.remove_prefix(kPrefix.size());
    if (randomPart(n)) {
        r.ours = true;
        return r;
    }
    size_t a = n.find('-');
    if (a == std::string_view::npos) return r;
    size_t b = n.find('-', a + 1);
    if (b == std::string_view::npos) return r;
    std::string_view pid = n.substr(0, a), start = n.substr(a + 1, b - a - 1), rnd = n.substr(b + 1);
    if (!allDigits(pid, 10) || !allDigits(start, 20) || !randomPart(rnd)) return r;
    unsigned long long p = std::strtoull(std::string(pid).c_str(), nullptr, 10);
    if (p == 0 || p > 0x7fffffffULL) return r;
    r.ours = r.recorded = true;
    r.pid = pid_t(p);
    r.start = std::strtoull(std::string(start).c_str(), nullptr, 10);
    return r;
}

Owner ownerOf(pid_t pid, unsigned long long start) {
    StatLine s = readStat(pid);
    if (!s.exists) return Owner::Gone;
    if (!s.readable) return Owner::Unknown;
    if (s.state == 'Z' || s.state == 'X') return Owner::Gone;  // ended, not yet waited for
    return s.start == start ? Owner::Alive : Owner::Gone;      // else the pid was given again
}

// Whether a running process has <folder>/profile as its browser profile (a folder made before
// owners were recorded).
bool usedByABrowser(const std::string& folder) {
    const std::string arg = "--user-data-dir=" + folder + "/profile";
    DIR* proc = opendir("/proc");
    if (!proc) return true;
    bool used = false;
    while (dirent* e = readdir(proc)) {
        if (!allDigits(e->d_name, 10)) continue;
        std::string cmd;
        if (!readProcFile(std::string("/proc/") + e->d_name + "/cmdline", cmd)) continue;
        size_t at = 0;
        while (!used && (at = cmd.find(arg, at)) != std::string::npos) {
            // A whole argument: starts the command line or follows a NUL, ends with one.
            size_t end = at + arg.size();
            used = (at == 0 || cmd[at - 1] == '\0') && (end == cmd.size() || cmd[end] == '\0');
            at = end;
        }
        if (used) break;
    }
    closedir(proc);
    return used;
}

}  // namespace

std::string ProfileBase() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp) ? tmp : "/tmp";
}

unsigned long long ProcessStartTime(pid_t pid) {
    StatLine s = readStat(pid);
    if (!s.readable || s.state == 'Z' || s.state == 'X') return 0;
    return s.start;
}

std::string MakeProfileFolder(const std::string& base) {
    std::string templ = base + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-" +
                        std::to_string(ProcessStartTime(getpid())) + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return buf.data();
}

int SweepStaleProfileFolders(const std::string& base) {
    // Without /proc no owner can be told alive or gone: leave everything.
    if (ProcessStartTime(getpid()) == 0) return 0;
    int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* d = fdopendir(dir);
    if (!d) {
        close(dir);
        return 0;
    }
    std::vector<std::string> stale;
    const uid_t me = geteuid();
    const time_t now = std::time(nullptr);
    while (dirent* e = readdir(d)) {
        Name n = parseName(e->d_name);
        if (!n.ours) continue;
        struct stat st {};
        // The entry itself, never what a link points to; only our own folders.
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != me) continue;
        std::string path = base + "/" + e->d_name;
        if (n.recorded) {
            if (ownerOf(n.pid, n.start) != Owner::Gone) continue;
        } else {
            if (now - st.st_mtime < kUnownedMinAge || usedByABrowser(path)) continue;
        }
        stale.push_back(std::move(path));
    }
    closedir(d);
    int removed = 0;
    for (auto& path : stale) {
        std::error_code ec;
        // remove_all takes links inside as links; it never follows them.
        std::filesystem::remove_all(path, ec);
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) ++removed;
    }
    return removed;
}

void SweepStaleProfileFoldersOnce(const std::string& base) {
    ReapOnce("sweep " + base, [base] { SweepStaleProfileFolders(base); });
}

}  // namespace engine::chromium
