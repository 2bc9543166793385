#pragma once
// Decoded bytes become text the way a UTF-8 decoder does it: each ill-formed sequence turns
// into one U+FFFD, so later JSON handling and logging never meet invalid UTF-8.
#include <string>
#include <string_view>

namespace NetWork::detail {
std::string ToValidUtf8(std::string bytes);
// Whether the bytes are well-formed UTF-8 already (nothing to replace).
bool IsValidUtf8(std::string_view bytes);
}  // namespace NetWork::detail
