/*
 * Creates a uniquely named folder, opens the settings database in it, and on destruction closes
 * the database before removing the folder.
 */
#pragma once
// A stored-settings database in a fresh temporary folder for the length of a benchmark.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/settings.h"

class TempStore {
public:
    explicit TempStore(const char* prefix) {
        namespace fs = std::filesystem;
        // mkdtemp replaces the six X characters in place, so the string must be writable.
        std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
        // Without a folder nothing is opened, and ok() reports false.
        ok_ = !dir_.empty() && engine::Settings::Open((dir_ / "settings.db").string());
    }
    ~TempStore() {
        engine::Settings::Close();
        engine::Settings::DeleteAll();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
    bool ok() const { return ok_; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};
