#pragma once
// Shared by the fuzz targets: undefined behaviour stops the run like a crash does, and the
// log stays quiet so the fuzzer's own output is readable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/log.h"

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::SetEcho(false);
    return 0;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property that must hold; a violation is reported like a crash.
#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) __builtin_trap(); \
    } while (0)
