/*
 * Encrypts text with AES-CBC and hands it out as Base64, in two forms. AESUtils draws a new IV per
 * call and puts it in front of the ciphertext, so a reader needs only the key. AESTool uses its
 * own IV member and returns the ciphertext alone, so the reader must hold that IV too. Both check
 * the key length before any cipher call and report failure through Result.
 */
#include "server/aes.h"

#include "engine/crypto.h"
#include "server/utf8.h"

namespace NetWork {
namespace {

constexpr std::size_t kBlock = 16;

std::string keyLengthError(std::string_view key) {
    return "AES key text must be 16, 24 or 32 bytes in UTF-8, got " + std::to_string(key.size());
}

// Sizes count bytes, not characters: eight two-byte letters make a 16-byte key.
bool validKey(std::string_view key) { return key.size() == 16 || key.size() == 24 || key.size() == 32; }

}  // namespace

Result<std::string> AESUtils::AESEncrypt(std::string_view encryptKey, std::string_view plainText) {
    if (!validKey(encryptKey)) return Result<std::string>::Fail(keyLengthError(encryptKey));
    // The IV travels in the clear as the first block; it must be fresh for every message so
    // that equal bodies do not give equal envelopes.
    char iv[kBlock];
    if (!engine::crypto::RandomBytes(iv, sizeof iv)) {
        return Result<std::string>::Fail("AES envelope: no random IV available");
    }
    auto sealed = engine::crypto::AesCbcEncrypt(encryptKey, std::string_view(iv, kBlock), plainText);
    if (!sealed.ok) return Result<std::string>::Fail(sealed.error);
    std::string envelope;
    // A 20-byte body pads to 32, so the envelope is 48 bytes, or 64 Base64 characters.
    envelope.reserve(kBlock + sealed.bytes.size());
    envelope.append(iv, kBlock).append(sealed.bytes);
    return Result<std::string>::Ok(engine::crypto::Base64Encode(envelope));
}

Result<std::string> AESUtils::AESEncrypt(std::string_view encryptKey, std::span<const uint8_t> bytes) {
    return AESEncrypt(encryptKey, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {
// An empty result means the settings are usable. The members are public and can change after
// construction, so Encrypt and Decipher run this on every call.
std::string settingsError(const AESTool& t) {
    if (t.Model != CipherMode::CBC) return "AESTool: unsupported cipher mode";
    if (t.Padding != PaddingMode::PKCS7) return "AESTool: unsupported padding mode";
    if (!validKey(t.Key)) return keyLengthError(t.Key);
    if (t.IV.size() != kBlock) {
        return "AES IV text must be 16 bytes in UTF-8, got " + std::to_string(t.IV.size());
    }
    return {};
}
}  // namespace

Result<std::string> AESTool::Encrypt(std::string_view content) const {
    if (auto e = settingsError(*this); !e.empty()) return Result<std::string>::Fail(e);
    auto sealed = engine::crypto::AesCbcEncrypt(Key, IV, content);
    if (!sealed.ok) return Result<std::string>::Fail(sealed.error);
    return Result<std::string>::Ok(engine::crypto::Base64Encode(sealed.bytes));
}

Result<std::string> AESTool::Decipher(std::string_view base64Str) const {
    if (auto e = settingsError(*this); !e.empty()) return Result<std::string>::Fail(e);
    auto raw = engine::crypto::Base64Decode(base64Str);
    if (!raw.ok) return Result<std::string>::Fail(raw.error);
    auto plain = engine::crypto::AesCbcDecrypt(Key, IV, raw.bytes);
    if (!plain.ok) return Result<std::string>::Fail(plain.error);
    // Once decryption succeeds the call succeeds, whatever the bytes; ToValidUtf8 decides what
    // text the caller gets.
    return Result<std::string>::Ok(detail::ToValidUtf8(std::move(plain.bytes)));
}

}  // namespace NetWork
