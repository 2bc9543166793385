// Compressed answers from the network: text that may not be Base64, streams that may be
// damaged, truncated or inflate without bound.
#include <string>

#include "engine/crypto.h"
#include "fuzz_common.h"
#include "server/helper_funcs.h"
#include "server/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = AsText(data, size);
    std::string text = NetWork::HelperFuncs::ZipDecompress(input);
    FUZZ_CHECK(text.size() <= NetWork::HelperFuncs::MaxUnzippedBytes * 3);  // U+FFFD triples a byte at most

    // Most mutations of Base64 text are rejected before inflating: feed the raw bytes too.
    std::string inflated = NetWork::HelperFuncs::ZipDecompress(engine::crypto::Base64Encode(input));
    FUZZ_CHECK(inflated.size() <= NetWork::HelperFuncs::MaxUnzippedBytes * 3);

    // What goes in comes out.
    std::string zipped = NetWork::HelperFuncs::ZipCompress(input);
    if (!input.empty()) {
        FUZZ_CHECK(NetWork::HelperFuncs::ZipDecompress(zipped) == NetWork::detail::ToValidUtf8(std::string(input)));
    }
    return 0;
}
