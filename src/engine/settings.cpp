#include "engine/settings.h"
#include "engine/settings_transaction.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <unordered_map>
#include <variant>

#include "engine/log.h"

namespace engine {
namespace {
namespace fs = std::filesystem;

// The type column of a row.
enum Kind : int { kInt = 1, kFloat = 2, kText = 3 };

using Value = std::variant<int, float, std::string>;

struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Cache = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

// With automatic checkpoints off the log only shrinks at Idle and Close. A game that never
// calls Idle would grow it without end; past this many pages (about 64 MB) a Set checkpoints.
constexpr int kWalFramesLimit = 65536;

struct Store {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* erase = nullptr;
    sqlite3_stmt* eraseAll = nullptr;
    std::string path;
    Cache cache;
    int walFrames = 0;       // pages in the log, as the commit hook reports
    bool logDirty = false;   // commits since the last checkpoint
    bool resync = false;          // a write failed: the disk lags the cache until rewritten
    std::set<int> loggedFailures;  // result codes already reported for this store
    bool warnedWalLimit = false;
};

Store& store() {
    static Store s;
    return s;
}

enum class OpenResult { Ok, Unreadable, Failed };

bool isUnreadable(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

int onWalCommit(void* arg, sqlite3*, const char*, int frames) {
    auto* s = static_cast<Store*>(arg);
    s->walFrames = frames;
    s->logDirty = true;
    return SQLITE_OK;
}

void finalizeAll(Store& s) {
    for (sqlite3_stmt** st : {&s.upsert, &s.erase, &s.eraseAll}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

void closeDb(Store& s) {
    finalizeAll(s);
    sqlite3_close(s.db);
    s.db = nullptr;
}

// Runs one statement to the end; the first column of each row goes to onRow.
int run(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& onRow = {}) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (onRow) onRow(st);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string columnText(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Returns false for a row this code did not write (edited by hand, or a newer format).
bool loadRow(Store& s, sqlite3_stmt* st) {
    std::string key = columnText(st, 0);
    int kind = sqlite3_column_int(st, 1);
    sqlite3_int64 v = sqlite3_column_int64(st, 2);
    bool isInt = sqlite3_column_type(st, 2) == SQLITE_INTEGER;
    if (kind == kInt && isInt && v >= std::numeric_limits<int>::min() &&
        v <= std::numeric_limits<int>::max()) {
        s.cache.insert_or_assign(std::move(key), Value(static_cast<int>(v)));
    } else if (kind == kFloat && isInt && v >= 0 && v <= 0xffffffffLL) {
        s.cache.insert_or_assign(std::move(key),
                                 Value(std::bit_cast<float>(static_cast<uint32_t>(v))));
    } else if (kind == kText) {
        s.cache.insert_or_assign(std::move(key), Value(columnText(st, 2)));
    } else {
        return false;
    }
    return true;
}

OpenResult openFile(Store& s, std::string& why) {
    int rc = sqlite3_open_v2(s.path.c_str(), &s.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                 SQLITE_OPEN_EXRESCODE,
                             nullptr);
    auto fail = [&](int code) {
        why = sqlite3_errmsg(s.db);
        closeDb(s);
        s.cache.clear();
        return isUnreadable(code) ? OpenResult::Unreadable : OpenResult::Failed;
    };
    if (rc != SQLITE_OK) return fail(rc);

    // Exclusive: one game at a time owns the file (a second one gets an in-memory store
    // rather than overwriting this one's values), and the log index lives in process memory.
    if ((rc = run(s.db, "PRAGMA locking_mode=EXCLUSIVE")) != SQLITE_OK) return fail(rc);

    // Read-only check before anything is written, so a bad file is moved aside untouched.
    std::string problem;
    rc = run(s.db, "PRAGMA quick_check", [&](sqlite3_stmt* st) {
        std::string line = columnText(st, 0);
        if (line != "ok" && problem.empty()) problem = line;
    });
    if (rc != SQLITE_OK) return fail(rc);
    if (!problem.empty()) {
        why = problem;
        closeDb(s);
        return OpenResult::Unreadable;
    }

    // Loaded before anything is written too, so that somebody else's database stays untouched.
    bool hasTable = false;
    rc = run(s.db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'settings'",
             [&](sqlite3_stmt*) { hasTable = true; });
    if (rc != SQLITE_OK) return fail(rc);
    if (hasTable) {
        int skipped = 0;
        rc = run(s.db, "SELECT key, type, value FROM settings",
                 [&](sqlite3_stmt* st) { skipped += loadRow(s, st) ? 0 : 1; });
        if ((rc & 0xff) == SQLITE_ERROR) rc = SQLITE_NOTADB;  // a settings table with other columns
        if (rc != SQLITE_OK) return fail(rc);
        if (skipped > 0)
            Log::Warning("Settings: skipped " + std::to_string(skipped) + " malformed rows in " + s.path);
    }

    // Small pages: a Set rewrites one page, so this is what each write costs in the log.
    // Only takes effect when the file is new.
    if ((rc = run(s.db, "PRAGMA page_size=1024")) != SQLITE_OK) return fail(rc);
    std::string mode;
    rc = run(s.db, "PRAGMA journal_mode=WAL", [&](sqlite3_stmt* st) { mode = columnText(st, 0); });
    if (rc != SQLITE_OK) return fail(rc);
    if (mode != "wal") Log::Warning("Settings: " + s.path + " runs in journal mode " + mode);
    // Commits do not sync; checkpoints do. A power loss can cost the last writes, never the file.
    if ((rc = run(s.db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc);
    // The log file is reused after a checkpoint; past this size it is cut back then.
    if ((rc = run(s.db, "PRAGMA journal_size_limit=4194304")) != SQLITE_OK) return fail(rc);
    if ((rc = run(s.db, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, "
                        "type INTEGER NOT NULL, value NOT NULL) WITHOUT ROWID")) != SQLITE_OK)
        return fail(rc);
    // Take the exclusive lock now rather than at the first Set.
    if ((rc = run(s.db, "BEGIN EXCLUSIVE")) != SQLITE_OK) return fail(rc);
    if ((rc = run(s.db, "COMMIT")) != SQLITE_OK) return fail(rc);

    auto prepare = [&](const char* sql, sqlite3_stmt** st) {
        return sqlite3_prepare_v3(s.db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
    };
    rc = prepare("INSERT INTO settings(key, type, value) VALUES(?1, ?2, ?3) "
                 "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                 &s.upsert);
    if (rc == SQLITE_OK) rc = prepare("DELETE FROM settings WHERE key = ?1", &s.erase);
    if (rc == SQLITE_OK) rc = prepare("DELETE FROM settings", &s.eraseAll);
    if (rc != SQLITE_OK) return fail(rc);

    // Our own hook replaces the automatic checkpoints (they fsync inside a commit).
    sqlite3_wal_hook(s.db, onWalCommit, &s);
    s.walFrames = 0;
    s.logDirty = false;
    return OpenResult::Ok;
}

// Renames the file (and its log and index, which belong to it) to a fresh name beside it.
// Returns the new name, or "" with why filled in.
std::string moveAside(const std::string& path, std::string& why) {
    std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target = base;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) target = base + "-" + std::to_string(n);
    fs::rename(path, target, ec);
    if (ec) {
        why = ec.message();
        return {};
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::string from = path + suffix;
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        fs::rename(from, target + suffix, ec);
        // A log left behind would be replayed into the fresh store.
        if (ec && !fs::remove(from, ec)) {
            why = "cannot move " + from + ": " + ec.message();
            return {};
        }
    }
    return target;
}

// Reported once per kind of failure and store, so that a write per frame cannot flood the log.
void writeFailed(Store& s, int rc, std::string_view what, std::string_view key = {}) {
    s.resync = true;
    if (!s.loggedFailures.insert(rc).second) return;
    std::string subject(what);
    if (!key.empty()) subject += " \"" + std::string(key) + "\"";
    Log::Error("Settings: could not " + subject + " in " + s.path + ": " + sqlite3_errstr(rc) + " (code " +
               std::to_string(rc) + "); the game goes on with the values in memory, written again at the "
               "next Idle");
}

// Steps a bound write statement and leaves it ready for reuse.
bool step(Store& s, sqlite3_stmt* st, std::string_view what, std::string_view key = {}) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) {
        writeFailed(s, rc, what, key);
        return false;
    }
    return true;
}

void bindKey(sqlite3_stmt* st, std::string_view key) {
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

bool writeRow(Store& s, std::string_view key, const Value& v, std::string_view what) {
    sqlite3_stmt* st = s.upsert;
    bindKey(st, key);
    if (const int* i = std::get_if<int>(&v)) {
        sqlite3_bind_int(st, 2, kInt);
        sqlite3_bind_int64(st, 3, *i);
    } else if (const float* f = std::get_if<float>(&v)) {
        // The bit pattern, so that every float (negative zero and NaNs too) comes back exactly.
        sqlite3_bind_int(st, 2, kFloat);
        sqlite3_bind_int64(st, 3, std::bit_cast<uint32_t>(*f));
    } else {
        // Bound as bytes: texts come back exactly, whatever they contain.
        const std::string& t = std::get<std::string>(v);
        sqlite3_bind_int(st, 2, kText);
        sqlite3_bind_blob(st, 3, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    }
    return step(s, st, what, key);
}

bool checkpoint(Store& s, int mode) {
    int logFrames = 0, copied = 0;
    int rc = sqlite3_wal_checkpoint_v2(s.db, nullptr, mode, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        writeFailed(s, sqlite3_extended_errcode(s.db), "checkpoint the log");
        return false;
    }
    return logFrames == copied;
}

// After a full checkpoint the next commit starts the log over and syncs its new header.
// One small commit here keeps that sync out of the next Set.
void restartLog(Store& s) {
    run(s.db, "PRAGMA user_version=1");
    s.logDirty = false;
}

// Rewrites the whole table from the cache after writes failed.
void resync(Store& s) {
    if (run(s.db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        writeFailed(s, sqlite3_extended_errcode(s.db), "start rewriting the settings");
        return;
    }
    s.resync = false;  // writeFailed sets it again
    bool ok = step(s, s.eraseAll, "rewrite the settings");
    for (auto it = s.cache.begin(); ok && it != s.cache.end(); ++it)
        ok = writeRow(s, it->first, it->second, "rewrite");
    if (ok && run(s.db, "COMMIT") == SQLITE_OK) {
        Log::Info("Settings: every value is stored in " + s.path + " again");
        return;
    }
    if (ok) writeFailed(s, sqlite3_extended_errcode(s.db), "rewrite the settings");
    run(s.db, "ROLLBACK");
}

void afterWrite(Store& s) {
    if (s.walFrames < kWalFramesLimit) return;
    if (!s.warnedWalLimit) {
        s.warnedWalLimit = true;
        Log::Warning("Settings: " + std::to_string(s.walFrames) +
                     " writes without an Idle(); checkpointing during play");
    }
    if (checkpoint(s, SQLITE_CHECKPOINT_PASSIVE)) restartLog(s);
}

template <typename T>
const T* find(std::string_view key) {
    const Cache& c = store().cache;
    auto it = c.find(key);
    return it == c.end() ? nullptr : std::get_if<T>(&it->second);
}

void put(std::string_view key, Value v) {
    Store& s = store();
    auto it = s.cache.find(key);
    if (it == s.cache.end())
        it = s.cache.emplace(std::string(key), std::move(v)).first;
    else
        it->second = std::move(v);
    if (!s.db) return;
    writeRow(s, key, it->second, "store");
    afterWrite(s);
}

}  // namespace

bool Settings::Open(const std::string& path) {
    Store& s = store();
    Close();
    s.cache.clear();
    s.path = path;
    s.resync = false;
    s.loggedFailures.clear();
    s.warnedWalLimit = false;

    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            Log::Error("Settings: cannot create the folder " + folder.string() + " for " + path + ": " +
                       ec.message() + "; settings are kept in memory only");
            return false;
        }
    }

    std::string why;
    OpenResult r = openFile(s, why);
    if (r == OpenResult::Unreadable) {
        std::string moveWhy;
        std::string moved = moveAside(path, moveWhy);
        if (moved.empty()) {
            Log::Error("Settings: " + path + " is not a readable settings database (" + why +
                       ") and cannot be moved aside (" + moveWhy + "); settings are kept in memory only");
            return false;
        }
        Log::Error("Settings: " + path + " is not a readable settings database (" + why + "); moved it to " +
                   moved + " and started a fresh store");
        r = openFile(s, why);
    }
    if (r != OpenResult::Ok) {
        Log::Error("Settings: cannot open " + path + " (" + why + "); settings are kept in memory only");
        return false;
    }
    return true;
}

void Settings::Close() {
    Store& s = store();
    if (!s.db) return;
    if (s.resync) resync(s);
    if (s.resync) Log::Error("Settings: closing " + s.path + " with values that could not be stored");
    checkpoint(s, SQLITE_CHECKPOINT_TRUNCATE);
    finalizeAll(s);
    if (sqlite3_close(s.db) != SQLITE_OK)
        Log::Error("Settings: closing " + s.path + " failed: " + sqlite3_errmsg(s.db));
    s.db = nullptr;
}

bool Settings::IsOpen() { return store().db != nullptr; }

std::string Settings::DefaultPath() {
    fs::path dir;
    const char* own = std::getenv("FISHGAME_DATA_DIR");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (own && *own) {
        dir = own;
    } else if (xdg && *xdg == '/') {  // a relative value is invalid and ignored
        dir = fs::path(xdg) / "fishgame";
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : ".";
        }
        dir = fs::path(home) / ".local" / "share" / "fishgame";
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) Log::Error("Settings: cannot create the data folder " + dir.string() + ": " + ec.message());
    return (dir / "settings.db").string();
}

int Settings::GetInt(std::string_view key, int def) {
    const int* v = find<int>(key);
    return v ? *v : def;
}

float Settings::GetFloat(std::string_view key, float def) {
    const float* v = find<float>(key);
    return v ? *v : def;
}

std::string Settings::GetString(std::string_view key, std::string_view def) {
    const std::string* v = find<std::string>(key);
    return v ? *v : std::string(def);
}

void Settings::SetInt(std::string_view key, int v) { put(key, Value(v)); }
void Settings::SetFloat(std::string_view key, float v) { put(key, Value(v)); }
void Settings::SetString(std::string_view key, std::string_view v) { put(key, Value(std::string(v))); }

bool Settings::HasKey(std::string_view key) {
    const Cache& c = store().cache;
    return c.find(key) != c.end();
}

void Settings::DeleteKey(std::string_view key) {
    Store& s = store();
    auto it = s.cache.find(key);
    if (it == s.cache.end()) return;
    s.cache.erase(it);
    if (!s.db) return;
    bindKey(s.erase, key);
    step(s, s.erase, "delete", key);
    afterWrite(s);
}

void Settings::DeleteAll() {
    Store& s = store();
    s.cache.clear();
    if (!s.db) return;
    step(s, s.eraseAll, "delete all settings");
    afterWrite(s);
}

void Settings::Idle() {
    Store& s = store();
    if (!s.db) return;
    if (s.resync) resync(s);
    if (s.logDirty && checkpoint(s, SQLITE_CHECKPOINT_PASSIVE)) restartLog(s);
}

}  // namespace engine

namespace engine {

sqlite3* Settings::Connection() { return store().db; }

bool Settings::RunTransaction(const std::function<bool(StagedInts& ints)>& body,
                              const std::function<void()>& beforeCommit) {
    Store& s = store();
    StagedInts ints;
    if (!s.db) {
        if (!body(ints)) return false;
        for (auto& [key, v] : ints) s.cache.insert_or_assign(key, Value(v));
        return true;
    }
    if (int rc = run(s.db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        Log::Error(std::string("Settings: cannot start a transaction in ") + s.path + ": " + sqlite3_errstr(rc));
        return false;
    }
    bool ok = body(ints);
    for (auto it = ints.begin(); ok && it != ints.end(); ++it) ok = writeRow(s, it->first, Value(it->second), "store");
    if (ok && beforeCommit) beforeCommit();
    if (ok && run(s.db, "COMMIT") == SQLITE_OK) {
        for (auto& [key, v] : ints) s.cache.insert_or_assign(key, Value(v));
        afterWrite(s);
        return true;
    }
    run(s.db, "ROLLBACK");
    return false;
}

}  // namespace engine
