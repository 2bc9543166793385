#pragma once
// What the sandbox reads off the wire and how it checks it, written from the wire format on
// its own (it must not share code with the game's request builders, so that a fault in one
// side shows in the other). Pure functions: no sockets, no clock, no store; the fuzz target
// and the tests call them directly.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sandbox {

struct Param {
    std::string key;
    std::string value;
    bool operator==(const Param&) const = default;
};
using Params = std::vector<Param>;

// The first value under `key`, or none.
const std::string* Find(const Params& params, std::string_view key);

// A body or query that could not be read; `error` says why (safe to log: no values).
struct ParseResult {
    bool ok = false;
    Params params;
    std::string error;
};

inline constexpr std::size_t kMaxParams = 256;
inline constexpr std::size_t kMaxJsonDepth = 16;

// "a=1&b=x%20y": percent escapes decoded. `plusIsSpace` for form bodies, where a bad escape
// fails; the game's GET queries escape nothing but "&", so there "+" stays and a "%" that
// starts no escape is kept. A field without a name or more than kMaxParams fields fail.
ParseResult ParseUrlEncoded(std::string_view text, bool plusIsSpace);

// A JSON object of scalar members (strings, integers, booleans) read as text. Nesting deeper
// than kMaxJsonDepth, arrays or objects as members, and text that is not an object fail.
ParseResult ParseJsonObject(std::string_view text);

// JSON text parsed with a depth limit; none for broken or too deep text.
std::optional<nlohmann::json> ParseJsonLimited(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// Game server: lower-case SHA-1 of the sorted "key=value" pairs joined by "&" followed by the
// signing key. "signature" and "file" never enter it; in a GET, "&" in a value whose key holds
// "picture" is signed as "%26".
std::string GameSignatureBase(const Params& params, bool isGet);
std::string GameSignature(const Params& params, bool isGet, std::string_view authKey);
// The encrypted envelope's own signature over its two members.
std::string EnvelopeSignature(std::string_view encrypted, std::string_view timestamp, std::string_view authKey);

// Pay center: lower-case MD5 of Base64(key) + Base64(value) + "&" for every sorted pair
// (without "signature"), followed by the application secret.
std::string PayCenterSignatureBase(const Params& params);
std::string PayCenterSignature(const Params& params, std::string_view appSecret);

// The "encrypted" member of an envelope: Base64 of a zlib stream whose bytes are the Base64
// text of IV + AES-CBC ciphertext. The first 16 bytes are taken as the IV and the rest
// decrypted; this reads both the form with a clear random IV and the form whose first block
// is the encrypted IV.
struct OpenResult {
    bool ok = false;
    std::string plain;
    std::string error;
};
OpenResult OpenEnvelope(std::string_view encrypted, std::string_view messageKey, std::size_t maxPlain = 1 << 20);
// The reverse, for tests and the benchmark: a clear random IV in front.
std::string SealEnvelope(std::string_view plain, std::string_view messageKey);

// Base64(zlib(text)): the compressed answer the game asks for with "gz_compress" = 1.
std::string ZipAnswer(std::string_view text);

// "IV#Base64(AES-CBC(secret, IV, Base64(script)))": a helper script of a card launch answer.
std::string SealHelperScript(std::string_view script, std::string_view appSecret, std::string_view iv);

// Digits only, 14 to 19 of them, passing the Luhn test.
bool CardNumberValid(std::string_view digits);
// "....1234" for logs; never more than the last four digits.
std::string CardTail(std::string_view digits);

// An integer in decimal text (optional "-"), within int64; none otherwise.
std::optional<long long> ParseInteger(std::string_view text);

// True when `s` is `n` lower-case hexadecimal digits.
bool IsLowerHex(std::string_view s, std::size_t n);

}  // namespace sandbox
