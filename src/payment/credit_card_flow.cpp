// The form's side of a card payment: the confirm button hands the typed card to the checkout,
// which launches it at the pay center and follows the step its answer names; closing the form
// goes back to the deposit panel.
#include <memory>

#include "payment/checkout.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "server/debug_log.h"

namespace payment {

using NetWork::DebugLog;

void CreditCardUI::OnConfirm() { OnConfirm_PayC(); }

void CreditCardUI::OnConfirm_PayC() {
    if (!if_cardnumber || !if_carddate || !if_cardcvc || !if_firstname || !if_lastname || !if_email) return;
    Checkout* checkout = Checkout::Instance.get();
    if (!checkout) {
        DebugLog::LogError("CreditCardUI: there is no checkout");
        return;
    }
    auto card = std::make_unique<CardDetails>();
    const std::string date = if_carddate->Value();
    const size_t slash = date.find('/');
    card->month = slash == std::string::npos ? date : date.substr(0, slash);
    card->year = slash == std::string::npos ? std::string() : date.substr(slash + 1);
    if (date.size() == 5) card->year = "20" + card->year;
    card->number = if_cardnumber->ToCardNumber();
    card->cvc = if_cardcvc->Value();
    card->firstName = if_firstname->Value();
    card->lastName = if_lastname->Value();
    card->email = if_email->Value();
    // The only line that names the card: its brand and last four digits.
    DebugLog::Log(std::string(DebugLog::Deposit) + "OnConfirm_PayC card " + CardBrand() + " " +
                  CreditCard::Masked(card->number) + DebugLog::End);
    checkout->Buy(commodity, DepositInfoUI::channel_key_credit_card, std::move(card));
}

void CreditCardUI::ClosePanel() {
    gameObject()->SetActive(false);
    // Hiding the form clears its fields, but commodity is static and stays, so the deposit panel
    // can reopen for the same pack.
    if (backShowUI.empty()) return;
    if (DepositInfoUI* panel = DepositInfoUI::Instance.get()) panel->Show(commodity);
}

}  // namespace payment
