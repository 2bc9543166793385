#pragma once
// The game's loop on the SDL front end: events, the world's frame, drawing, screenshots and
// pacing, from the start scene until the window closes, the game quits or a limit is reached.
// Scenes must be registered before Run.
#include <chrono>
#include <string>
#include <vector>

#include "app/options.h"
#include "engine/sound.h"

namespace app {

struct RunEnvironment {
    // The stored settings file; empty: the player's (store::Settings::DefaultPath()).
    std::string settingsPath;
    // When the process started its work, for --timing.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point contentReady = started;
};

struct RunResult {
    int exitCode = 0;    // 0 ran; 1 failed while running (a screenshot not written); 2 could not start
    std::string error;   // what went wrong, one line per failure
    long frames = 0;
    double seconds = 0;  // game time played
    double firstFrameMs = 0;  // from `started` to the first frame shown
    std::vector<engine::SoundEvent> sounds;  // headless runs: every cue played and stopped
};

// Headless runs use a fixed frame time of 1/60 s. Without --frames or --seconds they end two
// frames after the script's last command, or after 10 s without a script, and in either case
// not before the last timed screenshot. Headless runs draw only the frames they capture (and
// the first).
RunResult Run(const Options& options, const RunEnvironment& env = {});

// The scene a run starts in when none is named: "Splash" when registered, else "Gallery".
std::string DefaultScene();

}  // namespace app
