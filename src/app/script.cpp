#include "app/script.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/parse_number.h"
#include "app/quote.h"
#include "engine/log.h"
#include "engine/render.h"

namespace app {

using engine::Key;

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counting '\r' as space lets files with CRLF line ends parse like the rest, since ParseScript
// splits at '\n' alone.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line without its comment: '#' at the start of a word.
std::string_view uncomment(std::string_view line) {
    // A '#' inside a word stays: "screenshot a#1.png" keeps its name, while "tap 5 6 # go" becomes
    // "tap 5 6 ".
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || isSpace(line[i - 1]))) return line.substr(0, i);
    return line;
}

// The views point into s, so its characters must outlive the result. Runs of spaces give no empty
// words.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        size_t b = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}
}  // namespace

// On an unknown name the result is false and out keeps its old value.
bool KeyFromName(std::string_view name, Key& out) {
    std::string n = lower(name);
    if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') {
        // Relies on the letter keys having consecutive values: "C" is lowered to 'c' and gives
        // Key::A + 2. The digits below work the same way from Num0.
        out = Key(int(Key::A) + (n[0] - 'a'));
        return true;
    }
    if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') {
        out = Key(int(Key::Num0) + (n[0] - '0'));
        return true;
    }
    static const std::pair<const char*, Key> names[] = {
        {"escape", Key::Escape}, {"esc", Key::Escape},        {"back", Key::Escape},   {"return", Key::Return},
        {"enter", Key::Return},  {"space", Key::Space},       {"backspace", Key::Backspace},
        {"delete", Key::Delete}, {"tab", Key::Tab},           {"left", Key::Left},     {"right", Key::Right},
        {"up", Key::Up},         {"down", Key::Down},         {"home", Key::Home},     {"end", Key::End},
        {"f1", Key::F1},         {"f2", Key::F2},             {"f12", Key::F12},       {"plus", Key::Plus},
        {"minus", Key::Minus},   {"ctrl", Key::Control},      {"control", Key::Control},
        {"shift", Key::Shift},
    };
    for (auto& [k, v] : names)
        if (n == k) {
            out = v;
            return true;
        }
    return false;
}

bool PadButtonFromName(std::string_view name, engine::PadButton& out) {
    using engine::PadButton;
    static const std::pair<const char*, PadButton> names[] = {
        {"a", PadButton::A},       {"b", PadButton::B},        {"x", PadButton::X},
        {"y", PadButton::Y},       {"back", PadButton::Back},  {"start", PadButton::Start},
        {"lb", PadButton::LeftShoulder}, {"rb", PadButton::RightShoulder},
        {"lt", PadButton::LeftTrigger},  {"rt", PadButton::RightTrigger},
        {"up", PadButton::DpadUp}, {"down", PadButton::DpadDown}, {"left", PadButton::DpadLeft},
        {"right", PadButton::DpadRight},
    };
    std::string n = lower(name);
    for (auto& [k, v] : names)
        if (n == k) {
            out = v;
            return true;
        }
    return false;
}

ScriptResult ParseScript(std::string_view text) {
    ScriptResult res;
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = uncomment(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        auto w = words(line);
        if (w.empty()) {
            if (end == text.size()) break;
            continue;
        }
        auto fail = [&](const std::string& why) {
            res.ok = false;
            res.commands.clear();
            res.errorLine = lineNo;
            res.error = "line " + std::to_string(lineNo) + ": " + why;
            return res;
        };
        ScriptCommand c;
        c.line = lineNo;
        std::string cmd = lower(w[0]);
        auto point = [&](ScriptCommand::Kind k) -> bool {
            double x = 0, y = 0;
            if (w.size() != 3 || !ParseDouble(w[1], x) || !ParseDouble(w[2], y)) return false;
            c.kind = k;
            c.point = {float(x), float(y)};
            return true;
        };
        if (cmd == "wait") {
            double s = 0;
            if (w.size() != 2 || !ParseDouble(w[1], s)) return fail("wait takes a number of seconds");
            if (s < 0) return fail("wait cannot go back in time");
            c.kind = ScriptCommand::Kind::Wait;
            c.seconds = s;
        } else if (cmd == "tap" || cmd == "tapworld" || cmd == "down" || cmd == "up" || cmd == "move") {
            auto k = cmd == "tap"        ? ScriptCommand::Kind::Tap
                     : cmd == "tapworld" ? ScriptCommand::Kind::TapWorld
                     : cmd == "down"     ? ScriptCommand::Kind::Down
                     : cmd == "up"       ? ScriptCommand::Kind::Up
                                         : ScriptCommand::Kind::Move;
            if (!point(k)) return fail(cmd + " takes two numbers, x and y");
        } else if (cmd == "key") {
            if (w.size() != 2) return fail("key takes one key name");
            std::string_view name = w[1];
            if (size_t plus = name.find('+'); plus != std::string_view::npos && plus > 0 && plus + 1 < name.size()) {
                if (!KeyFromName(name.substr(0, plus), c.modifier))
                    return fail("unknown key " + Quote(name.substr(0, plus)));
                name = name.substr(plus + 1);
            }
            if (!KeyFromName(name, c.key)) return fail("unknown key " + Quote(name));
            c.kind = ScriptCommand::Kind::Key;
        } else if (cmd == "text") {
            std::string_view rest = trim(line);
            rest = trim(rest.substr(w[0].size()));
            if (rest.empty()) return fail("text needs something to type");
            c.kind = ScriptCommand::Kind::Text;
            c.text = std::string(rest);
        } else if (cmd == "screenshot") {
            if (w.size() != 2) return fail("screenshot takes one file name");
            c.kind = ScriptCommand::Kind::Screenshot;
            c.text = std::string(w[1]);
        } else if (cmd == "pad") {
            std::string sub = w.size() >= 2 ? lower(w[1]) : "";
            if (sub == "button" || sub == "hold" || sub == "release") {
                if (w.size() != 3 || !PadButtonFromName(w[2], c.pad))
                    return fail("pad " + sub + " takes a button: a, b, x, y, back, start, lb, rb, lt, rt, up, down, left, right");
                c.kind = sub == "button" ? ScriptCommand::Kind::PadButton
                         : sub == "hold" ? ScriptCommand::Kind::PadHold
                                         : ScriptCommand::Kind::PadRelease;
            } else if (sub == "stick") {
                double x = 0, y = 0;
                if (w.size() != 4 || !ParseDouble(w[2], x) || !ParseDouble(w[3], y) || x < -1 || x > 1 || y < -1 || y > 1)
                    return fail("pad stick takes two numbers from -1 to 1, x and y");
                c.kind = ScriptCommand::Kind::PadStick;
                c.point = {float(x), float(y)};
            } else if ((sub == "connect" || sub == "disconnect") && w.size() == 2) {
                c.kind = sub == "connect" ? ScriptCommand::Kind::PadConnect : ScriptCommand::Kind::PadDisconnect;
            } else {
                return fail("pad takes button, hold, release, stick, connect or disconnect");
            }
        } else if (cmd == "quit") {
            if (w.size() != 1) return fail("quit takes nothing");
            c.kind = ScriptCommand::Kind::Quit;
        } else {
            return fail("unknown command " + Quote(w[0]));
        }
        res.commands.push_back(std::move(c));
        if (end == text.size()) break;
    }
    res.ok = true;
    return res;
}

ScriptResult LoadScript(const std::string& path) {
    ScriptResult res;
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A folder is tested for first because on some systems it opens like a file. If status itself
    // fails, the open below reports the problem.
    if (!ec && std::filesystem::is_directory(status)) {
        res.error = "cannot read script " + path + ": it is a folder";
        return res;
    }
    std::ifstream f(path, std::ios::binary);
    std::ostringstream text;
    if (f) text << f.rdbuf();
    // Tests f and not text: inserting an empty file sets the fail bit on text alone, so an empty
    // script loads as a valid one without commands.
    if (!f || f.bad()) {
        res.error = "cannot read script " + path;
        return res;
    }
    res = ParseScript(text.str());
    if (!res.ok) res.error = "script " + path + ": " + res.error;
    return res;
}

ScriptPlayer::Due ScriptPlayer::Advance(double now) {
    using K = ScriptCommand::Kind;
    Due out;
    while (next_ < commands_.size()) {
        if (now + 1e-9 < due_) break;
        const ScriptCommand& c = commands_[next_++];
        switch (c.kind) {
            case K::Wait: due_ += c.seconds; break;
            case K::Tap:
            case K::TapWorld: {
                engine::Vec2 p = c.point;
                if (c.kind == K::TapWorld) {
                    if (engine::Camera* cam = engine::Camera::main()) {
                        engine::Vec3 s = cam->WorldToScreenPoint({p.x, p.y, 0});
                        p = {s.x, s.y};
                    } else {
                        engine::Log::Warning("script line " + std::to_string(c.line) +
                                             ": tapworld without a camera; tapping the screen point");
                    }
                }
                // Queued together, the press is seen in one frame and the release in the next.
                engine::InputFeed::PointerMove(p);
                engine::InputFeed::PointerDown(p);
                engine::InputFeed::PointerUp(p);
                break;
            }
            case K::Down:
                engine::InputFeed::PointerMove(c.point);
                engine::InputFeed::PointerDown(c.point);
                break;
            case K::Up: engine::InputFeed::PointerUp(c.point); break;
            case K::Move: engine::InputFeed::PointerMove(c.point); break;
            case K::Key:
                // Queued together: the modifier and the key are down in one frame, up in the next.
                if (c.modifier != Key::None) engine::InputFeed::KeyDown(c.modifier);
                engine::InputFeed::KeyDown(c.key);
                engine::InputFeed::KeyUp(c.key);
                if (c.modifier != Key::None) engine::InputFeed::KeyUp(c.modifier);
                break;
            case K::Text: engine::InputFeed::Text(c.text); break;
            case K::Screenshot: out.screenshots.push_back(c.text); break;
            case K::PadConnect:
            case K::PadDisconnect:
                padConnected_ = c.kind == K::PadConnect;
                engine::InputFeed::PadConnected(padConnected_ ? 1 : 0);
                break;
            case K::PadButton:
            case K::PadHold:
            case K::PadRelease:
            case K::PadStick: {
                if (!padConnected_) {
                    padConnected_ = true;
                    engine::InputFeed::PadConnected(1);
                }
                using engine::PadButton;
                auto feed = [](PadButton b, bool down) {
                    // The triggers are axes on a controller; past half way they count as pressed.
                    if (b == PadButton::LeftTrigger || b == PadButton::RightTrigger)
                        engine::InputFeed::PadAxisMoved(
                            b == PadButton::LeftTrigger ? engine::PadAxis::LeftTrigger : engine::PadAxis::RightTrigger,
                            down ? 1.0f : 0.0f);
                    else if (down)
                        engine::InputFeed::PadButtonDown(b);
                    else
                        engine::InputFeed::PadButtonUp(b);
                };
                if (c.kind == K::PadStick) {
                    engine::InputFeed::PadAxisMoved(engine::PadAxis::LeftX, c.point.x);
                    engine::InputFeed::PadAxisMoved(engine::PadAxis::LeftY, c.point.y);
                    break;
                }
                if (c.kind != K::PadRelease) feed(c.pad, true);
                if (c.kind != K::PadHold) feed(c.pad, false);
                break;
            }
            case K::Quit:
                out.quit = true;
                next_ = commands_.size();
                finished_ = true;
                return out;
        }
    }
    finished_ = next_ >= commands_.size() && now + 1e-9 >= due_;
    return out;
}

}  // namespace app
