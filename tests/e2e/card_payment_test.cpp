// Card payments end to end against the sandbox back end (or FISHGAME_TEST_BACKEND): the player
// types a test card into the form through text events and confirms; the sandbox decides by
// the number. Card data never shows up in the log, the stored settings or the sandbox's log.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/content.h"
#include "engine/chromium/chromium_webview.h"
#include "engine/http.h"
#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "store/settings.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/checkout.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/purchases.h"
#include "payment/waitting_ui.h"
#include "sandbox_process.h"
#include "support/card_data.h"

using namespace payment;
using fishgame::testing::SandboxProcess;

namespace {

// Typed into the form by every payment, then searched for in everything that was written.
constexpr const char* kCvc = "737";

// Counts the outcome callbacks instead of setting a flag, so a payment reported twice shows up as
// 2.
struct Listener : engine::Component {
    int paid = 0, failed = 0;
    void OnSucc(const Commodity&) { ++paid; }
    void OnFail(const Commodity&) { ++failed; }
};

// A file that does not exist reads as an empty string. The callers depend on this, because the
// side files of the settings store need not be there.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The CVC standing as a value of its own (not inside order ids, time stamps or signatures).
bool holdsNumber(const std::string& text, const std::string& n) { return testsupport::HoldsStandaloneNumber(text, n); }

class CardPayment : public ::testing::Test {
protected:
    // Static, so that it can be called while the fixture is still being constructed. The name is
    // worked out once per process, and the process id keeps parallel test runs from sharing a log.
    static std::string logPath() {
        static const std::string p = (std::filesystem::temp_directory_path() /
                                      ("fishgame-card-sandbox-" + std::to_string(::getpid()) + ".log"))
                                         .string();
        return p;
    }

    CardPayment() : backend({"--log", logPath()}) {}

    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        // Its pack is not the shop's: no pack table from a test before may price it.
        Purchases::SetPackGold(nullptr);
        Purchases::SetPackPrice(nullptr);
        settingsPath = store::testing::UseSettingsFile(h.context());
        const std::string base = backend.url();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            return s;
        };
        engine::Hooks().openUrl = [this](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        h.Build([&] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            listener = engine::CreateGameObject("Shop")->AddComponent<Listener>();
            CreateCreditCardUI();
            engine::CreateGameObject("Checkout")->AddComponent<Checkout>();
        });
        ui = CreditCardUI::Instance.get();
        FunctionDefine::Instance->AddChargeSuccCallBack(listener, &Listener::OnSucc);
        FunctionDefine::Instance->AddChargeFailCallBack(listener, &Listener::OnFail);
        h.Step();
    }
    void TearDown() override {
        engine::Hooks().openUrl = nullptr;
        FunctionDefine::settingsSource = nullptr;
    }

    // The id shows up again in the failure line that a later test looks for in the log.
    Commodity pack() {
        Commodity c;
        c.id = 3;
        c.amount = 9.99;
        c.productId = "gold_1200";
        return c;
    }

    // The player taps each field and types, as on the device.
    void typeCard(const std::string& number) {
        struct F {
            NoticeInputField* f;
            std::string text;
        };
        for (F x : {F{ui->if_cardnumber.get(), number}, F{ui->if_carddate.get(), "1230"}, F{ui->if_cardcvc.get(), kCvc},
                    F{ui->if_firstname.get(), "Ann"}, F{ui->if_lastname.get(), "Lee"},
                    F{ui->if_email.get(), "Ann.Lee@Example.com"}}) {
            ui->scrollRect->ScrollToShow(x.f->rectTransform()->screenRect());
            h.Step();
            engine::Rect r = x.f->rectTransform()->screenRect();
            h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
            ASSERT_TRUE(x.f->inputField->isFocused()) << x.f->gameObject()->name;
            h.TypeEach(x.text);
        }
        h.Step();
    }
    void confirm() {
        ASSERT_TRUE(ui->btn_confirm->interactable) << "checks passed: " << ui->checkCount;
        engine::Rect r = ui->btn_confirm->GetComponent<engine::UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    }
    bool pump(const std::function<bool()>& pred, double wall = 15) { return h.PumpUntil(pred, wall); }
    void settle() {
        pump([] { return NetWorkPayC::CourierPayCenterManager::uniqueAPIs.empty(); });
        h.Step(10);
    }
    // What the sandbox holds of an order (own sandbox only).
    nlohmann::json sandboxOrder(const std::string& orderNo) {
        httplib::Client c(backend.url());
        auto r = c.Get("/sandbox/orders/" + orderNo);
        if (!r || r->status != 200) return {};
        return nlohmann::json::parse(r->body, nullptr, false)["order"];
    }
    // The back end's number of the newest order.
    std::string orderNo() {
        auto all = store::PurchaseLedger::All();
        return all.empty() ? std::string() : all.front().order_no;
    }

    // Returns as soon as the confirm button is tapped; each test then waits for the outcome it
    // expects.
    void pay(const std::string& number) {
        ui->Show(pack());
        h.Step();
        typeCard(number);
        confirm();
    }

    // Declared before the harness, so it is destroyed after it: the back end still exists while
    // the game is being torn down.
    SandboxProcess backend;
    engine::testing::Harness h;
    std::string settingsPath;
    CreditCardUI* ui = nullptr;
    Listener* listener = nullptr;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(CardPayment, APaidCardIsCreditedOnceAndClosesTheForm) {
    pay("4111111111111111");
    // Waits for at least one credit, lets things settle, and then asks for exactly one. Testing
    // for one straight away would miss a duplicate that comes later.
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    settle();
    EXPECT_EQ(listener->paid, 1);
    EXPECT_EQ(listener->failed, 0);
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(ui->backShowUI, "");
    ASSERT_FALSE(orderNo().empty());
    // The order lookup belongs to the sandbox, so these checks are skipped when the tests run
    // against another back end.
    if (!backend.external()) {
        auto o = sandboxOrder(orderNo());
        EXPECT_EQ(o["status"], 3);
        // The order keeps only the last four digits of the number.
        EXPECT_EQ(o["card"], "....1111");
        EXPECT_EQ(o["channel"], "credit_card");
        EXPECT_EQ(o["commits"], 1) << "one order query";
    }
}

TEST_F(CardPayment, ADeclinedCardFailsAndLeavesTheFormOpen) {
    pay("4000000000000002");
    ASSERT_TRUE(pump([&] { return listener->failed > 0; }));
    settle();
    EXPECT_EQ(listener->paid, 0);
    EXPECT_EQ(listener->failed, 1);
    EXPECT_TRUE(ui->isShown());
    EXPECT_TRUE(h.log().contains("<color=orange>ConfirmResult: status=2"));
    EXPECT_TRUE(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"));
    auto o = store::PurchaseLedger::All().at(0);
    EXPECT_EQ(o.state, store::PurchaseLedger::OrderState::Declined);
    EXPECT_EQ(o.reason, "Card declined");
}

TEST_F(CardPayment, WaitFormFails) {
    pay("4000000000000077");
    ASSERT_TRUE(pump([&] { return listener->failed > 0; }));
    settle();
    EXPECT_EQ(listener->paid, 0);
    EXPECT_EQ(store::PurchaseLedger::All().at(0).reason,
              "Purchase failed: this card needs details the game cannot ask for");
    EXPECT_TRUE(ui->isShown());
    EXPECT_TRUE(h.log().contains("OnChargeFailed commondity id = 3"));
}

TEST_F(CardPayment, TheBrowserStepPaysInTheBrowserAndTheResumeCredits) {
    if (backend.external()) GTEST_SKIP() << "pays on the sandbox's own browser page";
    pay("4000000000001091");
    ASSERT_TRUE(pump([&] { return !opened.empty(); }));
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/pages/browser?order=" + orderNo()), std::string::npos) << opened[0];
    EXPECT_TRUE(Checkout::Instance->Busy()) << "the order waits for the player to come back";
    h.world().SetPaused(true);
    // In the browser the player presses Pay on the sandbox's page (its form posts this).
    httplib::Client browser(backend.url());
    auto r = browser.Post("/pages/pay", "order=" + orderNo(), "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << "the browser page";
    EXPECT_EQ(listener->paid, 0);
    h.world().SetPaused(false);
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    settle();
    EXPECT_EQ(listener->paid, 1);
    EXPECT_FALSE(Checkout::Instance->Busy());
    EXPECT_FALSE(ui->isShown());
}

// Every payment above once more with everything written captured: the log lines, the stored
// settings file (and its write-ahead log) and the sandbox's request log hold neither the full
// number nor the CVC.
TEST_F(CardPayment, NoCardDataIsWrittenAnywhere) {
    // One card for each outcome: paid, declined, wait_form and the browser step.
    const std::vector<std::string> cards = {"4111111111111111", "4000000000000002", "4000000000000077",
                                            "4000000000001091"};
    for (const std::string& card : cards) {
        pay(card);
        // A card ends in one of three ways: credited, failed or handed to the browser. Waiting for
        // a credit alone would time out on the other two.
        ASSERT_TRUE(pump([&] { return listener->paid + listener->failed > 0 || !opened.empty(); })) << card;
        settle();
        if (!opened.empty()) {
            // Comes back without having paid in the browser, so that what the resume writes is
            // captured as well.
            h.world().SetPaused(true);
            h.world().SetPaused(false);
            settle();
            // Emptied for the next card, whose wait would otherwise be over at once; the counters
            // below are reset for the same reason.
            opened.clear();
        }
        listener->paid = listener->failed = 0;
        if (ui->isShown()) ui->CloseUI();
        h.Step();
    }
    // Finding the masked number shows that the log did record the payments. Without this, an empty
    // log would pass all the searches below.
    EXPECT_TRUE(h.log().contains("****1111"));
    std::vector<std::pair<std::string, std::string>> places;
    std::string lines;
    for (const auto& l : h.log().lines()) lines += l.text + "\n";
    places.emplace_back("log", lines);
    // Covers the settings file and its two side files; one that is absent reads as empty text.
    for (const char* suffix : {"", "-wal", "-shm"}) places.emplace_back(settingsPath + suffix, readFile(settingsPath + suffix));
    if (!backend.external()) {
        // Stopped before its log is read, so nothing more is written to it during the search. The
        // log must then hold something for the search to mean anything.
        backend.Stop();
        places.emplace_back("sandbox log", readFile(logPath()));
        EXPECT_FALSE(places.back().second.empty());
    }
    for (const auto& [where, text] : places) {
        for (const std::string& card : cards) {
            EXPECT_EQ(text.find(card), std::string::npos) << card << " in " << where;
            // Also looks for the first eight digits in groups of four, such as "4111 1111",
            // because a formatted number would slip past the search for sixteen digits in a row.
            EXPECT_EQ(text.find(card.substr(0, 4) + " " + card.substr(4, 4)), std::string::npos) << card << " in " << where;
        }
        EXPECT_FALSE(holdsNumber(text, kCvc)) << "the CVC in " << where;
    }
    std::remove(logPath().c_str());
}

namespace {

// Whole purchases in the gold shop: a pack, the deposit panel's card button, the form typed
// into, and the gold of the pack credited once. The secure page runs in a headless browser.
class ShopCardPayment : public ::testing::Test {
protected:
    static std::string logPath() {
        static const std::string p = (std::filesystem::temp_directory_path() /
                                      ("fishgame-shop-card-sandbox-" + std::to_string(::getpid()) + ".log"))
                                         .string();
        return p;
    }
    void SetUp() override {
        ASSERT_TRUE(backend.ok()) << backend.error();
        settingsPath = store::testing::UseSettingsFile(h.context());
        const std::string base = backend.url();
        FunctionDefine::settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            return s;
        };
        engine::Hooks().makeWebView = engine::chromium::Factory(engine::chromium::DefaultOptions(true));
        PageletCanvas::developerRun = false;
        engine::Hooks().openUrl = [this](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        Purchases::ResetForTest();
        content::RegisterAll();
        h.LoadScene("Shop_IAP");
        h.Step(2);
        ui = CreditCardUI::Instance.get();
        panel = DepositInfoUI::Instance.get();
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        if (PageletCanvas* v = PageletCanvas::Instance.get()) v->webView.reset();
        EXPECT_EQ(engine::chromium::WaitForReaps(15), 0);
        engine::Hooks().makeWebView = nullptr;
        engine::Hooks().openUrl = nullptr;
        FunctionDefine::settingsSource = nullptr;
        PageletCanvas::developerRun.reset();
        std::remove(logPath().c_str());
    }
    bool pump(const std::function<bool()>& pred, double wall = 20) { return h.PumpUntil(pred, wall); }
    void tap(engine::GameObject* g) {
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->activeInHierarchy()) << g->name;
        engine::Rect r = g->GetComponent<engine::UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    }
    int gold() { return store::Settings::GetInt("gold", 1000); }
    // Until no call is in flight and the web view is closed (the waiting indicator takes taps).
    void settle() {
        ASSERT_TRUE(pump([] {
            PageletCanvas* v = PageletCanvas::Instance.get();
            return NetWorkPayC::CourierPayCenterManager::uniqueAPIs.empty() && engine::http::InFlight() == 0 &&
                   !(v && v->IsShowing());
        }, 60));
        h.Step(3);
    }
    // The player picks the 500 gold pack and the card channel.
    void openForm() {
        tap(engine::FindGameObject("Canvas")->Find("Pack500"));
        ASSERT_TRUE(panel->IsShowing());
        tap(panel->gameObject()->Find("No_Main/Info/Channels/credit_card"));
        ASSERT_TRUE(ui->isShown());
        ASSERT_FALSE(panel->IsShowing());
    }
    void typeCard(const std::string& number) {
        struct F {
            NoticeInputField* f;
            std::string text;
        };
        for (F x : {F{ui->if_cardnumber.get(), number}, F{ui->if_carddate.get(), "1230"}, F{ui->if_cardcvc.get(), kCvc},
                    F{ui->if_firstname.get(), "Ann"}, F{ui->if_lastname.get(), "Lee"},
                    F{ui->if_email.get(), "ann.lee@example.com"}}) {
            ui->scrollRect->ScrollToShow(x.f->rectTransform()->screenRect());
            h.Step();
            tap(x.f->gameObject());
            ASSERT_TRUE(x.f->inputField->isFocused()) << x.f->gameObject()->name;
            h.TypeEach(x.text);
        }
        h.Step();
        ASSERT_TRUE(ui->btn_confirm->interactable);
        tap(ui->btn_confirm->gameObject());
    }
    nlohmann::json sandboxOrder(const std::string& orderNo) {
        httplib::Client c(backend.url());
        auto r = c.Get("/sandbox/orders/" + orderNo);
        if (!r || r->status != 200) return {};
        return nlohmann::json::parse(r->body, nullptr, false)["order"];
    }
    // The back end's number of the newest order.
    std::string orderNo() {
        auto all = store::PurchaseLedger::All();
        return all.empty() ? std::string() : all.front().order_no;
    }

    // Asks for a sandbox of its own in every run, so these tests can look up orders and read the
    // request log without asking whether the back end is external.
    SandboxProcess backend{{"--log", logPath()}, SandboxProcess::kAlwaysOwn};
    engine::testing::Harness h;
    std::string settingsPath;
    CreditCardUI* ui = nullptr;
    DepositInfoUI* panel = nullptr;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(ShopCardPayment, APaidCardCreditsThePackOnceAndDoesNotReopenThePanel) {
    const int before = gold();
    openForm();
    typeCard("4111111111111111");
    // Waits for the exact total of the 500 pack on top of the starting gold.
    ASSERT_TRUE(pump([&] { return gold() == before + 500; }));
    // Three more seconds of play give a second credit or a reopened panel time to appear before
    // the checks below.
    h.RunFor(3.0);
    EXPECT_EQ(gold(), before + 500);
    EXPECT_FALSE(ui->isShown());
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(sandboxOrder(orderNo())["status"], 3);
}

TEST_F(ShopCardPayment, TheSecurePageIsFilledByTheHelperScriptAndThePackCreditedOnce) {
    const int before = gold();
    openForm();
    typeCard("4000000000003220");
    // Fetched after the card is confirmed and kept to examine the page's state once the payment is
    // over.
    PageletCanvas* view = PageletCanvas::Instance.get();
    ASSERT_NE(view, nullptr);
    // Nobody touches the page: the pay center's helper script fills in the code and submits.
    ASSERT_TRUE(pump([&] { return gold() == before + 500; }, 60));
    h.RunFor(3.0);
    EXPECT_EQ(gold(), before + 500);
    EXPECT_EQ(view->pageletParams.deposite_type, "credit_card");
    EXPECT_FALSE(view->IsShowing());
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(sandboxOrder(orderNo())["status"], 3);
    // One commit means that the page was submitted a single time, although nobody watched over it.
    EXPECT_EQ(sandboxOrder(orderNo())["commits"], 1);
}

TEST_F(ShopCardPayment, ClosingTheFormReopensTheDepositPanelForTheSamePack) {
    openForm();
    // Focuses the field directly; the scrolling and tapping are not the point here, only that some
    // digits are in it.
    ui->if_cardnumber->inputField->ActivateInputField();
    h.TypeEach("4111");
    tap(ui->closeBtn->gameObject());
    EXPECT_FALSE(ui->isShown());
    // Leaving the form without paying leads back to the panel, still holding the chosen pack, so
    // the player can pick another channel.
    ASSERT_TRUE(panel->IsShowing());
    EXPECT_EQ(panel->commodity.productId, "com.tidefire.coral24.gold500");
    // The card again: an empty form.
    tap(panel->gameObject()->Find("No_Main/Info/Channels/credit_card"));
    // The four digits typed before closing must be gone.
    EXPECT_EQ(ui->if_cardnumber->Value(), "");
}

// All five test cards through the shop, with the stored settings (the ledger's table among
// them), every log line and the sandbox's request log captured: none holds a full number or
// the CVC, and the ledger has each order without card data.
TEST_F(ShopCardPayment, FiveCardsLeaveNoCardDataBehind) {
    const std::vector<std::string> cards = {"4111111111111111", "4000000000003220", "4000000000000002",
                                            "4000000000001091", "4000000000000077"};
    const int before = gold();
    for (const std::string& card : cards) {
        const int failures = h.log().count("OnChargeFailed commondity id");
        openForm();
        typeCard(card);
        ASSERT_TRUE(pump([&] {
            return !ui->isShown() || !opened.empty() || h.log().count("OnChargeFailed commondity id") > failures;
        }, 60)) << card;
        settle();
        if (!opened.empty()) {  // the browser step: pay there, come back
            if (backend.external()) GTEST_SKIP() << "pays on the sandbox's own browser page";
            httplib::Client browser(backend.url());
            ASSERT_TRUE(browser.Post("/pages/pay", "order=" + orderNo(), "application/x-www-form-urlencoded"));
            h.world().SetPaused(true);
            h.world().SetPaused(false);
            ASSERT_TRUE(pump([&] { return !ui->isShown(); }, 60));
            settle();
            opened.clear();
        }
        if (card == "4000000000000077") {
            EXPECT_EQ(store::PurchaseLedger::All().at(0).state, store::PurchaseLedger::OrderState::Failed);
        }
        if (ui->isShown()) ui->ClosePanel();
        if (panel->IsShowing()) panel->ClosePanel();
        h.RunFor(3.0);  // the purchase message goes
    }
    EXPECT_EQ(gold(), before + 3 * 500) << "paid: 4111, 3220 and the browser's 1091";
    int cardOrders = 0;
    for (const auto& o : store::PurchaseLedger::All()) cardOrders += o.channel == "credit_card";
    EXPECT_EQ(cardOrders, 5);
    backend.Stop();
    std::vector<std::pair<std::string, std::string>> places;
    std::string lines;
    for (const auto& l : h.log().lines()) lines += l.text + "\n";
    places.emplace_back("log", lines);
    for (const char* suffix : {"", "-wal", "-shm"}) places.emplace_back(settingsPath + suffix, readFile(settingsPath + suffix));
    places.emplace_back("sandbox log", readFile(logPath()));
    for (const auto& [where, text] : places) {
        for (const std::string& card : cards) {
            EXPECT_EQ(text.find(card), std::string::npos) << card << " in " << where;
            EXPECT_EQ(text.find(card.substr(0, 4) + " " + card.substr(4, 4)), std::string::npos) << card << " in " << where;
        }
        EXPECT_FALSE(holdsNumber(text, kCvc)) << "the CVC in " << where;
    }
}
