#pragma once
// The browser's profile folders: one per web view, in the temporary folder, named after the game
// process that made it ("fishgame-webview-<pid>-<start>-XXXXXX", <start> being the process's
// start time from /proc/<pid>/stat, so that a reused pid is not taken for the owner). A game
// that is killed cannot remove its folder (about 6 MB of cookies, history and cache each); the
// next game sweeps the folders whose owner is gone.
#include <sys/types.h>

#include <string>

namespace engine::chromium {

// $TMPDIR, else /tmp.
std::string ProfileBase();

// A new empty folder (mode 0700) in base, named after this process; empty on failure.
std::string MakeProfileFolder(const std::string& base);

// Removes from base the profile folders whose owner is gone: only real folders (never a link)
// owned by this user whose name is ours, and whose owner process has ended (or its pid now
// belongs to a process started at another time). A folder named as before owners were recorded
// ("fishgame-webview-XXXXXX") goes once it is a minute old and no running process uses it as
// its browser profile. Does nothing when /proc cannot be read. Returns how many were removed.
// It reads the disk and may take a while: SweepStaleProfileFoldersOnce runs it off the main thread.
int SweepStaleProfileFolders(const std::string& base);

// Sweeps base on the reaper's thread, the first time it is asked for that folder in this
// process (the first web view); WaitForReaps waits for it too.
void SweepStaleProfileFoldersOnce(const std::string& base);

// The start time of a process in clock ticks after boot (field 22 of /proc/<pid>/stat); 0 when
// the process does not exist or has ended (a zombie).
unsigned long long ProcessStartTime(pid_t pid);

}  // namespace engine::chromium
