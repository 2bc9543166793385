// The card payment behind the form's confirm button: launch at the pay center, the step the
// answer names (secure page in the web view, external browser, or nothing more), the order
// query and its result.
#include <memory>

#include "engine/platform.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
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
constexpr const char* kWaitName = "CreditCardUI";
constexpr const char* kFailed = "<color=#00FFDFFF>Failed</color>";

// The ledger's order behind a pay-center order number ("" when none is known).
std::string orderOf(const std::string& order_no) {
    auto o = engine::PurchaseLedger::FindByOrderNo(order_no);
    return o ? o->app_order_id : std::string();
}

// The order stays pending unless its answer says it failed: the next start asks again.
void chargeFailed(int32_t code, const std::string& message, bool isCallBack, const std::string& closeOrder = "",
                  bool cancelled = false) {
    Purchases::Failed(closeOrder, CreditCardUI::commodity, code, message, isCallBack, cancelled);
}
}  // namespace

void CreditCardUI::OnConfirm() { OnConfirm_PayC(); }

void CreditCardUI::OnConfirm_PayC() {
    DepositChargeData d;
    d.name = "credit_card";
    d.app_order_id = HF::GenerateOrderId(HF::GetUserId());
    d.amount = commodity.amount;
    d.call_back_url = callbackUrl;
    d.currency = "USD";
    d.charge_id = commodity.id;
    LaunchCharge_PayC(d);
}

void CreditCardUI::LaunchCharge_PayC(const DepositChargeData& chargeData) {
    if (!if_cardnumber || !if_carddate || !if_cardcvc || !if_firstname || !if_lastname || !if_email) return;
    const std::string date = if_carddate->Value();
    const size_t slash = date.find('/');
    std::string month = slash == std::string::npos ? date : date.substr(0, slash);
    std::string year = slash == std::string::npos ? std::string() : date.substr(slash + 1);
    if (date.size() == 5) year = "20" + year;

    // Written before the launch leaves (no card datum goes into it).
    if (!Purchases::Begin(chargeData.app_order_id, commodity, Purchases::kPayCenterCard)) {
        HF::ShowNotification(kFailed);
        Purchases::Tell("Purchase failed");
        return;
    }
    engine::Ref<CreditCardUI> self(this);
    auto request = std::make_shared<LaunchCreditCardRequest>([self, chargeData](const std::string& text) {
        CreditCardUI* ui = self.get();
        if (!ui) return;
        ui->launchCreditCardPayResponse = PayCenterResponse::ToObject<LaunchCreditCardResponse>(text);
        ui->hasLaunchAnswer = true;
        const LaunchCreditCardResponse& answer = ui->launchCreditCardPayResponse;
        Purchases::LaunchAnswered(chargeData.app_order_id, answer.data.order_no);
        if (answer.IsFailed()) {
            DebugLog::Log(std::string(DebugLog::DepositError) + "OnConfirm_PayC: status=" +
                          std::to_string(answer.Status()) + " " + answer.ErrorString() + DebugLog::End);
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

void CreditCardUI::OnSelectChargeStep_PayC(const DepositChargeData& chargeData) {
    const LaunchCreditCardResponse::Data& data = launchCreditCardPayResponse.data;
    if (data.step == "wait_form") {
        HF::ShowNotification(kFailed);
        chargeFailed(-1, "OnSelectChargeStep_PayC wait_form", false);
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
        IsBrowserMode = true;
        engine::Application::OpenURL(data.url);
    }
}

void CreditCardUI::OnApplicationPause(bool paused) {
    if (paused || !IsBrowserMode || !hasLaunchAnswer) return;
    IsBrowserMode = false;
    ConfirmCommit_PayC(launchCreditCardPayResponse.data.order_no);
}

void CreditCardUI::ConfirmCommit_PayC(const std::string& order_no) {
    if (order_no.empty()) {
        DebugLog::Log("ConfirmCommit_PayC order_no = null");
        HF::ShowNotification(kFailed);
        return;
    }
    engine::Ref<CreditCardUI> self(this);
    auto request = std::make_shared<QueryOrderRequest>(order_no, [self, order_no](const std::string& text) {
        auto answer = PayCenterResponse::ToObject<QueryOrderResponse>(text);
        if (answer.IsFailed()) {
            HF::ShowNotification(kFailed);
            chargeFailed(answer.error ? answer.error->error_code : -1, answer.error ? answer.error->error_msg : "",
                         false);
            return;
        }
        if (CreditCardUI* ui = self.get()) ui->ConfirmResult_PayC(order_no, answer);
    });
    request->waitName(kWaitName);
    CourierPayCenterManager::Get(std::move(request));
}

void CreditCardUI::ConfirmResult_PayC(const std::string& order_no, const QueryOrderResponse& answer) {
    if (answer.data.status == int32_t(QueryOrderState::PaySuccess)) {
        backShowUI.clear();
        Purchases::Confirmed(orderOf(order_no), commodity);
        gameObject()->SetActive(false);
        return;
    }
    const std::string code = answer.error ? std::to_string(answer.error->error_code) : std::string();
    const std::string msg = answer.error ? answer.error->error_msg : std::string();
    DebugLog::Log(std::string(DebugLog::DepositError) + "ConfirmResult: status=" + std::to_string(answer.data.status) +
                  " error_code=" + code + " tips_msg=" + msg + DebugLog::End);
    HF::ShowNotification(kFailed);
    const int32_t status = answer.data.status;
    const bool unpaid = status == int32_t(QueryOrderState::PayFailed) || status == int32_t(QueryOrderState::PayCancel);
    chargeFailed(answer.error ? answer.error->error_code : -1, msg, true, unpaid ? orderOf(order_no) : std::string(),
                 status == int32_t(QueryOrderState::PayCancel));
}

}  // namespace payment
