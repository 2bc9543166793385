// Rich-text tags read into styled runs: the tags the game's texts carry, nesting, colours
// and sizes, and what stays text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rich_text.h"

using namespace engine;

namespace {
// Base for the helpers below: it sets only the text, so each of them differs from a default
// TextRun in just the style it names.
TextRun Plain(std::string t) {
    TextRun r;
    r.text = std::move(t);
    return r;
}
TextRun Italic(std::string t) {
    TextRun r = Plain(std::move(t));
    r.italic = true;
    return r;
}
TextRun Bold(std::string t) {
    TextRun r = Plain(std::move(t));
    r.bold = true;
    return r;
}
// Without a size argument the run's size stays empty, which is how a run outside any size tag is
// expected to look.
TextRun Coloured(std::string t, Color c, std::optional<float> size = std::nullopt) {
    TextRun r = Plain(std::move(t));
    r.color = c;
    r.size = size;
    return r;
}
}  // namespace

// Each case gives the exact runs expected and whether the text counts as rich. A rejected tag
// leaves one plain run holding the text as written, and rich is false. An unclosed <i> styles the
// text to its end, while a stray </i> is dropped and still counts as rich.
TEST(RichText, TagsBecomeRunsAndWhatIsNotATagStaysText) {
    const Color red = Color::rgba8(255, 0, 0, 255), teal = Color::rgba8(0, 0xFF, 0xDF, 0xFF);
    struct Case {
        const char* text;
        std::vector<TextRun> runs;
        bool rich;
    } cases[] = {
        {"plain", {Plain("plain")}, false},
        {"", {}, false},
        {"This is a simple <i>modal</i> Dialog.", {Plain("This is a simple "), Italic("modal"), Plain(" Dialog.")}, true},
        {"<b>bold</b> and <i>slant</i>", {Bold("bold"), Plain(" and "), Italic("slant")}, true},
        {"<color=#00FFDFFF>Failed</color>", {Coloured("Failed", teal)}, true},
        {"<color=red>a</color>", {Coloured("a", Color(1, 0, 0))}, true},
        {" <size=36><color=#ff0000ff>sub</color></size>\nscript",
         {Plain(" "), Coloured("sub", red, 36.0f), Plain("\nscript")}, true},
        {"<b><i>both</i></b>", {[] {
              // The helpers set one style each, so the run with both is built in place.
              TextRun r = Plain("both");
              r.bold = r.italic = true;
              return r;
          }()},
         true},
        // Same style on both sides of a tag pair that changes nothing: one run.
        {"a<b></b>b", {Plain("ab")}, true},
        // Not ours, malformed or unknown values: shown as written.
        {"1 < 2 > 0", {Plain("1 < 2 > 0")}, false},
        {"<u>x</u>", {Plain("<u>x</u>")}, false},
        {"<color=#12>x", {Plain("<color=#12>x")}, false},
        {"<color=#GG0000>x", {Plain("<color=#GG0000>x")}, false},
        {"<size=-3>x", {Plain("<size=-3>x")}, false},
        {"<i>open", {Italic("open")}, true},
        {"close</i> only", {Plain("close only")}, true},
        {"<i", {Plain("<i")}, false},
    };
    for (const Case& c : cases) {
        // Compares whole run lists, so a needless split fails even if the joined text is right:
        // "a<b></b>b" must give one run "ab", not two.
        EXPECT_EQ(ParseRichText(c.text), c.runs) << c.text;
        EXPECT_EQ(HasRichText(c.text), c.rich) << c.text;
    }
}

TEST(RichText, ColoursAreHexWithOrWithoutAlphaOrNames) {
    struct Case {
        const char* value;
        std::optional<Color> c;
    } cases[] = {
        {"#ff0000", Color(1, 0, 0, 1)},
        {"#00000080", Color::rgba8(0, 0, 0, 0x80)},
        {"#FFFFFF", Color(1, 1, 1, 1)},
        {"yellow", Color(1, 0.92f, 0.016f)},
        {"#fff", std::nullopt},
        {"", std::nullopt},
        {"purple-ish", std::nullopt},
        {"purple", Color(0.5f, 0, 0.5f)},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTagColor(c.value), c.c) << c.value;
}

TEST(RichText, TerminalTextTurnsTheTagsIntoEscapesAndLeavesPlainTextAlone) {
    struct Case {
        const char* text;
        const char* terminal;
    } cases[] = {
        {"plain line", "plain line"},
        {"<color=purple>Deposit</color>", "\x1b[38;2;128;0;128mDeposit\x1b[0m"},
        {"<color=#ff0000ff>Error</color>: no", "\x1b[38;2;255;0;0mError\x1b[0m: no"},
        {"a <b>bold</b> and <i>slanted</i>", "a \x1b[1mbold\x1b[0m and \x1b[3mslanted\x1b[0m"},
        {"<b><color=yellow>both</color></b>", "\x1b[1m\x1b[38;2;255;235;4mboth\x1b[0m"},
        {"<size=40>big</size> text", "big text"},
        {"<color=nothing>kept</color>", "<color=nothing>kept"},  // as drawn on screen
        {"1 < 2 > 0", "1 < 2 > 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.terminal) << c.text;
}
