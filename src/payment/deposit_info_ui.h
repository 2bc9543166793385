#pragma once
// The deposit panel: the price of the chosen pack, PayPal and credit card, close, contact.
// PayPal hands the pack to the checkout (checkout.h), which picks the back end
// (FunctionDefine.isPayCenter); credit card hands over to the card form. A scene singleton
// over every scene; it also shows the player the short purchase messages ("+500 gold",
// "Payment cancelled").
#include <string>

#include "engine/object.h"
#include "payment/function_define.h"
#include "server/api_responses.h"
#include "server/instance_mono_base.h"

namespace engine {
class Button;
class UiText;
}  // namespace engine

namespace payment {

class DepositInfoUI : public NetWork::InstanceMonoBase<DepositInfoUI> {
public:
    static constexpr const char* channel_key_paypal = "paypal";
    static constexpr const char* channel_key_credit_card = "credit_card";
    static constexpr const char* SupportEmailBody =
        "{0}\n------------------------------\nPlease tell us how can we help you:\n";
    static constexpr const char* kWaitName = "DepositInfoUI";
    static constexpr float kMessageSeconds = 2.5f;
    static constexpr size_t kShortMessage = 24;  // longer ones go on two lines

    engine::Ref<engine::UiText> text_amount;
    engine::Ref<engine::Button> OnPaypal;
    engine::Ref<engine::Button> OnCredit;
    engine::Ref<engine::Button> closeBtn;
    engine::Ref<engine::Button> contactUsBtn;
    NetWork::ChargeCreateResponse chargeCreateResponse;  // the last game-server creation
    Commodity commodity;

    // Keeps the commodity and shows the panel (which refreshes the price).
    void Show(const Commodity& c);
    void UpdateUI();
    void OnRefreshUI() { UpdateUI(); }
    void CloseUI();
    void ClosePanel();
    void OnCloseBtn();
    void OnContactUsBtn();
    static void SendServiceEmail();
    bool IsShowing() const;

    void OnCharge(const std::string& channel_key);

    // The short message over the scene.
    void ShowMessage(const std::string& text);
    std::string MessageText() const;  // "" while none shows

    // The back key went to a payment layer this frame (see Checkout::TookBackKey).
    bool TookBackKey() const;

protected:
    void Init() override;
    void OnDestroy() override;

private:
    void hideMessage();
    engine::Ref<engine::GameObject> panel_;
    engine::Ref<engine::UiText> text_pack_;
    engine::Ref<engine::GameObject> message_;
    engine::Ref<engine::UiText> messageText_;
    uint64_t messageCall_ = 0;
};

// Builds the panel object (canvas over every scene, the panel hidden, the message node) with
// its DepositInfoUI; a second one destroys itself.
engine::GameObject* CreateDepositInfoUI();

}  // namespace payment
