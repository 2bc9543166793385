// The card payment behind the form's confirm button: launch at the pay center, the step the
// answer names (secure page in the web view, external browser, or nothing more), the order
// query and its result.
#include <memory>

#include "engine/platform.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"

namespace payment {

using NetWork::DebugLog;
using namespace NetWorkPayC;
namespace HF = NetWork::HelperFuncs;

namespace {
// Used by both the launch and the order query, so the two steps share one waiting indicator name.
constexpr const char* kWaitName = "CreditCardUI";
constexpr const char* kFailed = "<color=#00FFDFFF>Failed</color>";

// orderId "" leaves the order pending (its state is not known); otherwise it is closed unpaid.
void chargeFailed(const std::string& orderId, int32_t code, const std::string& message, bool isCallBack,
                  bool cancelled = false) {
    Purchases::Failed(orderId, CreditCardUI::commodity, code, message, isCallBack, cancelled);
}
}  // namespace

void CreditCardUI::OnConfirm() { OnConfirm_PayC(); }

void CreditCardUI::OnConfirm_PayC() {
    DepositChargeData d;
    d.name = "credit_card";
    // Every confirm gets a client order id of its own; the ledger entry, the launch request and
    // the later query result are tied together by it.
    d.app_order_id = HF::GenerateOrderId(HF::GetUserId());
    d.amount = commodity.amount;
    d.call_back_url = callbackUrl;
    d.currency = "USD";
    d.charge_id = commodity.id;
    LaunchCharge_PayC(d);
}

void CreditCardUI::ClosePanel() {
    gameObject()->SetActive(false);
    // Hiding the form clears its fields, but commodity is static and stays, so the deposit panel
    // can reopen for the same pack.
    if (backShowUI.empty()) return;
    if (DepositInfoUI* panel = DepositInfoUI::Instance.get()) panel->Show(commodity);
}

void CreditCardUI::LaunchCharge_PayC(const DepositChargeData& chargeData) {
    // Only the presence of the fields is tested. Their contents are not checked again here,
    // because Update leaves the confirm button usable only while all six checks pass.
    if (!if_cardnumber || !if_carddate || !if_cardcvc || !if_firstname || !if_lastname || !if_email) return;
    const std::string date = if_carddate->Value();
    const size_t slash = date.find('/');
    std::string month = slash == std::string::npos ? date : date.substr(0, slash);
    std::string year = slash == std::string::npos ? std::string() : date.substr(slash + 1);
    // "12/27" has five characters and gives month "12" and year "2027"; "12/2027" has seven and
    // keeps its year as typed. Without a slash the whole text becomes the month.
    if (date.size() == 5) year = "20" + year;

    // Written before the launch leaves: whatever happens next, the order is known.
    if (!Purchases::Begin(chargeData.app_order_id, commodity, Purchases::kPayCenterCard)) {
        HF::ShowNotification(kFailed);
        Purchases::Tell("Purchase failed");
        return;
    }
    currentOrderId = chargeData.app_order_id;
    // The form may be destroyed before the answer arrives. The handler then returns at once and
    // leaves the order as the ledger has it.
    engine::Ref<CreditCardUI> self(this);
    auto request = std::make_shared<LaunchCreditCardRequest>([self, chargeData](const std::string& text) {
        CreditCardUI* ui = self.get();
        if (!ui) return;
        // Stored on the form, not just used here, because OnApplicationPause needs the order
        // number after the player comes back from the browser.
        ui->launchCreditCardPayResponse = PayCenterResponse::ToObject<LaunchCreditCardResponse>(text);
        ui->hasLaunchAnswer = true;
        const LaunchCreditCardResponse& answer = ui->launchCreditCardPayResponse;
        // Recorded before the failure test: even a failed launch may name an order, and
        // ConfirmCommit_PayC then asks for its real state instead of taking the launch's word for
        // it.
        if (!answer.data.order_no.empty()) Purchases::LaunchAnswered(chargeData.app_order_id, answer.data.order_no);
        if (answer.IsFailed()) {
            DebugLog::Log(std::string(DebugLog::DepositError) + "OnConfirm_PayC: status=" +
                          std::to_string(answer.Status()) + " " + answer.ErrorString() + DebugLog::End);
            // Without an order number there is nothing to ask about: nothing was charged.
            if (answer.data.order_no.empty())
                engine::PurchaseLedger::Close(chargeData.app_order_id, engine::PurchaseLedger::OrderState::Failed);
            ui->ConfirmCommit_PayC(answer.data.order_no);
            return;
        }
        DebugLog::Log(std::string(DebugLog::Deposit) + "OnConfirm_PayC.order_no => " + answer.data.order_no +
                      DebugLog::End);
        ui->OnSelectChargeStep_PayC(chargeData);
    });
    request->AddParam("app_order_id", chargeData.app_order_id);
    request->AddParam("amount", chargeData.amount);
    request->AddParam("callback_url", chargeData.call_back_url);
    request->AddParam("currency", chargeData.currency);
    request->AddParam("country", std::string("US"));
    request->AddParam("card_number", if_cardnumber->ToCardNumber());
    request->AddParam("cvc", if_cardcvc->Value());
    request->AddParam("year", year);
    request->AddParam("month", month);
    request->AddParam("first_name", if_firstname->Value());
    request->AddParam("last_name", if_lastname->Value());
    request->AddParam("email", if_email->Value());
    request->AddParam("white_list", std::string());
    request->waitName(kWaitName);
    // The only line that names the card: its brand and last four digits.
    DebugLog::Log(std::string(DebugLog::Deposit) + "OnConfirm_PayC card " + CardBrand() + " " +
                  CreditCard::Masked(if_cardnumber->ToCardNumber()) + " order " + chargeData.app_order_id +
                  DebugLog::End);
    CourierPayCenterManager::Post(std::move(request));
}

// Carries out the step named by a launch that did not fail. "wait_form" closes the order as unpaid
// with code -1, "webview" hands the page to the web payment view, and "complete" queries the order
// at once. "browser" leaves the game, and the query waits for the return. With another step name
// nothing happens here.
void CreditCardUI::OnSelectChargeStep_PayC(const DepositChargeData& chargeData) {
    const LaunchCreditCardResponse::Data& data = launchCreditCardPayResponse.data;
    if (data.step == "wait_form") {
        HF::ShowNotification(kFailed);
        chargeFailed(chargeData.app_order_id, -1, "OnSelectChargeStep_PayC wait_form", false);
    } else if (data.step == "webview") {
        PageletParams p;
        p.order_no = data.order_no;
        p.order_id = chargeData.app_order_id;
        p.url = data.url;
        p.charge_id = chargeData.charge_id;
        p.sub_string = data.monitor.sub_string;
        if (auto scripts = data.HelperToJavaScript()) p.javascripts = std::move(*scripts);
        p.deposite_type = "credit_card";
        p.currency = chargeData.currency;
        if (PaymentViews::showPagelet)
            PaymentViews::showPagelet(commodity, p);
        else
            DebugLog::LogWarning("OnSelectChargeStep_PayC webview: no web payment view");
    } else if (data.step == "complete") {
        ConfirmCommit_PayC(data.order_no);
    } else if (data.step == "browser") {
        // Set before the browser opens, so the resume that follows already finds it on.
        IsBrowserMode = true;
        engine::Application::OpenURL(data.url);
    }
}

void CreditCardUI::OnApplicationPause(bool paused) {
    // Acts only on a resume that follows a browser step. Clearing the flag first means one trip to
    // the browser leads to one query, and later resumes are ignored.
    if (paused || !IsBrowserMode || !hasLaunchAnswer) return;
    IsBrowserMode = false;
    ConfirmCommit_PayC(launchCreditCardPayResponse.data.order_no);
}

// Asks the pay center for the state of an order and passes a good answer to ConfirmResult_PayC. It
// is reached after a "complete" step, after a failed launch and on the return from the browser. An
// empty order number ends here with the notice, and the ledger is not touched.
void CreditCardUI::ConfirmCommit_PayC(const std::string& order_no) {
    if (order_no.empty()) {
        DebugLog::Log("ConfirmCommit_PayC order_no = null");
        HF::ShowNotification(kFailed);
        return;
    }
    engine::Ref<CreditCardUI> self(this);
    // The form's own attempt, or the order the pay center names (a resumed browser payment).
    std::string orderId = currentOrderId;
    // If the current attempt "A" does not hold this order number but the ledger has it under "B",
    // the result is booked on "B". If no ledger order has the number, the current id is kept.
    auto current = engine::PurchaseLedger::Find(currentOrderId);
    if (!current || current->order_no != order_no)
        if (auto order = engine::PurchaseLedger::FindByOrderNo(order_no)) orderId = order->app_order_id;
    auto request = std::make_shared<QueryOrderRequest>(order_no, [self, order_no, orderId](const std::string& text) {
        auto answer = PayCenterResponse::ToObject<QueryOrderResponse>(text);
        if (answer.IsFailed()) {
            HF::ShowNotification(kFailed);
            // A failed query tells nothing about the payment itself, so the id is left empty and
            // the order stays pending. Without error details the code is -1 and the message empty.
            chargeFailed("", answer.error ? answer.error->error_code : -1, answer.error ? answer.error->error_msg : "",
                         false);
            return;
        }
        if (CreditCardUI* ui = self.get()) {
            // The id was settled when the query was sent. It is put back because another launch
            // may have changed currentOrderId in the meantime, and ConfirmResult_PayC books on
            // that field.
            ui->currentOrderId = orderId;
            ui->ConfirmResult_PayC(order_no, answer);
        }
    });
    request->waitName(kWaitName);
    CourierPayCenterManager::Get(std::move(request));
}

// Settles the order in currentOrderId by the state in the answer; the caller must have set that id
// first. Success confirms the purchase and hides the form, while other states show the failure
// notice and leave the form open.
void CreditCardUI::ConfirmResult_PayC(const std::string&, const QueryOrderResponse& answer) {
    if (answer.data.status == int32_t(QueryOrderState::PaySuccess)) {
        // Emptied so that a later ClosePanel does not bring the deposit panel back after a paid
        // order.
        backShowUI.clear();
        Purchases::Confirmed(currentOrderId, commodity);
        gameObject()->SetActive(false);
        return;
    }
    const std::string code = answer.error ? std::to_string(answer.error->error_code) : std::string();
    const std::string msg = answer.error ? answer.error->error_msg : std::string();
    DebugLog::Log(std::string(DebugLog::DepositError) + "ConfirmResult: status=" + std::to_string(answer.data.status) +
                  " error_code=" + code + " tips_msg=" + msg + DebugLog::End);
    HF::ShowNotification(kFailed);
    const bool cancelled = answer.data.status == int32_t(QueryOrderState::PayCancel);
    // PayCancel sets both flags and PayFailed only unpaid; either one closes the order. With
    // another state both are false and an empty id is passed on.
    const bool unpaid = cancelled || answer.data.status == int32_t(QueryOrderState::PayFailed);
    // An order still being paid stays pending (asked about again at the next start).
    chargeFailed(unpaid ? currentOrderId : std::string(), answer.error ? answer.error->error_code : -1, msg, true,
                 cancelled);
}

}  // namespace payment
