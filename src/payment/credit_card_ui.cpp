#include "payment/credit_card_ui.h"

#include "engine/render.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "payment/services.h"
#include "server/helper_funcs.h"

namespace payment {

using namespace engine;

void ContactUsUI::Awake() {
    if (Button* b = GetComponent<Button>()) {
        // Listeners already on the button are dropped first, so that a click runs only the support
        // mail.
        b->RemoveAllListeners();
        b->AddListener(this, &ContactUsUI::OnClick);
    }
}

void ContactUsUI::OnClick() {
    if (FunctionDefine* f = FunctionDefine::Instance.get()) f->SendSupportMail();
}

namespace {
const Color kConfirmOn = Color::white(), kConfirmOff = Color(0.45f, 0.5f, 0.55f, 0.9f);

// The caller owns the returned field; Init puts each one in a unique_ptr. When the node is not
// found the field is still created, on a null node, so code that uses its gameObject must test it.
NoticeInputField* fieldAt(GameObject* content, const char* path, const char* title, NIFType mode) {
    GameObject* node = content ? content->Find(path) : nullptr;
    return new NoticeInputField(node, title, mode);
}
}  // namespace

void CreditCardUI::Init() {
    GameObject* root = gameObject();
    GameObject* content = root->Find(kContentPath);
    if_cardnumber.reset(fieldAt(content, "InputField_Number", "Card Number", NIFType::CardNumber));
    if_carddate.reset(fieldAt(content, "InputField_Date", "Vaild Thru", NIFType::CreditDate));
    if_cardcvc.reset(fieldAt(content, "InputField_CVC", "CVC", NIFType::CVC));
    if_firstname.reset(fieldAt(content, "InputField_First", "First Name", NIFType::EnName));
    if_lastname.reset(fieldAt(content, "InputField_Last", "Last Name", NIFType::EnName));
    if_email.reset(fieldAt(content, "InputField_Email", "Email", NIFType::Email));
    for (auto* f : {if_cardnumber.get(), if_carddate.get(), if_cardcvc.get(), if_firstname.get(), if_lastname.get(),
                    if_email.get()})
        f->InputClearNotice = false;
    // Room for the longest card numbers (19 digits in blocks), a four-digit year and an
    // American-style four-digit CVC; names and addresses get a generous bound.
    if_cardnumber->LimitLength(23);
    if_carddate->LimitLength(7);
    if_cardcvc->LimitLength(4);
    if_firstname->LimitLength(40);
    if_lastname->LimitLength(40);
    if_email->LimitLength(80);
    if (content)
        if (GameObject* b = content->Find("InputField_Number/Brand")) brand_ = b->GetComponent<UiText>();

    if (GameObject* p = root->Find("Header/Pack")) packLine_ = p->GetComponent<UiText>();
    if (GameObject* sv = root->Find("No_Main/ScrollView")) {
        scrollRect = sv->GetComponent<ScrollView>();
        if (auto* r = sv->GetComponent<UiRect>()) srcContentHeight = r->size.y;
    }
    if (GameObject* b = root->Find("No_Main/OnConfirm")) {
        btn_confirm = b->GetComponent<Button>();
        if (Button* btn = btn_confirm.get()) btn->AddListener(this, &CreditCardUI::OnConfirm);
    }
    if (GameObject* b = root->Find("No_Main/_OnClose_")) {
        closeBtn = b->GetComponent<Button>();
        if (Button* btn = closeBtn.get()) btn->AddListener(this, &CreditCardUI::OnCloseBtn);
    }
    if (content)
        if (GameObject* h = content->Find("InputField_CVC/Title/HelpBtn"))
            if (Button* b = h->GetComponent<Button>()) b->AddListener(this, &CreditCardUI::ShowFloatCVC);
    gob_ClickCVC = root->Find("ClickCVC");
    if (GameObject* c = gob_ClickCVC.get()) {
        if (Button* b = c->GetComponent<Button>()) b->AddListener(this, &CreditCardUI::HideFloatCVC);
        c->SetActive(false);
    }
    if (content)
        if (GameObject* f = content->Find("InputField_CVC/FloatCVC")) {
            tf_floatCVC = f->GetComponent<UiRect>();
            f->SetActive(false);
        }
    // The deposit panel opens the form through this door.
    if (Services* s = Services::Find())
        s->showCreditCard = [](const Commodity& c) {
            if (CreditCardUI* ui = Instance.get()) ui->Show(c);
        };
    built_ = true;
    root->SetActive(false);
}

void CreditCardUI::OnDestroy() {
    if (Instance.get() == this)
        if (Services* s = Services::Find()) s->showCreditCard = nullptr;
    // The fields let go of their inputs' handlers while the inputs still exist.
    if_cardnumber.reset();
    if_carddate.reset();
    if_cardcvc.reset();
    if_firstname.reset();
    if_lastname.reset();
    if_email.reset();
}

bool CreditCardUI::isShown() const { return gameObject()->activeInHierarchy(); }

std::string CreditCardUI::PackLine(const Commodity& c) {
    const std::string price = "$" + NetWork::HelperFuncs::AutoDoubleCash(c.amount);
    const double gold = c.RewardDiamond();
    return gold > 0 ? std::to_string(int64_t(gold)) + " GOLD  " + price : price;
}

void CreditCardUI::Show(const Commodity& c) {
    commodity = c;
    if (UiText* t = packLine_.get()) t->text = PackLine(c);
    backShowUI = "DepositInfoUI";
    gameObject()->SetActive(true);
}

void CreditCardUI::CloseUI() {
    backShowUI.clear();
    ClosePanel();
}


void CreditCardUI::OnEnable() {
    if (built_) refresh();
}

void CreditCardUI::OnDisable() {
    // Nothing typed outlives the form.
    if (built_) clearFields();
    hideFloatNow();
}

void CreditCardUI::refresh() {
    clearFields();
    if (Button* b = btn_confirm.get()) b->gameObject()->SetActive(true);
    if (ScrollView* s = scrollRect.get()) s->setOffset({0, 0});
    hideFloatNow();
    checkCount = 0;
    styleFields();
}

void CreditCardUI::clearFields() {
    for (auto* f : {if_cardnumber.get(), if_carddate.get(), if_cardcvc.get(), if_firstname.get(), if_lastname.get(),
                    if_email.get()}) {
        if (!f) continue;
        // Wiped, not only emptied: the number and the CVC must not stay in memory after the form.
        f->wipe();
        if (f->noticePanel) f->noticePanel->Clear();
    }
    if (UiText* b = brand_.get()) b->text.clear();
}

std::string CreditCardUI::CardBrand() const {
    return if_cardnumber ? CreditCard::Brand(if_cardnumber->ToCardNumber()) : std::string();
}

// Counts the passing fields from zero on every frame, so confirm goes off again as soon as a field
// that passed is edited into something invalid.
void CreditCardUI::Update() {
    checkCount = 0;
    // Pairs a field with the check that belongs to it, so one loop can run them all. A missing
    // field is skipped and not counted, which keeps confirm off.
    struct Row {
        NoticeInputField* field;
        bool (NoticeInputField::*check)(bool);
    };
    const Row rows[] = {{if_cardnumber.get(), &NoticeInputField::CheckCardNumber},
                        {if_carddate.get(), &NoticeInputField::CheckDateLen7},
                        {if_cardcvc.get(), &NoticeInputField::CheckCVC},
                        {if_firstname.get(), &NoticeInputField::CheckFirstName},
                        {if_lastname.get(), &NoticeInputField::CheckLastName},
                        {if_email.get(), &NoticeInputField::CheckEmail}};
    for (const Row& r : rows) {
        if (!r.field) continue;
        // An empty field loses its notice instead of getting an error, but does not count as
        // passed. An untouched form therefore shows no complaints and still cannot be confirmed.
        if (r.field->Value().empty()) {
            if (r.field->noticePanel) r.field->noticePanel->Clear();
            continue;
        }
        if ((r.field->*r.check)(true)) ++checkCount;
    }
    if (Button* b = btn_confirm.get()) {
        // The 6 is the number of rows above and must change with them. With five passing fields
        // and one empty the button stays off and is drawn in the dimmed colour.
        b->interactable = checkCount == 6;
        if (auto* img = b->GetComponent<UiImage>()) img->color = b->interactable ? kConfirmOn : kConfirmOff;
    }
    if (UiText* b = brand_.get()) b->text = CardBrand();
    styleFields();
}

void CreditCardUI::styleFields() {
    const SpriteId plain = Assets::FindSprite("ui_input"), focused = Assets::FindSprite("ui_input_focus");
    for (auto* f : {if_cardnumber.get(), if_carddate.get(), if_cardcvc.get(), if_firstname.get(), if_lastname.get(),
                    if_email.get()}) {
        if (!f || !f->gameObject()) continue;
        auto* img = f->gameObject()->GetComponent<UiImage>();
        TextInput* in = f->inputField.get();
        // Sprites are swapped only if both were found; otherwise the image keeps the one it has.
        if (img && plain && focused) img->sprite = in && in->isFocused() ? focused : plain;
    }
}

void CreditCardUI::ShowFloatCVC() {
    UiRect* r = tf_floatCVC.get();
    if (!r) return;
    GameObject* bubble = r->gameObject();
    if (GameObject* c = gob_ClickCVC.get()) c->SetActive(true);
    bubble->SetActive(true);
    // A tap while the bubble is already moving stops that animation, and the bubble starts again
    // from zero height. Only y is scaled, so it unfolds vertically at full width.
    cvcTween_.cancel();
    bubble->transform()->setLocalScale({1, 0, 1});
    Ref<GameObject> b(bubble);
    // Opens in 0.3 s, waits 2 s and closes in 0.2 s, about 2.5 s in all. The closing tween takes
    // over cvcTween_, so a cancel works in either phase. The bubble is held by a Ref because it
    // may be gone when the opening ends.
    cvcTween_ = Tween::Scale(this, bubble, {1, 1, 1}, 0.3).ease(Ease::OutBack).onComplete(this, [this, b] {
        GameObject* g = b.get();
        if (!g) return;
        cvcTween_ = Tween::Scale(this, g, {1, 0, 1}, 0.2).delay(2.0).ease(Ease::InBack).onComplete(this, [this] {
            hideFloatNow();
        });
    });
}

void CreditCardUI::HideFloatCVC() {
    UiRect* r = tf_floatCVC.get();
    if (!r) return;
    // Stops the opening or the waiting automatic close before starting its own, so two tweens do
    // not scale the bubble at once. The ClickCVC node stays active until hideFloatNow runs at the
    // end.
    cvcTween_.cancel();
    cvcTween_ = Tween::Scale(this, r->gameObject(), {1, 0, 1}, 0.2).ease(Ease::InBack).onComplete(this, [this] {
        hideFloatNow();
    });
}

void CreditCardUI::hideFloatNow() {
    // Needed because refresh and OnDisable also come here, possibly in the middle of an animation,
    // whose completion step would otherwise still be due.
    cvcTween_.cancel();
    if (UiRect* r = tf_floatCVC.get()) r->gameObject()->SetActive(false);
    if (GameObject* c = gob_ClickCVC.get()) c->SetActive(false);
}

}  // namespace payment
