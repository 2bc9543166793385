#pragma once
// zlib streams (RFC 1950: header, Deflate data, Adler-32 trailer). Bytes travel as std::string.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::compress {

struct ZlibResult {
    bool ok = false;
    std::string bytes;
    std::string error;
    explicit operator bool() const { return ok; }
};

// What an answer from the network may inflate to unless the caller says otherwise.
inline constexpr std::size_t kDefaultInflateLimit = std::size_t(16) << 20;

// One zlib stream at compression level 6 (the zlib default; header 0x78 0x9C).
ZlibResult Deflate(std::string_view data);

// The bytes of one zlib stream. Fails, without allocating past the limit, when the stream
// would inflate to more than `maxOutput` bytes; fails too on a damaged or truncated stream,
// a stream that needs a preset dictionary, and bytes after the end of the stream.
ZlibResult Inflate(std::string_view stream, std::size_t maxOutput = kDefaultInflateLimit);

}  // namespace engine::compress
