#pragma once
// AES-CBC, digests, Base64 and random bytes over OpenSSL. Bytes travel as std::string.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::crypto {

// A transform that can fail on its input: `ok` with the bytes, or not ok with a reason.
struct CryptoResult {
    bool ok = false;
    std::string bytes;
    std::string error;
    explicit operator bool() const { return ok; }
};

// AES-128/192/256 (chosen by the key length: 16, 24 or 32 bytes) in CBC mode with PKCS#7
// padding. The IV must be 16 bytes. A key or IV of another length fails with a message.
CryptoResult AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain);
// Fails on a ciphertext that is not whole blocks, or whose padding does not check out
// (wrong key, wrong IV on the last block, damaged data).
CryptoResult AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher);

std::string Sha1(std::string_view data);  // 20 raw bytes
std::string Md5(std::string_view data);   // 16 raw bytes
std::string ToHex(std::string_view bytes, bool upperCase = false);

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Strict: length a multiple of 4 once ASCII white space is skipped, alphabet characters only,
// at most two "=" and only at the end.
CryptoResult Base64Decode(std::string_view text);

// Bytes from OpenSSL's generator, fit for IVs and keys. False only when the generator
// cannot be seeded; the buffer is then not to be used.
bool RandomBytes(void* out, std::size_t count);

// Overwrites every byte the string's buffer holds (its whole capacity) with zeros and empties
// it, so that a secret does not outlive its use in freed memory.
void Wipe(std::string& secret);

}  // namespace engine::crypto
