#pragma once
// The game's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ScreenshotRequest {
    enum class When { End, Frame, Time };
    std::string path;
    When when = When::End;
    long frame = 0;      // When::Frame: after this many frames (from 1)
    double seconds = 0;  // When::Time: the first frame at or after this game time
};

struct Options {
    bool headless = false;
    std::string scriptPath;
    std::vector<ScreenshotRequest> screenshots;
    std::optional<uint64_t> seed;
    long frames = 0;     // 0: no limit
    double seconds = 0;  // 0: no limit
    std::string scene;   // empty: the default start scene
    bool timing = false;
    bool help = false;
    bool version = false;
};

struct OptionsResult {
    bool ok = false;
    Options options;
    std::string error;
};

// argv[0] is the program and is skipped. "--name value" and "--name=value" both work.
OptionsResult ParseOptions(int argc, const char* const* argv);
// "PATH", "PATH@FRAME" or "PATH@SECONDSs"; false and a reason when malformed.
bool ParseScreenshotSpec(std::string_view spec, ScreenshotRequest& out, std::string* error);
const char* UsageLine();
// What --help prints: the usage line and every option.
std::string HelpText();
// What --version prints: "fishgame (Fish Game) 1.0.0", the version being the project's.
std::string VersionText();
// The game's name as the window and the desktop entry show it.
const char* DisplayName();

}  // namespace app
