// The stored "datetime" text and its UTC companion, as read back from the settings file.
#include <string>

#include "fuzz_common.h"
#include "menus/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = AsText(data, size);
    if (auto t = menus::ParseDateTime(text)) {
        FUZZ_CHECK(t->year >= 1 && t->year <= 9999 && t->second == 0);
        std::string again = menus::FormatDateTime(*t);
        auto back = menus::ParseDateTime(again);
        FUZZ_CHECK(back && *back == *t);
        FUZZ_CHECK(menus::FromSeconds(menus::ToSeconds(*t)) == *t);
        (void)menus::WholeMinutes(*t, menus::LocalDateTime{9999, 12, 31, 23, 59, 0});
    }
    if (auto u = menus::ParseUtc(text)) {
        FUZZ_CHECK(menus::FormatUtc(*u) == text);  // one spelling per moment
    }
    return 0;
}
