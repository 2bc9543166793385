// The command line and the script format: what parses, what is refused and why, and that a
// script's taps land on the frames its waits name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/script.h"
#include "engine/input.h"
#include "engine/testing.h"
#include "test_image.h"

using app::ScriptCommand;
using K = app::ScriptCommand::Kind;

namespace {

// The other builders start from this one, so fields a command does not use keep their defaults and
// compare equal to what the parser leaves unset.
ScriptCommand cmd(K k, int line) {
    ScriptCommand c;
    c.kind = k;
    c.line = line;
    return c;
}
ScriptCommand wait(double s, int line) {
    auto c = cmd(K::Wait, line);
    c.seconds = s;
    return c;
}
// Serves the commands that carry a point. The Tap given to cmd is replaced by k on the next line.
ScriptCommand at(K k, float x, float y, int line) {
    auto c = cmd(K::Tap, line);
    c.kind = k;
    c.point = {x, y};
    return c;
}
ScriptCommand key(engine::Key k, int line) {
    auto c = cmd(K::Key, line);
    c.key = k;
    return c;
}
// A chord is a key command with a modifier added; the modifier of a plain key stays at its
// default, which is how the two differ in a comparison.
ScriptCommand chord(engine::Key mod, engine::Key k, int line) {
    auto c = key(k, line);
    c.modifier = mod;
    return c;
}
ScriptCommand textual(K k, std::string t, int line) {
    auto c = cmd(k, line);
    c.text = std::move(t);
    return c;
}

TEST(Script, GoodScriptsParse) {
    struct Case {
        const char* text;
        std::vector<ScriptCommand> commands;
    };
    // The cases pin down the finer rules. Words are read without regard to case, a carriage return
    // and a missing last newline do no harm, and "back" is another name for escape. A # after a
    // space starts a comment, while the one inside out#1.png belongs to the name. Text keeps its
    // inner space but loses the blanks around it. A lone shift is a key, not a modifier.
    const Case cases[] = {
        {"", {}},
        {"# only a comment\n\n   \n", {}},
        {"wait 1.5\ntap 960 540\n", {wait(1.5, 1), at(K::Tap, 960, 540, 2)}},
        {"  TAPWORLD -2.5 1.0   # shark\r\n", {at(K::TapWorld, -2.5f, 1.0f, 1)}},
        {"down 1 2\nmove 3 4\nup 5 6", {at(K::Down, 1, 2, 1), at(K::Move, 3, 4, 2), at(K::Up, 5, 6, 3)}},
        {"key escape\nkey Back\nkey a\nkey 7", {key(engine::Key::Escape, 1), key(engine::Key::Escape, 2),
                                                 key(engine::Key::A, 3), key(engine::Key::Num7, 4)}},
        {"text  4111 1111 # card\nscreenshot out#1.png\nquit",
         {textual(K::Text, "4111 1111", 1), textual(K::Screenshot, "out#1.png", 2), cmd(K::Quit, 3)}},
        {"wait 0\nwait +2", {wait(0, 1), wait(2, 2)}},
        {"key ctrl+v\nkey Control+A\nkey shift",
         {chord(engine::Key::Control, engine::Key::V, 1), chord(engine::Key::Control, engine::Key::A, 2),
          key(engine::Key::Shift, 3)}},
    };
    // The assertion on ok stops at the first script refused, with the parser's reason; the
    // comparison then covers the whole command list, including the line each command came from.
    for (const Case& c : cases) {
        app::ScriptResult r = app::ParseScript(c.text);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(r.commands, c.commands) << c.text;
    }
}

TEST(Script, MalformedLinesNameTheirLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"tapp 1 2", 1, "line 1: unknown command \"tapp\""},
        {"wait 1\n\nwait", 3, "line 3: wait takes a number of seconds"},
        {"wait -1", 1, "line 1: wait cannot go back in time"},
        {"wait 1s", 1, "line 1: wait takes a number of seconds"},
        {"wait nan", 1, "line 1: wait takes a number of seconds"},
        {"tap 10", 1, "line 1: tap takes two numbers, x and y"},
        {"tap 10 20 30", 1, "line 1: tap takes two numbers, x and y"},
        {"tapworld x 1", 1, "line 1: tapworld takes two numbers, x and y"},
        {"key\n", 1, "line 1: key takes one key name"},
        {"# fine\nkey hyper", 2, "line 2: unknown key \"hyper\""},
        {"key ctrl+hyper", 1, "line 1: unknown key \"hyper\""},
        {"key hyper+v", 1, "line 1: unknown key \"hyper\""},
        {"text   # nothing", 1, "line 1: text needs something to type"},
        {"screenshot a.png b.png", 1, "line 1: screenshot takes one file name"},
        {"quit now", 1, "line 1: quit takes nothing"},
        // The offending word is quoted short and printable, whatever the file holds.
        {"ta\x01p 1 2", 1, "line 1: unknown command \"ta\\x01p\""},
        {"key \xff\xfe", 1, "line 1: unknown key \"\\xff\\xfe\""},
        {"say \"hi\\", 1, "line 1: unknown command \"say\""},
        {"\"q\\uote\"", 1, "line 1: unknown command \"\\\"q\\\\uote\\\"\""},
        {"key ctrl+\x1b[A", 1, "line 1: unknown key \"\\x1b[A\""},
    };
    for (const Case& c : cases) {
        app::ScriptResult r = app::ParseScript(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        // Errors stay short enough for one line of a terminal or log, even where bytes are written
        // out as escapes.
        EXPECT_LE(r.error.size(), 120u);
        EXPECT_TRUE(r.commands.empty()) << c.text;
        EXPECT_EQ(r.errorLine, c.line) << c.text;
        EXPECT_EQ(r.error, c.message) << c.text;
    }
}

// Holds what the latest Update saw. Both flags are overwritten on each update, so the test has to
// read them after every Step or it would miss a press that lasts one frame.
struct TapProbe : engine::Component {
    bool down = false, up = false;
    void Update() override {
        down = engine::Input::GetMouseButtonDown(0);
        up = engine::Input::GetMouseButtonUp(0);
    }
};

// Waits add up on the script's own schedule: a tap after 0.1 + 0.4 s at 1/60 s a frame lands
// on the frame that starts at exactly 0.5 s, whatever rounding the frame clock picks up.
TEST(Script, TapsLandOnTheFrameTheWaitsName) {
    engine::testing::Harness h;
    TapProbe* probe = nullptr;
    h.Build([&] { probe = engine::CreateGameObject("probe")->AddComponent<TapProbe>(); });
    app::ScriptPlayer player(app::ParseScript("wait 0.1\nwait 0.4\ntap 10 20\nwait 0.5\nscreenshot a.png").commands);
    double now = 0;
    int downFrame = -1, upFrame = -1, shotFrame = -1;
    // The limit of 80 frames ends the loop when the screenshot never falls due; shotFrame then
    // stays -1 and the check below fails instead of hanging.
    for (int frame = 0; frame < 80 && shotFrame < 0; ++frame) {
        // Advance gets the time at which the frame starts and runs before Step, so that a tap it
        // feeds in is seen by the probe's Update in the same frame.
        auto due = player.Advance(now);
        if (!due.screenshots.empty()) shotFrame = frame;
        h.Step();
        // The clock is a running sum, so after 30 frames it may lie a hair off 0.5. The player has
        // to absorb that error, or the tap would slip to frame 31.
        now += 1.0 / 60.0;
        if (probe->down) downFrame = frame;
        if (probe->up) upFrame = frame;
    }
    // The waits give 0.1 + 0.4 = 0.5 s, or frame 30 at 60 a second. The release follows one frame
    // later, and the further 0.5 s puts the screenshot at 1.0 s, frame 60.
    EXPECT_EQ(downFrame, 30);
    EXPECT_EQ(upFrame, 31);
    EXPECT_EQ(shotFrame, 60);
    EXPECT_TRUE(player.done());
}

TEST(Script, TrailingWaitKeepsTheScriptRunning) {
    engine::testing::Harness h;  // the tap goes to its input
    app::ScriptPlayer player(app::ParseScript("tap 1 1\nwait 1").commands);
    player.Advance(0);
    EXPECT_FALSE(player.done());
    player.Advance(0.5);
    EXPECT_FALSE(player.done());
    player.Advance(1.0);
    EXPECT_TRUE(player.done());
}

TEST(Options, GoodCommandLines) {
    // The list mixes the two ways to give a value, --script=s.txt and a separate word. The
    // screenshots show a name alone, a frame after the @, a time marked by a final s, and an @
    // that belongs to the name. The first entry stands for the program name.
    const char* argv[] = {"fishgame",     "--headless",      "--script=s.txt", "--screenshot", "a.png",
                          "--screenshot", "b.png@120",       "--screenshot",   "c.png@2.5s",   "--screenshot",
                          "d@e.png",      "--seed",          "42",             "--frames",     "300",
                          "--seconds",    "4.5",             "--scene",        "Gallery",      "--timing"};
    auto r = app::ParseOptions(int(std::size(argv)), argv);
    ASSERT_TRUE(r.ok) << r.error;
    const app::Options& o = r.options;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.timing);
    EXPECT_EQ(o.scriptPath, "s.txt");
    EXPECT_EQ(o.scene, "Gallery");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.frames, 300);
    EXPECT_DOUBLE_EQ(o.seconds, 4.5);
    using W = app::ScreenshotRequest::When;
    // An assertion and not an expectation, because the lines below index the first four entries.
    // The order of the requests is that of the command line.
    ASSERT_EQ(o.screenshots.size(), 4u);
    EXPECT_EQ(o.screenshots[0].path, "a.png");
    EXPECT_EQ(o.screenshots[0].when, W::End);
    EXPECT_EQ(o.screenshots[1].path, "b.png");
    EXPECT_EQ(o.screenshots[1].when, W::Frame);
    EXPECT_EQ(o.screenshots[1].frame, 120);
    EXPECT_EQ(o.screenshots[2].path, "c.png");
    EXPECT_EQ(o.screenshots[2].when, W::Time);
    EXPECT_DOUBLE_EQ(o.screenshots[2].seconds, 2.5);
    EXPECT_EQ(o.screenshots[3].path, "d@e.png");  // not a moment: part of the name
    EXPECT_EQ(o.screenshots[3].when, W::End);
}

TEST(Script, AnErrorQuotesAtMostEightyBytesOfTheWord) {
    // One word of 5000 letters: without a cut the message would repeat all of it. The three dots
    // stand outside the closing quote, so they cannot be read as part of the word.
    std::string word(5000, 'w');
    app::ScriptResult r = app::ParseScript(word + " 1 2\n");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "line 1: unknown command \"" + std::string(80, 'w') + "\"...");
    // An escaped byte counts as one of the eighty.
    r = app::ParseScript("key " + std::string(100, '\x7f'));
    ASSERT_FALSE(r.ok);
    std::string escaped;
    // Each byte is written as four characters, so the quoted part is 320 characters long though it
    // stands for 80 bytes. Counting after the escaping would cut it at 20.
    for (int i = 0; i < 80; ++i) escaped += "\\x7f";
    EXPECT_EQ(r.error, "line 1: unknown key \"" + escaped + "\"...");
}

TEST(Script, LoadingReadsAFileAndRefusesAFolderOrAMissingFile) {
    std::string dir = sdltest::TempDir();
    std::string file = dir + "/s.txt";
    std::ofstream(file) << "tap 1 2\nbogus\n";
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir, "cannot read script " + dir + ": it is a folder"},
        {dir + "/missing.txt", "cannot read script " + dir + "/missing.txt"},
        {file, "script " + file + ": line 2: unknown command \"bogus\""},
    };
    for (const Case& c : cases) {
        app::ScriptResult r = app::LoadScript(c.path);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.error, c.error);
    }
    // Opening the stream again empties the file first, so the bad line is gone and the same path
    // now loads.
    std::ofstream(file) << "wait 1\n";
    EXPECT_TRUE(app::LoadScript(file).ok);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Options, BadCommandLinesSayWhy) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Values are quoted back as typed, so "12x" and "-3" can be recognised. "@12" has a moment but
    // no name and counts as a missing file name, and an empty --scene counts as no value. Words
    // with control or non-ASCII bytes are quoted and escaped, so they cannot act on the terminal;
    // a plain unknown option appears without quotes.
    const Case cases[] = {
        {{"--fullscreen"}, "unknown option --fullscreen"},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "--frames: \"0\" is not a positive whole number"},
        {{"--frames", "-3"}, "--frames: \"-3\" is not a positive whole number"},
        {{"--frames=12x"}, "--frames: \"12x\" is not a positive whole number"},
        {{"--seconds", "-1"}, "--seconds: \"-1\" is not a positive number of seconds"},
        {{"--seed", "abc"}, "--seed: \"abc\" is not a whole number"},
        {{"--screenshot"}, "--screenshot needs a file name"},
        {{"--screenshot", "@12"}, "--screenshot needs a file name"},
        {{"--screenshot", "a.png@0"}, "--screenshot: frames count from 1 in \"a.png@0\""},
        {{"--screenshot", "a.png@-2s"}, "--screenshot: the time in \"a.png@-2s\" is negative"},
        {{"--headless=1"}, "--headless takes no value"},
        {{"--scene", ""}, "--scene needs a value"},
        {{"--\x1b[2Jx"}, "unknown option \"--\\x1b[2Jx\""},
        {{"a\tb"}, "unexpected argument \"a\\x09b\""},
        {{"--seed", "\xe9"}, "--seed: \"\\xe9\" is not a whole number"},
    };
    for (const Case& c : cases) {
        // Parsing starts after the program name, so one has to stand first or the first argument
        // under test would be skipped. The pointers refer to string literals and stay valid.
        std::vector<const char*> argv{"fishgame"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = app::ParseOptions(int(argv.size()), argv.data());
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

}  // namespace
