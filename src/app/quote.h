#pragma once
// A word from outside input (a script, the command line) inside an error message: quoted, at
// most its first 80 bytes, with quotes, backslashes and bytes that are not printable ASCII
// escaped, so a message stays one short readable line whatever was read.
#include <string>
#include <string_view>

#include "engine/log.h"

namespace app {

inline constexpr size_t kQuotedBytes = engine::Log::kQuotedBytes;

inline std::string Quote(std::string_view s) { return engine::Log::Quote(s); }

}  // namespace app
