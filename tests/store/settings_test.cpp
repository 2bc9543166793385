#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "engine/context.h"
#include "engine/log.h"
#include "store/settings.h"
#include "support/child_process.h"

using namespace engine;
using fishgame::testing::ChildArg;
using fishgame::testing::ChildProcess;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The files in dir whose name starts with prefix.
std::vector<fs::path> filesStartingWith(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    // The store lives in a context.
    engine::Context context_;
    engine::Context::Scope scope_{context_};

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "settings.db").string();
    }
    void TearDown() override {
        store::Settings::Close();
        store::Settings::DeleteAll();  // the in-memory copy outlives Close
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void reopen() {
        store::Settings::Close();
        store::Settings::DeleteAll();  // nothing may come from the old in-memory copy
        ASSERT_TRUE(store::Settings::Open(path_));
    }

    fs::path dir_;
    std::string path_;
};

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

const int kInts[] = {0, 1, -1, 1000, INT_MIN, INT_MAX};
const float kFloats[] = {0.1f,
                         -0.0f,
                         1.0f / 3.0f,
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::infinity(),
                         std::bit_cast<float>(0x7fc12345u)};  // a NaN with a payload
const std::string kTexts[] = {"",
                              "Mon 03 Feb 9:05 PM 2025",
                              "it's \"quoted\" and `ticked`",
                              "'); DROP TABLE settings; --",
                              "%_*?[]\\ $1 ?2 :name @x",
                              "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x90\x9f \xe9\x87\x91\xe5\xb8\x81",
                              "nul\0inside \xff\xfe not UTF-8"s,
                              std::string(3000, 'x')};

void writeEveryKind() {
    for (size_t i = 0; i < std::size(kInts); ++i) store::Settings::SetInt("int" + std::to_string(i), kInts[i]);
    for (size_t i = 0; i < std::size(kFloats); ++i) store::Settings::SetFloat("float" + std::to_string(i), kFloats[i]);
    for (size_t i = 0; i < std::size(kTexts); ++i) store::Settings::SetString("text" + std::to_string(i), kTexts[i]);
    store::Settings::SetInt("key'); DELETE FROM settings; --", 7);
}

void expectEveryKind() {
    for (size_t i = 0; i < std::size(kInts); ++i)
        EXPECT_EQ(store::Settings::GetInt("int" + std::to_string(i), 12345), kInts[i]) << i;
    for (size_t i = 0; i < std::size(kFloats); ++i)
        EXPECT_EQ(bits(store::Settings::GetFloat("float" + std::to_string(i), 12345.0f)), bits(kFloats[i])) << i;
    for (size_t i = 0; i < std::size(kTexts); ++i)
        EXPECT_EQ(store::Settings::GetString("text" + std::to_string(i), "absent"), kTexts[i]) << i;
    EXPECT_EQ(store::Settings::GetInt("key'); DELETE FROM settings; --"), 7);
}

TEST_F(SettingsTest, ValuesSurviveCloseAndReopenExactly) {
    ASSERT_TRUE(store::Settings::Open(path_));
    EXPECT_TRUE(store::Settings::IsOpen());
    writeEveryKind();
    expectEveryKind();

    // Written through at once: the files as a crash would leave them already hold everything.
    fs::path crashed = dir_ / "crashed.db";
    fs::copy_file(path_, crashed);
    fs::copy_file(path_ + "-wal", crashed.string() + "-wal");

    reopen();
    expectEveryKind();
    store::Settings::Close();
    EXPECT_FALSE(store::Settings::IsOpen());
    store::Settings::DeleteAll();
    ASSERT_TRUE(store::Settings::Open(crashed.string()));
    expectEveryKind();
}

TEST_F(SettingsTest, ACheckpointMovesTheLogIntoTheDatabaseFile) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 900);
    store::Settings::Idle();        // asks the worker thread, without waiting for it
    store::Settings::Checkpoint();  // waits for it and moves the rest
    store::Settings::SetInt("level", 3);  // only in the log

    // The database file alone, without its log, holds what was written before Idle.
    fs::path early = dir_ / "early.db";
    fs::copy_file(path_, early);
    fs::path late = dir_ / "late.db";
    fs::copy_file(path_, late);
    fs::copy_file(path_ + "-wal", late.string() + "-wal");

    store::Settings::Close();
    store::Settings::DeleteAll();
    ASSERT_TRUE(store::Settings::Open(early.string()));
    EXPECT_EQ(store::Settings::GetInt("gold"), 900);
    EXPECT_FALSE(store::Settings::HasKey("level"));
    store::Settings::Close();
    store::Settings::DeleteAll();
    ASSERT_TRUE(store::Settings::Open(late.string()));
    EXPECT_EQ(store::Settings::GetInt("gold"), 900);
    EXPECT_EQ(store::Settings::GetInt("level", 1), 3);
}

TEST_F(SettingsTest, ReadingAnotherTypeGivesTheDefault) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 5);
    store::Settings::SetFloat("EXP", 2.5f);
    store::Settings::SetString("datetime", "12");
    for (int pass = 0; pass < 2; ++pass) {  // in memory, then from disk
        SCOPED_TRACE(pass);
        EXPECT_EQ(store::Settings::GetFloat("gold", -1.0f), -1.0f);
        EXPECT_EQ(store::Settings::GetString("gold", "d"), "d");
        EXPECT_EQ(store::Settings::GetInt("EXP", -1), -1);
        EXPECT_EQ(store::Settings::GetString("EXP", "d"), "d");
        EXPECT_EQ(store::Settings::GetInt("datetime", -1), -1);
        EXPECT_EQ(store::Settings::GetFloat("datetime", -1.0f), -1.0f);
        EXPECT_EQ(store::Settings::GetInt("missing", 1000), 1000);
        EXPECT_EQ(store::Settings::GetString("missing", "none"), "none");
        reopen();
    }
    // A Set of another type replaces the value and its type.
    store::Settings::SetString("gold", "many");
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold", -1), -1);
    EXPECT_EQ(store::Settings::GetString("gold"), "many");
}

TEST_F(SettingsTest, DeleteKeyAndDeleteAllReachTheDisk) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("itemx2", 2);
    store::Settings::SetInt("itemx3", 3);
    store::Settings::SetString("datetime", "now");
    store::Settings::DeleteKey("itemx2");
    store::Settings::DeleteKey("never-set");
    EXPECT_FALSE(store::Settings::HasKey("itemx2"));
    EXPECT_EQ(store::Settings::GetInt("itemx2", -1), -1);
    reopen();
    EXPECT_FALSE(store::Settings::HasKey("itemx2"));
    EXPECT_TRUE(store::Settings::HasKey("itemx3"));
    EXPECT_TRUE(store::Settings::HasKey("datetime"));

    store::Settings::DeleteAll();
    EXPECT_FALSE(store::Settings::HasKey("itemx3"));
    reopen();
    EXPECT_FALSE(store::Settings::HasKey("itemx3"));
    EXPECT_FALSE(store::Settings::HasKey("datetime"));
    store::Settings::SetInt("itemx3", 1);  // the store still works after DeleteAll
    reopen();
    EXPECT_EQ(store::Settings::GetInt("itemx3"), 1);
}

TEST_F(SettingsTest, WithoutAStoreValuesLiveInMemorySilently) {
    LogCapture log;
    store::Settings::SetInt("gold", 10);
    store::Settings::SetFloat("EXP", 0.5f);
    store::Settings::SetString("datetime", "t");
    EXPECT_EQ(store::Settings::GetInt("gold"), 10);
    EXPECT_EQ(store::Settings::GetFloat("EXP"), 0.5f);
    EXPECT_EQ(store::Settings::GetString("datetime"), "t");
    store::Settings::DeleteKey("gold");
    EXPECT_FALSE(store::Settings::HasKey("gold"));
    store::Settings::Idle();
    store::Settings::Close();
    EXPECT_FALSE(store::Settings::IsOpen());
    EXPECT_TRUE(log.lines().empty());
}

std::string garbage() {
    std::string b = "this is not a database\n";
    for (int i = 0; i < 5000; ++i) b.push_back(static_cast<char>(i * 131 % 251));
    return b;
}

void writeManyKeys() {
    for (int i = 0; i < 300; ++i) store::Settings::SetString("key" + std::to_string(i), std::string(200, 'a' + i % 26));
}

// Each writes a bad settings file at path.
struct BadFile {
    const char* name;
    void (*make)(const std::string& path);
};

const BadFile kBadFiles[] = {
    {"Garbage", [](const std::string& path) { writeFile(path, garbage()); }},
    {"TruncatedDatabase",
     [](const std::string& path) {
         EXPECT_TRUE(store::Settings::Open(path));
         writeManyKeys();  // many pages
         store::Settings::Close();
         store::Settings::DeleteAll();
         std::string bytes = readFile(path);
         EXPECT_GT(bytes.size(), 20000u);
         fs::resize_file(path, bytes.size() / 2);
     }},
    {"KeysOutOfOrder",  // readable, but a lookup would miss rows and writes would add twins
     [](const std::string& path) {
         EXPECT_TRUE(store::Settings::Open(path));
         store::Settings::SetString("datetime", "Tue 05 Mar 3:07 PM 2019");
         store::Settings::SetInt("gold", 1234);
         store::Settings::SetInt("key1", 7);
         store::Settings::Close();
         store::Settings::DeleteAll();
         std::string bytes = readFile(path);
         size_t at = bytes.find("datetime");
         ASSERT_NE(at, std::string::npos);
         bytes.replace(at, 4, "gold");  // "goldtime" now sorts after the "gold" that follows it
         writeFile(path, bytes);
     }},
    {"GarbageWithTheLogOfACrash",  // the log must go with it, or it would be replayed
     [](const std::string& path) {
         EXPECT_TRUE(store::Settings::Open(path));
         writeManyKeys();
         store::Settings::Close();
         EXPECT_TRUE(store::Settings::Open(path));
         store::Settings::SetInt("key1", 1);  // a log of a few pages, not the first
         std::string log = readFile(path + "-wal");
         EXPECT_FALSE(log.empty());
         store::Settings::Close();
         store::Settings::DeleteAll();
         writeFile(path, garbage());
         writeFile(path + "-wal", log);
     }},
};

class SettingsBadFileTest : public SettingsTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(SettingsBadFileTest, IsMovedAsideWithItsBytesAndAFreshStoreUsed) {
    GetParam().make(path_);
    std::string bytes = readFile(path_);
    std::string log = fs::exists(path_ + "-wal") ? readFile(path_ + "-wal") : "";

    LogCapture capture;
    ASSERT_TRUE(store::Settings::Open(path_));
    auto moved = filesStartingWith(dir_, "settings.db.corrupt-");
    std::sort(moved.begin(), moved.end());
    ASSERT_EQ(moved.size(), log.empty() ? 1u : 2u);
    EXPECT_EQ(readFile(moved[0]), bytes);
    if (!log.empty()) {
        EXPECT_EQ(moved[1].string(), moved[0].string() + "-wal");
        EXPECT_EQ(readFile(moved[1]), log);
    }
    ASSERT_EQ(capture.count(path_), 1);
    EXPECT_TRUE(capture.contains(LogLevel::Error, moved[0].string()));
    for (const LogLine& l : capture.lines()) {
        if (l.text.find(moved[0].string()) != std::string::npos) {
            EXPECT_NE(l.text.find(path_ + " "), std::string::npos) << l.text;  // the original path too
        }
    }

    EXPECT_FALSE(store::Settings::HasKey("key1"));
    store::Settings::SetInt("gold", 1000);
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold"), 1000);
    EXPECT_FALSE(store::Settings::HasKey("key1"));
    EXPECT_EQ(filesStartingWith(dir_, "settings.db.corrupt-").size(), moved.size());
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsBadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// While it lives, every write past the first byte of any file fails, as on a full disk.
// Unlike a read-only file this stops root too.
struct FullDisk {
    FullDisk() {
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
        rlimit tiny = old;
        tiny.rlim_cur = 1;
        on = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~FullDisk() {
        if (on) setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
    bool on = false;
    rlimit old{};
    sighandler_t oldHandler{};
};

TEST_F(SettingsTest, FailedWritesAreLoggedOnceAndNothingIsLost) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 1000);

    LogCapture log;
    {
        FullDisk full;
        ASSERT_TRUE(full.on);
        for (int frame = 0; frame < 100; ++frame) {
            store::Settings::SetInt("gold", store::Settings::GetInt("gold") - 1);
            store::Settings::SetFloat("EXP", static_cast<float>(frame));
        }
        store::Settings::DeleteKey("never-there");
        store::Settings::SetString("datetime", "later");
        store::Settings::Idle();  // retries, and fails again, without a new line
    }

    EXPECT_EQ(store::Settings::GetInt("gold"), 900);
    EXPECT_EQ(store::Settings::GetFloat("EXP"), 99.0f);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
    EXPECT_TRUE(log.contains(path_));

    // Writable again: the next Idle stores what the failed writes missed.
    store::Settings::Idle();
    EXPECT_TRUE(log.contains(LogLevel::Info, path_));
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold"), 900);
    EXPECT_EQ(store::Settings::GetFloat("EXP"), 99.0f);
    EXPECT_EQ(store::Settings::GetString("datetime"), "later");
}

TEST_F(SettingsTest, UnopenablePathGivesAnErrorAndAMemoryStore) {
    writeFile(dir_ / "file", "x");
    const std::string paths[] = {(dir_ / "file" / "sub" / "settings.db").string(),  // folder cannot be made
                                 dir_.string()};                                   // a folder, not a file
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        LogCapture log;
        EXPECT_FALSE(store::Settings::Open(p));
        EXPECT_FALSE(store::Settings::IsOpen());
        EXPECT_TRUE(log.contains(LogLevel::Error, p));
        store::Settings::SetInt("gold", 5);
        EXPECT_EQ(store::Settings::GetInt("gold"), 5);
    }
    EXPECT_TRUE(fs::is_directory(dir_));  // not taken for a bad file and moved
}

TEST_F(SettingsTest, AStoreLockedByAnotherProgramIsLeftAlone) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 77);
    store::Settings::Close();
    store::Settings::DeleteAll();
    std::string before = readFile(path_);

    int ready[2], done[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    // Another game holding the file (a fresh run of this program, SettingsLockChild.HoldsTheFile).
    ChildProcess child("SettingsLockChild.HoldsTheFile", {{"SETTINGS", path_}}, {{ready[1], 3}, {done[0], 4}});
    ASSERT_TRUE(child.ok()) << child.error();
    close(ready[1]);
    close(done[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << child.Describe(child.Wait());
    ASSERT_EQ(c, 'y');

    LogCapture log;
    EXPECT_FALSE(store::Settings::Open(path_));
    EXPECT_TRUE(log.contains(LogLevel::Error, path_));

    (void)!write(done[1], &c, 1);
    child.Wait();
    for (int fd : {ready[0], done[1]}) close(fd);

    EXPECT_TRUE(filesStartingWith(dir_, "settings.db.corrupt-").empty());
    EXPECT_EQ(readFile(path_), before);
    reopen();
    EXPECT_EQ(store::Settings::GetInt("gold"), 77);
}

// The other program of the test above: takes a write lock on the whole file, says so on
// descriptor 3 ('y', or 'n' when it could not) and holds it until a byte arrives on 4.
TEST(SettingsLockChild, HoldsTheFile) {
    const char* path = ChildArg("SETTINGS");
    if (!path) GTEST_SKIP() << "the child process of AStoreLockedByAnotherProgramIsLeftAlone";
    int fd = ::open(path, O_RDWR);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool locked = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
    char c = locked ? 'y' : 'n';
    ASSERT_EQ(write(3, &c, 1), 1);
    (void)!read(4, &c, 1);
}

class SettingsDefaultPathTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        for (const char* name : kVars) {
            const char* v = getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kVars); ++i) {
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
            else unsetenv(kVars[i]);
        }
        SettingsTest::TearDown();
    }
    static constexpr const char* kVars[] = {"FISHGAME_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(SettingsDefaultPathTest, FollowsTheEnvironmentAndCreatesTheFolder) {
    struct Case {
        const char* own;  // folders relative to the test folder; nullptr unsets
        const char* xdg;
        bool xdgAsGiven;  // set literally, to try a relative value
        const char* expectedFolder;
    };
    const Case cases[] = {
        {"own/dir", "xdg", false, "own/dir"},
        {"", "xdg", false, "xdg/fishgame"},
        {nullptr, "xdg", false, "xdg/fishgame"},
        {nullptr, nullptr, false, "home/.local/share/fishgame"},
        {nullptr, "relative/xdg", true, "home/.local/share/fishgame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedFolder);
        auto set = [&](const char* name, const char* v, bool asGiven) {
            if (!v) unsetenv(name);
            else if (!*v || asGiven) setenv(name, v, 1);
            else setenv(name, (dir_ / v).c_str(), 1);
        };
        set("FISHGAME_DATA_DIR", c.own, false);
        set("XDG_DATA_HOME", c.xdg, c.xdgAsGiven);
        set("HOME", "home", false);
        fs::path folder = dir_ / c.expectedFolder;
        EXPECT_EQ(store::Settings::DefaultPath(), (folder / "settings.db").string());
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

}  // namespace
