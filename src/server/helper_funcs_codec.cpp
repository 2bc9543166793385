// The Base64 and zlib text transforms of HelperFuncs.
#include <string>

#include "engine/compress.h"
#include "engine/crypto.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"
#include "server/utf8.h"

namespace NetWork::HelperFuncs {

// An empty input returns "" without a log line, so only the log tells it from a failure.
std::string ZipCompress(std::string_view text) {
    if (text.empty()) return {};
    auto zipped = engine::compress::Deflate(text);
    if (!zipped.ok) {
        DebugLog::LogError("ZipCompress fail " + zipped.error);
        return {};
    }
    // This counts the zlib bytes; the Base64 text returned is about a third longer.
    DebugLog::Log("ZipCompress compressedData.Length = " + std::to_string(zipped.bytes.size()));
    return engine::crypto::Base64Encode(zipped.bytes);
}

// Undoes ZipCompress in reverse order: Base64 first, then zlib. Both failures log the same prefix,
// so the reason after it tells the stage.
std::string ZipDecompress(std::string_view text) {
    if (text.empty()) return {};
    auto raw = engine::crypto::Base64Decode(text);
    if (!raw.ok) {
        DebugLog::LogError("ZipDecompress fail " + raw.error);
        return {};
    }
    // The limit is 16777216 bytes and applies to the inflated size, not to the size of the input.
    auto plain = engine::compress::Inflate(raw.bytes, MaxUnzippedBytes);
    if (!plain.ok) {
        DebugLog::LogError("ZipDecompress fail " + plain.error);
        return {};
    }
    return detail::ToValidUtf8(std::move(plain.bytes));
}

std::string StringToBase64String(std::string_view text) { return engine::crypto::Base64Encode(text); }

// Empty text gets no early return here; it goes through the decoder like any other.
std::string Base64StringToString(std::string_view text) {
    auto raw = engine::crypto::Base64Decode(text);
    if (!raw.ok) {
        DebugLog::LogError("Base64StringToString fail " + raw.error);
        return {};
    }
    return detail::ToValidUtf8(std::move(raw.bytes));
}

}  // namespace NetWork::HelperFuncs
