// The card payment through the checkout against a pay center on 127.0.0.1: the launch's
// parameters, each step the answer can name, the order query and how the order is settled,
// and where card data may and may not go.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "engine/http.h"
#include "store/settings.h"
#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "store/purchase_ledger.h"
#include "store/testing.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/services.h"
#include "payment/waitting_ui.h"
#include "support/card_data.h"
#include "support/http_test_server.h"

using namespace payment;
using engine::GameObject;
namespace L = store::PurchaseLedger;

namespace {

// Passes the Luhn check: the leading 4 doubles to 8, seven of the 1s double to 14 together and the
// other eight add 8, which makes 30, a multiple of ten. A number that fails it would leave the
// confirm button off.
constexpr const char* kNumber = "4111111111111111";
// None of its digits run occurs in kNumber, so a hit for it in the log cannot come from the card
// number.
constexpr const char* kCvc = "737";

// One request as the server received it, copied out of the httplib objects so that a test can look
// at it after the handler has returned. The query is kept as raw text after the '?', not split or
// decoded.
struct Call {
    std::string method, path, query;
    // A list of pairs and not a map, because the order of the parameters is itself checked.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string field(const std::string& k) const {
        for (const auto& [n, v] : fields)
            if (n == k) return v;
        return "<none>";
    }
};

// Counts the outcomes, so a test can tell one report of a payment from two, and can see that a
// step reported neither.
struct Listener : engine::Component {
    int paid = 0, failed = 0;
    void OnSucc(const Commodity&) { ++paid; }
    void OnFail(const Commodity&) { ++failed; }
};

// The server puts the launch's own client order id for {app_order_id} and the number asked
// about for {order_no}: an answer names the order it is about.
std::string launchAnswer(const std::string& step, const std::string& orderNo, const std::string& url = "") {
    return R"({"info":"","status":1,"data":{"step":")" + step + R"(","order_no":")" + orderNo +
           R"(","app_order_id":"{app_order_id}","url":")" + url +
           R"(","status":0,"monitor":{"sub_string":["/card/done","/card/fail"]},"fields":[],"request_id":"r-1"}})";
}
// At the pack's price, in dollars.
std::string queryAnswer(int status) {
    return R"({"info":"","status":1,"data":{"order_no":"{order_no}","status":)" + std::to_string(status) +
           R"(,"amount":"4.99","currency":"USD"}})";
}
std::string filledIn(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

class CardFlow : public ::testing::Test {
protected:
    void SetUp() override {
        auto handle = [this](const httplib::Request& q, httplib::Response& r) {
            Call c;
            c.method = q.method;
            c.path = q.path;
            auto qm = q.target.find('?');
            if (qm != std::string::npos) c.query = q.target.substr(qm + 1);
            for (size_t pos = 0; q.method == "POST" && !q.body.empty();) {
                size_t amp = q.body.find('&', pos);
                std::string kv = q.body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
                size_t eq = kv.find('=');
                c.fields.emplace_back(httplib::detail::decode_url(kv.substr(0, eq), true),
                                      httplib::detail::decode_url(eq == std::string::npos ? "" : kv.substr(eq + 1), true));
                if (amp == std::string::npos) break;
                pos = amp + 1;
            }
            std::lock_guard<std::mutex> lock(mu);
            calls.push_back(c);
            bool query = q.path == "/api/v1/client/orders/query";
            r.status = query ? queryStatus.load() : 200;
            r.set_content(query ? filledIn(queryBody, "{order_no}", q.get_param_value("order_no"))
                                : filledIn(launchBody, "{app_order_id}", c.field("app_order_id")),
                          "application/json");
        };
        server.server().Post(R"(/api/v1/(.*))", handle);
        server.server().Get(R"(/api/v1/(.*))", handle);
        server.Start();
        const std::string base = server.base();
        payment::Services::Current().options().settingsSource = [base] {
            PaymentSettings s = DefaultPaymentSettings();
            s.payCenterUrl = base;
            return s;
        };
        NoticeInputField::SetClock([] { return NetWork::LocalWallClock::FromTicks(1750000000LL * 10000000LL); });
        Purchases::ResetForTest();
        Purchases::SetPackGold([](const std::string& id) -> std::optional<int64_t> {
            if (id == "gold_500") return 500;
            return std::nullopt;
        });
        Purchases::SetBalance("gold", 1000);
        // The checkout sells only while an order written is kept.
        store::testing::UseSettingsFile(h.context());
        h.Build([&] {
            engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
            CreateWaittingUI();
            engine::CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
            listener = engine::CreateGameObject("Shop")->AddComponent<Listener>();
            CreateCreditCardUI();
            CreateDepositInfoUI();
            engine::CreateGameObject("Checkout")->AddComponent<Checkout>();
        });
        ui = CreditCardUI::Instance.get();
        FunctionDefine* f = FunctionDefine::Instance.get();
        f->AddChargeSuccCallBack(listener, &Listener::OnSucc);
        f->AddChargeFailCallBack(listener, &Listener::OnFail);
        engine::Hooks().openUrl = [this](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        payment::Services::Current().showPagelet = [this](const Commodity& c, const PageletParams& p) {
            pagelets.push_back(p);
            pageletPack = c.id;
        };
        h.Step();
        Commodity c;
        c.id = 7;
        c.amount = 4.99;
        c.productId = "gold_500";
        ui->Show(c);
        h.Step();
    }
    void TearDown() override {
        server.Stop();  // its threads read the members below
        engine::Hooks().openUrl = nullptr;
        payment::Services::Current().showPagelet = nullptr;
        NoticeInputField::SetClock(nullptr);
        Purchases::SetPackGold(nullptr);
    }
    int Gold() { return store::Settings::GetInt("gold", 1000); }
    // The newest order in the ledger.
    std::optional<L::Order> order() {
        auto all = L::All();
        if (all.empty()) return std::nullopt;
        return all.front();
    }

    // Types the six fields as a player would (the values go in through text events).
    void fill(const std::string& number = kNumber, const std::string& date = "0930") {
        struct F {
            NoticeInputField* f;
            std::string text;
        };
        // The default date 0930 is shaped to 09/30 by the field and later sent as month 09 and
        // year 2030.
        for (F x : {F{ui->if_cardnumber.get(), number}, F{ui->if_carddate.get(), date}, F{ui->if_cardcvc.get(), kCvc},
                    F{ui->if_firstname.get(), "Ann"}, F{ui->if_lastname.get(), "Lee"},
                    F{ui->if_email.get(), "ann@example.com"}}) {
            x.f->Value("");
            // Focus is set directly, without a tap, so fields below the visible part need no
            // scrolling. The text still arrives as typed events and passes through the filters.
            x.f->inputField->ActivateInputField();
            h.TypeEach(x.text);
        }
        // The form counts its passing fields during a step; before it the confirm button would not
        // yet be usable.
        h.Step();
    }
    // Taps the middle of the button on the screen and does not call its handler, so an object
    // lying over it would take the tap. The assertion returns from this helper only, not from the
    // test.
    void confirm() {
        ASSERT_TRUE(ui->btn_confirm->interactable);
        engine::Rect r = ui->btn_confirm->GetComponent<engine::UiRect>()->screenRect();
        h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    }
    // Answers arrive from other threads at their own pace, so waiting for a condition replaces a
    // fixed number of steps.
    bool pump(const std::function<bool()>& pred, double wall = 10) { return h.PumpUntil(pred, wall); }
    // The server's threads read the answers under the same lock.
    void answers(std::string launch, std::string query, int status = 200) {
        // Both bodies and the status change under one lock, so a request gets either the old set
        // or the new one, not a mix.
        std::lock_guard<std::mutex> lock(mu);
        launchBody = std::move(launch);
        queryBody = std::move(query);
        queryStatus = status;
    }
    // Returns a copy, so the caller can walk through it without the lock while the server goes on
    // recording.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mu);
        return calls;
    }
    size_t callCount() { return Calls().size(); }
    // Settles: steps until nothing is in flight for a while.
    void settle() {
        pump([] { return NetWorkPayC::CourierPayCenterManager::uniqueAPIs.empty(); });
        // The extra frames let work that follows a finished request run before the counts are
        // read.
        h.Step(5);
    }
    // The CVC as a value of its own (not inside order ids, time stamps or signatures).
    static bool holdsCvc(const std::string& text) { return testsupport::HoldsStandaloneNumber(text, kCvc); }
    // Looks for the number both as sent and as the field groups it. Two blocks are enough for a
    // hit, so a partly logged number fails too, while the masked "****1111" passes.
    void expectNoCardDataInTheLog() {
        for (const auto& l : h.log().lines()) {
            EXPECT_EQ(l.text.find(kNumber), std::string::npos) << l.text;
            EXPECT_EQ(l.text.find("4111 1111"), std::string::npos) << l.text;
            // The parameter's name alone is enough to fail, which catches a logged request body
            // whatever its value looks like.
            EXPECT_EQ(l.text.find("cvc"), std::string::npos) << l.text;
            EXPECT_FALSE(holdsCvc(l.text)) << l.text;
        }
    }

    // Declared first and so destroyed last, after the mutex and the lists its handlers use. That
    // is why TearDown has to stop it while those members still exist.
    testsupport::HttpServer server;
    engine::testing::Harness h;
    std::mutex mu;
    std::vector<Call> calls;
    // The defaults describe a card accepted at once: the launch is complete and the query finds
    // the order paid. Tests call answers() only to depart from that.
    std::string launchBody = launchAnswer("complete", "PC-9");
    std::string queryBody = queryAnswer(3);
    std::atomic<int> queryStatus{200};
    CreditCardUI* ui = nullptr;
    Listener* listener = nullptr;
    std::vector<std::string> opened;
    std::vector<PageletParams> pagelets;
    int pageletPack = 0;
};

}  // namespace

TEST_F(CardFlow, ConfirmLaunchesWithTheThirteenParametersInOrderThenAPaidOrderClosesTheForm) {
    fill();
    confirm();
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    settle();
    auto got = Calls();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/api/v1/payments/credit_card");
    std::vector<std::string> names;
    for (const auto& f : got[0].fields) names.push_back(f.first);
    const std::vector<std::string> thirteen = {"app_order_id", "amount", "callback_url", "currency", "country",
                                               "card_number", "cvc", "year", "month", "first_name", "last_name",
                                               "email", "white_list"};
    auto first = std::find(names.begin(), names.end(), "app_order_id");
    ASSERT_NE(first, names.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 13), thirteen);
    const Call& launch = got[0];
    EXPECT_EQ(launch.field("amount"), "4.99");
    EXPECT_EQ(launch.field("callback_url"), CreditCardUI::kCallbackUrl);
    EXPECT_EQ(launch.field("currency"), "USD");
    EXPECT_EQ(launch.field("country"), "US");
    EXPECT_EQ(launch.field("card_number"), kNumber);
    EXPECT_EQ(launch.field("cvc"), kCvc);
    EXPECT_EQ(launch.field("year"), "2030");
    EXPECT_EQ(launch.field("month"), "09");
    EXPECT_EQ(launch.field("first_name"), "Ann");
    EXPECT_EQ(launch.field("last_name"), "Lee");
    EXPECT_EQ(launch.field("email"), "ann@example.com");
    EXPECT_EQ(launch.field("white_list"), "");
    const std::string orderId = launch.field("app_order_id");
    EXPECT_NE(orderId.find("-" + std::to_string(NetWork::HelperFuncs::GetUserId())), std::string::npos) << orderId;

    EXPECT_EQ(got[1].method, "GET");
    EXPECT_EQ(got[1].path, "/api/v1/client/orders/query");
    EXPECT_NE(got[1].query.find("order_no=PC-9"), std::string::npos);
    EXPECT_EQ(listener->paid, 1);
    EXPECT_EQ(listener->failed, 0);
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(ui->backShowUI, "");
    EXPECT_EQ(ui->if_cardnumber->Value(), "");
    // The order was in the ledger under the launch's id, and is credited once.
    ASSERT_TRUE(order());
    EXPECT_EQ(order()->app_order_id, orderId);
    EXPECT_EQ(order()->state, store::PurchaseLedger::OrderState::Credited);
    EXPECT_EQ(order()->order_no, "PC-9");
    EXPECT_EQ(order()->channel, "credit_card");
    EXPECT_EQ(Gold(), 1500);
    EXPECT_FALSE(DepositInfoUI::Instance->IsShowing()) << "a paid order does not reopen the panel";
    EXPECT_TRUE(h.log().contains("<color=purple>OnConfirm_PayC.order_no => PC-9</color>"));
    EXPECT_TRUE(h.log().contains("VISA ****1111"));
    EXPECT_EQ(DepositInfoUI::Instance->MessageText(), "+500 gold");
    EXPECT_EQ(L::All().size(), 1u);
    expectNoCardDataInTheLog();
}

TEST_F(CardFlow, AFourDigitYearIsSentAsTyped) {
    fill(kNumber, "092027");
    // The slash goes in after the month by itself. A four-digit year is sent unchanged, where 30
    // is completed to 2030.
    ASSERT_EQ(ui->if_carddate->Value(), "09/2027");
    confirm();
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    EXPECT_EQ(Calls()[0].field("year"), "2027");
    EXPECT_EQ(Calls()[0].field("month"), "09");
}

TEST_F(CardFlow, WaitFormFailsTheChargeAndLeavesTheFormOpen) {
    answers(launchAnswer("wait_form", "PC-9"), queryAnswer(3));
    fill();
    confirm();
    ASSERT_TRUE(pump([&] { return listener->failed > 0; }));
    settle();
    EXPECT_EQ(callCount(), 1u) << "no order query";
    EXPECT_EQ(listener->paid, 0);
    EXPECT_TRUE(ui->isShown());
    EXPECT_TRUE(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"));
    EXPECT_TRUE(h.log().contains("OnChargeFailed commondity id = 7"));
    const std::string why = "Purchase failed: this card needs details the game cannot ask for";
    EXPECT_EQ(DepositInfoUI::Instance->MessageText(), why);
    ASSERT_TRUE(order());
    EXPECT_EQ(order()->state, L::OrderState::Failed);
    EXPECT_EQ(order()->reason, why);
    EXPECT_EQ(Gold(), 1000);
    expectNoCardDataInTheLog();
}

TEST_F(CardFlow, WebviewOpensTheWebPaymentViewWithTheOrderAndAPaidEndClosesTheForm) {
    answers(launchAnswer("webview", "PC-9", "http://127.0.0.1:1/secure?o=PC-9"), queryAnswer(3));
    fill();
    confirm();
    ASSERT_TRUE(pump([&] { return !pagelets.empty(); }));
    settle();
    ASSERT_EQ(pagelets.size(), 1u);
    const PageletParams p = pagelets[0];
    EXPECT_EQ(p.order_no, "PC-9");
    EXPECT_EQ(p.order_id, Calls()[0].field("app_order_id"));
    EXPECT_EQ(p.checkout_id, p.order_id);
    EXPECT_EQ(p.url, "http://127.0.0.1:1/secure?o=PC-9");
    EXPECT_EQ(p.charge_id, 7);
    EXPECT_EQ(p.sub_string, (std::vector<std::string>{"/card/done", "/card/fail"}));
    EXPECT_EQ(p.deposite_type, "credit_card");
    EXPECT_EQ(p.currency, "USD");
    EXPECT_TRUE(p.javascripts.empty());
    EXPECT_EQ(pageletPack, 7);
    EXPECT_EQ(callCount(), 1u);
    EXPECT_EQ(listener->paid + listener->failed, 0);
    EXPECT_TRUE(ui->isShown()) << "under the web view";
    // The page reached its end: paid, so the form closes without reopening the deposit panel.
    PageEnd end;
    end.kind = PageEnd::Kind::EndAddress;
    end.url = "http://127.0.0.1:1/card/done";
    Checkout::Instance->PageEnded(p.checkout_id, end);
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    settle();
    ASSERT_EQ(callCount(), 2u);
    EXPECT_EQ(Calls()[1].path, "/api/v1/client/orders/query");
    EXPECT_NE(Calls()[1].query.find("pay_status=1"), std::string::npos) << Calls()[1].query;
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(ui->backShowUI, "");
    EXPECT_FALSE(DepositInfoUI::Instance->IsShowing());
    EXPECT_EQ(Gold(), 1500);
}

TEST_F(CardFlow, BrowserOpensTheAddressAndTheResumeQueriesTheOrder) {
    answers(launchAnswer("browser", "PC-9", "https://127.0.0.1:1/bank?o=PC-9"), queryAnswer(3));
    fill();
    confirm();
    ASSERT_TRUE(pump([&] { return !opened.empty(); }));
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"https://127.0.0.1:1/bank?o=PC-9"});
    EXPECT_TRUE(Checkout::Instance->Busy()) << "the order waits for the player to come back";
    EXPECT_EQ(callCount(), 1u);
    h.world().SetPaused(true);  // the player is in the browser
    h.Step(10);
    EXPECT_EQ(callCount(), 1u);
    h.world().SetPaused(false);
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    EXPECT_FALSE(Checkout::Instance->Busy());
    EXPECT_EQ(Calls()[1].path, "/api/v1/client/orders/query");
    EXPECT_EQ(Calls()[1].query.find("pay_status"), std::string::npos) << "no page ended";
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(Gold(), 1500);
    // A later pause and resume asks nothing more.
    h.world().SetPaused(true);
    h.world().SetPaused(false);
    settle();
    EXPECT_EQ(callCount(), 2u);
    EXPECT_EQ(listener->paid, 1);
}

TEST_F(CardFlow, AnUnpaidOrderFailsWithItsErrorAndTheFormStaysForAnotherTry) {
    answers(launchAnswer("complete", "PC-9"),
            R"({"info":"","status":1,"error":{"error_code":402,"error_msg":"card declined"},"data":{"order_no":"PC-9","status":2}})");
    fill();
    confirm();
    ASSERT_TRUE(pump([&] { return listener->failed > 0; }));
    settle();
    EXPECT_TRUE(ui->isShown());
    EXPECT_EQ(listener->paid, 0);
    EXPECT_TRUE(h.log().contains("<color=orange>ConfirmResult: status=2 error_code=402 tips_msg=card declined</color>"));
    EXPECT_TRUE(h.log().contains("ShowNotification = <color=#00FFDFFF>Failed</color>"));
    ASSERT_TRUE(order());
    EXPECT_EQ(order()->state, L::OrderState::Declined);
    EXPECT_EQ(order()->reason, "Card declined");
    EXPECT_TRUE(ui->btn_confirm->interactable) << "the typed card stays for another try";
    // The failure's message over the scene does not keep the confirm button from a tap.
    EXPECT_EQ(DepositInfoUI::Instance->MessageText(), "Card declined");
    answers(launchAnswer("complete", "PC-9"), queryAnswer(3));
    confirm();
    ASSERT_TRUE(pump([&] { return listener->paid > 0; }));
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(Gold(), 1500) << "the second attempt is a new order, credited once";
    EXPECT_EQ(L::All().size(), 2u);
    EXPECT_EQ(order()->state, L::OrderState::Credited);
}

TEST_F(CardFlow, FailedLaunchesAndQueries) {
    const std::string unknown = Checkout::kUnknownText;
    struct Case {
        const char* name;
        std::string launch;
        int queryStatus;
        size_t calls;
        L::OrderState state;
        std::string told;
        const char* logged;
    };
    const Case cases[] = {
        {"LaunchRefusedWithoutOrder", R"({"info":"","status":0,"error":{"error_code":9,"error_msg":"bad card"}})", 200,
         1, L::OrderState::Failed, "Purchase failed: bad card",
         "<color=orange>OnConfirm_PayC: status=0 error_code=9,error_msg=bad card</color>"},
        {"LaunchDeclined",
         R"({"info":"","status":0,"error":{"error_code":2051,"error_msg":"insufficient funds"}})", 200, 1,
         L::OrderState::Declined, "Insufficient funds", "<color=orange>OnConfirm_PayC: status=0 error_code=2051"},
        // An order was made: its state decides (paid here).
        {"LaunchRefusedWithOrder",
         R"({"info":"","status":0,"error":{"error_code":9,"error_msg":"bad"},"data":{"step":"","order_no":"PC-9"}})",
         200, 2, L::OrderState::Credited, "+500 gold", "<color=orange>OnConfirm_PayC: status=0 error_code=9,error_msg=bad</color>"},
        {"UnknownStep", launchAnswer("sms", "PC-9"), 200, 1, L::OrderState::Failed,
         "Purchase failed: this card needs details the game cannot ask for", "OnConfirm_PayC.order_no => PC-9"},
        // No answer that says what happened to the order: it stays pending.
        {"NotJson", "<html>", 200, 1, L::OrderState::Pending, unknown, "<color=orange>OnConfirm_PayC: status="},
        {"QueryHttpError", launchAnswer("complete", "PC-9"), 500, 2, L::OrderState::Pending, unknown,
         "OnChargeFailed commondity id = 7"},
    };
    int gold = Gold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers(c.launch, c.queryStatus == 200 ? queryAnswer(3) : "oops", c.queryStatus);
        {
            std::lock_guard<std::mutex> lock(mu);
            calls.clear();
        }
        listener->failed = listener->paid = 0;
        h.log().clear();
        if (!ui->isShown()) ui->Show(ui->commodity);
        fill();
        confirm();
        ASSERT_TRUE(pump([&] { return callCount() >= 1; }));
        settle();
        const bool paid = c.state == L::OrderState::Credited;
        if (paid) gold += 500;
        EXPECT_EQ(callCount(), c.calls);
        EXPECT_EQ(listener->paid, paid ? 1 : 0);
        EXPECT_EQ(listener->failed, paid ? 0 : 1) << "every unpaid end is dispatched";
        EXPECT_TRUE(h.log().contains(c.logged));
        EXPECT_EQ(ui->isShown(), !paid);
        ASSERT_TRUE(order());
        EXPECT_EQ(order()->state, c.state);
        EXPECT_EQ(order()->reason, paid || c.state == L::OrderState::Pending ? "" : c.told);
        EXPECT_EQ(DepositInfoUI::Instance->MessageText(), c.told);
        EXPECT_EQ(Gold(), gold);
        expectNoCardDataInTheLog();
    }
}

// The leak check itself: a CVC as a value is found wherever it stands; the same digits inside
// a signature, an order id or a time stamp are not taken for it.
TEST(CardDataCheck, FindsTheCvcAsAValueAndNotInsideLongerTokens) {
    struct Case {
        const char* text;
        bool holds;
    };
    // Letters beside the digits do not hide them, as "x737y" shows, but digits do: 17373 holds 737
    // between a 1 and a 3. In the signature the neighbours are letters again, yet it must not
    // count, so looking at the adjacent characters alone is not enough.
    for (Case c : {Case{"737", true}, Case{"cvc=737&year=2030", true}, Case{R"({"cvc":"737"})", true},
                   Case{"code 737.", true}, Case{"x737y", true}, Case{"card 4111111111111111 737 09/30", true},
                   Case{"signatured=49072a255ff521c3f8a825e737a3bdbe", false},
                   Case{"order 1750000737123-42", false}, Case{"at 17373", false}, Case{"", false}}) {
        EXPECT_EQ(testsupport::HoldsStandaloneNumber(c.text, kCvc), c.holds) << c.text;
    }
}
