// scripts/run starts the sandbox with its orders in a file beside the player's data: the command
// line it builds for each way the data folder is found, and that the sandbox started so keeps
// an order left pending for the next start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "client.h"

using namespace sandbox_test;

namespace {

std::vector<std::string> Lines(const std::string& command) {
    std::vector<std::string> out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    pclose(p);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(RunScript, StartsTheSandboxWithItsOrdersBesideThePlayersData) {
    char dir[] = "/tmp/fish-run-script-XXXXXX";
    const std::string tmp = mkdtemp(dir);
    // A copy away from the source tree: should it not stop at its functions when sourced, it
    // finds no install script and no sources there instead of building the game.
    const std::string run = tmp + "/scripts/run";
    ASSERT_EQ(mkdir((tmp + "/scripts").c_str(), 0700), 0);
    {
        std::ifstream from(std::string(FISHGAME_SOURCE_DIR) + "/scripts/run");
        ASSERT_TRUE(from);
        std::ofstream(run) << from.rdbuf();
    }
    struct Case {
        const char* name;
        std::string own, xdg;  // FISHGAME_DATA_DIR, XDG_DATA_HOME (empty: as if unset)
        std::string folder;
    } cases[] = {
        {"FISHGAME_DATA_DIR first", tmp + "/own", tmp + "/xdg", tmp + "/own"},
        {"then XDG_DATA_HOME", "", tmp + "/xdg", tmp + "/xdg/fishgame"},
        {"a relative XDG_DATA_HOME is ignored", "", "relative", tmp + "/home/.local/share/fishgame"},
        {"then HOME", "", "", tmp + "/home/.local/share/fishgame"},
    };
    std::vector<std::string> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From inside the folder, so a relative path that was not ignored stays in it.
        auto args = Lines("cd '" + tmp + "' && env -i PATH=/usr/bin:/bin HOME='" + tmp + "/home' FISHGAME_DATA_DIR='" + c.own +
                          "' XDG_DATA_HOME='" + c.xdg + "' bash -c 'source \"$0\" && sandbox_command fish-sandbox 0 - && " +
                          "printf \"%s\\n\" \"${sandbox_cmd[@]}\"' '" + run + "'");
        EXPECT_EQ(args, (std::vector<std::string>{"fish-sandbox", "--host", "127.0.0.1", "--port", "0", "--db",
                                                  c.folder + "/sandbox-orders.db", "--log", "-"}));
        EXPECT_TRUE(IsFolder(c.folder)) << "the data folder is created";
        if (first.empty()) first = args;
    }
    EXPECT_FALSE(IsFolder(tmp + "/relative"));

    // Started as the script starts it (on a port of its own): an order left pending in one run
    // is found, still pending, in the next.
    if (fishgame::testing::SandboxProcess::Binary().empty()) GTEST_SKIP() << "no fish-sandbox";
    ASSERT_EQ(first.size(), 9u);
    const std::vector<std::string> args(first.begin() + 1, first.end());
    const std::string appOrder = "run-script-pending";
    std::string no;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        fishgame::testing::SandboxProcess own(args, fishgame::testing::SandboxProcess::kAlwaysOwn);
        ASSERT_TRUE(own.ok()) << own.error();
        httplib::Client c(own.url());
        c.set_read_timeout(5, 0);
        const std::string ts = std::to_string(static_cast<long long>(std::time(nullptr)));
        Fields base = {{"nonce", RandomNonce()}, {"app_key", kAppKey}, {"app_user_id", "31337"}};
        if (run == 0) {
            Fields f = base;
            f.insert(f.end(), {{"app_order_id", appOrder}, {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}, {"timestamp", ts}});
            auto r = c.Post("/api/v1/payments/paypal", FormBody(Signed(f, false)), "application/x-www-form-urlencoded");
            ASSERT_TRUE(r);
            json d = Parse(r->body)["data"];
            ASSERT_EQ(d.value("status", -1), 1) << r->body;
            no = d.value("order_no", "");
        } else {
            Fields f = base;
            f.insert(f.end(), {{"order_no", no}, {"timestamp", ts}});
            auto r = c.Get(("/api/v1/client/orders/query?" + RawQuery(Signed(f, false))).c_str());
            ASSERT_TRUE(r);
            json a = Parse(r->body);
            EXPECT_EQ(a.value("status", -1), 1) << r->body;
            EXPECT_EQ(a["data"].value("app_order_id", ""), appOrder);
            EXPECT_EQ(a["data"].value("status", -1), 1) << "still pending";
        }
        EXPECT_EQ(own.Stop(), 0);
    }
}

}  // namespace
