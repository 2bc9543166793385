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
        pack.amount = 4.99;
        pack.productId = "preview";
        if (payment::CreditCardUI* ui = payment::CreditCardUI::Instance.get()) ui->Show(pack);
    }
};

void buildPreview() {
    widgets::CameraAndBackground("bg_0");
    payment::CreateCreditCardUI();
    engine::CreateGameObject("ShowCardForm")->AddComponent<ShowCardForm>();
}
}  // namespace

void RegisterCardFormPreview() { engine::World::RegisterScene("CardForm", buildPreview); }

}  // namespace content
