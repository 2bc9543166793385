// "CardForm": the card form shown over a sea background with a sample pack, to look at the
// form and try it without a back end (confirm finds no pay center and reports a failure).
#include "content/card_form_preview.h"

#include "content/menu_widgets.h"
#include "engine/world.h"
#include "payment/credit_card_ui.h"
#include "payment/services.h"

namespace content {

namespace {
struct ShowCardForm : engine::Component {
    payment::Services* services = nullptr;
    void Start() override {
        payment::Commodity pack;
        pack.id = 1;
        pack.amount = 50;
        pack.extra_items = {{"2", 500}};
        pack.productId = "preview";
        if (payment::CreditCardUI* ui = services->cardForm()) ui->Show(pack);
    }
};

void buildPreview(payment::Services& services) {
    widgets::CameraAndBackground("bg_0");
    // A balance where the shop has one, to see the form's pack line cover it.
    engine::GameObject* canvas = widgets::MakeCanvas("Canvas", 0);
    widgets::Panel("GoldPanel", canvas, {1620, 1010}, {460, 96}, "ui_panel");
    widgets::Label("Gold", canvas, {1660, 1010}, {360, 80}, "1000", 48);
    engine::CreateGameObject("ShowCardForm")->AddComponent<ShowCardForm>()->services = &services;
}
}  // namespace

void RegisterCardFormPreview(payment::Services& services) {
    engine::World::RegisterScene("CardForm", [&services] { buildPreview(services); });
}

}  // namespace content
