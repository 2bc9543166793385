// The sandbox's parts in one process: the replay memory, the order store under many threads
// (counts, one order per key, a restart), and the routes' checks for paths each family lacks.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client.h"
#include "sandbox/replay_cache.h"
#include "sandbox/sandbox.h"
#include "sandbox/store.h"

using namespace sandbox_test;

namespace {

TEST(ReplayCache, ARepeatIsRefusedUntilItsExpiryAndFreshAfter) {
    sandbox::ReplayCache cache;
    EXPECT_TRUE(cache.Insert("n1|100", 100, 200));
    EXPECT_FALSE(cache.Insert("n1|100", 150, 250));
    EXPECT_TRUE(cache.Insert("n1|101", 150, 250)) << "the same nonce with another timestamp";
    EXPECT_FALSE(cache.Insert("n1|100", 200, 300)) << "kept up to its expiry";
    EXPECT_TRUE(cache.Insert("n1|100", 201, 301)) << "forgotten after it";
}

TEST(ReplayCache, KeysLeaveInTheOrderTheyCameAndTheCapForgetsTheOldest) {
    sandbox::ReplayCache cache(3);
    for (const char* k : {"a", "b", "c", "d"}) EXPECT_TRUE(cache.Insert(k, 0, 1000));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.Insert("d", 0, 1000));
    EXPECT_TRUE(cache.Insert("a", 0, 1000)) << "the oldest went for the newest";

    sandbox::ReplayCache big;
    for (int i = 0; i < 1000; ++i) big.Insert("k" + std::to_string(i), i, i + 10);
    EXPECT_EQ(big.size(), 11u) << "only the ones not past their expiry (the last 10 and the one expiring now)";
}

TEST(ReplayCache, AClockSetBackDropsNothingBeforeItsTime) {
    sandbox::ReplayCache cache;
    EXPECT_TRUE(cache.Insert("late", 500, 1000));
    EXPECT_TRUE(cache.Insert("early", 100, 700));  // the clock went back
    EXPECT_FALSE(cache.Insert("late", 800, 1400));
    EXPECT_TRUE(cache.Insert("other", 1001, 1500));
    EXPECT_TRUE(cache.Insert("late", 1001, 1500));
    EXPECT_TRUE(cache.Insert("early", 1001, 1500));
}

struct TempDb {
    std::string dir, file;
    TempDb() {
        char t[] = "/tmp/fish-sandbox-store-XXXXXX";
        dir = mkdtemp(t);
        file = dir + "/orders.db";
    }
    ~TempDb() {
        for (const char* ext : {"", "-wal", "-shm"}) unlink((file + ext).c_str());
        rmdir(dir.c_str());
    }
};

sandbox::Order PayOrder(const std::string& appOrderId) {
    sandbox::Order o;
    o.api = "pay";
    o.channel = "paypal";
    o.app_order_id = appOrderId;
    o.amount = "5.00";
    o.currency = "USD";
    o.status = sandbox::kPaying;
    return o;
}

TEST(OrderStore, CountsFromManyThreadsAreExactAndSurviveARestart) {
    TempDb db;
    std::string no;
    {
        sandbox::OrderStore store;
        std::string error;
        ASSERT_TRUE(store.Open(db.file, error)) << error;
        bool created = false;
        no = store.Create(PayOrder("count-1"), "k1", "PC", created).order_no;
        ASSERT_TRUE(created);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 300; ++i) {
                    store.CountCommit(no);
                    ASSERT_TRUE(store.Get(no));
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(store.Get(no)->commits, 2400);
        EXPECT_EQ(store.All().at(0).commits, 2400);
        auto after = store.Transition(no, {sandbox::kPaying}, sandbox::kPaySuccess, 7);
        EXPECT_EQ(after->commits, 2400);
        EXPECT_EQ(after->status, sandbox::kPaySuccess);
    }
    sandbox::OrderStore again;
    std::string error;
    ASSERT_TRUE(again.Open(db.file, error)) << error;
    ASSERT_TRUE(again.Get(no));
    EXPECT_EQ(again.Get(no)->commits, 2400) << "written at close";
    again.CountCommit(no);
    EXPECT_EQ(again.Get(no)->commits, 2401);
}

TEST(OrderStore, ACreationRepeatedFromManyThreadsStoresOneOrderThatEveryReaderSees) {
    sandbox::OrderStore store;  // no path: a private file, removed at close
    std::string error;
    ASSERT_TRUE(store.Open("", error)) << error;
    std::atomic<int> created{0};
    std::vector<std::string> numbers(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            bool c = false;
            numbers[t] = store.Create(PayOrder("once-1"), "same-key", "PC", c).order_no;
            if (c) ++created;
            EXPECT_TRUE(store.Get(numbers[t])) << "a reader sees the order once its creation has answered";
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(created, 1);
    for (const auto& n : numbers) EXPECT_EQ(n, numbers[0]);
    EXPECT_EQ(store.All().size(), 1u);
    EXPECT_EQ(store.FindByAppOrderId("once-1")->order_no, numbers[0]);
}

TEST(OrderStore, AStoreWithoutAPathRemovesTheFolderOfAKilledSandbox) {
    if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    pid_t child = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ), 0);
    waitpid(child, nullptr, 0);  // a process id that is no longer running
    const std::string folder = "/dev/shm/fish-sandbox-" + std::to_string(child) + "-killed";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/orders.db") << "left behind";
    const std::string mine = "/dev/shm/fish-sandbox-" + std::to_string(getpid()) + "-running";
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    {
        sandbox::OrderStore store;
        std::string error;
        ASSERT_TRUE(store.Open("", error)) << error;
    }
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "the dead sandbox's folder is gone";
    EXPECT_EQ(access(mine.c_str(), F_OK), 0) << "a running one's stays";
    rmdir(mine.c_str());
}

// Every family's checks run before its paths are looked up: a path it lacks is refused for
// a bad signature first, and answered "unknown" only when signed.
TEST(SandboxRoutes, APathAFamilyLacksIsCheckedBeforeItIsRefused) {
    sandbox::Config cfg;
    cfg.log = "-";
    sandbox::Sandbox box(cfg);
    std::string error;
    ASSERT_TRUE(box.Open(error)) << error;
    auto get = [&](const std::string& target, const std::string& method = "GET") {
        httplib::Request req;
        req.method = method;
        req.target = target;
        req.path = target.substr(0, target.find('?'));
        httplib::Response res;
        box.Handle(req, res);
        return res;
    };
    const std::string ts = std::to_string(static_cast<long long>(std::time(nullptr)));

    auto unsignedGame = get("/api/no/such?timestamp=" + ts);
    EXPECT_EQ(unsignedGame.status, -1) << "answered as the library's default 200";
    EXPECT_EQ(Parse(unsignedGame.body)["code"], 1099);
    Fields game = {{"timestamp", ts}};
    game.push_back({"signature", GameSign(game)});
    auto signedGame = get("/api/no/such?" + RawQuery(game));
    EXPECT_EQ(signedGame.status, 404);
    EXPECT_EQ(Parse(signedGame.body)["code"], 1000);
    EXPECT_FALSE(signedGame.get_header_value("X-Answer-Signature").empty());

    EXPECT_EQ(Parse(get("/api/v1/no/such?timestamp=" + ts).body)["error"]["error_code"], 1001);
    Fields pay = {{"nonce", RandomNonce()}, {"app_key", kAppKey}, {"timestamp", ts}};
    pay.push_back({"signature", PaySign(pay)});
    auto signedPay = get("/api/v1/no/such?" + RawQuery(pay));
    EXPECT_EQ(signedPay.status, 404);
    EXPECT_EQ(Parse(signedPay.body)["error"]["error_code"], 1404);

    EXPECT_EQ(get("/pages/pay?order=PC1").status, 404) << "a page's button is a POST";
    EXPECT_EQ(get("/sandbox/reset").status, 404) << "a control that changes state is a POST";
    EXPECT_EQ(get("/sandbox/health").status, -1);
    EXPECT_EQ(get("/nowhere").status, 404);
    EXPECT_NE(get("/").body.find("<html"), std::string::npos);
}

}  // namespace
