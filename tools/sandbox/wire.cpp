/*
 * Turns request text into parameter lists, computes the signatures over them, and wraps or unwraps
 * the encrypted envelopes. ParseUrlEncoded and ParseJsonObject both yield unescaped Params in the
 * same form, which the signature functions sort in a copy before hashing. The functions keep no
 * state between calls, and failures come back as an error text, an empty optional or an empty
 * string.
 */
#include "wire.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "engine/compress.h"
#include "engine/crypto.h"

namespace sandbox {

namespace crypto = engine::crypto;

// With duplicate keys the first one wins. The pointer leads into `params` and holds only while
// that list lives unchanged.
const std::string* Find(const Params& params, std::string_view key) {
    for (const auto& p : params)
        if (p.key == key) return &p.value;
    return nullptr;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A form (`plusIsSpace`) is strict about its escapes; the game's GET query escapes only "&",
// so there a "%" that starts no escape is a plain "%".
bool Unescape(std::string_view in, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must lie inside the text, so a trailing "%4" counts as no escape. "%41"
            // gives 4 * 16 + 1 = 65, the letter A.
            int hi = i + 2 < in.size() ? HexValue(in[i + 1]) : -1;
            int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                if (plusIsSpace) return false;
                out += c;
                continue;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

// Sorted by key in byte order; entries with equal keys keep the order they came in.
Params Sorted(const Params& params) {
    Params sorted = params;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Param& a, const Param& b) { return a.key < b.key; });
    return sorted;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Deepest bracket nesting outside strings; stops counting past `limit`.
std::size_t JsonDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets inside strings do not count: {"a":[1,"]"]} has depth 2.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

// Splits at "&" before unescaping, so an escaped "%26" stays inside its value. Empty fields, as in
// "a=1&&b=2" or after a last "&", are skipped, and an empty text is a valid list of none. Any
// error clears the fields gathered so far.
ParseResult ParseUrlEncoded(std::string_view text, bool plusIsSpace) {
    ParseResult r;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view field = text.substr(start, end - start);
        start = end + 1;
        if (field.empty()) {
            if (end == text.size()) break;
            continue;
        }
        if (r.params.size() >= kMaxParams) {
            r.error = "too many fields";
            r.params.clear();
            return r;
        }
        // Only the first "=" separates: "a=b=c" has the value "b=c", and a field without "=" is a
        // key with an empty value.
        std::size_t eq = field.find('=');
        Param p;
        if (!Unescape(field.substr(0, eq), plusIsSpace, p.key) ||
            (eq != std::string_view::npos && !Unescape(field.substr(eq + 1), plusIsSpace, p.value))) {
            r.error = "bad percent escape";
            r.params.clear();
            return r;
        }
        if (p.key.empty()) {
            r.error = "field without a name";
            r.params.clear();
            return r;
        }
        r.params.push_back(std::move(p));
        if (end == text.size()) break;
    }
    r.ok = true;
    return r;
}

std::optional<nlohmann::json> ParseJsonLimited(std::string_view text, std::size_t maxDepth) {
    // Depth is measured on the raw text first, so deeply nested input is refused before the parser
    // builds anything from it.
    if (JsonDepth(text, maxDepth) > maxDepth) return std::nullopt;
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

ParseResult ParseJsonObject(std::string_view text) {
    ParseResult r;
    auto j = ParseJsonLimited(text);
    if (!j) {
        r.error = "body is not JSON (or nests too deep)";
        return r;
    }
    if (!j->is_object()) {
        r.error = "body is not a JSON object";
        return r;
    }
    if (j->size() > kMaxParams) {
        r.error = "too many members";
        return r;
    }
    for (auto it = j->begin(); it != j->end(); ++it) {
        const auto& v = it.value();
        Param p{it.key(), {}};
        if (v.is_null()) continue;  // a missing value is not sent, so it is not signed either
        // Strings go in without quotes, other scalars as the JSON library prints them: true
        // becomes "true" and 1.50 becomes "1.5". Signatures are computed over that text.
        if (v.is_string()) p.value = v.get<std::string>();
        else if (v.is_number_integer() || v.is_number_unsigned() || v.is_boolean() || v.is_number_float()) p.value = v.dump();
        else {
            r.error = "member \"" + it.key().substr(0, 40) + "\" is not a scalar";
            r.params.clear();
            return r;
        }
        r.params.push_back(std::move(p));
    }
    r.ok = true;
    return r;
}

// Joins the sorted fields as key=value with "&" between them: b=2, a=1 and a signature give
// "a=1&b=2". The signature cannot cover itself, so it is left out, as is "file".
std::string GameSignatureBase(const Params& params, bool isGet) {
    std::string base;
    bool first = true;
    for (const auto& p : Sorted(params)) {
        if (p.key == "signature" || p.key == "file") continue;
        if (!first) base += '&';
        first = false;
        base += p.key;
        base += '=';
        // The values were unescaped in parsing; in a GET, picture fields get their "&" back as
        // "%26" before signing.
        if (isGet && p.key.find("picture") != std::string::npos) base += ReplaceAll(p.value, "&", "%26");
        else base += p.value;
    }
    return base;
}

// The key follows the last value with no separator, so the order of these appends is part of the
// signature.
std::string GameSignature(const Params& params, bool isGet, std::string_view authKey) {
    std::string base = GameSignatureBase(params, isGet);
    base += authKey;
    return crypto::ToHex(crypto::Sha1(base));
}

// The two names are already in sorted order, so this equals GameSignature over the same two fields
// of a request that is not a GET.
std::string EnvelopeSignature(std::string_view encrypted, std::string_view timestamp, std::string_view authKey) {
    std::string base = "encrypted=";
    base += encrypted;
    base += "&timestamp=";
    base += timestamp;
    base += authKey;
    return crypto::ToHex(crypto::Sha1(base));
}

// Each field is Base64 of the key, Base64 of the value, then "&", also after the last one: a=1
// gives "YQ==MQ==&". Unlike the game's base, "file" is signed here.
std::string PayCenterSignatureBase(const Params& params) {
    std::string base;
    for (const auto& p : Sorted(params)) {
        if (p.key == "signature") continue;
        base += crypto::Base64Encode(p.key);
        base += crypto::Base64Encode(p.value);
        base += '&';
    }
    return base;
}

std::string PayCenterSignature(const Params& params, std::string_view appSecret) {
    std::string base = PayCenterSignatureBase(params);
    base += appSecret;
    return crypto::ToHex(crypto::Md5(base));
}

// Undoes SealEnvelope layer by layer: Base64, zlib, Base64, then AES-CBC with the IV in front. For
// a maxPlain of 3000 the inflate limit is 3000 / 3 * 4 + 64 = 4064 characters; the extra 64 leave
// room for the IV and padding.
OpenResult OpenEnvelope(std::string_view encrypted, std::string_view messageKey, std::size_t maxPlain) {
    OpenResult r;
    auto zipped = crypto::Base64Decode(encrypted);
    if (!zipped) {
        r.error = "encrypted member is not Base64";
        return r;
    }
    // The inflated text is Base64, a third longer than the ciphertext it holds.
    auto inflated = engine::compress::Inflate(zipped.bytes, maxPlain / 3 * 4 + 64);
    if (!inflated) {
        r.error = "encrypted member is not a zlib stream";
        return r;
    }
    auto cipher = crypto::Base64Decode(inflated.bytes);
    if (!cipher) {
        r.error = "inflated envelope is not Base64";
        return r;
    }
    // 16 bytes of IV plus at least one 16-byte block make 32; 48 bytes pass, 40 do not.
    if (cipher.bytes.size() < 32 || cipher.bytes.size() % 16 != 0) {
        r.error = "ciphertext is not an IV and whole blocks";
        return r;
    }
    std::string_view all = cipher.bytes;
    auto plain = crypto::AesCbcDecrypt(messageKey, all.substr(0, 16), all.substr(16));
    if (!plain) {
        r.error = "envelope does not decrypt under the message key";
        return r;
    }
    r.ok = true;
    r.plain = std::move(plain.bytes);
    return r;
}

std::string SealEnvelope(std::string_view plain, std::string_view messageKey) {
    // Each envelope gets new IV bytes, so equal texts do not encrypt alike. The IV travels in
    // front of the ciphertext, where OpenEnvelope cuts it off.
    std::string iv(16, '\0');
    crypto::RandomBytes(iv.data(), iv.size());
    auto c = crypto::AesCbcEncrypt(messageKey, iv, plain);
    if (!c) return {};
    return ZipAnswer(crypto::Base64Encode(iv + c.bytes));
}

std::string ZipAnswer(std::string_view text) {
    auto z = engine::compress::Deflate(text);
    return z ? crypto::Base64Encode(z.bytes) : std::string();
}

// Differs from SealEnvelope: the script is Base64 before encryption, nothing is compressed, and
// the caller's IV stands as plain text before the "#".
std::string SealHelperScript(std::string_view script, std::string_view appSecret, std::string_view iv) {
    auto c = crypto::AesCbcEncrypt(appSecret, iv, crypto::Base64Encode(script));
    if (!c) return {};
    return std::string(iv) + "#" + crypto::Base64Encode(c.bytes);
}

// The Luhn check, from the right with every second digit doubled. A 4 followed by fifteen 1s sums
// to 8 + 14 + 8 = 30 and passes. Spaces or dashes make the number invalid.
bool CardNumberValid(std::string_view digits) {
    if (digits.size() < 14 || digits.size() > 19) return false;
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it < '0' || *it > '9') return false;
        int d = *it - '0';
        if (twice) {
            d *= 2;
            // Taking 9 off equals adding the two digits: 8 doubles to 16, which counts as 7.
            if (d > 9) d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

std::string CardTail(std::string_view digits) {
    // Four digits or fewer would be shown whole, so they become stars: "123" gives "***".
    if (digits.size() <= 4) return std::string(digits.size(), '*');
    return "...." + std::string(digits.substr(digits.size() - 4));
}

std::optional<long long> ParseInteger(std::string_view text) {
    long long v = 0;
    // 20 characters are enough for the longest value, a minus sign and 19 digits.
    if (text.empty() || text.size() > 20) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so "12a" fails, as do a leading "+" or space and a number
    // out of range.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// Capital A to F are refused, and the length must be exactly n.
bool IsLowerHex(std::string_view s, std::size_t n) {
    if (s.size() != n) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace sandbox
