// Scripts of a pay-center card answer: Base64 ciphertext under the app secret, which may be
// damaged, cut short or not Base64 at all.
#include <string>

#include "fuzz_common.h"
#include "server/aes.h"
#include "server/utf8.h"

using namespace NetWork;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AESTool tools[] = {
        AESTool("test-key-0123456", "test-iv-abcdefgh"),
        AESTool("test-key-0123456789abcdef0123456", "test-iv-abcdefgh"),
        AESTool("short", "test-iv-abcdefgh"),
        AESTool("test-key-0123456", "iv"),
    };
    std::string_view input = AsText(data, size);
    for (const AESTool& tool : tools) {
        auto plain = tool.Decipher(input);
        FUZZ_CHECK(plain.ok || !plain.error.empty());
        auto sealed = tool.Encrypt(input);
        if (sealed.ok) {
            auto back = tool.Decipher(sealed.value);
            FUZZ_CHECK(back.ok && back.value == detail::ToValidUtf8(std::string(input)));
        }
    }
    return 0;
}
