#pragma once
// For tests: the stored settings of a context (a test harness's) in a fresh temporary file
// instead of memory. The file and its folder are removed when the context ends, after the
// store closed it.
#include <string>

namespace engine {
class Context;
}

namespace store::testing {

// Opens the context's store on a new file in a new temporary folder; returns the file's path
// ("" when no folder could be made).
std::string UseSettingsFile(engine::Context& ctx);

}  // namespace store::testing
