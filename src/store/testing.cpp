#include "store/testing.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/context.h"
#include "store/settings.h"
#include "store/store.h"

namespace store::testing {
namespace {

// Made after the context's store, so it ends first: it closes the store, then removes the
// folder.
class TempSettingsFolder {
public:
    TempSettingsFolder(engine::Context& ctx, std::string dir) : ctx_(ctx), dir_(std::move(dir)) {}
    ~TempSettingsFolder() {
        if (ctx_.moduleIfMade<Store>(engine::detail::Module::StoredSettings)) {
            engine::Context::Scope scope(ctx_);
            Settings::Close();
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempSettingsFolder(const TempSettingsFolder&) = delete;
    TempSettingsFolder& operator=(const TempSettingsFolder&) = delete;

private:
    engine::Context& ctx_;
    std::string dir_;
};

}  // namespace

std::string UseSettingsFile(engine::Context& ctx) {
    Store::of(ctx);
    std::string tmpl = (std::filesystem::temp_directory_path() / "fishgame-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return {};
    ctx.put(std::make_unique<TempSettingsFolder>(ctx, tmpl));
    std::string path = tmpl + "/settings.db";
    engine::Context::Scope scope(ctx);
    Settings::Open(path);
    return path;
}

}  // namespace store::testing
