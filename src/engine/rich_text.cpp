#include "engine/rich_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine {

namespace {

enum class Kind { Bold, Italic, Color, Size };

// Only an opening tag fills color or size, and only the one that matches its kind; a closing tag
// is matched by kind alone.
struct Tag {
    Kind kind = Kind::Bold;
    bool closing = false;
    std::optional<Color> color;
    std::optional<float> size;
};

// Gives -1 for a character that is no hex digit, so test the result before doing arithmetic with
// it.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The tag inside "<...>", or nothing when it is not one we read.
std::optional<Tag> ReadTag(std::string_view inner) {
    Tag t;
    if (!inner.empty() && inner[0] == '/') {
        t.closing = true;
        inner.remove_prefix(1);
    }
    std::string_view name = inner, value;
    if (size_t eq = inner.find('='); eq != std::string_view::npos) {
        name = inner.substr(0, eq);
        value = inner.substr(eq + 1);
        // Quotes go only as a matching pair. A lone quote stays in the value, which then fails to
        // parse and turns the tag into text.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    }
    if (name == "b" || name == "i") {
        // The search for '=' catches "<b=>", whose value is empty but which is still not a plain
        // tag.
        if (!value.empty() || inner.find('=') != std::string_view::npos) return std::nullopt;
        t.kind = name == "b" ? Kind::Bold : Kind::Italic;
        return t;
    }
    if (name == "color") {
        t.kind = Kind::Color;
        if (t.closing) return value.empty() ? std::optional<Tag>(t) : std::nullopt;
        t.color = ParseTagColor(value);
        if (!t.color) return std::nullopt;
        return t;
    }
    if (name == "size") {
        t.kind = Kind::Size;
        if (t.closing) return value.empty() ? std::optional<Tag>(t) : std::nullopt;
        // strtof needs a terminated string, which a string_view does not promise, hence the copy.
        std::string v(value);
        char* end = nullptr;
        float f = std::strtof(v.c_str(), &end);
        // The end check refuses trailing characters, as in "12px". Written as !(f > 0), the test
        // also refuses NaN, and the upper limit refuses infinity.
        if (v.empty() || end != v.c_str() + v.size() || !(f > 0) || f > 1000) return std::nullopt;
        t.size = f;
        return t;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Color> ParseTagColor(std::string_view v) {
    if (!v.empty() && v[0] == '#') {
        if (v.size() != 7 && v.size() != 9) return std::nullopt;
        int c[4] = {0, 0, 0, 255};
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            int hi = Hex(v[i + 1]), lo = Hex(v[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c[i / 2] = hi * 16 + lo;
        }
        return Color::rgba8(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3]));
    }
    struct Named {
        const char* name;
        Color c;
    } static const names[] = {
        {"red", {1, 0, 0}},        {"green", {0, 0.5f, 0}}, {"blue", {0, 0, 1}},        {"yellow", {1, 0.92f, 0.016f}},
        {"white", {1, 1, 1}},      {"black", {0, 0, 0}},    {"cyan", {0, 1, 1}},        {"magenta", {1, 0, 1}},
        {"orange", {1, 0.65f, 0}}, {"grey", {0.5f, 0.5f, 0.5f}}, {"gray", {0.5f, 0.5f, 0.5f}},
        {"purple", {0.5f, 0, 0.5f}},
    };
    for (const Named& n : names)
        if (v == n.name) return n.c;
    return std::nullopt;
}

std::vector<TextRun> ParseRichText(std::string_view s) {
    std::vector<TextRun> runs;
    std::vector<Tag> open;
    TextRun cur;
    auto style = [&] {
        TextRun r;
        // Tags are applied from outermost to innermost, so the innermost colour or size wins,
        // while bold and italic add up.
        for (const Tag& t : open) {
            if (t.kind == Kind::Bold) r.bold = true;
            if (t.kind == Kind::Italic) r.italic = true;
            if (t.kind == Kind::Color) r.color = t.color;
            if (t.kind == Kind::Size) r.size = t.size;
        }
        return r;
    };
    auto flush = [&] {
        if (cur.text.empty()) return;
        // "a<b></b>b" comes back to the plain style with nothing in between, so "b" is appended to
        // the run holding "a".
        if (!runs.empty()) {
            TextRun& last = runs.back();
            if (last.bold == cur.bold && last.italic == cur.italic && last.color == cur.color && last.size == cur.size) {
                last.text += cur.text;
                cur.text.clear();
                return;
            }
        }
        runs.push_back(cur);
        cur.text.clear();
    };
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            size_t close = s.find('>', i);
            std::optional<Tag> tag = close == std::string_view::npos ? std::nullopt : ReadTag(s.substr(i + 1, close - i - 1));
            if (tag) {
                // The text so far belongs to the old style, so it must be stored before the open
                // tags change.
                flush();
                if (!tag->closing) {
                    open.push_back(*tag);
                } else {
                    // Searching from the back finds the innermost match, which need not be the
                    // last tag: in "<b><i></b>x" the bold goes and x stays italic.
                    for (size_t k = open.size(); k-- > 0;)
                        if (open[k].kind == tag->kind) {
                            open.erase(open.begin() + long(k));
                            break;
                        }
                }
                TextRun next = style();
                next.text = std::move(cur.text);
                cur = std::move(next);
                i = close + 1;
                continue;
            }
        }
        // A '<' that starts no tag lands here too. Moving on by one character lets "<<b>" give a
        // literal '<' and then a bold tag.
        cur.text += s[i++];
    }
    flush();
    return runs;
}

std::string TerminalText(std::string_view s) {
    if (!HasRichText(s)) return std::string(s);
    auto channel = [](float v) { return std::to_string(int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255))); };
    std::string out;
    for (const TextRun& r : ParseRichText(s)) {
        std::string style;
        if (r.bold) style += "\x1b[1m";
        if (r.italic) style += "\x1b[3m";
        if (r.color) style += "\x1b[38;2;" + channel(r.color->r) + ";" + channel(r.color->g) + ";" + channel(r.color->b) + "m";
        if (style.empty()) {
            out += r.text;
            continue;
        }
        out += style + r.text + "\x1b[0m";
    }
    return out;
}

bool HasRichText(std::string_view s) {
    for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
        size_t close = s.find('>', i);
        // With no '>' after this '<' there is none after a later one either, so the search can
        // end.
        if (close == std::string_view::npos) return false;
        if (ReadTag(s.substr(i + 1, close - i - 1))) return true;
    }
    return false;
}

}  // namespace engine
