// The command line: arguments are the input split at NUL bytes.
#include <string>
#include <vector>

#include "app/options.h"
#include "fuzz_common.h"

namespace {
bool Printable(const std::string& s) {
    // The casts matter where char is signed: byte 0xC3 would otherwise compare as negative.
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = AsText(data, size);
    std::vector<std::string> args{"fishgame"};
    size_t start = 0;
    // With <=, empty input still gives one empty argument, and "a" followed by NUL gives "a" and
    // an empty one. The limit of 64 includes the program name.
    while (start <= input.size() && args.size() < 64) {
        size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    // Pointers are taken only after args is complete, as growing it could move the strings.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    app::OptionsResult r = app::ParseOptions(int(argv.size()), argv.data());
    if (r.ok) {
        const app::Options& o = r.options;
        FUZZ_CHECK(o.frames >= 0 && o.seconds >= 0 && o.seconds <= 1e9);
        for (const auto& s : o.screenshots) {
            FUZZ_CHECK(!s.path.empty());
            // Reads as "if it is a Frame request, the frame is at least 1"; other kinds pass.
            FUZZ_CHECK(s.when != app::ScreenshotRequest::When::Frame || s.frame >= 1);
            FUZZ_CHECK(s.when != app::ScreenshotRequest::When::Time || s.seconds >= 0);
        }
    } else {
        // One short printable line, whatever the arguments held.
        FUZZ_CHECK(!r.error.empty());
        FUZZ_CHECK(Printable(r.error));
        // The limit is 420 bytes, so a long argument cannot be echoed in full.
        FUZZ_CHECK(r.error.size() <= 80 * 4 + 100);
    }
    return 0;
}
