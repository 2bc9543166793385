/*
 * Exercises the text codecs that stand between game data and the wire: zlib plus Base64, plain
 * Base64, UTF-8 repair, and two AES-CBC forms. Results are checked against literals made by
 * outside tools or unpacked step by step with the engine's own Base64 and AES calls, so a codec is
 * not judged solely by its own inverse. AESUtils puts a fresh IV in front of the cipher text,
 * which is why its output is decrypted before comparing, while AESTool takes a fixed IV and can be
 * matched byte for byte. Failures are expected as values: empty text plus a logged reason from
 * HelperFuncs, or ok == false with an error text from the AES classes.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/compress.h"
#include "engine/crypto.h"
#include "engine/log.h"
#include "server/aes.h"
#include "server/helper_funcs.h"
#include "server/utf8.h"

using namespace NetWork;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// Expected texts made once with the command-line tools (not with this code):
//   python3 -c 'import zlib, base64; print(base64.b64encode(zlib.compress(TEXT.encode(), 6)).decode())'
//   python3 -c 'import base64; print(base64.b64encode(TEXT.encode()).decode())'
//   printf %s "$TEXT" | openssl enc -aes-128-cbc -K <hex of key> -iv <hex of iv> | base64 -w0
constexpr std::string_view kBody = R"({"code":0,"message":"ok"})";
// The 25 bytes of kBody become 31 bytes of zlib data, hence 44 Base64 characters. The exact text
// depends on the compression level and the deflate implementation, so changing either can break
// the equality check even though the stream still inflates correctly.
constexpr std::string_view kBodyZipped = "eJyrVkrOT0lVsjLQUcpNLS5OTAeylfKzlWoBZwoH7w==";
constexpr std::string_view kFish = "\xe9\xb1\xbc fish \xe2\x9c\x93";  // "鱼 fish ✓"
constexpr std::string_view kFishBase64 = "6bG8IGZpc2gg4pyT";
constexpr std::string_view kKey16 = "test-key-0123456";
// Key lengths count bytes and select the AES variant: 16, 24 or 32 bytes give AES-128, AES-192 or
// AES-256.
constexpr std::string_view kKey24 = "test-key-0123456789abcde";
constexpr std::string_view kKey32 = "test-key-0123456789abcdef0123456";
constexpr std::string_view kIv = "test-iv-abcdefgh";
// Both cipher texts are made under kIv. PKCS7 pads the 25-byte body to 32 bytes, which is 44
// Base64 characters.
constexpr std::string_view kBodyAes128 = "J7GKn+dv26eFLDMT326NoZjScHBT5SWGCc9028ZGRiA=";
constexpr std::string_view kBodyAes256 = "a5/SJaTdEWtlxE64NqXS+9rWPdks3VoAA35jaocixMk=";

// A decode error is recorded with EXPECT because ASSERT needs a function returning void; the
// caller goes on with whatever bytes came back.
std::string unb64(std::string_view text) {
    auto r = engine::crypto::Base64Decode(text);
    EXPECT_TRUE(r.ok) << r.error;
    return r.bytes;
}

// Pads the "note" value with cycling letters until the whole object is exactly `size` bytes; the 2
// held back in the loop are the closing quote and brace. The fixed front part takes 62 bytes, so a
// size below 64 still yields 64.
std::string jsonBody(std::size_t size) {
    std::string body = R"({"name":"paypal","charge_id":3,"timestamp":1709812800,"note":")";
    while (body.size() + 2 < size) body.push_back(char('a' + body.size() % 26));
    return body + "\"}";
}

// Zero bytes are not a valid zlib stream, so empty input has to be answered before decoding or it
// would log an error here.
TEST(ZipText, EmptyStaysEmptyAndSilent) {
    LogCapture log;
    EXPECT_EQ(HelperFuncs::ZipCompress(""), "");
    EXPECT_EQ(HelperFuncs::ZipDecompress(""), "");
    EXPECT_TRUE(log.lines().empty());
}

TEST(ZipText, CompressesToBase64OfAZlibStream) {
    LogCapture log;
    EXPECT_EQ(HelperFuncs::ZipCompress(kBody), kBodyZipped);
    // The logged length counts the compressed bytes before Base64: 31, not the 44 characters
    // returned.
    EXPECT_TRUE(log.contains(LogLevel::Info, "ZipCompress compressedData.Length = 31"));
    EXPECT_EQ(HelperFuncs::ZipDecompress(kBodyZipped), kBody);

    // 0x78 0x9C is the zlib header for deflate with a 32 KB window at the default level; a raw
    // deflate or gzip stream would start differently.
    std::string raw = unb64(HelperFuncs::ZipCompress(jsonBody(1024)));
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x9C);
}

TEST(ZipText, RoundTripsAnyText) {
    // The NUL case is joined from a one-character std::string because building it from a plain
    // literal would stop at the NUL.
    const std::string texts[] = {
        "a",
        std::string(kFish),
        "\xe6\x9c\xaa\xe6\xb3\xa8\xe5\x86\x8c\xe8\xa7\xa3\xe6\x9e\x90\xe5\x99\xa8",  // 未注册解析器
        "\xf0\x9f\x90\x9f\xf0\x9f\x8e\xa3 Da mua 50 Gold \xc4\x91\xe1\xbb\x93ng",    // 🐟🎣 ... đồng
        "{\n  \"tag\": {\"k\": [1, 2.5, null]}\n}\r\n\t",
        std::string(1, '\0') + "nul inside",
        jsonBody(200000),
    };
    for (const auto& t : texts) EXPECT_EQ(HelperFuncs::ZipDecompress(HelperFuncs::ZipCompress(t)), t);
}

TEST(ZipText, DecompressFailuresGiveEmptyTextAndALoggedReason) {
    // One byte over the cap, packed with the engine calls directly so that the case does not
    // depend on how ZipCompress treats oversized text.
    const std::string bomb = engine::crypto::Base64Encode(
        engine::compress::Deflate(std::string(HelperFuncs::MaxUnzippedBytes + 1, '0')).bytes);
    // The cases fail at successive stages. "{" is outside the Base64 alphabet; "hello world"
    // decodes, but its first bytes 0x68 0x65 make 26725, which is not a multiple of 31 as a zlib
    // header must be; 24 characters keep the header but only 18 of the 31 bytes.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"plain JSON", std::string(kBody), "invalid Base64"},
        {"Base64 of plain text", "aGVsbG8gd29ybGQ=", "incorrect header check"},
        {"truncated stream", std::string(kBodyZipped.substr(0, 24)), "truncated"},
        {"more than the cap", bomb, "exceeds the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps the count of exactly one line from including earlier
        // failures.
        LogCapture log;
        EXPECT_EQ(HelperFuncs::ZipDecompress(c.text), "");
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
        EXPECT_TRUE(log.lines()[0].text.starts_with("ZipDecompress fail ")) << log.lines()[0].text;
        EXPECT_NE(log.lines()[0].text.find(c.reason), std::string::npos) << log.lines()[0].text;
    }
    // Exactly at the cap is still an answer.
    std::string full(HelperFuncs::MaxUnzippedBytes, '0');
    EXPECT_EQ(HelperFuncs::ZipDecompress(HelperFuncs::ZipCompress(full)).size(), full.size());
}

TEST(Base64Text, ConvertsUtf8TextBothWays) {
    EXPECT_EQ(HelperFuncs::StringToBase64String(kFish), kFishBase64);
    EXPECT_EQ(HelperFuncs::Base64StringToString(kFishBase64), kFish);
    EXPECT_EQ(HelperFuncs::StringToBase64String(""), "");
    EXPECT_EQ(HelperFuncs::Base64StringToString(""), "");

    LogCapture log;
    EXPECT_EQ(HelperFuncs::Base64StringToString("not base64!"), "");
    EXPECT_TRUE(log.contains(LogLevel::Error, "Base64StringToString fail invalid Base64"));
}

// A sequence that starts validly and breaks off gives one replacement for the whole valid part, so
// E2 82 becomes one. Where the second byte can never follow the lead, as in E0 80 80, the lead and
// each stray byte are replaced separately, giving three. The literals are split before "b" and "A"
// because a hex escape would otherwise swallow those letters as digits.
TEST(Utf8Text, IllFormedBytesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {std::string(kFish), std::string(kFish)},
        {"\xF0\x9F\x90\x9F", "\xF0\x9F\x90\x9F"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC0\x80", R + R},              // overlong lead byte
        {"\xE0\x80\x80", R + R + R},      // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},      // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xE2\x82", R},                  // truncated at the end: one replacement
        {"\xE2\x82" "A", R + "A"},
        {"\xF0\x9F\x90" "x", R + "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::ToValidUtf8(c.in), c.out);
    // Ill-formed text therefore does not come back byte for byte from a zip round trip; it comes
    // back repaired.
    EXPECT_EQ(HelperFuncs::ZipDecompress(HelperFuncs::ZipCompress("a\xFF" "b")), "a" + R + "b");
}

// The reader's steps: Base64-decode, the first 16 bytes are the IV, AES-CBC-decrypt the rest.
std::string readEnvelope(std::string_view key, std::string_view text) {
    // Failures return a text in angle brackets, so a mismatch in the calling test prints the cause
    // instead of an empty string.
    std::string raw = unb64(text);
    if (raw.size() < 16) return "<short>";
    auto body = engine::crypto::AesCbcDecrypt(key, raw.substr(0, 16), raw.substr(16));
    return body.ok ? body.bytes : "<" + body.error + ">";
}

TEST(Envelope, FreshIvInFrontThenTheBodyUnderIt) {
    const std::string bodies[] = {"", "x", std::string(15, 'a'), std::string(16, 'b'), std::string(17, 'c'),
                                  std::string(kFish), jsonBody(1024)};
    for (std::string_view key : {kKey16, kKey24, kKey32}) {
        for (const auto& body : bodies) {
            SCOPED_TRACE(std::string(key) + " / " + std::to_string(body.size()));
            auto a = AESUtils::AESEncrypt(key, body);
            auto b = AESUtils::AESEncrypt(key, body);
            ASSERT_TRUE(a.ok) << a.error;
            ASSERT_TRUE(b.ok) << b.error;
            std::string rawA = unb64(a.value), rawB = unb64(b.value);
            // The IV takes 16 bytes and PKCS7 always adds 1 to 16 more to the body: 15 bytes give
            // 32 in total, while 16 and 17 both give 48.
            EXPECT_EQ(rawA.size(), 16 + 16 * (body.size() / 16 + 1));
            EXPECT_NE(rawA.substr(0, 16), rawB.substr(0, 16)) << "a fresh IV each time";
            EXPECT_NE(rawA.substr(16), rawB.substr(16)) << "equal bodies must not show as equal texts";
            EXPECT_EQ(readEnvelope(key, a.value), body);
            EXPECT_EQ(readEnvelope(key, b.value), body);
        }
    }
    auto empty = AESUtils::AESEncrypt(kKey16, "");
    ASSERT_TRUE(empty.ok);
    // An empty body still costs one padding block: 16 + 16 = 32 bytes, or 44 Base64 characters.
    EXPECT_EQ(empty.value.size(), 44u);
}

TEST(Envelope, BytesAndTextGiveTheSameBody) {
    const std::vector<uint8_t> bytes(kBody.begin(), kBody.end());
    // The fresh IV rules out comparing envelope texts, so the byte overload is judged by the body
    // it decrypts to.
    auto r = AESUtils::AESEncrypt(kKey32, std::span<const uint8_t>(bytes));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readEnvelope(kKey32, r.value), kBody);
}

TEST(Envelope, TheEnvelopeTextInflatesToTheCipherText) {
    auto sealed = AESUtils::AESEncrypt(kKey16, jsonBody(1024));
    ASSERT_TRUE(sealed.ok);
    // The sealed value is already Base64, so the zipped form carries two Base64 layers, and
    // inflating it must give back the inner text unchanged.
    std::string text = HelperFuncs::ZipCompress(sealed.value);
    EXPECT_EQ(HelperFuncs::ZipDecompress(text), sealed.value);
    EXPECT_EQ(readEnvelope(kKey16, HelperFuncs::ZipDecompress(text)), jsonBody(1024));
}

TEST(Envelope, KeyTextOfTheWrongLengthFails) {
    const struct {
        const char* name;
        std::string key;
        const char* got;
    } cases[] = {
        {"empty", "", "got 0"},
        {"15 bytes", "test-key-012345", "got 15"},
        {"17 bytes", "test-key-01234567", "got 17"},
        {"25 bytes", "test-key-0123456789abcdef", "got 25"},
        // Sixteen characters, but 48 bytes in UTF-8.
        {"wide characters", "\xe9\x92\xa5\xe5\x8c\x99\xe9\x92\xa5\xe5\x8c\x99\xe9\x92\xa5\xe5\x8c\x99\xe9\x92\xa5"
                            "\xe5\x8c\x99\xe9\x92\xa5\xe5\x8c\x99\xe9\x92\xa5\xe5\x8c\x99\xe9\x92\xa5\xe5\x8c\x99"
                            "\xe9\x92\xa5\xe5\x8c\x99", "got 48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = AESUtils::AESEncrypt(c.key, kBody);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.value.empty());
        EXPECT_NE(r.error.find("must be 16, 24 or 32 bytes in UTF-8"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.got), std::string::npos) << r.error;
    }
    // Eight two-byte characters make a 16-byte key.
    std::string eight = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    auto ok = AESUtils::AESEncrypt(eight, kBody);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(readEnvelope(eight, ok.value), kBody);
}

TEST(AesTool, MatchesOpenSslAndReadsItsOwnOutput) {
    const struct {
        std::string_view key, cipher;
    } cases[] = {{kKey16, kBodyAes128}, {kKey32, kBodyAes256}};
    for (const auto& c : cases) {
        AESTool tool(std::string(c.key), std::string(kIv), CipherMode::CBC, PaddingMode::PKCS7);
        auto enc = tool.Encrypt(kBody);
        ASSERT_TRUE(enc.ok) << enc.error;
        EXPECT_EQ(enc.value, c.cipher);
        auto dec = tool.Decipher(c.cipher);
        ASSERT_TRUE(dec.ok) << dec.error;
        EXPECT_EQ(dec.value, kBody);
    }
    // The constructor without mode and padding arguments must also read back its own output,
    // including the single padding block that empty text turns into.
    AESTool tool{std::string(kKey16), std::string(kIv)};
    EXPECT_EQ(tool.Decipher(tool.Encrypt(kFish).value).value, kFish);
    EXPECT_EQ(tool.Decipher(tool.Encrypt("").value).value, "");
}

TEST(AesTool, DecipherFailuresAreValues) {
    const AESTool good{std::string(kKey16), std::string(kIv)};
    // Twenty bytes are one whole block plus 4. Encoding them again gets the input past the Base64
    // check, so the block-length check is the one that answers.
    const std::string half = engine::crypto::Base64Encode(unb64(kBodyAes128).substr(0, 20));
    const struct {
        const char* name;
        AESTool tool;
        std::string input;
        const char* errorFragment;
    } cases[] = {
        {"not Base64", good, "%%%%", "invalid Base64"},
        {"nothing", good, "", "AES decryption failed"},
        {"partial block", good, half, "whole 16-byte blocks"},
        {"wrong key", AESTool("test-key-6543210", std::string(kIv)), std::string(kBodyAes128), "AES decryption failed"},
        {"short key", AESTool("test-key", std::string(kIv)), std::string(kBodyAes128), "key text must be 16, 24 or 32"},
        {"short IV", AESTool(std::string(kKey16), "iv"), std::string(kBodyAes128), "IV text must be 16 bytes"},
    };
    // The tools with a short key or IV are built without complaint; the error appears only when
    // Decipher or Encrypt is called.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.tool.Decipher(c.input);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
    }
    auto enc = AESTool(std::string(kKey16), "iv").Encrypt(kBody);
    EXPECT_FALSE(enc.ok);
    EXPECT_NE(enc.error.find("IV text must be 16 bytes"), std::string::npos);
}

}  // namespace
