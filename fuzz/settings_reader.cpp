// The stored-settings file as found on disk: the input is the database file, followed by a
// write-ahead log from the first place where a log's magic number starts.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/context.h"
#include "store/settings.h"
#include "fuzz_common.h"

namespace fs = std::filesystem;

namespace {
const fs::path& Folder() {
    static const fs::path dir = [] {
        // mkdtemp fills in the X's in place, so it needs a writable string. The static initialiser
        // runs this once, and later inputs reuse the folder.
        std::string tmpl = (fs::temp_directory_path() / "fuzz-settings-XXXXXX").string();
        return fs::path(mkdtemp(tmpl.data()) ? tmpl : "/tmp/fuzz-settings");
    }();
    return dir;
}

void Write(const fs::path& p, std::string_view bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are handed
    // to the file before the settings are opened.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::Context context;  // a fresh store for each input
    engine::Context::Scope scope(context);
    std::string_view input = AsText(data, size);
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    fs::create_directories(Folder(), ec);
    std::string path = (Folder() / "settings.db").string();
    std::string_view db = input;
    for (std::string_view magic : {std::string_view("\x37\x7f\x06\x82", 4), std::string_view("\x37\x7f\x06\x83", 4)}) {
        size_t at = input.find(magic);
        if (at != std::string_view::npos && at < db.size()) db = input.substr(0, at);
    }
    if (db.size() < input.size()) Write(path + "-wal", input.substr(db.size()));
    Write(path, db);

    bool read = store::Settings::Open(path);
    FUZZ_CHECK(store::Settings::IsOpen() || !read);
    for (const char* key : {"gold", "level", "EXP", "datetime", "itemx2"}) {
        (void)store::Settings::GetInt(key, 1000);
        (void)store::Settings::GetFloat(key, 0);
        (void)store::Settings::GetString(key, "");
    }
    store::Settings::SetInt("gold", 4321);
    store::Settings::SetString("datetime", "Tue 05 Mar 3:07 PM 2019");
    bool writable = store::Settings::IsWritable();
    store::Settings::Close();
    store::Settings::DeleteAll();
    if (writable) {
        // Whatever the file held, what was stored comes back.
        FUZZ_CHECK(store::Settings::Open(path));
        FUZZ_CHECK(store::Settings::GetInt("gold", 0) == 4321);
        store::Settings::Close();
        store::Settings::DeleteAll();
    }
    return 0;
}
