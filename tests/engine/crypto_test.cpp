/*
 * Holds the engine's crypto and compression wrappers to fixed outputs made by other tools, so a
 * mistake that both directions of a wrapper share can't cancel itself out. The wrappers report
 * through a result with ok, bytes and error; failing calls are checked by a fragment of the error
 * text, so the wording can grow but its key phrases must stay. Binary data goes through two Base64
 * helpers to be compared with readable vectors, which means a broken Base64 codec also fails the
 * AES and zlib tests. Compression streams live on between calls, so some tests look at what one
 * call leaves behind for the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/compress.h"
#include "engine/crypto.h"

using namespace engine;

namespace {

// Expected outputs below were made once with the command-line tools, not with this code:
//   printf %s "$PLAIN" | openssl enc -aes-<bits>-cbc -K <hex of key> -iv <hex of iv> | base64 -w0
//   python3 -c 'import hashlib; print(hashlib.sha1(b"...").hexdigest(), hashlib.md5(b"...").hexdigest())'
//   python3 -c 'import zlib, base64; print(base64.b64encode(zlib.compress(b"...", 6)).decode())'
// The Base64 table is the one of RFC 4648, section 10.
constexpr std::string_view kIv = "test-iv-abcdefgh";
// 25 bytes long, so AES pads it to two blocks: 32 bytes, or 44 Base64 characters.
constexpr std::string_view kBody = R"({"code":0,"message":"ok"})";
constexpr std::string_view kNonAscii = "\xe9\xb1\xbc fish \xe2\x9c\x93";  // "鱼 fish ✓"

std::string b64(std::string_view bytes) { return crypto::Base64Encode(bytes); }
// Uses EXPECT because ASSERT returns void and won't compile in a function with a result. After a
// failed decode the caller goes on with whatever bytes came back.
std::string unb64(std::string_view text) {
    auto r = crypto::Base64Decode(text);
    EXPECT_TRUE(r.ok) << r.error;
    return r.bytes;
}

struct AesVector {
    std::string_view key;
    std::string_view plain;
    std::string_view cipherBase64;
};

TEST(Crypto, AesCbcMatchesOpenSslCommandLine) {
    // Keys of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256. The empty text still gives
    // one 16-byte block, since the padding adds at least one byte; the 12 bytes of kNonAscii also
    // fit in one block.
    const AesVector vectors[] = {
        {"test-key-0123456", kBody, "J7GKn+dv26eFLDMT326NoZjScHBT5SWGCc9028ZGRiA="},
        {"test-key-0123456789abcde", kBody, "NJriWtDVVoNYBqR/+azJePsNP//399rqE+tf0U+gonk="},
        {"test-key-0123456789abcdef0123456", kBody, "a5/SJaTdEWtlxE64NqXS+9rWPdks3VoAA35jaocixMk="},
        {"test-key-0123456", "", "59Kd1DKytQoOe0V+tPwotg=="},
        {"test-key-0123456", kNonAscii, "NvGWa0Mno/AypOslnTRbTA=="},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(std::string(v.key) + " / " + std::string(v.plain));
        auto enc = crypto::AesCbcEncrypt(v.key, kIv, v.plain);
        ASSERT_TRUE(enc.ok) << enc.error;
        EXPECT_EQ(b64(enc.bytes), v.cipherBase64);
        // Decrypts the stored vector, not enc.bytes, so decryption is checked on its own and not
        // merely as the inverse of the encryption above.
        auto dec = crypto::AesCbcDecrypt(v.key, kIv, unb64(v.cipherBase64));
        ASSERT_TRUE(dec.ok) << dec.error;
        EXPECT_EQ(dec.bytes, v.plain);
    }
}

TEST(Crypto, AesRejectsBadKeysIvsAndCiphertexts) {
    const std::string cipher = unb64("J7GKn+dv26eFLDMT326NoZjScHBT5SWGCc9028ZGRiA=");
    // The calls run while the array is filled; the loop only inspects their results. CBC has no
    // check on the content, so a wrong key is noticed through broken padding. Another key or text
    // picked for that case could by chance decrypt to valid padding and return ok. The partial
    // block is 20 bytes: one whole block and 4 bytes over.
    struct Case {
        const char* name;
        crypto::CryptoResult result;
        const char* errorFragment;
    } cases[] = {
        {"empty key", crypto::AesCbcEncrypt("", kIv, kBody), "16, 24 or 32 bytes, got 0"},
        {"15-byte key", crypto::AesCbcEncrypt("test-key-012345", kIv, kBody), "got 15"},
        {"17-byte key", crypto::AesCbcDecrypt("test-key-01234567", kIv, cipher), "got 17"},
        {"short IV", crypto::AesCbcEncrypt("test-key-0123456", "short", kBody), "IV must be 16 bytes"},
        {"partial block", crypto::AesCbcDecrypt("test-key-0123456", kIv, cipher.substr(0, 20)), "whole 16-byte blocks"},
        {"no blocks", crypto::AesCbcDecrypt("test-key-0123456", kIv, ""), "AES decryption failed"},
        {"wrong key", crypto::AesCbcDecrypt("test-key-6543210", kIv, cipher), "AES decryption failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result.ok);
        EXPECT_TRUE(c.result.bytes.empty());
        EXPECT_NE(c.result.error.find(c.errorFragment), std::string::npos) << c.result.error;
    }
}

TEST(Crypto, DigestsMatchHashlib) {
    struct Case {
        std::string_view data, sha1, md5;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {kNonAscii, "87a5a0f4b6163ff63955df530082e4d38d22430b", "663620dce52961309e51e7396b7730ff"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crypto::ToHex(crypto::Sha1(c.data)), c.sha1);
        EXPECT_EQ(crypto::ToHex(crypto::Md5(c.data)), c.md5);
    }
    // The second argument asks for upper case. The byte 0x0a must give "0A", so a leading zero
    // digit is kept.
    EXPECT_EQ(crypto::ToHex("\x0a\xbc\xff", true), "0ABCFF");
}

TEST(Crypto, Base64RoundTripsRfcVectors) {
    // The last row passes its length, 5, because its first byte is zero and a view made from the
    // bare literal would be empty.
    struct Case {
        std::string_view bytes, text;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string_view("\x00\xff\xfe\x01\x80", 5), "AP/+AYA="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b64(c.bytes), c.text);
        EXPECT_EQ(unb64(c.text), c.bytes);
    }
    // A long input stays on one line.
    EXPECT_EQ(b64(std::string(300, 'x')).find('\n'), std::string::npos);
    // Line breaks and spaces inside the text are skipped, as other decoders do.
    EXPECT_EQ(unb64("Zm9v\r\nYmFy "), "foobar");
}

TEST(Crypto, Base64RejectsMalformedText) {
    // Each text breaks a different rule or breaks it in another place: length not a multiple of
    // four, a lone character that carries 6 bits and so no whole byte, padding without data, a
    // character outside the alphabet in a text of valid length, padding before data, data after
    // padding, and bytes above ASCII.
    const char* bad[] = {"Zg=", "Zm9vY", "Z===", "====", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zm9\xc3\xa9"};
    for (const char* text : bad) {
        auto r = crypto::Base64Decode(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_NE(r.error.find("invalid Base64"), std::string::npos) << r.error;
    }
}

TEST(Crypto, RandomBytesDiffer) {
    // Both buffers start as zeros, so a call that reports success without writing leaves them
    // equal and fails the test. Two real 16-byte draws match with a chance of 1 in 2^128.
    char a[16] = {}, b[16] = {};
    ASSERT_TRUE(crypto::RandomBytes(a, sizeof a));
    ASSERT_TRUE(crypto::RandomBytes(b, sizeof b));
    EXPECT_NE(std::string_view(a, 16), std::string_view(b, 16));
}

TEST(Compress, DeflateMatchesPythonZlib) {
    struct Case {
        std::string_view text, streamBase64;
    } cases[] = {
        {"", "eJwDAAAAAAE="},
        {kBody, "eJyrVkrOT0lVsjLQUcpNLS5OTAeylfKzlWoBZwoH7w=="},
        {"\xe9\xb1\xbc fish \xe2\x9c\x93 \xe9\x87\x91\xe5\xb8\x81", "eJx7uXGPQlpmcYbCozmTFV62T3y6oxEAZuAKkQ=="},
    };
    for (const auto& c : cases) {
        auto d = compress::Deflate(c.text);
        ASSERT_TRUE(d.ok) << d.error;
        // Stops here if the two header bytes are absent, as the next lines index them. The casts
        // matter where char is signed: 0x9C would read as -100 and never equal 156.
        ASSERT_GE(d.bytes.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(d.bytes[0]), 0x78);
        EXPECT_EQ(static_cast<unsigned char>(d.bytes[1]), 0x9C);
        // Byte-equal output holds for stock zlib at level 6 with its default window and memory.
        EXPECT_EQ(b64(d.bytes), c.streamBase64);
        auto i = compress::Inflate(unb64(c.streamBase64));
        ASSERT_TRUE(i.ok) << i.error;
        EXPECT_EQ(i.bytes, c.text);
    }
}

// Each thread keeps one deflate stream and resets it between calls; whatever came before, a
// call must give the bytes a fresh stream gives (a thread's first call).
TEST(Compress, AReusedStreamGivesTheBytesOfAFreshOne) {
    // The multipliers scatter the digits so the text isn't trivially repetitive: i = 1 gives
    // "k919":1, and i = 2 gives "k838":2. In the second loop the unsigned product wraps at 2^32,
    // so i = 2 adds 1013904226a. At 200000 bytes that input is far larger than deflate's 32 KB
    // window.
    std::string kilobyte, bigger, text;
    for (int i = 0; kilobyte.size() < 1024; ++i) kilobyte += "\"k" + std::to_string(i * 7919 % 1000) + "\":" + std::to_string(i) + ",";
    for (int i = 0; bigger.size() < 200000; ++i) bigger += std::to_string(i * 2654435761u) + (i % 3 ? "a" : "bb");
    text = "short text, short text";
    // The same kilobyte comes first, after a short text and after an empty one, so leftovers from
    // inputs of other sizes would show as a difference.
    const std::vector<std::string> inputs{kilobyte, bigger, text, kilobyte, "", kilobyte};
    std::vector<std::string> fresh(inputs.size());
    // A new thread has no stream yet, so its one call gives the reference bytes. Joining at once
    // keeps the threads from overlapping.
    for (size_t i = 0; i < inputs.size(); ++i)
        std::thread([&, i] { fresh[i] = compress::Deflate(inputs[i]).bytes; }).join();
    // The second round starts on a stream that has already served all six inputs.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < inputs.size(); ++i) {
            auto d = compress::Deflate(inputs[i]);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.bytes, fresh[i]) << "input " << i << ", round " << round;
        }
}

TEST(Compress, InflateHonoursItsLimit) {
    const std::string big(100000, 'a');
    const std::string stream = compress::Deflate(big).bytes;
    EXPECT_LT(stream.size(), 1000u);  // a small input that inflates a hundredfold

    auto exact = compress::Inflate(stream, big.size());
    ASSERT_TRUE(exact.ok) << exact.error;
    EXPECT_EQ(exact.bytes, big);

    // One byte under the real size must fail as a whole: no truncated output is handed back.
    auto over = compress::Inflate(stream, big.size() - 1);
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_NE(over.error.find("exceeds the limit"), std::string::npos) << over.error;
}

TEST(Compress, InflateRejectsDamagedStreams) {
    const std::string good = compress::Deflate(std::string(kBody)).bytes;
    std::string flipped = good;
    flipped[good.size() - 1] ^= 0x01;  // Adler-32 no longer matches
    std::string dictionary = unb64("eLsAAAAB");  // header asks for a preset dictionary
    // Cutting 3 bytes reaches only into the 4-byte checksum, so a stream with all its data but an
    // incomplete end is still refused. The JSON fails at once because a zlib header, read as a
    // big-endian number, must be divisible by 31: its first two bytes make 0x7B22 = 31522, which
    // leaves 26.
    struct Case {
        const char* name;
        std::string stream;
        const char* errorFragment;
    } cases[] = {
        {"empty", "", "truncated"},
        {"truncated", good.substr(0, good.size() - 3), "truncated"},
        {"trailing bytes", good + "xyz", "after the end"},
        {"plain JSON", std::string(kBody), "incorrect header check"},
        {"bad checksum", flipped, "incorrect data check"},
        {"preset dictionary", dictionary, "dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = compress::Inflate(c.stream);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
    }
    // The shared stream recovers from a failure.
    auto again = compress::Inflate(good);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.bytes, kBody);
}

}  // namespace
