#pragma once
// Decoded bytes become text the way a UTF-8 decoder does it: each ill-formed sequence turns
// into one U+FFFD, so later JSON handling and logging never meet invalid UTF-8.
#include <string>

namespace NetWork::detail {
std::string ToValidUtf8(std::string bytes);
}  // namespace NetWork::detail
