#include "app/options.h"

#include "app/parse_number.h"
#include "app/quote.h"

namespace app {

// The build passes the project's version and name; a build outside CMake still compiles.
#ifndef FISHGAME_VERSION
#define FISHGAME_VERSION "0.0.0"
#endif
#ifndef FISHGAME_DISPLAY_NAME
#define FISHGAME_DISPLAY_NAME "Fish Game"
#endif

const char* UsageLine() {
    return "usage: fishgame [--headless] [--script FILE] [--screenshot PATH[@FRAME|@SECONDSs]]... [--seed N] "
           "[--frames N] [--seconds S] [--scene NAME] [--timing] [--version] [--help]";
}

const char* DisplayName() { return FISHGAME_DISPLAY_NAME; }

std::string VersionText() { return std::string("fishgame (") + FISHGAME_DISPLAY_NAME + ") " + FISHGAME_VERSION; }

std::string HelpText() {
    return std::string(UsageLine()) + "\n\n" + FISHGAME_DISPLAY_NAME +
           ": a fish-shooting arcade game. Without options it opens a window.\n\n"
           "options:\n"
           "  --headless              no window and no sound device; fixed 1/60 s frames\n"
           "  --scene NAME            start at a scene (Gallery shows every piece of art)\n"
           "  --script FILE           play a script of taps, keys and waits\n"
           "  --screenshot PATH[@FRAME|@SECONDSs]\n"
           "                          write a PNG of the rendered frame (repeatable)\n"
           "  --seed N                fix the random source\n"
           "  --frames N              end the run after N frames\n"
           "  --seconds S             end the run after S seconds of game time\n"
           "  --timing                print how long start-up took\n"
           "  --version               print the name and version\n"
           "  -h, --help              print this help\n\n"
           "The player's data is kept in $FISHGAME_DATA_DIR, else $XDG_DATA_HOME/fishgame, else\n"
           "~/.local/share/fishgame; the drawn art in $FISHGAME_CACHE_DIR, else $XDG_CACHE_HOME/fishgame,\n"
           "else ~/.cache/fishgame.\n";
}

// Works on a local request and moves it to out at the very end, so out is untouched on failure.
// The error pointer may be null.
bool ParseScreenshotSpec(std::string_view spec, ScreenshotRequest& out, std::string* error) {
    ScreenshotRequest r;
    r.path = std::string(spec);
    // The part after the last '@' is a moment only if it reads as one; "a@b.png" is a path.
    if (auto at = spec.rfind('@'); at != std::string_view::npos) {
        std::string_view when = spec.substr(at + 1);
        std::string_view path = spec.substr(0, at);
        uint64_t frame = 0;
        double secs = 0;
        // The trailing "s" tells a time from a frame: "3s" is 3.0 seconds and "3" is frame 3.
        // "3.5" or a lone "s" is neither, so the whole text stays the path.
        if (!when.empty() && when.back() == 's' && ParseDouble(when.substr(0, when.size() - 1), secs)) {
            if (secs < 0) {
                if (error) *error = "--screenshot: the time in " + Quote(spec) + " is negative";
                return false;
            }
            r.path = std::string(path);
            r.when = ScreenshotRequest::When::Time;
            r.seconds = secs;
        } else if (ParseUnsigned(when, frame)) {
            // A number outside 1 to 2^40 is an error and does not fall back to being part of the
            // path.
            if (frame == 0 || frame > uint64_t(1) << 40) {
                if (error) *error = "--screenshot: frames count from 1 in " + Quote(spec);
                return false;
            }
            r.path = std::string(path);
            r.when = ScreenshotRequest::When::Frame;
            r.frame = long(frame);
        }
    }
    // Reached by an empty value and also by "@5", whose path part is empty.
    if (r.path.empty()) {
        if (error) *error = "--screenshot needs a file name";
        return false;
    }
    out = std::move(r);
    return true;
}

OptionsResult ParseOptions(int argc, const char* const* argv) {
    OptionsResult res;
    Options& o = res.options;
    auto fail = [&](std::string why) {
        res.ok = false;
        res.error = std::move(why);
        return res;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg, inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0)
            if (auto eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        auto value = [&](std::string_view& v) {
            if (hasInline) {
                v = inlineValue;
                return true;
            }
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        auto flag = [&] { return !hasInline; };
        std::string n(name);

        if (name == "--headless") {
            if (!flag()) return fail(n + " takes no value");
            o.headless = true;
        } else if (name == "--timing") {
            if (!flag()) return fail(n + " takes no value");
            o.timing = true;
        } else if (name == "--help" || name == "-h") {
            if (!flag()) return fail(n + " takes no value");
            o.help = true;
        } else if (name == "--version") {
            if (!flag()) return fail(n + " takes no value");
            o.version = true;
        } else if (name == "--script" || name == "--scene") {
            std::string_view v;
            if (!value(v) || v.empty()) return fail(n + " needs a value");
            (name == "--script" ? o.scriptPath : o.scene) = std::string(v);
        } else if (name == "--screenshot") {
            std::string_view v;
            if (!value(v)) return fail(n + " needs a file name");
            ScreenshotRequest r;
            std::string why;
            if (!ParseScreenshotSpec(v, r, &why)) return fail(why);
            o.screenshots.push_back(std::move(r));
        } else if (name == "--seed") {
            std::string_view v;
            uint64_t s = 0;
            if (!value(v)) return fail(n + " needs a value");
            if (!ParseUnsigned(v, s)) return fail(n + ": " + Quote(v) + " is not a whole number");
            o.seed = s;
        } else if (name == "--frames") {
            std::string_view v;
            uint64_t f = 0;
            if (!value(v)) return fail(n + " needs a value");
            if (!ParseUnsigned(v, f) || f == 0 || f > uint64_t(1) << 40)
                return fail(n + ": " + Quote(v) + " is not a positive whole number");
            o.frames = long(f);
        } else if (name == "--seconds") {
            std::string_view v;
            double s = 0;
            if (!value(v)) return fail(n + " needs a value");
            if (!ParseDouble(v, s) || s <= 0 || s > 1e9)
                return fail(n + ": " + Quote(v) + " is not a positive number of seconds");
            o.seconds = s;
        } else if (arg.rfind("-", 0) == 0) {
            // Shown as typed when it is short and plain, else quoted and escaped.
            std::string shown = Quote(n);
            return fail("unknown option " + (shown == "\"" + n + "\"" ? n : shown));
        } else {
            return fail("unexpected argument " + Quote(arg));
        }
    }
    res.ok = true;
    return res;
}

}  // namespace app
