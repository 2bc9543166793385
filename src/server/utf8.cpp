#include "server/utf8.h"

#include <cstddef>

namespace NetWork::detail {
namespace {

// Length of the well-formed sequence at s[i], or 0 with `bad` = the bytes of its longest
// valid prefix (at least 1) to replace.
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = at(i);
    if (b < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char c = i + k < s.size() ? at(i + k) : 0;
        bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        // ASCII runs, the usual answer, a byte at a time without the sequence rules.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = sequence(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ToValidUtf8(std::string bytes) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        std::size_t n = sequence(bytes, i, bad);
        if (n == 0) break;
        i += n;
    }
    // Well-formed text, including empty text, returns here without a second string being built.
    if (i == bytes.size()) return bytes;

    std::string out(bytes, 0, i);
    out.reserve(bytes.size() + 8);
    while (i < bytes.size()) {
        std::size_t n = sequence(bytes, i, bad);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            i += bad;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace NetWork::detail
