// Every shape of the settings file the game has written opens with its values and leaves at the
// current version (2): the first builds' (no version, settings only), the log-restarting builds'
// (version 1, with the quarantine and the purchases table of either shape).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <bit>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/log.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"

namespace fs = std::filesystem;
namespace L = store::PurchaseLedger;
using engine::LogCapture;
using engine::LogLevel;

namespace {

constexpr const char* kSettings =
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value NOT NULL) WITHOUT ROWID;";
constexpr const char* kQuarantine =
    "CREATE TABLE settings_quarantine(key, type, value, problem TEXT NOT NULL, at INTEGER NOT NULL);";
constexpr const char* kFirstPurchases =
    "CREATE TABLE purchases(app_order_id TEXT PRIMARY KEY NOT NULL, order_no TEXT NOT NULL DEFAULT '', "
    "product_id TEXT NOT NULL, channel TEXT NOT NULL, price REAL NOT NULL, gold INTEGER NOT NULL, "
    "state INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);";
constexpr const char* kLaterColumns =
    "ALTER TABLE purchases ADD COLUMN reason TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE purchases ADD COLUMN unknown_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE purchases ADD COLUMN unknown_since INTEGER NOT NULL DEFAULT 0;";

// Values of all three types as the store writes them: integers, float bit patterns, text bytes.
std::string playerRows() {
    return "INSERT INTO settings VALUES('gold', 1, 1234), ('EXP', 2, " +
           std::to_string(std::bit_cast<uint32_t>(12.5f)) +
           "), ('datetime', 3, CAST('Tue 05 Mar 3:07 PM 2019' AS BLOB)), ('name', 3, 'Fin');";
}

class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "settings-migration-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "settings.db").string();
    }
    void TearDown() override {
        store::Settings::Close();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Writes the file as an older build left it, with raw SQL.
    void writeOld(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    // One column of every row of a query on the file, read after the store closed it.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {"cannot open"};
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    std::string version() {
        auto v = column("PRAGMA user_version");
        return v.empty() ? "" : v[0];
    }
    std::set<std::string> purchaseColumns() {
        auto c = column("SELECT name FROM pragma_table_info('purchases')");
        return {c.begin(), c.end()};
    }
    void expectPlayer() {
        EXPECT_EQ(store::Settings::GetInt("gold"), 1234);
        EXPECT_EQ(store::Settings::GetFloat("EXP"), 12.5f);
        EXPECT_EQ(store::Settings::GetString("datetime"), "Tue 05 Mar 3:07 PM 2019");
        EXPECT_EQ(store::Settings::GetString("name"), "Fin");
    }

    engine::Context context_;
    engine::Context::Scope scope_{context_};
    fs::path dir_;
    std::string path_;
};

const std::set<std::string> kAllPurchaseColumns = {
    "app_order_id", "order_no",   "product_id", "channel", "price",         "gold",
    "state",        "created_at", "updated_at", "reason",  "unknown_count", "unknown_since"};

TEST_F(MigrationTest, AFileOfTheFirstBuildsGainsTheOtherTables) {
    writeOld(std::string(kSettings) + playerRows());
    ASSERT_EQ(version(), "0");
    LogCapture log;
    ASSERT_TRUE(store::Settings::Open(path_));
    EXPECT_TRUE(store::Settings::IsWritable());
    expectPlayer();
    EXPECT_TRUE(L::All().empty());
    store::Settings::Close();
    EXPECT_EQ(version(), "2");
    EXPECT_EQ(purchaseColumns(), kAllPurchaseColumns);
    EXPECT_EQ(column("SELECT count(*) FROM settings_quarantine"), std::vector<std::string>{"0"});
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MigrationTest, AVersionOneFileWithTheFirstPurchasesTableGainsItsLaterColumns) {
    writeOld(std::string(kSettings) + playerRows() + kFirstPurchases +
             "INSERT INTO purchases VALUES('old', 'PC1', 'p', 'paypal', 5, 50, 0, 1, 1); PRAGMA user_version = 1;");
    ASSERT_TRUE(store::Settings::Open(path_));
    expectPlayer();
    auto old = L::Find("old");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->order_no, "PC1");
    EXPECT_EQ(old->gold, 50);
    EXPECT_EQ(old->reason, "");
    EXPECT_EQ(old->unknown_count, 0);
    EXPECT_EQ(L::Credit("old", "gold", 0), L::CreditResult::Credited);
    EXPECT_EQ(store::Settings::GetInt("gold"), 1284);
    store::Settings::Close();
    EXPECT_EQ(version(), "2");
    EXPECT_EQ(purchaseColumns(), kAllPurchaseColumns);
}

TEST_F(MigrationTest, AVersionOneFileWithTodaysTablesKeepsItsOrdersAndQuarantine) {
    writeOld(std::string(kSettings) + playerRows() + kQuarantine +
             "INSERT INTO settings_quarantine VALUES('bad', 9, 1, 'its type 9 is unknown', 100);" + kFirstPurchases +
             kLaterColumns +
             "INSERT INTO purchases VALUES('a', 'PC2', 'p', 'card', 9.5, 95, 4, 10, 20, 'Card declined', 2, 15);"
             "PRAGMA user_version = 1;");
    ASSERT_TRUE(store::Settings::Open(path_));
    expectPlayer();
    auto a = L::Find("a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->state, L::OrderState::Declined);
    EXPECT_EQ(a->reason, "Card declined");
    EXPECT_EQ(a->unknown_count, 2);
    EXPECT_EQ(a->unknown_since, 15);
    store::Settings::Close();
    EXPECT_EQ(version(), "2");
    EXPECT_EQ(column("SELECT problem FROM settings_quarantine"), std::vector<std::string>{"its type 9 is unknown"});
}

// The engine's old ledger added its later columns one by one and went on after one that failed
// (the log worker held the file): its reads named every column and failed from then on, so an
// order just written read back as missing. A file that says it is current gets them too.
TEST_F(MigrationTest, ACurrentFileLackingALaterColumnGainsItAndItsOrdersReadBack) {
    writeOld(std::string(kSettings) + playerRows() + kQuarantine + kFirstPurchases +
             "ALTER TABLE purchases ADD COLUMN unknown_since INTEGER NOT NULL DEFAULT 0;"
             "INSERT INTO purchases(app_order_id, order_no, product_id, channel, price, gold, state, created_at, "
             "updated_at) VALUES('old', 'PC1', 'p', 'paypal', 5, 50, 0, 1, 1); PRAGMA user_version = 2;");
    ASSERT_TRUE(store::Settings::Open(path_));
    expectPlayer();
    ASSERT_TRUE(L::Find("old").has_value());
    L::Order o;
    o.app_order_id = "new";
    o.product_id = "p";
    o.channel = "card";
    o.price = 2;
    o.gold = 20;
    ASSERT_TRUE(L::Record(o));
    auto back = L::Find("new");
    ASSERT_TRUE(back.has_value()) << "an order written reads back";
    EXPECT_EQ(back->gold, 20);
    EXPECT_EQ(L::Pending(0).size(), 2u);
    store::Settings::Close();
    EXPECT_EQ(version(), "2");
    EXPECT_EQ(purchaseColumns(), kAllPurchaseColumns);
}

TEST_F(MigrationTest, ACurrentFileStaysAsItIsAndANewerBuildsKeepsItsVersion) {
    ASSERT_TRUE(store::Settings::Open(path_));
    store::Settings::SetInt("gold", 7);
    store::Settings::Close();
    EXPECT_EQ(version(), "2");
    writeOld("PRAGMA user_version = 7; CREATE TABLE later(x);");
    LogCapture log;
    ASSERT_TRUE(store::Settings::Open(path_));
    EXPECT_TRUE(store::Settings::IsWritable());
    EXPECT_EQ(store::Settings::GetInt("gold"), 7);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "newer build"));
    for (int i = 0; i < 100; ++i) store::Settings::SetInt("gold", i);
    EXPECT_TRUE(store::Settings::Checkpoint());  // the log restart rewrites the version as it is
    store::Settings::Close();
    EXPECT_EQ(version(), "7");
    EXPECT_EQ(column("SELECT count(*) FROM later"), std::vector<std::string>{"0"});
}

}  // namespace
