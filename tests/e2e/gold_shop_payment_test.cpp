// Buying gold through the real scenes against the sandbox back end (or FISHGAME_TEST_BACKEND):
// Home, the gold shop, a pack, PayPal on the pay center with step "complete", the gold
// credited once and the history showing it paid. Then the same purchase in a child process (a
// fresh run of this program) killed with SIGKILL at each point of the order's life, and a
// restart that credits it once.
// No key or signature input reaches the log, the settings file or the sandbox's log.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "content/art.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#include "engine/crypto.h"
#include "engine/http.h"
#include "store/purchase_ledger.h"
#include "store/settings.h"
#include "store/store.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/iap_manager.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/services.h"
#include "sandbox_process.h"
#include "support/child_process.h"
#include "support/services.h"

using namespace engine;
using fishgame::testing::ChildArg;
using fishgame::testing::ChildProcess;
using fishgame::testing::SandboxProcess;
namespace L = store::PurchaseLedger;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSecret = "test-secret-0001";
const std::string kPayPal = "DepositInfoUI/No_Main/Info/Channels/paypal";

GameObject* Node(const std::string& path) {
    size_t slash = path.find('/');
    GameObject* root = FindGameObject(path.substr(0, slash));
    if (!root || slash == std::string::npos) return root;
    return root->Find(path.substr(slash + 1));
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Sets the sandbox's PayPal step through its controls; false for a back end without them.
bool SetPaypalStep(const std::string& base, const std::string& step) {
    httplib::Client c(base);
    auto r = c.Post("/sandbox/settings", httplib::Params{{"paypal_step", step}});
    return r && r->status == 200;
}

// The game as the player runs it, on the settings file `path`.
struct Game {
    engine::testing::Harness h{1.0 / 60, 3};

    // `artCache`: a folder whose art file holds the art drawn once (the crash tests' children).
    explicit Game(const std::string& base, const std::string& path, bool payCenter = true,
                  const std::string& artCache = {}) {
        payment::Services::Current().options().settingsSource = [base, payCenter] {
            payment::PaymentSettings s = payment::DefaultPaymentSettings();
            s.payCenterUrl = base;
            s.isPayCenter = payCenter;
            return s;
        };
        payment::Purchases::ResetForTest();
        store::Settings::Open(path);
        content::ArtOptions art;
        art.cacheDir = artCache;
        art.sounds = !artCache.empty();  // the file holds the sounds too, as the game's own does
        content::RegisterArt(art);
        content::RegisterPlay();
        testsupport::Register(content::RegisterMenus);
    }

    void tap(const std::string& path) {
        GameObject* g = Node(path);
        ASSERT_NE(g, nullptr) << path;
        Rect r = g->GetComponent<UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    }
    const std::string& scene() { return h.world().activeScene(); }
    std::string text(const std::string& path) {
        GameObject* g = Node(path);
        UiText* t = g ? g->GetComponent<UiText>() : nullptr;
        return t ? t->text : "<missing " + path + ">";
    }
    // Frames while the network works, until pred() holds (at most 15 s of wall time).
    bool pump(const std::function<bool()>& pred) { return h.PumpUntil(pred, 15); }
    bool idle() {
        const payment::Checkout* c = payment::Checkout::Instance.get();
        return NetWorkPayC::CourierPayCenterManager::uniqueAPIs.empty() && http::InFlight() == 0 &&
               (!c || (!c->Resuming() && !c->Busy()));
    }
    // Splash to Home, with the start-up's questions about pending orders answered.
    void start() {
        h.LoadScene("Splash");
        h.Step();
        h.RunFor(2.1);
        ASSERT_TRUE(pump([&] { return idle(); }));
        ASSERT_EQ(scene(), "Home");
    }
    void buy500() { buy(500); }
    void buy(int pack) {
        tap("Canvas/GoldShop");
        h.Step();
        ASSERT_EQ(scene(), "Shop_IAP");
        tap("Canvas/Pack" + std::to_string(pack));
        ASSERT_TRUE(payment::DepositInfoUI::Instance->IsShowing());
        tap(kPayPal);
    }
};

int Gold() { return store::Settings::GetInt("gold", IAPManager::InitGoldCount); }

class GoldShopPayment : public ::testing::Test {
protected:
    static std::string LogPath() {
        static const std::string p =
            (fs::temp_directory_path() / ("fishgame-shop-sandbox-" + std::to_string(::getpid()) + ".log")).string();
        return p;
    }
    GoldShopPayment() : backend({"--paypal-step", "complete", "--log", LogPath()}) {}
    ~GoldShopPayment() override {
        // The sandbox's log goes with the test, once the sandbox has stopped writing it.
        if (backend.external()) return;
        backend.Stop();
        std::error_code ec;
        fs::remove(LogPath(), ec);
    }
    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        if (backend.external() && !SetPaypalStep(backend.url(), "complete"))
            GTEST_SKIP() << "the back end cannot be told to complete PayPal launches";
        char tmpl[] = "/tmp/fishgame-shop-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/settings.db";
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    // Nothing secret in what the run left behind.
    void ExpectNoSecrets(const engine::LogCapture& log) {
        // A signature input is Base64 of keys and values joined by "&": these begin every one.
        const std::string signingInput[] = {engine::crypto::Base64Encode("amount"),
                                            engine::crypto::Base64Encode("app_key"), kSecret};
        std::string sandboxLog = backend.external() ? std::string() : ReadFile(LogPath());
        store::Settings::Close();
        std::string db = ReadFile(path) + ReadFile(path + "-wal");
        EXPECT_NE(db.find("com.tidefire.coral24.gold500"), std::string::npos) << "the order is in the file";
        if (!backend.external()) {
            EXPECT_NE(sandboxLog.find("payments/paypal"), std::string::npos);
        }
        EXPECT_TRUE(log.contains("signatured=")) << "the run's own lines were captured";
        for (const std::string& s : signingInput) {
            for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(s), std::string::npos) << line.text;
            EXPECT_EQ(sandboxLog.find(s), std::string::npos) << s;
            EXPECT_EQ(db.find(s), std::string::npos) << s;
        }
    }

    SandboxProcess backend;
    std::string dir, path;
};

TEST_F(GoldShopPayment, HomeShopPackPayPalCompleteCreditedOnceAndHistoryShowsItPaid) {
    Game g(backend.url(), path);
    g.start();
    int start = Gold();
    EXPECT_EQ(g.text("Canvas/GoldPanel/Gold"), std::to_string(start));
    g.buy500();
    ASSERT_TRUE(g.pump([&] { return Gold() == start + 500; }));
    ASSERT_TRUE(g.pump([&] { return g.idle(); }));
    g.h.Step(5);
    EXPECT_EQ(Gold(), start + 500);
    EXPECT_FALSE(payment::DepositInfoUI::Instance->IsShowing()) << "a paid order hides the panel";
    EXPECT_EQ(payment::DepositInfoUI::Instance->MessageText(), "+500 gold");
    EXPECT_EQ(g.text("Canvas/GoldPanel/Gold"), std::to_string(start + 500));
    EXPECT_TRUE(g.h.log().contains(LogLevel::Error, "Da mua 500 Gold"));

    g.tap("Canvas/History");
    ASSERT_TRUE(Node("Canvas/HistoryPanel")->activeSelf());
    std::string row = g.text("Canvas/HistoryPanel/List/Content/Row0");
    EXPECT_EQ(row.rfind("500 GOLD   $50   ", 0), 0u) << row;
    EXPECT_NE(row.find("   PayPal   paid"), std::string::npos) << row;
    EXPECT_EQ(Node("Canvas/HistoryPanel/List/Content/Row1"), nullptr) << "a row per order";
    auto orders = L::All();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_FALSE(orders[0].order_no.empty());

    // The back key leaves the shop; a confirmation repeated later adds nothing.
    g.tap("Canvas/HistoryPanel/Close");
    g.h.PressKey(Key::Escape);
    g.h.Step();
    EXPECT_EQ(g.scene(), "Home");
    payment::Purchases::Confirmed(orders[0].app_order_id, IAPManager::MakeCommodity(IAPManager::GOLD_500));
    EXPECT_EQ(Gold(), start + 500);
    ExpectNoSecrets(g.h.log());
}

TEST_F(GoldShopPayment, AConfirmationAfterThePlayerLeftTheShopIsCreditedOnce) {
    if (backend.external()) GTEST_SKIP() << "needs the sandbox's faults";
    httplib::Client c(backend.url());
    auto r = c.Post("/sandbox/faults", httplib::Params{{"path", "/api/v1/client/orders/query"}, {"kind", "delay:400"}});
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    Game g(backend.url(), path);
    g.start();
    int start = Gold();
    g.buy500();
    // Out of the shop while the order query is on its way.
    ASSERT_TRUE(g.pump([&] { return !NetWorkPayC::CourierPayCenterManager::uniqueAPIs.empty() &&
                                    *NetWorkPayC::CourierPayCenterManager::uniqueAPIs.begin() == "client/orders/query"; }));
    // The first back key closes the panel over the shop, the second leaves the shop.
    g.h.PressKey(Key::Escape);
    g.h.Step();
    EXPECT_EQ(g.scene(), "Shop_IAP");
    EXPECT_FALSE(payment::DepositInfoUI::Instance->IsShowing());
    g.h.PressKey(Key::Escape);
    g.h.Step();
    ASSERT_EQ(g.scene(), "Home");
    EXPECT_EQ(IAPManager::Current(), nullptr);
    ASSERT_TRUE(g.pump([&] { return g.idle(); }));
    g.h.Step(3);
    EXPECT_EQ(Gold(), start + 500);
    EXPECT_EQ(L::All().at(0).state, L::OrderState::Credited);
    EXPECT_FALSE(g.h.log().contains("Da mua")) << "no shop heard it";
    EXPECT_EQ(payment::DepositInfoUI::Instance->MessageText(), "+500 gold");
}

TEST_F(GoldShopPayment, TheGameServerChargeCarriesPayPalTheCommodityIdAndAnEmptyMethod) {
    Game g(backend.url(), path, false);
    g.start();
    std::vector<payment::PageletParams> pages;
    payment::Services::Current().showPagelet = [&](const payment::Commodity&, const payment::PageletParams& p) {
        pages.push_back(p);
    };
    int start = Gold();
    g.buy500();
    ASSERT_TRUE(g.pump([&] { return !pages.empty(); }));
    payment::Services::Current().showPagelet = nullptr;
    const payment::PageletParams& p = pages[0];
    EXPECT_EQ(p.deposite_type, "paypal");
    EXPECT_EQ(p.order_no, "") << "no pay-center number in the game-server flow";
    EXPECT_FALSE(p.order_id.empty());
    EXPECT_FALSE(p.url.empty());
    EXPECT_EQ(p.charge_id, 500);
    EXPECT_TRUE(payment::DepositInfoUI::Instance->IsShowing()) << "the panel stays under the web view";
    EXPECT_EQ(payment::DepositInfoUI::Instance->chargeCreateResponse.data.order_id, p.order_id);
    auto orders = L::All();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].channel, payment::Purchases::kServerPaypal);
    EXPECT_EQ(orders[0].order_no, p.order_id);
    EXPECT_EQ(orders[0].state, L::OrderState::Pending);
    EXPECT_EQ(Gold(), start) << "nothing before the web view commits";
    if (backend.external()) return;
    httplib::Client c(backend.url());
    auto r = c.Get("/sandbox/orders");
    ASSERT_TRUE(r && r->status == 200);
    auto list = nlohmann::json::parse(r->body)["orders"];
    bool found = false;
    for (const auto& o : list) {
        if (o.value("order_no", "") != p.order_id && o.value("app_order_id", "") != p.order_id) continue;
        found = true;
        EXPECT_EQ(o["channel"], "paypal");
        EXPECT_EQ(o["charge_id"], 500);
    }
    EXPECT_TRUE(found) << r->body;
    EXPECT_NE(ReadFile(LogPath()).find("\"path\":\"/api/charge/create/\""), std::string::npos)
        << "an empty method leaves the path's trailing slash";
}

// The sandbox's record of an order (null when it has none).
nlohmann::json SandboxOrder(const std::string& base, const std::string& orderNo) {
    httplib::Client c(base);
    auto r = c.Get("/sandbox/orders");
    if (!r || r->status != 200) return nullptr;
    const auto all = nlohmann::json::parse(r->body);
    for (const auto& o : all["orders"])
        if (o.value("order_no", "") == orderNo) return o;
    return nullptr;
}

// A game-server order whose game ended before its web view committed: the next start commits
// it. One paid on the sandbox's page is credited once; one never paid is closed (the sandbox
// cancels an unpaid order its view commits); a commit the server refuses leaves the order
// pending for the start after; later starts change nothing.
TEST_F(GoldShopPayment, AGameServerOrderLeftUncommittedIsSettledAtTheNextStart) {
    if (backend.external()) GTEST_SKIP() << "pays on the sandbox's own page";
    // Packs differ: the sandbox takes a repeated launch within the same second for a retry.
    const struct {
        const char* name;
        int pack;
        bool paid;
        bool refusedOnce;  // the first start's commit is answered with an error
    } cases[] = {{"paid on the page", 500, true, false},
                 {"never paid", 100, false, false},
                 {"paid, first commit refused", 50, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(path, ec);
        fs::remove(path + "-wal", ec);
        int start = 0;
        std::string orderId;
        {
            Game g(backend.url(), path, false);
            g.start();
            start = Gold();
            std::vector<payment::PageletParams> pages;
            payment::Services::Current().showPagelet = [&](const payment::Commodity&, const payment::PageletParams& p) {
                pages.push_back(p);
            };
            g.buy(c.pack);
            bool shown = g.pump([&] { return !pages.empty(); });
            payment::Services::Current().showPagelet = nullptr;
            ASSERT_TRUE(shown);
            orderId = pages[0].order_id;
            if (c.paid) {
                httplib::Client page(backend.url());
                auto r = page.Post("/pages/pay", httplib::Params{{"order", orderId}});
                ASSERT_TRUE(r && r->status == 303) << (r ? r->body : "no answer");
            }
            // The game ends here, before its view commits.
        }
        auto left = SandboxOrder(backend.url(), orderId);
        ASSERT_TRUE(left.is_object()) << orderId;
        EXPECT_EQ(left.value("commits", -1), 0) << "the game ended before its view committed";
        const L::OrderState settled = c.paid ? L::OrderState::Credited : L::OrderState::Cancelled;
        const int gold = start + (c.paid ? c.pack : 0);
        if (c.refusedOnce) {
            httplib::Client control(backend.url());
            auto r = control.Post("/sandbox/faults",
                                  httplib::Params{{"path", "/api/charge/webview/commit"}, {"kind", "signerror*1"}});
            ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
            Game g(backend.url(), path, false);
            g.start();
            EXPECT_EQ(L::All().at(0).state, L::OrderState::Pending);
            EXPECT_EQ(Gold(), start);
        }
        {
            Game g(backend.url(), path, false);
            auto before = L::All();
            ASSERT_EQ(before.size(), 1u);
            EXPECT_EQ(before[0].state, L::OrderState::Pending);
            g.start();
            auto after = L::All();
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0].state, settled);
            EXPECT_EQ(Gold(), gold);
        }
        {
            Game again(backend.url(), path, false);
            again.start();
            EXPECT_EQ(Gold(), gold) << "a second start credits nothing more";
            EXPECT_EQ(L::All().at(0).state, settled);
        }
        auto o = SandboxOrder(backend.url(), orderId);
        ASSERT_TRUE(o.is_object()) << orderId;
        EXPECT_EQ(o.value("status", -1), c.paid ? 3 : 9);
        EXPECT_EQ(o.value("commits", -1), 1) << "a settled order is not asked about again";
    }
}

// The art for the children, drawn once into a cache file under `dir`: a fresh process would
// otherwise draw all of it again for every purchase.
std::string ArtForChildren(const std::string& dir) {
    const std::string art = dir + "/art";
    if (fs::exists(art + "/art.bin")) return art;
    fs::create_directories(art);
    engine::Context context;
    engine::Context::Scope scope(context);
    content::ArtOptions o;
    o.cacheDir = art;
    o.sounds = true;  // as the game caches it
    content::RegisterArt(o);
    content::FinishArtCacheWrites();
    return art;
}

// The purchase in a child process (a fresh run of this program, GoldShopPaymentChild.Run)
// that kills itself with SIGKILL when the ledger reaches `point`; the parent then restarts the
// game on the same file. The child reports the gold it started with on descriptor 3.
void BuyInChild(const std::string& base, const std::string& path, const std::string& point, int& startGold) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ChildProcess child("GoldShopPaymentChild.Run",
                       {{"SCENARIO", "buy"},
                        {"BASE", base},
                        {"SETTINGS", path},
                        {"POINT", point},
                        {"ART", ArtForChildren(fs::path(path).parent_path())}},
                       {{fds[1], 3}});
    close(fds[1]);
    ASSERT_TRUE(child.ok()) << child.error();
    ssize_t got = read(fds[0], &startGold, sizeof startGold);
    close(fds[0]);
    int status = child.Wait();
    ASSERT_EQ(got, ssize_t(sizeof startGold)) << point << ": " << child.Describe(status);
    ASSERT_TRUE(ChildProcess::KilledBy(status, SIGKILL)) << point << ": " << child.Describe(status);
}

TEST_F(GoldShopPayment, KilledAtEachPointTheRestartCreditsTheOrderExactlyOnce) {
    const struct {
        const char* point;
        bool paid;  // the pay center took the payment before the kill
    } cases[] = {
        // Before the launch left: nothing was charged, but nothing says so yet; the back end
        // is asked by the client's order id and says it has no such order (closed after
        // three such answers over a day).
        {"recorded", false},
        {"numbered", true},   // the launch answered (paid at once), no query yet
        {"credit-begin", true},
        {"credit-in-transaction", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        std::error_code ec;
        fs::remove(path, ec);
        fs::remove(path + "-wal", ec);
        int start = 0;
        BuyInChild(backend.url(), path, c.point, start);
        if (HasFatalFailure()) return;
        {
            Game g(backend.url(), path);
            auto before = L::All();
            ASSERT_EQ(before.size(), 1u);
            EXPECT_EQ(before[0].state, L::OrderState::Pending);
            EXPECT_EQ(Gold(), start) << "the kill left no half credit";
            g.start();
            auto after = L::All();
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0].state, c.paid ? L::OrderState::Credited : L::OrderState::Pending);
            if (!c.paid) {
                EXPECT_EQ(after[0].unknown_count, 1);
            }
            EXPECT_EQ(Gold(), start + (c.paid ? 500 : 0));
        }
        {
            Game again(backend.url(), path);
            again.start();
            EXPECT_EQ(Gold(), start + (c.paid ? 500 : 0)) << "a second restart credits nothing more";
        }
    }
}

// The crash matrix: a purchase on each channel killed with SIGKILL at each point of its life
// (order written, launch sent with its answer still out, launch answered, credit begun, credit
// inside its transaction), then restarts until the order settles. Gold lost (paid at the back
// end, not credited) and gold doubled (credited twice) are counted over every run; both must
// be 0. FISHGAME_KILL_ROUNDS repeats the matrix (2 by default: 30 kills).
enum class Channel { PayPal, Card, ServerPayPal };

// The purchase of pack `pack` on `channel`, in a child killed at `point`.
void BuyOnChannelInChild(const std::string& base, const std::string& path, Channel channel, const std::string& point,
                         int pack) {
    ChildProcess child("GoldShopPaymentChild.Run", {{"SCENARIO", "channel"},
                                                    {"BASE", base},
                                                    {"SETTINGS", path},
                                                    {"POINT", point},
                                                    {"CHANNEL", std::to_string(int(channel))},
                                                    {"PACK", std::to_string(pack)},
                                                    {"ART", ArtForChildren(fs::path(path).parent_path())}});
    ASSERT_TRUE(child.ok()) << child.error();
    int status = child.Wait();
    ASSERT_TRUE(ChildProcess::KilledBy(status, SIGKILL)) << point << ": " << child.Describe(status);
}

TEST_F(GoldShopPayment, CrashMatrixLosesAndDoublesNoGold) {
    if (backend.external()) GTEST_SKIP() << "needs the sandbox's faults and pages";
    const char* env = std::getenv("FISHGAME_KILL_ROUNDS");
    const int rounds = env ? std::max(1, std::atoi(env)) : 2;
    const Channel channels[] = {Channel::PayPal, Channel::Card, Channel::ServerPayPal};
    const char* names[] = {"pay-center PayPal", "pay-center card", "game-server PayPal"};
    const char* points[] = {"recorded", "launched", "numbered", "credit-begin", "credit-in-transaction"};
    // A pack per point: the sandbox takes a repeated game-server launch within a second for a retry.
    const int packs[] = {500, 100, 200, 1000, 2000};
    int runs = 0, lost = 0, doubled = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int ch = 0; ch < 3; ++ch) {
            for (int pi = 0; pi < 5; ++pi) {
                const char* point = points[pi];
                const int pack = packs[pi];
                SCOPED_TRACE(std::string(names[ch]) + " killed at " + point);
                std::error_code ec;
                fs::remove(path, ec);
                fs::remove(path + "-wal", ec);
                BuyOnChannelInChild(backend.url(), path, channels[ch], point, pack);
                if (HasFatalFailure()) return;
                ++runs;
                httplib::Client(backend.url()).Post("/sandbox/faults", httplib::Params{{"path", "*"}, {"kind", "none"}});
                // Restarts until the order has settled (or three starts have asked about it).
                int gold = 0;
                std::string orderNo, appId;
                for (int start = 0; start < 3; ++start) {
                    Game g(backend.url(), path, channels[ch] != Channel::ServerPayPal);
                    g.start();
                    auto all = L::All();
                    ASSERT_EQ(all.size(), 1u);
                    gold = Gold();
                    orderNo = all[0].order_no;
                    appId = all[0].app_order_id;
                    if (all[0].state != L::OrderState::Pending) break;
                }
                // What the back end holds of it: paid or not.
                bool paid = false;
                httplib::Client c(backend.url());
                if (auto r = c.Get("/sandbox/orders"); r && r->status == 200) {
                    const auto list = nlohmann::json::parse(r->body);
                    for (const auto& o : list["orders"]) {
                        bool mine = (!orderNo.empty() && o.value("order_no", "") == orderNo) ||
                                    o.value("app_order_id", "") == appId;
                        if (mine && o.value("status", -1) == 3) paid = true;
                    }
                }
                const int credited = gold - IAPManager::InitGoldCount;
                EXPECT_EQ(credited, paid ? pack : 0) << "order " << orderNo;
                lost += paid && credited < pack;
                doubled += credited > pack;
            }
        }
    }
    std::printf("crash matrix: %d runs, gold lost in %d, gold doubled in %d\n", runs, lost, doubled);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
}

// The child side of the crash tests: plays the purchase the parent names and kills itself
// with SIGKILL when the ledger reaches the point (a normal test run skips it).
void PlayChildPurchase(const std::string& scenario) {
    const std::string base = ChildArg("BASE"), path = ChildArg("SETTINGS"), point = ChildArg("POINT"),
                      art = ChildArg("ART");
    if (scenario == "buy") {
        Game g(base, path, true, art);
        g.start();
        if (::testing::Test::HasFatalFailure()) return;
        int start = Gold();
        ASSERT_EQ(write(3, &start, sizeof start), ssize_t(sizeof start));
        store::Store::current().setPointHook([point](std::string_view at) {
            if (at == point) raise(SIGKILL);
        });
        g.buy500();
        if (::testing::Test::HasFatalFailure()) return;
        g.pump([&] { return Gold() == start + 500 && g.idle(); });
        ADD_FAILURE() << "the point " << point << " was never reached";
        return;
    }
    ASSERT_EQ(scenario, "channel");
    const auto channel = Channel(std::atoi(ChildArg("CHANNEL")));
    const int pack = std::atoi(ChildArg("PACK"));
    Game g(base, path, channel != Channel::ServerPayPal, art);
    g.start();
    if (::testing::Test::HasFatalFailure()) return;
    store::Store::current().setPointHook([point](std::string_view at) {
        if (at == point) raise(SIGKILL);
    });
    // The game server's page is paid as the player would, then ends at its end address.
    payment::Services::Current().showPagelet = [base](const payment::Commodity&, const payment::PageletParams& p) {
        httplib::Client page(base);
        page.Post("/pages/pay", httplib::Params{{"order", p.order_id}});
        payment::PageEnd end;
        end.kind = payment::PageEnd::Kind::EndAddress;
        end.url = base + "/pages/return?order=" + p.order_id + "&result=paid";
        payment::Checkout::Instance->PageEnded(p.checkout_id, end);
    };
    const std::string launchPath = channel == Channel::Card     ? "/api/v1/payments/credit_card"
                                   : channel == Channel::PayPal ? "/api/v1/payments/paypal"
                                                                : "/api/charge/create/";
    int launchesBefore = 0;
    if (point == "launched") {
        httplib::Client c(base);
        c.Post("/sandbox/faults", httplib::Params{{"path", launchPath}, {"kind", "delay:3000*1"}});
        auto r = c.Get("/sandbox/stats");
        if (r && r->status == 200) launchesBefore = nlohmann::json::parse(r->body)["requests"].value(launchPath, 0);
    }
    g.tap("Canvas/GoldShop");
    g.h.Step();
    g.tap("Canvas/Pack" + std::to_string(pack));
    if (channel == Channel::Card) {
        g.tap("DepositInfoUI/No_Main/Info/Channels/credit_card");
        payment::CreditCardUI* form = payment::CreditCardUI::Instance.get();
        ASSERT_NE(form, nullptr);
        form->if_cardnumber->Value("4111111111111111");
        form->if_carddate->Value("12/30");
        form->if_cardcvc->Value("737");
        form->if_firstname->Value("Ann");
        form->if_lastname->Value("Lee");
        form->if_email->Value("ann.lee@example.com");
        g.h.Step();
        form->OnConfirm();
    } else {
        g.tap(kPayPal);
    }
    if (::testing::Test::HasFatalFailure()) return;
    if (point == "launched") {
        // Killed once the back end holds the launch and before its answer is back.
        httplib::Client c(base);
        for (int i = 0; i < 500; ++i) {
            auto r = c.Get("/sandbox/stats");
            if (r && r->status == 200 && nlohmann::json::parse(r->body)["requests"].value(launchPath, 0) > launchesBefore)
                raise(SIGKILL);
            g.h.PumpUntil([] { return false; }, 0.01);
        }
    }
    g.pump([&] { return Gold() >= IAPManager::InitGoldCount + pack && g.idle(); });
    ADD_FAILURE() << "the point " << point << " was never reached";
}

TEST(GoldShopPaymentChild, Run) {
    const char* scenario = ChildArg("SCENARIO");
    if (!scenario) GTEST_SKIP() << "the child process of the crash tests";
    PlayChildPurchase(scenario);
}

}  // namespace
