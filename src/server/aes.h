#pragma once
// AES payload ciphers. Key texts are used as their UTF-8 bytes: 16, 24 or 32 of them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/result.h"

namespace NetWork {

enum class CipherMode { CBC = 1 };
enum class PaddingMode { PKCS7 = 2 };

struct AESUtils {
    static constexpr CipherMode cipherMode = CipherMode::CBC;

    // The request envelope: Base64 of a fresh random IV (16 bytes) followed by the AES-CBC
    // (PKCS#7) encryption of the body under that IV, 16 + 16 * (n / 16 + 1) bytes in all.
    // A reader takes the first 16 bytes as the IV and decrypts the rest.
    static Result<std::string> AESEncrypt(std::string_view encryptKey, std::span<const uint8_t> bytes);
    static Result<std::string> AESEncrypt(std::string_view encryptKey, std::string_view plainText);
};

// A cipher with its own key, IV, mode and padding (the pay-center scripts).
class AESTool {
public:
    AESTool(std::string key, std::string iv, CipherMode model = CipherMode::CBC,
            PaddingMode padding = PaddingMode::PKCS7)
        : Key(std::move(key)), IV(std::move(iv)), Model(model), Padding(padding) {}

    // Base64 of the encryption of the UTF-8 bytes of `content`.
    Result<std::string> Encrypt(std::string_view content) const;
    // The text of the decryption of the Base64-decoded input. Fails on text that is not
    // Base64, and on ciphertext that does not decrypt under the settings.
    Result<std::string> Decipher(std::string_view base64Str) const;

    std::string Key;
    std::string IV;
    CipherMode Model;
    PaddingMode Padding;
};

}  // namespace NetWork
