#pragma once
// The rich-text tags texts may carry ("<b>", "<i>", "<color=#RRGGBB[AA]>" or a colour name,
// "<size=N>" and their closing tags), read into runs of one style each. A tag that is not one
// of these, or not closed by '>', is text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

struct TextRun {
    std::string text;             // no tags; may hold '\n'
    bool bold = false;            // on top of the label's own weight
    bool italic = false;
    std::optional<Color> color;   // replaces the label's colour (its alpha is multiplied in)
    std::optional<float> size;    // font size in the label's units, instead of its own
    bool operator==(const TextRun&) const = default;
};

// Runs in order; neighbours of the same style are joined. A closing tag ends the innermost
// open tag of its kind; one that closes nothing is dropped.
std::vector<TextRun> ParseRichText(std::string_view text);

// True when `text` holds at least one tag that ParseRichText reads.
bool HasRichText(std::string_view text);

// "#RRGGBB", "#RRGGBBAA" or a name (red, green, blue, yellow, white, black, cyan, magenta,
// orange, purple, grey or gray).
std::optional<Color> ParseTagColor(std::string_view value);

// The text for a terminal: the tags ParseRichText reads become escape sequences (colours in
// 24-bit, bold, italic; sizes are dropped), each styled run closed by a reset. Text without
// tags comes back as it is.
std::string TerminalText(std::string_view text);

}  // namespace engine
