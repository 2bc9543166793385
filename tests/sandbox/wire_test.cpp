// The sandbox's readers and signature bases, checked against texts written out by hand.
#include <gtest/gtest.h>

#include "client.h"
#include "sandbox/wire.h"

namespace {

using sandbox::Params;

// Calls the functions of sandbox/wire.h directly, without a process or HTTP. The first tests turn
// form, query and JSON text into Params; the next turns Params into signature bases and compares
// them with literal text. The rest cover envelopes, which are sealed and opened under a message
// key, and card numbers. No state is shared, so the tests can run in any order.
TEST(SandboxWire, FormAndQueryReading) {
    struct Case {
        const char* name;
        const char* text;
        // Also selects how strict escapes are. When true, "+" becomes a space and a bad or cut
        // escape fails the whole text; when false, "+" and a bad "%" stay as they are, while a
        // good escape such as %26 is still decoded.
        bool plusIsSpace;
        bool ok;
        Params params;
    } cases[] = {
        {"plain", "a=1&b=2", true, true, {{"a", "1"}, {"b", "2"}}},
        {"escapes", "k%20y=v%26w%3D", true, true, {{"k y", "v&w="}}},
        {"plus in a form", "a=x+y", true, true, {{"a", "x y"}}},
        {"plus in a game query", "a=x+y", false, true, {{"a", "x+y"}}},
        {"empty value and no =", "a=&b", true, true, {{"a", ""}, {"b", ""}}},
        {"empty fields skipped", "&&a=1&&", true, true, {{"a", "1"}}},
        {"repeated key kept twice", "a=1&a=2", true, true, {{"a", "1"}, {"a", "2"}}},
        {"empty", "", true, true, {}},
        {"bad escape in a form", "a=%zz", true, false, {}},
        {"cut escape in a form", "a=%2", true, false, {}},
        {"plain % in a game query", "a=100%&b=%zz%2", false, true, {{"a", "100%"}, {"b", "%zz%2"}}},
        {"escaped & in a game query", "a=x%26y", false, true, {{"a", "x&y"}}},
        {"no name", "=1", true, false, {}},
    };
    for (const auto& c : cases) {
        auto r = sandbox::ParseUrlEncoded(c.text, c.plusIsSpace);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.ok) { EXPECT_EQ(r.params, c.params) << c.name; }
        else { EXPECT_FALSE(r.error.empty()) << c.name; }
    }
    std::string many;
    // Builds k0=1& to k299=1&, 1,990 bytes in all. Every pair is well formed, so the refusal can
    // only come from a limit on size or number of fields.
    for (int i = 0; i < 300; ++i) many += "k" + std::to_string(i) + "=1&";
    EXPECT_FALSE(sandbox::ParseUrlEncoded(many, true).ok);
}

// Only a flat object is accepted: scalars become text, null members are dropped, and a nested
// value fails the whole object. The last two cases pair up: 40 real brackets are too deep, while
// the same 40 inside a string are plain data.
TEST(SandboxWire, JsonObjectReading) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        Params params;
    } cases[] = {
        {"strings", R"({"b":"2","a":"1"})", true, {{"a", "1"}, {"b", "2"}}},
        {"numbers and booleans as text", R"({"t":123,"f":true})", true, {{"f", "true"}, {"t", "123"}}},
        {"null left out", R"({"a":null,"b":"x"})", true, {{"b", "x"}}},
        {"last of a repeated key", R"({"a":"1","a":"2"})", true, {{"a", "2"}}},
        {"array", "[1]", false, {}},
        {"nested member", R"({"a":{"b":1}})", false, {}},
        {"broken", R"({"a":)", false, {}},
        {"too deep", std::string(40, '[') + std::string(40, ']'), false, {}},
        {"brackets inside strings do not count", R"({"a":")" + std::string(40, '[') + R"("})", true, {{"a", std::string(40, '[')}}},
    };
    for (const auto& c : cases) {
        auto r = sandbox::ParseJsonObject(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
        if (c.ok) { EXPECT_EQ(r.params, c.params) << c.name; }
    }
}

TEST(SandboxWire, SignatureBasesAsWrittenOut) {
    // name = paypal, charge_id = 3, timestamp = 123.
    Params game = {{"name", "paypal"}, {"charge_id", "3"}, {"timestamp", "123"}};
    EXPECT_EQ(sandbox::GameSignatureBase(game, false), "charge_id=3&name=paypal&timestamp=123");
    // The key follows the base directly, with no "&" between them: "...timestamp=123" and "k" are
    // hashed as "...timestamp=123k".
    EXPECT_EQ(sandbox::GameSignature(game, false, "k"),
              engine::crypto::ToHex(engine::crypto::Sha1("charge_id=3&name=paypal&timestamp=123k")));

    // `file` and `signature` never enter the base. The flag escapes picture_url alone: "a&b"
    // becomes "a%26b" there, while title keeps its raw "&".
    Params pictured = {{"title", "a&b"}, {"picture_url", "a&b"}, {"file", "bytes"}, {"signature", "x"}};
    EXPECT_EQ(sandbox::GameSignatureBase(pictured, true), "picture_url=a%26b&title=a&b");
    EXPECT_EQ(sandbox::GameSignatureBase(pictured, false), "picture_url=a&b&title=a&b");
    EXPECT_EQ(sandbox::GameSignatureBase({}, false), "");

    // Unlike the game base, each pair is Base64-encoded and the text ends in "&"; here too
    // `signature` is left out.
    EXPECT_EQ(sandbox::PayCenterSignatureBase({{"timestamp", "100"}, {"amount", "5"}, {"signature", "x"}}),
              "YW1vdW50NQ==&dGltZXN0YW1wMTAw&");
    EXPECT_EQ(sandbox::EnvelopeSignature("abc", "7", "k"), engine::crypto::ToHex(engine::crypto::Sha1("encrypted=abc&timestamp=7k")));
}

TEST(SandboxWire, EnvelopeOpensInBothFormsAndRefusesDamage) {
    const std::string body = R"({"name":"paypal","timestamp":"1","signature":"x"})";
    for (bool clearIv : {true, false}) {
        auto r = sandbox::OpenEnvelope(sandbox_test::Envelope(body, clearIv), sandbox_test::kMessageKey);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.plain, body);
    }
    auto sealed = sandbox::SealEnvelope(body, sandbox_test::kMessageKey);
    // Sealing and opening must be inverses under the same key.
    EXPECT_EQ(sandbox::OpenEnvelope(sealed, sandbox_test::kMessageKey).plain, body);

    // Each entry breaks a different layer, from the outside in: Base64, zlib, the inner Base64,
    // then the length. "too short" decodes properly down to 16 bytes, a single AES block, which
    // leaves no ciphertext after an IV.
    struct Case {
        const char* name;
        std::string encrypted;
    } bad[] = {
        {"not Base64", "@@@"},
        {"not zlib", engine::crypto::Base64Encode("plain text")},
        {"inflates to something that is not Base64", engine::crypto::Base64Encode(engine::compress::Deflate("{not base64}").bytes)},
        {"too short", engine::crypto::Base64Encode(engine::compress::Deflate(engine::crypto::Base64Encode("0123456789abcdef")).bytes)},
        {"another key", sandbox_test::Envelope(body, true, "fedcba9876543210")},
        {"empty", ""},
    };
    for (const auto& c : bad) {
        auto r = sandbox::OpenEnvelope(c.encrypted, sandbox_test::kMessageKey);
        // Decrypting with another key may happen to succeed with garbage, so the rule is that the
        // original body never comes back, not that every case reports an error.
        EXPECT_FALSE(r.ok && r.plain == body) << c.name;
        if (!r.ok) { EXPECT_FALSE(r.error.empty()) << c.name; }
    }
    // A stream that would inflate past the limit is refused before it is all read.
    std::string huge = engine::crypto::Base64Encode(engine::compress::Deflate(std::string(8 << 20, 'A')).bytes);
    EXPECT_FALSE(sandbox::OpenEnvelope(huge, sandbox_test::kMessageKey, 1 << 20).ok);
}

// The number must be bare digits: spaces are refused, not stripped. 4222222222222 passes Luhn with
// a sum of 40 but is too short.
TEST(SandboxWire, CardNumbers) {
    struct Case {
        const char* number;
        bool valid;
    } cases[] = {
        {"4111111111111111", true},  {"4000000000003220", true}, {"4000000000000002", true},
        {"4000000000001091", true},  {"4000000000000077", true}, {"4111111111111112", false},
        {"4222222222222", false},    {"41111111111111111111", false}, {"4111 1111 1111 1111", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sandbox::CardNumberValid(c.number), c.valid) << c.number;
    EXPECT_EQ(sandbox::CardTail("4111111111111111"), "....1111");
    // A number too short for a four-digit tail is masked completely, so none of its digits show.
    EXPECT_EQ(sandbox::CardTail("123"), "***");
}

}  // namespace
