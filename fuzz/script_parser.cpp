// Script files of timed input for headless runs.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/script.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = AsText(data, size);
    app::ScriptResult r = app::ParseScript(text);
    // One more than the newlines, so "a\n" counts as 2 lines and an empty text as 1. This is the
    // upper bound for the line numbers checked below.
    int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
    if (r.ok) {
        FUZZ_CHECK(r.error.empty());
        int last = 0;
        for (const app::ScriptCommand& c : r.commands) {
            FUZZ_CHECK(c.line > last && c.line <= lines);
            last = c.line;
            using K = app::ScriptCommand::Kind;
            if (c.kind == K::Wait) FUZZ_CHECK(std::isfinite(c.seconds) && c.seconds >= 0);
            if (c.kind == K::Text || c.kind == K::Screenshot) FUZZ_CHECK(!c.text.empty());
        }
    } else {
        // A failed parse must not hand over the commands it read before the error.
        FUZZ_CHECK(r.commands.empty());
        FUZZ_CHECK(r.errorLine >= 1 && r.errorLine <= lines);
        std::string prefix = "line " + std::to_string(r.errorLine) + ": ";
        FUZZ_CHECK(r.error.rfind(prefix, 0) == 0);
        // The offending word is quoted short and escaped: one printable line.
        FUZZ_CHECK(r.error.size() <= prefix.size() + 40 + 80 * 4 + 5);
        for (char c : r.error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f);
    }
    return 0;
}
