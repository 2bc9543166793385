#pragma once
// The in-game card form: card number, expiry, CVC, first and last name and e-mail, each
// filtered and checked as it is typed, a confirm button usable only while all six pass, the
// CVC help bubble; confirm hands the card to the checkout (checkout.h), which pays at the pay
// center.
//
// Card data is the player's secret: the number and CVC go into the launch request and
// nowhere else (no log line, setting, ledger or file); the fields are cleared whenever the
// form is shown or hidden; a log line that must name a card shows its last four digits.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/object.h"
#include "engine/tween.h"
#include "payment/notice_input_field.h"
#include "server/charge_mall_response.h"
#include "server/instance_mono_base.h"

namespace engine {
class Button;
class ScrollView;
class UiRect;
class UiText;
}  // namespace engine

namespace payment {

using Commodity = NetWork::ChargeMallResponse::Commodity;

// Turns the button on its own node into a support-mail button.
class ContactUsUI : public engine::Component {
public:
    void Awake() override;
    void OnClick();
};

class CreditCardUI : public NetWork::InstanceMonoBase<CreditCardUI> {
public:
    std::unique_ptr<NoticeInputField> if_cardnumber, if_carddate, if_cardcvc, if_firstname, if_lastname, if_email;
    engine::Ref<engine::ScrollView> scrollRect;
    float srcContentHeight = 0;
    engine::Ref<engine::Button> btn_confirm;
    engine::Ref<engine::Button> closeBtn;
    engine::Ref<engine::GameObject> gob_ClickCVC;
    engine::Ref<engine::UiRect> tf_floatCVC;
    int32_t checkCount = 0;
    std::string backShowUI;
    Commodity commodity;  // the pack the form was shown for
    // Sent as "callback_url" with every card payment; the pay center's notices to the game's
    // back end would go there. A reserved example address until the back end has one.
    static constexpr const char* kCallbackUrl = "https://example.com/payment/card-callback";
    std::string callbackUrl = kCallbackUrl;

    // Called by the deposit panel: remembers the pack and shows the form.
    void Show(const Commodity& c);
    // Hides the form without reopening the deposit panel (the web view after a paid order).
    void CloseUI();
    // Hides the form; reopens the deposit panel for the same pack unless backShowUI is empty.
    void ClosePanel();
    void OnCloseBtn() { ClosePanel(); }
    void OnConfirm();
    // The card as typed, for the checkout (which wipes it when the launch has it).
    void OnConfirm_PayC();

    void ShowFloatCVC();
    void HideFloatCVC();

    // The header line: the pack's gold and its price, "500 GOLD  $50".
    static std::string PackLine(const Commodity& c);
    // The brand of the number typed so far ("" while unknown), shown beside the number.
    std::string CardBrand() const;
    bool isShown() const;

    // Layout names below the form's root.
    static constexpr const char* kContentPath = "No_Main/ScrollView/Content";

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

protected:
    void Init() override;

private:
    void refresh();
    void clearFields();
    void hideFloatNow();
    void styleFields();
    engine::TweenHandle cvcTween_;
    engine::Ref<engine::UiText> brand_;
    engine::Ref<engine::UiText> packLine_;
    bool built_ = false;
};

// Builds the form (hidden) under a canvas of its own; call inside a scene builder or
// World::Build so that the components start with the whole tree in place. Sprites come from
// the game's art by name ("ui_panel", "ui_input", ...); missing ones draw as plain shapes.
engine::GameObject* CreateCreditCardUI();

}  // namespace payment
