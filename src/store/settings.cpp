#include "store/settings.h"


#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/time.h"
#include "store/store.h"
#include "store/transaction.h"

namespace store {
namespace Log = engine::Log;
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

// Past this many bytes in the log the worker moves it into the database file; the next write
// then starts the log over from its beginning, so it stays near this size.
constexpr int kCheckpointBytes = 1 << 20;
// A worker that cannot keep up (writes back to back, faster than it copies and syncs) never
// sees the log complete, and the log never starts over: past this the main thread copies it
// once itself. Games write a few times a frame and never get here.
constexpr int kWorkerBehindBytes = 4 << 20;
// The log file is cut back to this at a restart if it ever grew past it.
constexpr int kJournalSizeLimit = 2 << 20;
constexpr size_t kMaxLoggedRows = 10;  // malformed rows named one by one, the rest counted

// The file's shape, in PRAGMA user_version. 0 and 1 are the files of the builds before versions
// were kept (1 is what their log restarts wrote): their tables are brought up to date by what
// their columns are. 2: the settings, settings_quarantine and purchases tables as below.
constexpr int kSchemaVersion = 2;

// The smallest write there is, which the log restarts use: the version rewritten as it is.
std::string versionStatement(int version) { return "PRAGMA user_version=" + std::to_string(version); }

// The worker that moves the log into the database file on a connection of its own, so the
// main thread never waits for the copy or its syncs. A passive checkpoint takes no lock a
// writer needs.
class Checkpointer {
public:
    ~Checkpointer() { stop(); }
    bool start(const std::string& path, int version) {
        if (!sqlite3_threadsafe()) return false;
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // Its restarts cut the log file back like the main connection's would.
        std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kJournalSizeLimit);
        sqlite3_exec(db_, limit.c_str(), nullptr, nullptr, nullptr);
        sqlite3_wal_autocheckpoint(db_, 0);
        restart_ = versionStatement(version);
        signal_.store(0);
        asked_.store(0);
        served_.store(0);
        started_.store(false);
        thread_ = std::thread([this] { loop(); });
        // Back once the thread runs: its start-up (its stack mapped, its first allocations)
        // then never overlaps the first writes.
        started_.wait(false);
        return true;
    }
    // No lock: a worker preempted while it held one would stall the writer that asks.
    void request() {
        if (!db_) return;
        asked_.fetch_add(1);
        if (signal_.fetch_or(kWant) == 0) signal_.notify_one();
    }
    // Waits until every pass asked for so far has run (main thread only, like request): a
    // pass still to come would copy, and restart the log under, whatever is written next.
    void drain() {
        if (!db_) return;
        const unsigned want = asked_.load();
        while (true) {
            int r = runs_.load();
            if (served_.load() >= want && !(signal_.load() & kWant)) return;
            runs_.wait(r);
        }
    }
    void stop() {
        if (!db_) return;
        signal_.fetch_or(kStop);
        signal_.notify_one();
        thread_.join();
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool running() const { return db_ != nullptr; }
    // Held by the worker while it checkpoints; the main thread takes it for its own.
    std::mutex& busy() { return busy_; }
    // True while a pass runs. The main thread then keeps its writes in memory: a write that
    // grows the log while the pass syncs it waits for the file system's journal, which costs
    // the frame as much as the sync itself.
    bool copying() const { return copying_.load(std::memory_order_acquire); }
    int runs() const { return runs_.load(); }

private:
    void loop() {
        started_.store(true);
        started_.notify_one();
        while (true) {
            signal_.wait(0);
            if (signal_.exchange(0) & kStop) return;
            // Every request counted before this point is served by this pass.
            const unsigned asked = asked_.load();
            // Again while writes came in during the copy, so the log is whole when the next
            // write starts (it starts the log over only then).
            std::lock_guard<std::mutex> b(busy_);
            copying_.store(true, std::memory_order_release);
            for (int pass = 0; pass < 4; ++pass) {
                int logFrames = 0, copied = 0;
                if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) !=
                    SQLITE_OK)
                    break;
                if (logFrames == copied) {
                    // The first write after a whole copy starts the log over and syncs its new
                    // header: done here with a write of our own, so that sync never happens on
                    // the main thread. A main-thread write meanwhile finds the store busy and
                    // is written a frame later.
                    if (logFrames > 0) sqlite3_exec(db_, restart_.c_str(), nullptr, nullptr, nullptr);
                    break;
                }
            }
            copying_.store(false, std::memory_order_release);
            served_.store(asked);
            ++runs_;
            runs_.notify_all();
        }
    }

    sqlite3* db_ = nullptr;
    std::string restart_;
    static constexpr int kWant = 1, kStop = 2;
    std::thread thread_;
    std::mutex busy_;
    std::atomic<int> signal_{0};
    std::atomic<bool> copying_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> runs_{0};
    std::atomic<unsigned> asked_{0}, served_{0};  // requests made, and those a finished pass covered
};

enum class Mode { Memory, Writable, ReadOnly };

struct Malformed {
    sqlite3_value* key = nullptr;  // as stored, to find the row again
    std::string name;              // for the log
    std::string problem;
};

}  // namespace

struct Store::State {
    Mode mode = Mode::Memory;
    sqlite3* db = nullptr;
    sqlite3* memDb = nullptr;  // the other tables while no file is open
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* erase = nullptr;
    sqlite3_stmt* eraseAll = nullptr;
    std::string path;
    Cache cache;
    int lockFd = -1;
    std::string snapshotDir;  // a read-only copy of a store that could not be read in place
    Checkpointer worker;
    bool workerMode = true;
    int walFrames = 0;       // pages in the log, as the commit hook reports
    int checkpointFrames = 0, behindFrames = 0;  // the two limits above in this file's pages
    int stepAt = 0;  // the log's length at which the main thread may copy it again
    int askAt = 0;   // the log's length at which the worker may be asked again
    bool logDirty = false;   // commits since the last checkpoint
    bool pending = false;    // the disk lags the cache until everything is rewritten
    bool retryOpen = false;  // read-only: try to open for writing now and then
    bool outageLogged = false;
    bool inTransaction = false;
    double now = 0;          // the last time Poll was given
    double lastAttempt = -1e300;
    std::set<std::string, std::less<>> reportedKeys;  // read as another type, already logged
    std::set<std::string, std::less<>> deferred;      // writes that found the store busy
    int version = 0;  // the open file's schema version, rewritten as it is by the log restarts
    // The other tables' statements, prepared once on stmtDb (the file's connection or memDb).
    sqlite3* stmtDb = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> stmts;  // by their text
};

namespace {
using State = Store::State;

State& cur() { return Store::current().state(); }

// The other tables' statements on db go (before db closes).
void forgetStatements(State& s, sqlite3* db) {
    if (!db || s.stmtDb != db) return;
    for (auto& [sql, st] : s.stmts) sqlite3_finalize(st);
    s.stmts.clear();
    s.stmtDb = nullptr;
}

enum class OpenResult { Ok, Unreadable, Busy, CannotWrite, Owned, NoFile, Failed };

bool isUnreadable(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

int onWalCommit(void* arg, sqlite3*, const char*, int frames) {
    auto* s = static_cast<State*>(arg);
    s->walFrames = frames;
    s->logDirty = true;
    if (frames < s->behindFrames) s->stepAt = 0;
    if (frames < s->checkpointFrames) s->askAt = 0;
    if (frames >= s->checkpointFrames) {
        bool behind = frames >= s->behindFrames;
        if (s->worker.running() && !behind) {
            // Once more only after as much again: writes wait while a pass runs, and a pass
            // that a reader holds back would otherwise run at every write.
            if (frames >= s->askAt) {
                s->askAt = frames + s->checkpointFrames;
                s->worker.request();
            }
        } else if (frames >= s->stepAt) {
            // Once more only after as much again: a reader that holds the log back (another
            // program) must not make every write copy it.
            s->stepAt = behind ? frames + s->checkpointFrames : 0;
            // Small steps on this thread: a checkpoint of a short log, as soon as it is due.
            std::unique_lock<std::mutex> lock(s->worker.busy(), std::defer_lock);
            if (s->worker.running()) lock.lock();
            int logFrames = 0, copied = 0;
            sqlite3_wal_checkpoint_v2(s->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
        }
    }
    return SQLITE_OK;
}

void finalizeAll(State& s) {
    forgetStatements(s, s.db);
    for (sqlite3_stmt** st : {&s.upsert, &s.erase, &s.eraseAll}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

void removeSnapshot(State& s) {
    if (s.snapshotDir.empty()) return;
    std::error_code ec;
    fs::remove_all(s.snapshotDir, ec);
    s.snapshotDir.clear();
}

void closeDb(State& s) {
    s.worker.stop();
    finalizeAll(s);
    sqlite3_close(s.db);
    s.db = nullptr;
    // Only now: closing any descriptor of the file drops the locks SQLite holds on it.
    if (s.lockFd >= 0) ::close(s.lockFd);
    s.lockFd = -1;
    removeSnapshot(s);
}

// Runs one statement to the end; each row goes to onRow.
int run(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& onRow = {}) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (onRow) onRow(st);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_OK) rc = sqlite3_extended_errcode(db);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string columnText(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string describeColumn(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_INTEGER: return "the integer " + std::to_string(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT: return "the real number " + std::to_string(sqlite3_column_double(st, col));
        case SQLITE_TEXT: return "the text " + Log::Quote(columnText(st, col));
        case SQLITE_BLOB: return "a blob of " + std::to_string(sqlite3_column_bytes(st, col)) + " bytes";
        default: return "NULL";
    }
}

// Puts a row in the cache, or says what is wrong with it: a row this code cannot have written
// (edited by hand, a newer format, a damaged disk).
std::string loadRow(State& s, sqlite3_stmt* st) {
    int keyType = sqlite3_column_type(st, 0);
    if (keyType != SQLITE_TEXT && keyType != SQLITE_BLOB) return "its key is " + describeColumn(st, 0);
    std::string key = columnText(st, 0);
    if (sqlite3_column_type(st, 1) != SQLITE_INTEGER) return "its type is " + describeColumn(st, 1);
    int64_t kind = sqlite3_column_int64(st, 1);
    int valueType = sqlite3_column_type(st, 2);
    sqlite3_int64 v = sqlite3_column_int64(st, 2);
    if (kind == kInt) {
        if (valueType != SQLITE_INTEGER) return "an integer row holds " + describeColumn(st, 2);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return "the integer " + std::to_string(v) + " is out of range";
        s.cache.insert_or_assign(std::move(key), Value(static_cast<int>(v)));
    } else if (kind == kFloat) {
        if (valueType != SQLITE_INTEGER || v < 0 || v > 0xffffffffLL)
            return "a float row holds " + describeColumn(st, 2);
        s.cache.insert_or_assign(std::move(key), Value(std::bit_cast<float>(static_cast<uint32_t>(v))));
    } else if (kind == kText) {
        if (valueType != SQLITE_TEXT && valueType != SQLITE_BLOB) return "a text row holds " + describeColumn(st, 2);
        s.cache.insert_or_assign(std::move(key), Value(columnText(st, 2)));
    } else {
        return "its type " + std::to_string(kind) + " is unknown";
    }
    return {};
}

const char* kQuarantineTable =
    "CREATE TABLE IF NOT EXISTS settings_quarantine(key, type, value, problem TEXT NOT NULL, at INTEGER NOT NULL)";

// Copies the row of key (as stored) to the quarantine table, and takes it out of the settings
// table when remove is set.
int quarantineRow(sqlite3* db, sqlite3_value* key, const std::string& problem, bool remove) {
    int rc = run(db, kQuarantineTable);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db,
                                "INSERT INTO settings_quarantine(key, type, value, problem, at) "
                                "SELECT key, type, value, ?2, ?3 FROM settings WHERE key IS ?1",
                                -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_value(st, 1, key);
        sqlite3_bind_text(st, 2, problem.data(), int(problem.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, int64_t(std::time(nullptr)));
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
    }
    sqlite3_finalize(st);
    st = nullptr;
    if (rc == SQLITE_OK && remove) {
        rc = sqlite3_prepare_v2(db, "DELETE FROM settings WHERE key IS ?1", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_value(st, 1, key);
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
        }
        sqlite3_finalize(st);
    }
    return rc;
}

// Reads every row; what cannot be used is quarantined (writable) or left in place, and logged.
int loadAll(State& s, bool writable) {
    std::vector<Malformed> bad;
    int rc = run(s.db, "SELECT key, type, value FROM settings", [&](sqlite3_stmt* st) {
        std::string problem = loadRow(s, st);
        if (problem.empty()) return;
        bad.push_back({sqlite3_value_dup(sqlite3_column_value(st, 0)), columnText(st, 0), std::move(problem)});
    });
    if ((rc & 0xff) == SQLITE_ERROR) rc = SQLITE_NOTADB;  // a settings table with other columns
    if (rc == SQLITE_OK && !bad.empty()) {
        bool moved = false;
        if (writable && run(s.db, "BEGIN IMMEDIATE") == SQLITE_OK) {
            moved = true;
            for (const Malformed& m : bad)
                if (quarantineRow(s.db, m.key, m.problem, true) != SQLITE_OK) moved = false;
            moved = moved && run(s.db, "COMMIT") == SQLITE_OK;
            if (!moved) run(s.db, "ROLLBACK");
        }
        const char* fate = moved ? "; the row is kept in settings_quarantine and the default is used"
                                 : "; the row is left in place and the default is used";
        for (size_t i = 0; i < bad.size() && i < kMaxLoggedRows; ++i)
            Log::Warning("Settings: " + Log::Quote(bad[i].name) + " in " + s.path + ": " + bad[i].problem + fate);
        if (bad.size() > kMaxLoggedRows)
            Log::Warning("Settings: " + std::to_string(bad.size() - kMaxLoggedRows) + " more malformed rows in " +
                         s.path + (moved ? " kept in settings_quarantine" : " left in place"));
    }
    for (Malformed& m : bad) sqlite3_value_free(m.key);
    return rc;
}

// Checks the file before anything is written, so that a bad file or somebody else's database
// is moved aside untouched. Fills hasTable. The full check, not the quick one: only it sees
// keys out of order, where a lookup misses the stored row and every write adds a twin that
// the next start may read in place of it.
OpenResult checkFile(State& s, bool& hasTable, std::string& why) {
    std::string problem;
    int rc = run(s.db, "PRAGMA integrity_check", [&](sqlite3_stmt* st) {
        std::string line = columnText(st, 0);
        if (line != "ok" && problem.empty()) problem = line;
    });
    auto verdict = [&](int code) {
        why = sqlite3_errstr(code);
        if (isUnreadable(code)) return OpenResult::Unreadable;
        if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) return OpenResult::Busy;
        return OpenResult::CannotWrite;
    };
    if (rc != SQLITE_OK) return verdict(rc);
    if (!problem.empty()) {
        why = problem;
        return OpenResult::Unreadable;
    }
    hasTable = false;
    std::vector<std::string> others;
    rc = run(s.db, "SELECT name FROM sqlite_schema WHERE type = 'table'", [&](sqlite3_stmt* st) {
        std::string name = columnText(st, 0);
        if (name == "settings") hasTable = true;
        else if (name.rfind("sqlite_", 0) != 0) others.push_back(name);
    });
    if (rc != SQLITE_OK) return verdict(rc);
    if (!hasTable && !others.empty()) {
        why = "a database without the settings table, holding " + Log::Quote(others.front()) +
              (others.size() > 1 ? " and " + std::to_string(others.size() - 1) + " more tables" : "");
        return OpenResult::Unreadable;
    }
    return OpenResult::Ok;
}

const char* kSettingsTable =
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value NOT NULL) "
    "WITHOUT ROWID";
const char* kPurchasesTable =
    "CREATE TABLE IF NOT EXISTS purchases(app_order_id TEXT PRIMARY KEY NOT NULL, order_no TEXT NOT NULL DEFAULT '', "
    "product_id TEXT NOT NULL, channel TEXT NOT NULL, price REAL NOT NULL, gold INTEGER NOT NULL, "
    "state INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
    "reason TEXT NOT NULL DEFAULT '', unknown_count INTEGER NOT NULL DEFAULT 0, "
    "unknown_since INTEGER NOT NULL DEFAULT 0)";
// Columns the purchases table gained after its first shape (an order's reason and its back
// end's answers that it does not know it came together, but a table may lack any of them).
constexpr const char* kPurchasesLaterColumns[][2] = {{"reason", "TEXT NOT NULL DEFAULT ''"},
                                                     {"unknown_count", "INTEGER NOT NULL DEFAULT 0"},
                                                     {"unknown_since", "INTEGER NOT NULL DEFAULT 0"}};

// Brings the tables of db to kSchemaVersion in one transaction; version is set to what the file
// has after. A store of a newer build is left as it is (its tables are a superset of ours); a
// file without the settings table is no store yet, whatever its version says.
int migrate(sqlite3* db, const std::string& path, bool hasSettings, int& version) {
    version = 0;
    int rc = run(db, "PRAGMA user_version", [&](sqlite3_stmt* st) { version = sqlite3_column_int(st, 0); });
    if (rc != SQLITE_OK) return rc;
    if (hasSettings && version > kSchemaVersion)
        Log::Warning("Settings: " + path + " was written by a newer build (version " + std::to_string(version) +
                     "); its tables are used as they are");
    // The columns the ledger's reads name are checked whatever the version says: without one
    // (a file edited by hand, an upgrade of the engine's old ledger that went on after one of
    // its column additions failed) every read of an order fails, and an order just written
    // would read back as missing.
    std::set<std::string, std::less<>> columns;
    auto readColumns = [&] {
        columns.clear();
        return run(db, "PRAGMA table_info(purchases)", [&](sqlite3_stmt* st) { columns.insert(columnText(st, 1)); });
    };
    if ((rc = readColumns()) != SQLITE_OK) return rc;
    bool whole = !columns.empty();
    for (const auto& [name, type] : kPurchasesLaterColumns) whole = whole && columns.count(name);
    if (hasSettings && version >= kSchemaVersion && whole) return SQLITE_OK;
    const int found = version;
    if ((rc = run(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
    auto done = [&](int code) {
        if (code != SQLITE_OK) {
            run(db, "ROLLBACK");
            return code;
        }
        if ((code = run(db, "COMMIT")) != SQLITE_OK) {
            run(db, "ROLLBACK");
            return code;
        }
        version = std::max(found, kSchemaVersion);
        return SQLITE_OK;
    };
    for (const char* table : {kSettingsTable, kQuarantineTable, kPurchasesTable})
        if ((rc = run(db, table)) != SQLITE_OK) return done(rc);
    if ((rc = readColumns()) != SQLITE_OK) return done(rc);
    for (const auto& [name, type] : kPurchasesLaterColumns) {
        if (columns.count(name)) continue;
        std::string sql = std::string("ALTER TABLE purchases ADD COLUMN ") + name + " " + type;
        if ((rc = run(db, sql.c_str())) != SQLITE_OK) return done(rc);
    }
    // A newer build's version stays: its tables are a superset of ours.
    return done(found > kSchemaVersion ? SQLITE_OK : run(db, versionStatement(kSchemaVersion).c_str()));
}

OpenResult openWritable(State& s, bool loadValues, std::string& why) {
    // One game at a time writes the file: a second copy reads it and keeps its changes to itself.
    int fd = ::open(s.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return errno == EISDIR ? OpenResult::Failed : OpenResult::CannotWrite;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        why = "another copy of the game is using it";
        return OpenResult::Owned;
    }
    s.lockFd = fd;

    auto fail = [&](OpenResult r) {
        closeDb(s);
        return r;
    };
    int rc = sqlite3_open_v2(s.path.c_str(), &s.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        why = sqlite3_errmsg(s.db);
        return fail(isUnreadable(rc) ? OpenResult::Unreadable : OpenResult::CannotWrite);
    }
    if (sqlite3_db_readonly(s.db, "main") == 1) {
        why = "the file is read-only";
        return fail(OpenResult::CannotWrite);
    }
    bool hasTable = false;
    OpenResult checked = checkFile(s, hasTable, why);
    if (checked != OpenResult::Ok) return fail(checked);
    if (loadValues && hasTable) {
        rc = loadAll(s, true);
        if (rc != SQLITE_OK) {
            why = sqlite3_errstr(rc);
            return fail(isUnreadable(rc) ? OpenResult::Unreadable : OpenResult::CannotWrite);
        }
    }

    auto setup = [&](const char* sql) {
        rc = run(s.db, sql);
        if (rc != SQLITE_OK) why = std::string(sql) + ": " + sqlite3_errmsg(s.db);
        return rc == SQLITE_OK;
    };
    // Small pages: a Set rewrites one page, so this is what each write costs in the log.
    // Only takes effect when the file is new.
    if (!setup("PRAGMA page_size=1024")) return fail(OpenResult::CannotWrite);
    std::string mode;
    rc = run(s.db, "PRAGMA journal_mode=WAL", [&](sqlite3_stmt* st) { mode = columnText(st, 0); });
    if (rc != SQLITE_OK || mode != "wal") {
        why = "cannot switch to a write-ahead log (" + (rc != SQLITE_OK ? std::string(sqlite3_errstr(rc)) : mode) + ")";
        return fail(OpenResult::CannotWrite);
    }
    // Commits do not sync; checkpoints do. A power loss can cost the last writes, never the file.
    if (!setup("PRAGMA synchronous=NORMAL")) return fail(OpenResult::CannotWrite);
    std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kJournalSizeLimit);
    if (!setup(limit.c_str())) return fail(OpenResult::CannotWrite);
    if (int v = migrate(s.db, s.path, hasTable, s.version); v != SQLITE_OK) {
        why = std::string("cannot bring the tables up to date: ") + sqlite3_errstr(v);
        return fail(OpenResult::CannotWrite);
    }

    auto prepare = [&](const char* sql, sqlite3_stmt** st) {
        return sqlite3_prepare_v3(s.db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
    };
    rc = prepare("INSERT INTO settings(key, type, value) VALUES(?1, ?2, ?3) "
                 "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                 &s.upsert);
    if (rc == SQLITE_OK) rc = prepare("DELETE FROM settings WHERE key = ?1", &s.erase);
    if (rc == SQLITE_OK) rc = prepare("DELETE FROM settings", &s.eraseAll);
    if (rc != SQLITE_OK) {
        why = sqlite3_errmsg(s.db);
        return fail(OpenResult::CannotWrite);
    }

    // Our own hook replaces the automatic checkpoints (they fsync inside a commit).
    sqlite3_wal_hook(s.db, onWalCommit, &s);
    s.walFrames = 0;
    s.logDirty = false;
    int pageSize = 1024;
    run(s.db, "PRAGMA page_size", [&](sqlite3_stmt* st) { pageSize = std::max(512, sqlite3_column_int(st, 0)); });
    s.checkpointFrames = kCheckpointBytes / pageSize;
    s.behindFrames = kWorkerBehindBytes / pageSize;
    if (s.workerMode) s.worker.start(s.path, s.version);
    return OpenResult::Ok;
}

// Reads a store that cannot be written: in place when SQLite can, else from a private copy
// (a log without its index, in a folder where the index cannot be made).
OpenResult openReadOnly(State& s, std::string& why) {
    std::error_code ec;
    if (!fs::exists(s.path, ec)) return OpenResult::NoFile;
    auto attempt = [&](const std::string& file, int flags) {
        int rc = sqlite3_open_v2(file.c_str(), &s.db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
        if (rc == SQLITE_OK) rc = run(s.db, "PRAGMA query_only=1");
        bool hasTable = false;
        OpenResult r = rc == SQLITE_OK ? checkFile(s, hasTable, why)
                                       : (why = sqlite3_errstr(rc), isUnreadable(rc) ? OpenResult::Unreadable
                                                                                     : OpenResult::CannotWrite);
        if (r == OpenResult::Ok && hasTable) {
            rc = loadAll(s, false);
            if (rc != SQLITE_OK) {
                why = sqlite3_errstr(rc);
                r = isUnreadable(rc) ? OpenResult::Unreadable : OpenResult::CannotWrite;
            }
        }
        if (r != OpenResult::Ok) {
            sqlite3_close(s.db);
            s.db = nullptr;
            s.cache.clear();
        }
        return r;
    };
    OpenResult r = attempt(s.path, SQLITE_OPEN_READONLY);
    if (r != OpenResult::CannotWrite) return r;

    std::string tmpl = (fs::temp_directory_path(ec) / "fishgame-settings-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return r;
    s.snapshotDir = tmpl;
    std::string copy = s.snapshotDir + "/settings.db";
    fs::copy_file(s.path, copy, ec);
    if (!ec && fs::exists(s.path + "-wal")) fs::copy_file(s.path + "-wal", copy + "-wal", ec);
    if (ec) {
        why = ec.message();
        removeSnapshot(s);
        return OpenResult::Failed;
    }
    r = attempt(copy, SQLITE_OPEN_READWRITE);
    if (r != OpenResult::Ok) removeSnapshot(s);
    return r;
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
    // The index is rebuilt from the log whenever it is needed: it holds nothing of its own.
    fs::remove(path + "-shm", ec);
    for (const char* suffix : {"-wal", "-journal"}) {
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

// The first failure of an outage is logged; the rest wait for the retry quietly.
void writeFailed(State& s, int rc, std::string_view what, std::string_view key = {}) {
    s.pending = true;
    s.lastAttempt = s.now;
    if (s.outageLogged) return;
    s.outageLogged = true;
    std::string subject(what);
    if (!key.empty()) subject += " " + Log::Quote(key);
    Log::Error("Settings: could not " + subject + " in " + s.path + ": " + sqlite3_errstr(rc) + " (code " +
               std::to_string(rc) + "); the game goes on with the values in memory and stores them when "
               "writing works again");
}

// Steps a bound write statement and leaves it ready for reuse. A store busy for a moment (the
// worker restarting the log) is no failure: with busy given, it is only reported there.
bool step(State& s, sqlite3_stmt* st, std::string_view what, std::string_view key = {}, bool* busy = nullptr) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (busy && (rc & 0xff) == SQLITE_BUSY) {
        *busy = true;
        return false;
    }
    if (rc != SQLITE_DONE) {
        writeFailed(s, sqlite3_extended_errcode(s.db), what, key);
        return false;
    }
    return true;
}

void bindKey(sqlite3_stmt* st, std::string_view key) {
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

bool writeRow(State& s, std::string_view key, const Value& v, std::string_view what, bool* busy = nullptr) {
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
    return step(s, st, what, key, busy);
}

// After a full checkpoint the next commit starts the log over and syncs its new header.
// One small commit here keeps that sync out of the next Set.
void restartLog(State& s) {
    run(s.db, versionStatement(s.version).c_str());
    s.logDirty = false;
}

bool checkpointNow(State& s, int mode) {
    int logFrames = 0, copied = 0;
    std::unique_lock<std::mutex> lock(s.worker.busy(), std::defer_lock);
    if (s.worker.running()) lock.lock();
    int rc = sqlite3_wal_checkpoint_v2(s.db, nullptr, mode, &logFrames, &copied);
    if (rc != SQLITE_OK) return false;
    return logFrames == copied;
}

// Rewrites the whole table from the cache.
bool resync(State& s) {
    if (int rc = run(s.db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        if ((rc & 0xff) != SQLITE_BUSY) writeFailed(s, rc, "start rewriting the settings");
        return false;
    }
    bool ok = step(s, s.eraseAll, "rewrite the settings");
    for (auto it = s.cache.begin(); ok && it != s.cache.end(); ++it) ok = writeRow(s, it->first, it->second, "rewrite");
    if (ok && run(s.db, "COMMIT") == SQLITE_OK) return true;
    if (ok) writeFailed(s, sqlite3_extended_errcode(s.db), "rewrite the settings");
    run(s.db, "ROLLBACK");
    return false;
}

// Writes the keys whose writes found the store busy or the worker copying, as they are now.
// Waits for no pass unless asked to (before a transaction that must follow them).
void flushDeferred(State& s, bool duringPass = false) {
    if (s.deferred.empty() || s.mode != Mode::Writable || s.pending) return;
    if (!duringPass && s.worker.copying()) return;
    if (int rc = run(s.db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        if ((rc & 0xff) != SQLITE_BUSY) writeFailed(s, rc, "store");
        return;
    }
    bool ok = true;
    for (auto it = s.deferred.begin(); ok && it != s.deferred.end(); ++it) {
        auto c = s.cache.find(*it);
        if (c != s.cache.end()) {
            ok = writeRow(s, c->first, c->second, "store");
        } else {
            bindKey(s.erase, *it);
            ok = step(s, s.erase, "delete", *it);
        }
    }
    if (ok && run(s.db, "COMMIT") != SQLITE_OK) {
        writeFailed(s, sqlite3_extended_errcode(s.db), "store");
        ok = false;
    }
    if (!ok) run(s.db, "ROLLBACK");
    s.deferred.clear();  // stored, or part of the outage's rewrite
}

// Another go at storing what the disk lacks: the rewrite, or first the writable store.
void retry(State& s) {
    s.lastAttempt = s.now;
    if (s.mode == Mode::ReadOnly) {
        if (!s.retryOpen) return;
        sqlite3* ro = s.db;
        std::string roSnapshot = s.snapshotDir;
        s.db = nullptr;
        s.snapshotDir.clear();
        std::string why;
        // Read again only to quarantine what is malformed: the values in memory are newer.
        Cache mine = std::move(s.cache);
        s.cache.clear();
        OpenResult r = openWritable(s, true, why);
        s.cache = std::move(mine);
        if (r != OpenResult::Ok) {
            s.db = ro;
            s.snapshotDir = roSnapshot;
            return;
        }
        forgetStatements(s, ro);
        sqlite3_close(ro);
        if (!roSnapshot.empty()) {
            std::error_code ec;
            fs::remove_all(roSnapshot, ec);
        }
        s.mode = Mode::Writable;
        s.pending = true;
        s.outageLogged = true;  // the read-only warning was this outage's line
    }
    if (!s.pending) return;
    if (!resync(s)) return;
    s.pending = false;
    s.deferred.clear();
    if (s.outageLogged) Log::Info("Settings: every value is stored in " + s.path + " again");
    s.outageLogged = false;
}

template <typename T>
constexpr const char* typeName() {
    if constexpr (std::is_same_v<T, int>) return "an integer";
    else if constexpr (std::is_same_v<T, float>) return "a float";
    else return "a text";
}

// A value read as another type than it holds: the reader gets its default, the row is kept.
template <typename T>
void reportMismatch(State& s, std::string_view key, const Value& held) {
    if (s.reportedKeys.count(key)) return;
    s.reportedKeys.insert(std::string(key));
    const char* heldName = std::holds_alternative<int>(held) ? "an integer"
                           : std::holds_alternative<float>(held) ? "a float"
                                                                 : "a text";
    std::string problem = std::string("read as ") + typeName<T>() + " but holds " + heldName;
    std::string fate = "the default is used";
    if (s.mode == Mode::Writable && !s.pending) {
        sqlite3_value* k = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(s.db, "SELECT ?1", -1, &st, nullptr) == SQLITE_OK) {
            bindKey(st, key);
            if (sqlite3_step(st) == SQLITE_ROW) k = sqlite3_value_dup(sqlite3_column_value(st, 0));
        }
        sqlite3_finalize(st);
        if (k && quarantineRow(s.db, k, problem, false) == SQLITE_OK)
            fate = "the stored row is copied to settings_quarantine and " + fate;
        sqlite3_value_free(k);
    }
    Log::Warning("Settings: " + Log::Quote(key) + " " + problem + "; " + fate);
}

template <typename T>
const T* find(std::string_view key) {
    State& s = cur();
    auto it = s.cache.find(key);
    if (it == s.cache.end()) return nullptr;
    const T* v = std::get_if<T>(&it->second);
    if (!v) reportMismatch<T>(s, key, it->second);
    return v;
}

// Whether a change of key goes to the file now; if not, it is kept for later: in memory alone,
// with the outage's rewrite, or (while the worker copies the log, and until what waited is
// written) in one transaction at the first write or Poll after the pass.
bool storesNow(State& s, std::string_view key) {
    if (s.mode == Mode::Memory) return false;
    if (s.mode == Mode::ReadOnly || s.pending) {
        s.pending = true;
        return false;
    }
    if (!s.inTransaction && (s.worker.copying() || !s.deferred.empty())) {
        s.deferred.insert(std::string(key));
        flushDeferred(s);
        return false;
    }
    return true;
}

void put(std::string_view key, Value v) {
    State& s = cur();
    auto it = s.cache.find(key);
    if (it == s.cache.end())
        it = s.cache.emplace(std::string(key), std::move(v)).first;
    else
        it->second = std::move(v);
    if (!storesNow(s, key)) return;
    bool busy = false;
    if (!writeRow(s, key, it->second, "store", &busy) && busy) s.deferred.insert(std::string(key));
}

void closeMemory(State& s) {
    forgetStatements(s, s.memDb);
    sqlite3_close(s.memDb);
    s.memDb = nullptr;
}

void closeStore(State& s);

// The orders written while the store lived in memory: the insert that writes one again, and
// each row's columns as stored.
struct Rows {
    std::string insert;
    std::vector<std::vector<sqlite3_value*>> rows;
    bool empty() const { return rows.empty(); }
    size_t size() const { return rows.size(); }
};

Rows takeMemoryOrders(State& s) {
    Rows out;
    if (!s.memDb) return out;
    run(s.memDb, "SELECT * FROM purchases", [&](sqlite3_stmt* st) {
        const int n = sqlite3_column_count(st);
        if (out.insert.empty()) {
            std::string names, marks;
            for (int i = 0; i < n; ++i) {
                names += (i ? ", " : "") + std::string(sqlite3_column_name(st, i));
                marks += i ? ", ?" : "?";
            }
            out.insert = "INSERT OR IGNORE INTO purchases(" + names + ") VALUES(" + marks + ")";
        }
        auto& row = out.rows.emplace_back();
        for (int i = 0; i < n; ++i) row.push_back(sqlite3_value_dup(sqlite3_column_value(st, i)));
    });
    return out;
}

sqlite3* tablesDb(State& s);

// An order written is kept: those of the time in memory go into the file just opened (one the
// file already holds stays as the file has it). Only tests write orders before the open; the
// game opens its file first and sells nothing while no file takes writes.
void carryOrders(State& s, Rows& rows) {
    if (rows.empty()) return;
    // A store that did not open keeps them in memory again; one read-only cannot take them.
    sqlite3* db = s.mode == Mode::Writable ? s.db : s.mode == Mode::Memory ? tablesDb(s) : nullptr;
    bool ok = db && run(db, "BEGIN IMMEDIATE") == SQLITE_OK;
    if (ok) {
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db, rows.insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
        for (auto it = rows.rows.begin(); ok && it != rows.rows.end(); ++it) {
            for (size_t i = 0; i < it->size(); ++i) sqlite3_bind_value(st, int(i) + 1, (*it)[i]);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        ok = ok && run(db, "COMMIT") == SQLITE_OK;
        if (!ok) run(db, "ROLLBACK");
    }
    if (!ok)
        Log::Error("Settings: " + std::to_string(rows.size()) + " orders written before " + s.path +
                   " opened could not be kept" + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string()));
    for (auto& row : rows.rows)
        for (sqlite3_value* v : row) sqlite3_value_free(v);
    rows.rows.clear();
}

bool openStore(State& s, const std::string& path) {
    Rows orders = takeMemoryOrders(s);
    struct Carry {
        State& s;
        Rows& rows;
        ~Carry() { carryOrders(s, rows); }  // on every way out of the open
    } carry{s, orders};
    closeStore(s);
    closeMemory(s);  // the in-memory tables go with the in-memory copy (their orders are carried)
    s.cache.clear();
    s.reportedKeys.clear();
    s.deferred.clear();
    s.path = path;
    s.pending = false;
    s.retryOpen = false;
    s.outageLogged = false;
    s.lastAttempt = s.now;
    s.mode = Mode::Memory;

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
    OpenResult r = openWritable(s, true, why);
    if (r == OpenResult::Unreadable) {
        s.cache.clear();
        std::string moveWhy;
        std::string moved = moveAside(path, moveWhy);
        if (moved.empty()) {
            Log::Error("Settings: " + path + " is not a readable settings database (" + why +
                       ") and cannot be moved aside (" + moveWhy + "); settings are kept in memory only");
            return false;
        }
        Log::Error("Settings: " + path + " is not a readable settings database (" + why + "); moved it to " + moved +
                   " and started a fresh store");
        r = openWritable(s, true, why);
    }
    if (r == OpenResult::Ok) {
        s.mode = Mode::Writable;
        return true;
    }
    s.cache.clear();
    if (r == OpenResult::CannotWrite || r == OpenResult::Owned) {
        std::string roWhy;
        OpenResult ro = openReadOnly(s, roWhy);
        if (ro == OpenResult::NoFile &&
            sqlite3_open_v2(":memory:", &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            run(s.db, "PRAGMA query_only=1");  // other tables refuse writes as the file would
        if (ro == OpenResult::Ok || ro == OpenResult::NoFile) {
            s.mode = Mode::ReadOnly;
            s.retryOpen = r == OpenResult::CannotWrite;
            s.outageLogged = true;
            Log::Warning("Settings: cannot write " + path + " (" + why + "); " +
                         (ro == OpenResult::NoFile ? std::string("starting with the defaults")
                                                   : "playing with the stored values read-only") +
                         (s.retryOpen ? ", keeping changes in memory until writing works again"
                                      : ", keeping this copy's changes in memory"));
            return ro == OpenResult::Ok;
        }
        why += "; reading it failed too: " + roWhy;
    }
    Log::Error("Settings: cannot open " + path + " (" + why + "); settings are kept in memory only");
    return false;
}

void closeStore(State& s) {
    if (s.mode == Mode::Memory) return;
    s.worker.stop();
    flushDeferred(s, true);
    if (s.pending) retry(s);
    if (s.pending) Log::Error("Settings: closing " + s.path + " with values that could not be stored");
    if (s.mode == Mode::Writable) checkpointNow(s, SQLITE_CHECKPOINT_TRUNCATE);
    finalizeAll(s);
    if (s.db && sqlite3_close(s.db) != SQLITE_OK)
        Log::Error("Settings: closing " + s.path + " failed: " + sqlite3_errmsg(s.db));
    s.db = nullptr;
    closeDb(s);
    s.mode = Mode::Memory;
    s.pending = false;
}

void poll(State& s, double now) {
    flushDeferred(s);
    s.now = now;
    if (now < s.lastAttempt) s.lastAttempt = now;  // a new clock (another world)
    bool due = s.pending || (s.mode == Mode::ReadOnly && s.retryOpen);
    if (due && now - s.lastAttempt >= Settings::kRetrySeconds) retry(s);
}

void idle(State& s) {
    if (s.mode == Mode::Memory) return;
    flushDeferred(s);
    if (s.pending) retry(s);
    if (s.mode != Mode::Writable || !s.logDirty) return;
    if (s.worker.running()) s.worker.request();
    else if (checkpointNow(s, SQLITE_CHECKPOINT_PASSIVE)) restartLog(s);
}

// The connection of the other tables: the file's, or (without a file) one in memory of the
// current shape, made on first use.
sqlite3* tablesDb(State& s) {
    if (s.mode != Mode::Memory) return s.db;
    if (s.memDb) return s.memDb;
    int version = 0;
    if (sqlite3_open_v2(":memory:", &s.memDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        migrate(s.memDb, ":memory:", false, version) != SQLITE_OK) {
        Log::Error(std::string("Settings: cannot make the tables in memory: ") + sqlite3_errmsg(s.memDb));
        sqlite3_close(s.memDb);
        s.memDb = nullptr;
    }
    return s.memDb;
}

sqlite3_stmt* preparedOn(State& s, sqlite3* db, const char* sql) {
    if (!db) return nullptr;
    if (s.stmtDb != db) {
        forgetStatements(s, s.stmtDb);
        s.stmtDb = db;
    }
    for (auto& [text, st] : s.stmts)
        if (text == sql) return st;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        Log::Error(std::string("Settings: cannot prepare a statement on ") + s.path + ": " + sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return nullptr;
    }
    s.stmts.emplace_back(sql, st);
    return st;
}

}  // namespace

bool Settings::Open(const std::string& path) { return openStore(cur(), path); }
void Settings::Close() { closeStore(cur()); }
void Settings::Poll(double now) { poll(cur(), now); }
void Settings::Idle() { idle(cur()); }

void Settings::UseLogWorker(bool worker) { cur().workerMode = worker; }

bool Settings::IsOpen() { return cur().mode != Mode::Memory; }
bool Settings::IsWritable() {
    const State& s = cur();
    return s.mode == Mode::Writable && !s.pending;
}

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
    const Cache& c = cur().cache;
    return c.find(key) != c.end();
}

void Settings::DeleteKey(std::string_view key) {
    State& s = cur();
    auto it = s.cache.find(key);
    if (it == s.cache.end()) return;
    s.cache.erase(it);
    if (!storesNow(s, key)) return;
    bindKey(s.erase, key);
    bool busy = false;
    if (!step(s, s.erase, "delete", key, &busy) && busy) s.deferred.insert(std::string(key));
}

void Settings::DeleteAll() {
    State& s = cur();
    s.cache.clear();
    if (s.mode == Mode::Memory) return;
    if (s.mode == Mode::ReadOnly || s.pending) {
        s.pending = true;
        return;
    }
    bool busy = false;
    if (!step(s, s.eraseAll, "delete all settings", {}, &busy) && busy) s.pending = true;  // rewritten at the retry
    s.deferred.clear();
}

bool Settings::Checkpoint() {
    State& s = cur();
    if (s.mode != Mode::Writable) return false;
    s.worker.drain();
    if (!checkpointNow(s, SQLITE_CHECKPOINT_PASSIVE)) return false;
    restartLog(s);
    return true;
}

sqlite3* Settings::Connection() { return cur().db; }

Store::Store(engine::Context& ctx) : ctx_(ctx), state_(std::make_unique<State>()) {
    // The store's part in the context's life: retries at every frame's end, housekeeping at
    // the safe moments.
    frameHook_ = ctx.AddHook(engine::Context::Moment::FrameEnd,
                             [this] { poll(*state_, engine::Time::realtimeSinceStartupAsDouble()); });
    idleHook_ = ctx.AddHook(engine::Context::Moment::Idle, [this] { idle(*state_); });
}

Store::~Store() {
    ctx_.RemoveHook(frameHook_);
    ctx_.RemoveHook(idleHook_);
    closeStore(*state_);
    closeMemory(*state_);
}

Store& Store::of(engine::Context& ctx) {
    constexpr auto slot = engine::detail::Module::StoredSettings;
    if (Store* s = ctx.moduleIfMade<Store>(slot)) return *s;
    return ctx.adopt(slot, std::make_unique<Store>(ctx));
}

Store& Store::current() { return of(engine::Context::current()); }

Transaction::Transaction(Store& store) : store_(store) {
    State& s = store.state();
    if (s.inTransaction) {
        Log::Error("Settings: a transaction inside a transaction is refused");
        return;
    }
    if (s.mode == Mode::Memory) {
        sqlite3* m = tablesDb(s);
        if (!m || run(m, "BEGIN") != SQLITE_OK) return;
        db_ = m;
        s.inTransaction = true;
        return;
    }
    // Nothing may be committed beside values the disk does not have yet: store those first.
    flushDeferred(s, true);
    if (s.pending) retry(s);
    if (s.mode != Mode::Writable || s.pending) return;
    // The worker holds the write lock only for a moment (a log restart and its sync).
    sqlite3_busy_timeout(s.db, 200);
    int begun = run(s.db, "BEGIN IMMEDIATE");
    sqlite3_busy_timeout(s.db, 0);
    if (begun != SQLITE_OK) {
        Log::Error(std::string("Settings: cannot start a transaction in ") + s.path + ": " + sqlite3_errstr(begun));
        return;
    }
    db_ = s.db;
    onFile_ = true;
    s.inTransaction = true;
}

Transaction::~Transaction() {
    if (db_) end(false);
}

sqlite3_stmt* Transaction::prepared(const char* sql) { return db_ ? preparedOn(store_.state(), db_, sql) : nullptr; }

bool Transaction::commit(const std::function<void()>& justBefore) {
    if (!db_) return false;
    State& s = store_.state();
    bool ok = true;
    if (onFile_)
        for (auto it = ints_.begin(); ok && it != ints_.end(); ++it) ok = writeRow(s, it->first, Value(it->second), "store");
    if (ok && justBefore) justBefore();
    ok = ok && run(db_, "COMMIT") == SQLITE_OK;
    end(ok);
    if (!ok) return false;
    for (auto& [key, v] : ints_) s.cache.insert_or_assign(key, Value(v));
    return true;
}

void Transaction::end(bool committed) {
    if (!committed) run(db_, "ROLLBACK");
    store_.state().inTransaction = false;
    db_ = nullptr;
}

namespace detail {
sqlite3* TablesDb(Store& store) { return tablesDb(store.state()); }
sqlite3_stmt* Prepared(Store& store, sqlite3* db, const char* sql) { return preparedOn(store.state(), db, sql); }
bool Durable(Store& store) {
    const State& s = store.state();
    return s.mode == Mode::Writable && !s.pending && s.db;
}
}  // namespace detail

}  // namespace store
