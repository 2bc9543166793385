// Base64 text from the network (pay-center scripts, compressed answers).
#include <string>

#include "engine/crypto.h"
#include "fuzz_common.h"
#include "server/helper_funcs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = AsText(data, size);
    auto decoded = engine::crypto::Base64Decode(input);
    if (decoded.ok) {
        // Four characters carry at most three bytes: 8 characters allow 6, and 7 allow only 3.
        FUZZ_CHECK(decoded.bytes.size() <= size / 4 * 3);
        // Bytes are compared, not text, so the input need not be in the encoder's own spelling.
        auto again = engine::crypto::Base64Decode(engine::crypto::Base64Encode(decoded.bytes));
        FUZZ_CHECK(again.ok && again.bytes == decoded.bytes);
    } else {
        FUZZ_CHECK(!decoded.error.empty());
    }
    auto round = engine::crypto::Base64Decode(engine::crypto::Base64Encode(input));
    FUZZ_CHECK(round.ok && round.bytes == input);

    std::string text = NetWork::HelperFuncs::Base64StringToString(input);
    // Holds one way only: text implies valid Base64, but valid Base64 may give empty text.
    FUZZ_CHECK(text.empty() || decoded.ok);
    return 0;
}
