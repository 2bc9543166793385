#include "engine/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cassert>
#include <climits>

namespace engine::crypto {
namespace {

// Fetching a cipher and allocating a context cost more than encrypting a kilobyte, so each
// thread keeps one of each and re-keys them per call.
struct CipherCache {
    // A failed allocation or fetch leaves a null pointer here, not an exception, so aesCbc tests
    // both the context and the chosen cipher before use.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_CIPHER* aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
    EVP_CIPHER* aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    ~CipherCache() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(aes128);
        EVP_CIPHER_free(aes192);
        EVP_CIPHER_free(aes256);
        EVP_MD_free(sha1);
        EVP_MD_free(md5);
    }
    // The pointer is borrowed: the cache owns the cipher and frees it when the thread ends.
    const EVP_CIPHER* forKey(std::size_t keyLength) const {
        switch (keyLength) {
            case 16: return aes128;
            case 24: return aes192;
            case 32: return aes256;
            default: return nullptr;
        }
    }
};

CipherCache& cache() {
    thread_local CipherCache c;
    return c;
}

CryptoResult fail(std::string message) {
    CryptoResult r;
    r.error = std::move(message);
    return r;
}

// Takes the oldest queued OpenSSL error, then empties the thread's queue so that a later failure
// cannot report this one's leftovers.
std::string openSslReason(const char* what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = what;
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    return text;
}

const auto* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

CryptoResult aesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view in) {
    CipherCache& c = cache();
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
        return fail("AES key must be 16, 24 or 32 bytes, got " + std::to_string(key.size()));
    }
    const EVP_CIPHER* cipher = c.forKey(key.size());
    if (iv.size() != 16) return fail("AES IV must be 16 bytes, got " + std::to_string(iv.size()));
    // EVP lengths are int. The margin of 32 leaves room for the extra padding block, so n + tail
    // cannot overflow.
    if (in.size() > std::size_t(INT_MAX) - 32) return fail("AES input too large");
    // Encryption takes any length. An empty ciphertext passes this test but fails in
    // EVP_CipherFinal_ex, since padded data has at least one block.
    if (!encrypt && in.size() % 16 != 0) {
        return fail("AES ciphertext must be whole 16-byte blocks, got " + std::to_string(in.size()) +
                    " bytes");
    }
    if (!c.ctx || !cipher) return fail(openSslReason("AES cipher unavailable"));

    if (EVP_CipherInit_ex2(c.ctx, cipher, bytesOf(key), bytesOf(iv), encrypt ? 1 : 0, nullptr) != 1) {
        return fail(openSslReason("AES set-up failed"));
    }
    EVP_CIPHER_CTX_set_padding(c.ctx, 1);

    CryptoResult r;
    // Padding adds 1 to 16 bytes: 20 bytes of plain text become 32, and 16 also become 32. The
    // final resize cuts the unused rest.
    r.bytes.resize(in.size() + 16);
    auto* out = reinterpret_cast<unsigned char*>(r.bytes.data());
    int n = 0, tail = 0;
    // The order matters, as the final call writes where the update stopped. When decrypting, the
    // update holds back the last block so its padding can be checked: 32 bytes hiding 20 give n =
    // 16 and tail = 4. A failure in either step discards the partial output.
    if (EVP_CipherUpdate(c.ctx, out, &n, bytesOf(in), int(in.size())) != 1 ||
        EVP_CipherFinal_ex(c.ctx, out + n, &tail) != 1) {
        return fail(openSslReason(encrypt ? "AES encryption failed" : "AES decryption failed (wrong key or bad padding)"));
    }
    r.bytes.resize(std::size_t(n + tail));
    r.ok = true;
    return r;
}

std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    [[maybe_unused]] int ok = EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    assert(ok == 1);
    return std::string(reinterpret_cast<const char*>(out), n);
}

bool isBase64Char(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '+' || ch == '/';
}
bool isSpace(unsigned char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

CryptoResult AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain) {
    return aesCbc(true, key, iv, plain);
}

CryptoResult AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher) {
    return aesCbc(false, key, iv, cipher);
}

std::string Sha1(std::string_view data) { return digest(cache().sha1, data); }
std::string Md5(std::string_view data) { return digest(cache().md5, data); }

// The unsigned loop variable keeps bytes from 0x80 up from giving a negative index; 0xAF splits
// into 10 and 15, giving "af".
std::string ToHex(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    assert(bytes.size() <= std::size_t(INT_MAX) / 4 * 3);
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // + the NUL EVP writes
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(bytes), int(bytes.size()));
    out.resize(std::size_t(n));
    return out;
}

CryptoResult Base64Decode(std::string_view text) {
    // EVP_DecodeBlock is lenient about padding and counts it as data: check the text here,
    // then let it do the arithmetic.
    std::string cleaned;
    // Views the caller's text, or `cleaned` once white space had to be dropped, which is why that
    // string is declared outside the branch.
    std::string_view in = text;
    bool hasSpace = false;
    for (unsigned char ch : text) hasSpace |= isSpace(ch);
    if (hasSpace) {
        cleaned.reserve(text.size());
        for (unsigned char ch : text) {
            if (!isSpace(ch)) cleaned.push_back(char(ch));
        }
        in = cleaned;
    }
    if (in.size() % 4 != 0) {
        return fail("invalid Base64: length " + std::to_string(in.size()) + " is not a multiple of 4");
    }
    if (in.size() > std::size_t(INT_MAX)) return fail("invalid Base64: input too large");
    std::size_t padding = 0;
    while (padding < in.size() && in[in.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return fail("invalid Base64: too much padding");
    for (std::size_t i = 0; i < in.size() - padding; ++i) {
        // '=' is not in the accepted set, so padding in the middle is refused here. The reported
        // position counts without the skipped white space.
        if (!isBase64Char(static_cast<unsigned char>(in[i]))) {
            return fail("invalid Base64: unexpected character at " + std::to_string(i));
        }
    }
    CryptoResult r;
    if (in.empty()) {
        r.ok = true;
        return r;
    }
    r.bytes.resize(in.size() / 4 * 3);
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.bytes.data()), bytesOf(in), int(in.size()));
    if (n < 0) return fail(openSslReason("invalid Base64"));
    // The decoder returns 3 bytes for each 4 characters, padding included: "TQ==" gives n = 3,
    // less 2 for the padding, leaving the single byte "M".
    r.bytes.resize(std::size_t(n) - padding);
    r.ok = true;
    return r;
}

bool RandomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        // RAND_bytes takes an int count, so larger requests go in pieces. A count of zero succeeds
        // without touching the buffer.
        int chunk = count > std::size_t(INT_MAX) ? INT_MAX : int(count);
        if (RAND_bytes(p, chunk) != 1) {
            ERR_clear_error();
            return false;
        }
        p += chunk;
        count -= std::size_t(chunk);
    }
    return true;
}

void Wipe(std::string& secret) {
    // Grown to its capacity first (no reallocation), so the bytes past the text, inline or on
    // the heap, are the string's own to overwrite.
    secret.resize(secret.capacity());
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace engine::crypto
