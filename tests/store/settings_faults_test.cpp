// Stored settings against real faults of real files: read-only folders and files, full disks,
// malformed rows, somebody else's database, a second copy of the game.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/testing.h"
#include "store/settings.h"
#include "store/transaction.h"
#include "support/child_process.h"

using namespace engine;
using fishgame::testing::ChildArg;
using fishgame::testing::ChildProcess;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mounts need root and a mount namespace of our own; entered once for the whole process.
bool privateMounts() {
    static int ok = -1;
    if (ok < 0)
        ok = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok == 1;
}

// A path (folder or file) made read-only in place by a bind mount, or without write
// permission where no mount can be made (not root); nothing stops root then.
class ReadOnly {
public:
    explicit ReadOnly(const fs::path& p) : path_(p) {
        if (privateMounts()) {
            mounted_ = mount(p.c_str(), p.c_str(), nullptr, MS_BIND, nullptr) == 0;
            on_ = mounted_ && mount(nullptr, p.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        } else if (geteuid() != 0) {
            fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            on_ = true;
        }
    }
    ~ReadOnly() {
        Writable();
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool on() const { return on_; }
    void Writable() {
        if (!on_) return;
        if (mounted_) mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr);
        else fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
        on_ = false;
    }

private:
    fs::path path_;
    bool mounted_ = false;
    bool on_ = false;
};

// A small tmpfs at dir (a real disk that fills up).
class SmallDisk {
public:
    SmallDisk(const fs::path& dir, int kb) : dir_(dir) {
        std::string opts = "size=" + std::to_string(kb) + "k";
        on_ = privateMounts() && mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    }
    ~SmallDisk() {
        if (on_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool on() const { return on_; }
    // Fills what is left with one file.
    void Fill() {
        int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    void Free() { fs::remove(dir_ / "filler"); }

private:
    fs::path dir_;
    bool on_ = false;
};

int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Runs sql on a file directly, as another program or a hand edit would.
void editFile(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"prepare failed"};
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c) row += "|";
            const unsigned char* t = sqlite3_column_text(st, c);
            row += sqlite3_column_type(st, c) == SQLITE_INTEGER ? "i:" : sqlite3_column_type(st, c) == SQLITE_TEXT ? "t:" : "?:";
            row += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
}

class SettingsFaultTest : public ::testing::Test {
protected:
    // The store lives in a context; a harness a test makes has its own.
    engine::Context context_;
    engine::Context::Scope scope_{context_};

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "settings-fault-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "settings.db").string();
        store::Settings::Close();
        store::Settings::DeleteAll();
    }
    void TearDown() override {
        store::Settings::Close();
        store::Settings::DeleteAll();
        store::Settings::Poll(0);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void storePlayer() {
        ASSERT_TRUE(store::Settings::Open(path_));
        store::Settings::SetInt("gold", 1234);
        store::Settings::SetInt("level", 7);
        store::Settings::SetFloat("EXP", 12.5f);
        store::Settings::SetString("datetime", "Tue 05 Mar 3:07 PM 2019");
    }
    void expectPlayer(int gold, int level) {
        EXPECT_EQ(store::Settings::GetInt("gold", 1000), gold);
        EXPECT_EQ(store::Settings::GetInt("level", 1), level);
        EXPECT_EQ(store::Settings::GetFloat("EXP"), 12.5f);
        EXPECT_EQ(store::Settings::GetString("datetime"), "Tue 05 Mar 3:07 PM 2019");
    }
    void reopen() {
        store::Settings::Close();
        store::Settings::DeleteAll();
        ASSERT_TRUE(store::Settings::Open(path_));
    }

    fs::path dir_;
    std::string path_;
};

// Each leaves the player's store in dir (closed) and makes it unwritable; the returned
// guard makes it writable again.
struct Unwritable {
    const char* name;
    std::function<std::unique_ptr<ReadOnly>(SettingsFaultTest&, const fs::path& dir, const std::string& path)> make;
};

TEST_F(SettingsFaultTest, AStoreThatCannotBeWrittenPlaysWithThePlayersValuesAndStoresThemLater) {
    const Unwritable cases[] = {
        {"read-only folder after a clean quit",
         [](SettingsFaultTest&, const fs::path& dir, const std::string&) { return std::make_unique<ReadOnly>(dir); }},
        {"read-only folder after a crash (the log holds the last values)",
         [](SettingsFaultTest&, const fs::path& dir, const std::string& path) {
             // The files as a killed game leaves them: copied while the store is open.
             fs::path live = dir / "live";
             fs::create_directory(live);
             EXPECT_TRUE(store::Settings::Open((live / "settings.db").string()));
             store::Settings::SetInt("gold", 1234);
             store::Settings::SetInt("level", 7);
             store::Settings::SetFloat("EXP", 12.5f);
             store::Settings::SetString("datetime", "Tue 05 Mar 3:07 PM 2019");
             fs::remove(path);
             fs::copy_file(live / "settings.db", path);
             fs::copy_file(live / "settings.db-wal", path + "-wal");
             store::Settings::Close();
             store::Settings::DeleteAll();
             fs::remove_all(live);
             EXPECT_GT(fs::file_size(path + "-wal"), 0u);
             return std::make_unique<ReadOnly>(dir);
         }},
        {"read-only file in a writable folder",
         [](SettingsFaultTest&, const fs::path&, const std::string& path) { return std::make_unique<ReadOnly>(path); }},
    };
    for (const Unwritable& c : cases) {
        SCOPED_TRACE(c.name);
        storePlayer();
        store::Settings::Close();
        store::Settings::DeleteAll();
        std::unique_ptr<ReadOnly> ro = c.make(*this, dir_, path_);
        if (!ro->on()) GTEST_SKIP() << "cannot make a read-only folder here";
        std::string before = readFile(path_);

        LogCapture log;
        double t = 100;
        store::Settings::Poll(t);
        EXPECT_TRUE(store::Settings::Open(path_));
        EXPECT_TRUE(store::Settings::IsOpen());
        EXPECT_FALSE(store::Settings::IsWritable());
        expectPlayer(1234, 7);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, LogLevel::Warning);
        EXPECT_TRUE(log.contains(path_));

        // Play on: changes stay in memory, retries fail quietly.
        store::Settings::SetInt("gold", 1300);
        store::Settings::SetInt("level", 8);
        for (int i = 0; i < 10; ++i) store::Settings::Poll(t += 1);
        store::Settings::Idle();
        expectPlayer(1300, 8);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(readFile(path_), before);

        // Writable again: stored within one retry.
        ro->Writable();
        store::Settings::Poll(t += store::Settings::kRetrySeconds);
        EXPECT_TRUE(store::Settings::IsWritable());
        EXPECT_TRUE(log.contains(LogLevel::Info, path_));
        EXPECT_EQ(log.lines().size(), 2u);
        ro.reset();
        reopen();
        expectPlayer(1300, 8);
        store::Settings::Close();
        store::Settings::DeleteAll();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
    }
}

TEST_F(SettingsFaultTest, AFullDiskDuringPlayIsRetriedWithinSecondsWithOneLineAnOutage) {
    engine::testing::Harness h;  // the frame loop drives the retries
    store::Settings::Open(path_);
    store::Settings::SetInt("gold", 1000);
    sqlite3* db = store::Settings::Connection();
    ASSERT_NE(db, nullptr);
    LogCapture log;
    auto errors = [&] {
        int n = 0;
        for (const LogLine& l : log.lines()) n += l.level == LogLevel::Error;
        return n;
    };
    int key = 0;
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        // The file may not grow: every new page fails as on a full disk.
        std::vector<std::string> pages = rows(db, "PRAGMA page_count");
        ASSERT_EQ(pages.size(), 1u);
        exec(db, "PRAGMA max_page_count=" + pages[0].substr(2));
        for (int frame = 0; frame < 120; ++frame) {
            store::Settings::SetInt("gold", store::Settings::GetInt("gold") + 1);
            store::Settings::SetString("note" + std::to_string(key++), std::string(300, 'n'));
            h.Step();
        }
        EXPECT_FALSE(store::Settings::IsWritable());
        EXPECT_EQ(errors(), outage);

        exec(db, "PRAGMA max_page_count=1000000");
        int frames = 0;
        while (!store::Settings::IsWritable() && frames < 600) {
            h.Step();
            ++frames;
        }
        EXPECT_TRUE(store::Settings::IsWritable());
        EXPECT_LE(frames, int(store::Settings::kRetrySeconds * 60) + 1);
        EXPECT_EQ(errors(), outage);
        EXPECT_EQ(log.count("every value is stored"), outage);
    }
    int gold = store::Settings::GetInt("gold");
    EXPECT_EQ(gold, 1240);
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold"), 1240);
    for (int k = 0; k < key; ++k) EXPECT_TRUE(store::Settings::HasKey("note" + std::to_string(k))) << k;
}

TEST_F(SettingsFaultTest, AFullDiskBeforeTheStoreIsInWalModeKeepsThePlayersValues) {
    SmallDisk disk(dir_, 256);
    if (!disk.on()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // A store in rollback-journal mode, as an older build or another tool leaves it.
    editFile(path_,
             "PRAGMA journal_mode=DELETE; CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
             "value NOT NULL) WITHOUT ROWID; INSERT INTO settings VALUES('gold', 1, 4321), ('level', 1, 9)");
    disk.Fill();

    LogCapture log;
    store::Settings::Poll(50);
    EXPECT_TRUE(store::Settings::Open(path_));
    EXPECT_FALSE(store::Settings::IsWritable());
    EXPECT_EQ(store::Settings::GetInt("gold", 1000), 4321);
    EXPECT_EQ(store::Settings::GetInt("level", 1), 9);
    EXPECT_EQ(log.lines().size(), 1u);
    store::Settings::SetInt("gold", 4000);

    disk.Free();
    store::Settings::Poll(50 + store::Settings::kRetrySeconds);
    EXPECT_TRUE(store::Settings::IsWritable());
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold", 1000), 4000);
    EXPECT_EQ(store::Settings::GetInt("level", 1), 9);
}

TEST_F(SettingsFaultTest, MalformedRowsAreQuarantinedByKeyBeforeTheDefaultIsUsed) {
    storePlayer();
    store::Settings::Close();
    store::Settings::DeleteAll();
    editFile(path_,
             "UPDATE settings SET value = 'lots' WHERE key = 'gold';"             // an integer row holding text
             "INSERT INTO settings VALUES('itemx2', 1, 1099511627776);"           // out of range
             "UPDATE settings SET value = 20190305 WHERE key = 'datetime';"       // a text row holding a number
             "UPDATE settings SET value = 2.5 WHERE key = 'EXP';"                 // a float row holding a real
             "INSERT INTO settings VALUES('future', 9, 1);"                       // a type this code does not know
             "INSERT INTO settings VALUES(x'6e756c00ff', 1, 'x');");              // a key that needs escaping
    struct Expect {
        const char* key;  // as logged
        const char* problem;
    };
    const Expect expected[] = {
        {"\"gold\"", "integer row holds the text \"lots\""},
        {"\"itemx2\"", "1099511627776 is out of range"},
        {"\"datetime\"", "text row holds the integer 20190305"},
        {"\"EXP\"", "float row holds the real number"},
        {"\"future\"", "type 9 is unknown"},
        {"\"nul\\x00\\xff\"", "integer row holds the text"},
    };

    LogCapture log;
    ASSERT_TRUE(store::Settings::Open(path_));
    EXPECT_EQ(store::Settings::GetInt("gold", 1000), 1000);
    EXPECT_EQ(store::Settings::GetInt("itemx2", 0), 0);
    EXPECT_EQ(store::Settings::GetString("datetime", "none"), "none");
    EXPECT_EQ(store::Settings::GetInt("level", 1), 7);  // the good rows load
    ASSERT_EQ(log.lines().size(), std::size(expected));
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.key);
        bool found = false;
        for (const LogLine& l : log.lines())
            found = found || (l.text.find(std::string(e.key) + " in " + path_) != std::string::npos &&
                              l.text.find(e.problem) != std::string::npos);
        EXPECT_TRUE(found);
    }

    // The original rows, byte for byte, beside what was wrong.
    sqlite3* db = store::Settings::Connection();
    EXPECT_EQ(rows(db, "SELECT key, type, value FROM settings_quarantine WHERE key IN ('gold', 'itemx2', 'datetime', "
                       "'EXP', 'future') ORDER BY key"),
              (std::vector<std::string>{"t:EXP|i:2|?:2.5", "t:datetime|i:3|i:20190305", "t:future|i:9|i:1",
                                        "t:gold|i:1|t:lots", "t:itemx2|i:1|i:1099511627776"}));
    EXPECT_EQ(rows(db, "SELECT count(*) FROM settings_quarantine WHERE key = x'6e756c00ff'"),
              std::vector<std::string>{"i:1"});
    // Taken out of the settings, so the next start is quiet and the defaults can be stored.
    store::Settings::SetInt("gold", 1000);
    LogCapture again;
    reopen();
    EXPECT_TRUE(again.lines().empty());
    EXPECT_EQ(store::Settings::GetInt("gold"), 1000);
}

TEST_F(SettingsFaultTest, AValueReadAsAnotherTypeIsKeptAndLoggedOnce) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetString("gold", "500");  // a text where the ledger reads an integer
    reopen();
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(store::Settings::GetInt("gold", 1000), 1000);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Warning);
    EXPECT_NE(log.lines()[0].text.find("\"gold\""), std::string::npos);
    store::Settings::SetInt("gold", 1000);
    EXPECT_EQ(rows(store::Settings::Connection(), "SELECT key, type, value FROM settings_quarantine"),
              std::vector<std::string>{"t:gold|i:3|t:500"});
}

TEST_F(SettingsFaultTest, WhatIsNotOursIsMovedAsideAndAnEmptyDatabaseIsUsed) {
    struct Case {
        const char* name;
        const char* sql;
        bool moved;
    };
    const Case cases[] = {
        {"another program's database", "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('a', 1)",
         true},
        {"a database without tables", "PRAGMA user_version = 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editFile(path_, c.sql);
        std::string bytes = readFile(path_);
        LogCapture log;
        ASSERT_TRUE(store::Settings::Open(path_));
        EXPECT_TRUE(store::Settings::IsWritable());
        std::vector<fs::path> moved;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("settings.db.corrupt-", 0) == 0) moved.push_back(e.path());
        ASSERT_EQ(moved.size(), c.moved ? 1u : 0u);
        if (c.moved) {
            EXPECT_EQ(readFile(moved[0]), bytes);
            EXPECT_TRUE(log.contains(LogLevel::Error, "without the settings table"));
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        store::Settings::SetInt("gold", 5);
        reopen();
        EXPECT_EQ(store::Settings::GetInt("gold"), 5);
        store::Settings::Close();
        store::Settings::DeleteAll();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
    }
}

TEST_F(SettingsFaultTest, ASecondCopyOfTheGameReadsTheValuesAndNeverWrites) {
    storePlayer();
    store::Settings::Close();
    store::Settings::DeleteAll();
    std::string before = readFile(path_);
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // the first copy's hold on the file
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

    LogCapture log;
    store::Settings::Poll(10);
    ASSERT_TRUE(store::Settings::Open(path_));
    EXPECT_FALSE(store::Settings::IsWritable());
    expectPlayer(1234, 7);
    store::Settings::SetInt("gold", 1);
    for (double t = 10; t < 30; t += 1) store::Settings::Poll(t);
    ::close(fd);  // the first copy quits: this one still keeps its changes to itself
    for (double t = 30; t < 40; t += 1) store::Settings::Poll(t);
    EXPECT_FALSE(store::Settings::IsWritable());
    // Nothing may be committed beside values that cannot be stored.
    EXPECT_FALSE([] {
        store::Transaction tx;
        tx.setInt("gold", 99);
        return tx.commit();
    }());
    EXPECT_EQ(store::Settings::GetInt("gold"), 1);
    store::Settings::Close();
    EXPECT_EQ(readFile(path_), before);
    EXPECT_EQ(log.lines().size(), 2u);  // the read-only line, and the values left unstored at close
}

TEST_F(SettingsFaultTest, AWriteThatFindsTheStoreBusyForAMomentIsStoredAtTheNextFrame) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 1);
    store::Settings::SetInt("itemx2", 2);
    // Another connection holding the write lock, as the log's worker does while it restarts
    // the log.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(exec(other, "BEGIN IMMEDIATE"), SQLITE_OK);
    LogCapture log;
    store::Settings::Poll(1);
    store::Settings::SetInt("gold", 5);
    store::Settings::DeleteKey("itemx2");
    store::Settings::Poll(1.02);  // still busy: tried again the next frame, quietly
    EXPECT_EQ(store::Settings::GetInt("gold"), 5);
    EXPECT_TRUE(store::Settings::IsWritable());
    EXPECT_TRUE(log.lines().empty());
    exec(other, "ROLLBACK");
    EXPECT_EQ(rows(other, "SELECT value FROM settings WHERE key IN ('gold', 'itemx2') ORDER BY key"),
              (std::vector<std::string>{"i:1", "i:2"}));
    store::Settings::Poll(1.04);
    EXPECT_EQ(rows(other, "SELECT value FROM settings WHERE key IN ('gold', 'itemx2') ORDER BY key"),
              std::vector<std::string>{"i:5"});
    sqlite3_close(other);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsFaultTest, AChildProcessLeavesTheParentsStoreAloneAndCanOpenItsOwn) {
    std::string other = (dir_ / "child.db").string();
    // Each round starts the child right after the store started its worker and wrote: the child
    // opens the file while the parent's worker starts up or copies the log.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(store::Settings::Open(path_));
        store::Settings::SetInt("gold", 10);
        ChildProcess child("SettingsFaultChild.OpensTheParentsStoreAndItsOwn", {{"SETTINGS", path_}, {"OTHER", other}});
        ASSERT_TRUE(child.ok()) << child.error();
        int status = child.Wait();
        ASSERT_TRUE(ChildProcess::ExitedWith(status, 0)) << child.Describe(status);
    }
    store::Settings::SetInt("level", 3);
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold"), 10);
    EXPECT_EQ(store::Settings::GetInt("level"), 3);
    store::Settings::Close();
    store::Settings::DeleteAll();
    ASSERT_TRUE(store::Settings::Open(other));
    EXPECT_EQ(store::Settings::GetInt("gold"), 7);
}

// The child of the test above (a fresh run of this program): a second copy of the game on the
// parent's file reads its values and keeps its own changes in memory; its own file it writes.
TEST(SettingsFaultChild, OpensTheParentsStoreAndItsOwn) {
    const char* path = ChildArg("SETTINGS");
    if (!path) GTEST_SKIP() << "the child process of AChildProcessLeavesTheParentsStoreAloneAndCanOpenItsOwn";
    engine::testing::Harness h;
    ASSERT_TRUE(store::Settings::Open(path));
    EXPECT_FALSE(store::Settings::IsWritable());
    EXPECT_EQ(store::Settings::GetInt("gold"), 10);
    store::Settings::SetInt("gold", 99);  // in memory: the parent's file is not the child's
    ASSERT_TRUE(store::Settings::Open(ChildArg("OTHER")));
    EXPECT_TRUE(store::Settings::IsWritable());
    store::Settings::SetInt("gold", 7);
    store::Settings::Close();
}

TEST_F(SettingsFaultTest, TheLogIsCutBackAfterACheckpoint) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 0);
    // A reader that keeps its snapshot holds the log back: it grows past the limit.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
    exec(reader, "BEGIN");
    EXPECT_EQ(rows(reader, "SELECT value FROM settings WHERE key = 'gold'"), std::vector<std::string>{"i:0"});
    // Writes made while the worker copies wait in memory and go as one, so the log's growth
    // is not a fixed number of writes: write until it is past the limit.
    for (int i = 0; i < 100000 && fs::file_size(path_ + "-wal") <= 2u << 20; ++i) store::Settings::SetInt("gold", i);
    EXPECT_GT(fs::file_size(path_ + "-wal"), 2u << 20);
    exec(reader, "COMMIT");
    sqlite3_close(reader);
    ASSERT_TRUE(store::Settings::Checkpoint());
    store::Settings::SetInt("gold", 1);
    EXPECT_LE(fs::file_size(path_ + "-wal"), 2u << 20);  // the journal size limit
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold"), 1);
}

}  // namespace
