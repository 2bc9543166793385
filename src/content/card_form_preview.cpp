// "CardForm": the card form shown over a sea background with a sample pack, to look at the
// form and try it without a back end (confirm finds no pay center and reports a failure).
#include "content/card_form_preview.h"

#include "content/menu_widgets.h"
#include "engine/world.h"
#include "payment/credit_card_ui.h"

namespace content {

namespace {
struct ShowCardForm : engine::Component {
    void Start() override {
        payment::Commodity pack;
        pack.id = 1;
        pack.amount = 50;
        pack.extra_items = {{"2", 500}};
        pack.productId = "preview";
        if (payment::CreditCardUI* ui = payment::CreditCardUI::Instance.get()) ui->Show(pack);
    }
};

void buildPreview() {
    widgets::CameraAndBackground("bg_0");
    // A balance where the shop has one, to see the form's pack line cover it.
    engine::GameObject* canvas = widgets::MakeCanvas("Canvas", 0);
    widgets::Panel("GoldPanel", canvas, {1620, 1010}, {460, 96}, "ui_panel");
    widgets::Label("Gold", canvas, {1660, 1010}, {360, 80}, "1000", 48);
    payment::CreateCreditCardUI();
    engine::CreateGameObject("ShowCardForm")->AddComponent<ShowCardForm>();
}
}  // namespace

void RegisterCardFormPreview() { engine::World::RegisterScene("CardForm", buildPreview); }

}  // namespace content
