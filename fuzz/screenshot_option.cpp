// The value of --screenshot: "PATH", "PATH@FRAME" or "PATH@SECONDSs".
#include <cmath>
#include <string>

#include "app/options.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view spec = AsText(data, size);
    app::ScreenshotRequest r;
    std::string error;
    using W = app::ScreenshotRequest::When;
    if (app::ParseScreenshotSpec(spec, r, &error)) {
        FUZZ_CHECK(!r.path.empty());
        // The path must be an unchanged prefix of the input, with the "@" right behind it when a
        // moment was read: "a.png@3s" gives "a.png", and index 5 holds the "@".
        FUZZ_CHECK(spec.substr(0, r.path.size()) == r.path);
        if (r.when == W::End) FUZZ_CHECK(r.path == spec);
        if (r.when == W::Frame) FUZZ_CHECK(r.frame >= 1 && r.frame <= (long(1) << 40));
        if (r.when == W::Time) FUZZ_CHECK(std::isfinite(r.seconds) && r.seconds >= 0);
        if (r.when != W::End) FUZZ_CHECK(spec.size() > r.path.size() && spec[r.path.size()] == '@');
    } else {
        FUZZ_CHECK(!error.empty());
        // The input can hold arbitrary bytes, so the message must have escaped them: a newline,
        // for example, may not appear raw.
        for (char c : error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f);
    }
    return 0;
}
