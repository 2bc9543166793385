#pragma once
// A stored-settings database in a fresh temporary folder for the length of a benchmark, in a
// context of its own (current while it lives).
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/context.h"
#include "store/settings.h"

// A context current for the length of a benchmark: its store starts empty, in memory.
class BenchContext {
public:
    BenchContext() : scope_(context_) {}
    engine::Context& context() { return context_; }

private:
    engine::Context context_;
    engine::Context::Scope scope_;
};

class TempStore {
public:
    explicit TempStore(const char* prefix) {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
        ok_ = !dir_.empty() && store::Settings::Open((dir_ / "settings.db").string());
    }
    ~TempStore() {
        store::Settings::Close();
        store::Settings::DeleteAll();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
    bool ok() const { return ok_; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    BenchContext context_;
    std::filesystem::path dir_;
    bool ok_ = false;
};
