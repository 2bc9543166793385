#pragma once
// Scripts of timed input for headless runs, one command a line:
//   wait SECONDS          later commands run this much game time later
//   tap X Y               press and release at a logical screen point (pixels, origin lower left)
//   tapworld X Y          the same at a world point, through the main camera
//   down X Y / up X Y     press or release the pointer; move X Y moves it
//   key NAME              press and release a key: escape (or back), return, space, backspace,
//                         delete, tab, left, right, up, down, home, end, f1, f2, f12, a..z,
//                         0..9, plus, minus, ctrl, shift; ctrl+v presses v with ctrl held
//   text WORDS            types the rest of the line
//   pad button NAME       presses and releases a controller button: a, b, x, y, back, start,
//                         lb, rb (shoulders), lt, rt (triggers), up, down, left, right (d-pad)
//   pad hold NAME / pad release NAME   holds or lets go of a button
//   pad stick X Y         the left stick (-1..1, y up) stays there until moved again
//   pad connect / pad disconnect       a controller plugged in or out (the first pad
//                         command plugs one in)
//   screenshot PATH       writes the next drawn frame
//   quit                  ends the run
// Blank lines are skipped; '#' at the start of a word starts a comment.
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"
#include "engine/math.h"

namespace app {

struct ScriptCommand {
    enum class Kind { Wait, Tap, TapWorld, Down, Up, Move, Key, Text, Screenshot, Quit, PadButton, PadHold, PadRelease, PadStick, PadConnect, PadDisconnect };
    Kind kind = Kind::Wait;
    int line = 0;
    double seconds = 0;  // Wait
    engine::Vec2 point;  // Tap, TapWorld, Down, Up, Move
    engine::Key key = engine::Key::None;
    engine::Key modifier = engine::Key::None;  // Key: held around the key (ctrl+v)
    engine::PadButton pad = engine::PadButton::A;  // PadButton, PadHold, PadRelease
    std::string text;  // Text, Screenshot
    bool operator==(const ScriptCommand&) const = default;
};

struct ScriptResult {
    bool ok = false;
    std::vector<ScriptCommand> commands;
    std::string error;  // "line N: ..."
    int errorLine = 0;
};

ScriptResult ParseScript(std::string_view text);
// Reads and parses the script file at path; a folder or an unreadable file is an error.
ScriptResult LoadScript(const std::string& path);
// Case-insensitive key names as listed above.
bool KeyFromName(std::string_view name, engine::Key& out);
bool PadButtonFromName(std::string_view name, engine::PadButton& out);

// Plays a script against the script clock (game time of the frames played so far).
class ScriptPlayer {
public:
    ScriptPlayer() = default;
    explicit ScriptPlayer(std::vector<ScriptCommand> commands) : commands_(std::move(commands)) {}

    struct Due {
        std::vector<std::string> screenshots;
        bool quit = false;
    };
    // Feeds the input of every command due at `now`; call before each frame.
    Due Advance(double now);
    // Every command ran and the last wait is over (as of the last Advance).
    bool done() const { return finished_; }
    bool empty() const { return commands_.empty(); }

private:
    std::vector<ScriptCommand> commands_;
    size_t next_ = 0;
    double due_ = 0;  // sum of the waits so far, so lateness does not pile up
    bool finished_ = false;
    bool padConnected_ = false;
};

}  // namespace app
