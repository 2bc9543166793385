#pragma once
// The deposit panel: the price of the chosen pack, PayPal and credit card, close, contact.
// PayPal charges through the pay center or the game server (FunctionDefine.isPayCenter);
// credit card hands over to the card form. A scene singleton over every scene; it also shows
// the player the short purchase messages ("+500 gold", "Purchase failed").
#include <string>

#include "engine/object.h"
#include "payment/deposit_charge_data.h"
#include "payment/function_define.h"
#include "payment/pay_center_response.h"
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

    engine::Ref<engine::UiText> text_amount;
    engine::Ref<engine::Button> OnPaypal;
    engine::Ref<engine::Button> OnCredit;
    engine::Ref<engine::Button> closeBtn;
    engine::Ref<engine::Button> contactUsBtn;
    static inline NetWork::ChargeCreateResponse chargeCreateResponse;  // the last game-server creation
    Commodity commodity;
    std::string currentOrderId;  // the latest attempt's client order id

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
    void OnPaypalCharge_BS(const DepositChargeData& chargeData);
    void OnPaypalCharge_PayC(const DepositChargeData& chargeData) { LaunchPaypalCharge_PayC(chargeData); }
    void LaunchPaypalCharge_PayC(const DepositChargeData& chargeData);
    void ConfirmCommitPaypalCharge_PayC(const std::string& order_no);
    void ConfirmResultPaypalCharge_PayC(const std::string& order_id, const NetWorkPayC::QueryOrderResponse& response);

    // The short message over the scene.
    void ShowMessage(const std::string& text);
    std::string MessageText() const;  // "" while none shows

    // The back key closes the panel, and the scene under it keeps the key for that frame.
    bool TookBackKey() const;

    void Start() override;
    void Update() override;

protected:
    void Init() override;
    void OnDestroy() override;

private:
    void onLaunchAnswer(const std::string& order_id, const Commodity& c, const std::string& text);
    void onQueryAnswer(const std::string& order_id, const std::string& order_no, const Commodity& c,
                       const std::string& text);
    void hideMessage();
    engine::Ref<engine::GameObject> panel_;
    engine::Ref<engine::UiText> text_pack_;
    engine::Ref<engine::GameObject> message_;
    engine::Ref<engine::UiText> messageText_;
    uint64_t messageCall_ = 0;
    long backClosedFrame_ = -1;
};

// Builds the panel object (canvas over every scene, the panel hidden, the message node) with
// its DepositInfoUI; a second one destroys itself.
engine::GameObject* CreateDepositInfoUI();

}  // namespace payment
