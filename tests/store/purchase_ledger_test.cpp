// The purchase ledger: orders and their one credit, in memory and in the settings file, and
// processes killed with SIGKILL at each point of an order's life.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <string>

#include "engine/testing.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "store/store.h"
#include "store/testing.h"
#include "support/child_process.h"

using namespace engine;
namespace L = store::PurchaseLedger;
using fishgame::testing::ChildArg;
using fishgame::testing::ChildProcess;

namespace {

constexpr int kStart = 1000;

L::Order Pack(const std::string& id, int64_t gold = 500, int64_t created = 0) {
    L::Order o;
    o.app_order_id = id;
    o.product_id = "com.tidefire.coral24.gold" + std::to_string(gold);
    o.channel = "paypal";
    o.price = double(gold) / 10;
    o.gold = gold;
    o.created_at = created;
    return o;
}

int Gold() { return store::Settings::GetInt("gold", kStart); }

class PurchaseLedgerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) path = store::testing::UseSettingsFile(h.context());
    }
    engine::testing::Harness h;
    std::string path;
};

TEST_P(PurchaseLedgerTest, AnOrderIsCreditedOnceWhateverRepeats) {
    ASSERT_TRUE(L::Record(Pack("A", 500)));
    EXPECT_EQ(L::Find("A")->state, L::OrderState::Pending);
    EXPECT_EQ(Gold(), kStart) << "recording moves no gold";

    EXPECT_EQ(L::Credit("A", "gold", kStart), L::CreditResult::Credited);
    EXPECT_EQ(Gold(), kStart + 500);
    EXPECT_EQ(L::Credit("A", "gold", kStart), L::CreditResult::AlreadyCredited);
    EXPECT_EQ(L::Credit("A", "gold", kStart), L::CreditResult::AlreadyCredited);
    EXPECT_EQ(Gold(), kStart + 500);
    EXPECT_EQ(L::Find("A")->state, L::OrderState::Credited);
    EXPECT_FALSE(L::Close("A", L::OrderState::Failed)) << "a credited order stays credited";
    EXPECT_EQ(L::Find("A")->state, L::OrderState::Credited);

    EXPECT_EQ(L::Credit("nobody", "gold", kStart), L::CreditResult::UnknownOrder);
    EXPECT_EQ(Gold(), kStart + 500);
    EXPECT_FALSE(L::Record(Pack("A", 50))) << "an order id is used once";
}

TEST_P(PurchaseLedgerTest, ClosedOrdersStayUntilAConfirmedPaymentCreditsThem) {
    store::Settings::SetInt("gold", 7);
    ASSERT_TRUE(L::Record(Pack("F", 100)));
    ASSERT_TRUE(L::Record(Pack("C", 200)));
    EXPECT_TRUE(L::Close("F", L::OrderState::Failed));
    EXPECT_TRUE(L::Close("C", L::OrderState::Cancelled));
    EXPECT_FALSE(L::Close("C", L::OrderState::Pending)) << "only failed or cancelled close an order";
    EXPECT_EQ(L::Find("F")->state, L::OrderState::Failed);
    EXPECT_EQ(L::Find("C")->state, L::OrderState::Cancelled);
    EXPECT_EQ(L::Credit("F", "gold", kStart), L::CreditResult::Credited);
    EXPECT_EQ(Gold(), 107);
}

TEST_P(PurchaseLedgerTest, OrderNumbersPendingOrdersAndTheHistory) {
    int64_t now = L::Now();
    ASSERT_TRUE(L::Record(Pack("old", 50, now - 8 * 86400)));
    ASSERT_TRUE(L::Record(Pack("mid", 100, now - 3600)));
    ASSERT_TRUE(L::Record(Pack("new", 200, now)));
    EXPECT_TRUE(L::SetOrderNo("mid", "PC-7"));
    EXPECT_FALSE(L::SetOrderNo("ghost", "PC-8"));
    EXPECT_EQ(L::FindByOrderNo("PC-7")->app_order_id, "mid");
    EXPECT_FALSE(L::FindByOrderNo("").has_value());

    auto pending = L::Pending(now - 7 * 86400);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].app_order_id, "mid");
    EXPECT_EQ(pending[0].order_no, "PC-7");
    EXPECT_EQ(pending[1].app_order_id, "new");
    EXPECT_EQ(L::ExpirePending(now - 7 * 86400), 1);
    EXPECT_EQ(L::Find("old")->state, L::OrderState::Failed);

    auto all = L::All();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].app_order_id, "new") << "newest first";
    EXPECT_EQ(all[2].app_order_id, "old");
    EXPECT_EQ(all[1].product_id, "com.tidefire.coral24.gold100");
    EXPECT_DOUBLE_EQ(all[1].price, 10);
}

TEST_P(PurchaseLedgerTest, BalanceSaturates) {
    store::Settings::SetInt("gold", 2147483000);
    ASSERT_TRUE(L::Record(Pack("big", 10000)));
    EXPECT_EQ(L::Credit("big", "gold", kStart), L::CreditResult::Credited);
    EXPECT_EQ(Gold(), 2147483647);
}

INSTANTIATE_TEST_SUITE_P(InMemoryAndFile, PurchaseLedgerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(PurchaseLedgerFile, OrdersAndTheBalanceSurviveAReopen) {
    engine::testing::Harness h;
    std::string path = store::testing::UseSettingsFile(h.context());
    ASSERT_TRUE(L::Record(Pack("A", 2000)));
    ASSERT_TRUE(L::Record(Pack("B", 50)));
    ASSERT_EQ(L::Credit("A", "gold", kStart), L::CreditResult::Credited);
    store::Settings::Close();
    store::Settings::DeleteAll();
    ASSERT_TRUE(store::Settings::Open(path));
    EXPECT_EQ(Gold(), kStart + 2000);
    EXPECT_EQ(L::Find("A")->state, L::OrderState::Credited);
    EXPECT_EQ(L::Find("B")->state, L::OrderState::Pending);
    EXPECT_EQ(L::Credit("A", "gold", kStart), L::CreditResult::AlreadyCredited);
    EXPECT_EQ(Gold(), kStart + 2000);
}

// A child process (a fresh run of this program) opens the file, records order "K" and credits
// it, killing itself with SIGKILL when the ledger reaches `point` (or never).
void RunChild(const std::string& path, const std::string& point) {
    ChildProcess child("PurchaseLedgerFileChild.RecordsAndCredits", {{"SETTINGS", path}, {"POINT", point}});
    ASSERT_TRUE(child.ok()) << child.error();
    int status = child.Wait();
    if (point.empty()) {
        ASSERT_TRUE(ChildProcess::ExitedWith(status, 0)) << child.Describe(status);
    } else {
        ASSERT_TRUE(ChildProcess::KilledBy(status, SIGKILL)) << point << " " << child.Describe(status);
    }
}

TEST(PurchaseLedgerFileChild, RecordsAndCredits) {
    const char* path = ChildArg("SETTINGS");
    if (!path) GTEST_SKIP() << "the child process of KilledAtEachPointTheOrderIsCreditedExactlyOnceAfterRestart";
    const std::string point = ChildArg("POINT");
    engine::testing::Harness h;
    ASSERT_TRUE(store::Settings::Open(path));
    store::Store::current().setPointHook([point](std::string_view at) {
        if (at == point) raise(SIGKILL);
    });
    ASSERT_TRUE(L::Record(Pack("K", 500)));
    L::Credit("K", "gold", kStart);
    store::Settings::Close();
}

TEST(PurchaseLedgerFile, KilledAtEachPointTheOrderIsCreditedExactlyOnceAfterRestart) {
    const struct {
        const char* point;
        bool creditedByChild;
    } cases[] = {
        {"recorded", false},
        {"credit-begin", false},
        {"credit-in-transaction", false},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        engine::testing::Harness h;
        std::string path = store::testing::UseSettingsFile(h.context());
        store::Settings::Close();  // the child owns the file while it runs (exclusive lock)
        RunChild(path, c.point);
        if (::testing::Test::HasFatalFailure()) return;

        ASSERT_TRUE(store::Settings::Open(path));
        auto order = L::Find("K");
        ASSERT_TRUE(order.has_value()) << "the order was written before anything else happened";
        EXPECT_EQ(order->state, c.creditedByChild ? L::OrderState::Credited : L::OrderState::Pending);
        EXPECT_EQ(Gold(), c.creditedByChild ? kStart + 500 : kStart) << "no half credit";
        // The restart's re-query confirms the payment: credit it.
        L::Credit("K", "gold", kStart);
        L::Credit("K", "gold", kStart);
        EXPECT_EQ(Gold(), kStart + 500);
        EXPECT_EQ(L::Find("K")->state, L::OrderState::Credited);
    }
}

}  // namespace

// A table written by an older build gains the later columns at its first use, rows intact; a
// closed order keeps its reason and an order its back end does not know counts the answers.
TEST(PurchaseLedgerFile, AnOlderTableGainsTheNewColumnsAndReasonsAreKept) {
    engine::testing::Harness h;
    std::string path = store::testing::UseSettingsFile(h.context());
    sqlite3* db = nullptr;
    store::Settings::Close();
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The file as a build before the versions left it: the table of its day, no version.
    sqlite3_exec(db, "DROP TABLE purchases; PRAGMA user_version = 1", nullptr, nullptr, nullptr);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE purchases(app_order_id TEXT PRIMARY KEY NOT NULL, order_no TEXT NOT NULL "
                           "DEFAULT '', product_id TEXT NOT NULL, channel TEXT NOT NULL, price REAL NOT NULL, gold "
                           "INTEGER NOT NULL, state INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER "
                           "NOT NULL);"
                           "INSERT INTO purchases VALUES('old', 'PC1', 'p', 'paypal', 5, 50, 0, 1, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(store::Settings::Open(path));
    auto old = L::Find("old");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->order_no, "PC1");
    EXPECT_EQ(old->reason, "");
    EXPECT_TRUE(L::Close("old", L::OrderState::Declined, "Card declined"));
    EXPECT_EQ(L::Find("old")->state, L::OrderState::Declined);
    EXPECT_EQ(L::Find("old")->reason, "Card declined");
    ASSERT_TRUE(L::Record(Pack("asked")));
    EXPECT_EQ(L::NoteNotKnown("asked", 100)->unknown_count, 1);
    auto twice = L::NoteNotKnown("asked", 200);
    EXPECT_EQ(twice->unknown_count, 2);
    EXPECT_EQ(twice->unknown_since, 100) << "the first answer's time is kept";
    EXPECT_TRUE(L::Durable());
}

namespace {

// The services may write an order before a test opens its file: the order is kept in the file.
TEST(PurchaseLedgerOpen, AnOrderWrittenBeforeTheFileOpensIsKeptInIt) {
    engine::testing::Harness h;
    ASSERT_TRUE(L::Record(Pack("early", 500)));
    ASSERT_TRUE(L::SetOrderNo("early", "PC7"));
    const std::string path = store::testing::UseSettingsFile(h.context());
    ASSERT_TRUE(L::Durable());
    auto o = L::Find("early");
    ASSERT_TRUE(o.has_value()) << "an order written reads back after the open";
    EXPECT_EQ(o->order_no, "PC7");
    EXPECT_EQ(o->gold, 500);
    EXPECT_EQ(L::Credit("early", "gold", kStart), L::CreditResult::Credited);
    store::Settings::Close();
    ASSERT_TRUE(store::Settings::Open(path));
    ASSERT_TRUE(L::Find("early").has_value());
    EXPECT_EQ(L::Find("early")->state, L::OrderState::Credited);
    EXPECT_EQ(Gold(), kStart + 500);
}

}  // namespace
