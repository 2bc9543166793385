#include "payment/deposit_info_ui.h"

#include <memory>

#include "engine/ui.h"
#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "payment/services.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"

namespace payment {

using engine::GameObject;
using engine::UiText;
using NetWork::DebugLog;
namespace HelperFuncs = NetWork::HelperFuncs;

namespace {

constexpr engine::Color kGold = engine::Color::rgba8(255, 214, 64);
constexpr engine::Color kOutline{0.05f, 0.08f, 0.2f, 0.9f};

UiText* label(GameObject* parent, std::string_view name, engine::Vec2 at, engine::Vec2 size, std::string_view text,
              float font, engine::Color c = engine::Color::white()) {
    UiText* t = engine::UI::AddText(engine::UI::CreateNode(name, parent, at, size), text, font, c);
    t->bold = true;
    t->outline = kOutline;
    return t;
}

// An empty caption leaves out the text node, so the button is then only its picture.
GameObject* button(GameObject* parent, std::string_view name, engine::Vec2 at, engine::Vec2 size,
                   std::string_view caption, float font = 40) {
    GameObject* n = engine::UI::CreateNode(name, parent, at, size);
    engine::UI::AddImage(n, "ui_button")->sliceBorder = 24;
    if (!caption.empty()) label(n, "Text", {0, 0}, size, caption, font);
    n->AddComponent<engine::Button>();
    return n;
}

// Gives null when the root, the node or its Button is missing, which lets Init skip the wiring of
// that one button and carry on with the rest.
engine::Button* buttonAt(GameObject* root, std::string_view path) {
    GameObject* g = root ? root->Find(path) : nullptr;
    return g ? g->GetComponent<engine::Button>() : nullptr;
}

}  // namespace

// The node names are a contract with Init, which finds them by paths such as
// "No_Main/Info/Channels/OnPaypal"; a node renamed or moved here must be changed there too.
GameObject* CreateDepositInfoUI() {
    GameObject* root = engine::CreateGameObject("DepositInfoUI");
    root->AddComponent<engine::Canvas>()->sortingOrder = 900;  // over the scenes, under the waiting cells
    float w = float(engine::Screen::width()), h = float(engine::Screen::height());

    // Children of the root are placed in screen coordinates, so half the width and height is the
    // centre (960, 540 on a 1920 x 1080 screen). Nodes under this one count from its own centre
    // instead.
    GameObject* main = engine::UI::CreateNode("No_Main", root, {w / 2, h / 2}, {w, h});
    engine::UI::AddImage(main, "ui_overlay", engine::Color(0, 0, 0, 0.6f));  // takes presses behind it
    GameObject* window = engine::UI::CreateNode("Window", main, {0, 0}, {960, 640});
    engine::UI::AddImage(window, "ui_panel")->sliceBorder = 32;
    label(main, "Title", {0, 264}, {700, 70}, "BUY GOLD", 54, kGold);

    GameObject* info = engine::UI::CreateNode("Info", main, {0, 20}, {900, 360});
    label(info, "Pack", {0, 150}, {700, 70}, "", 50, engine::Color::white());
    GameObject* amount = engine::UI::CreateNode("Amount", info, {0, 55}, {600, 110});
    label(amount, "Caption", {-170, 0}, {240, 70}, "PRICE", 40, engine::Color(0.78f, 0.88f, 1, 1));
    label(amount, "Value", {90, 0}, {320, 100}, "", 80, kGold);
    GameObject* channels = engine::UI::CreateNode("Channels", info, {0, -95}, {900, 140});
    button(channels, "OnPaypal", {-200, 0}, {340, 120}, "PAYPAL", 44);
    button(channels, "OnCredit", {200, 0}, {340, 120}, "CREDIT CARD", 40);

    button(main, "OnClose", {418, 264}, {80, 80}, "X", 44);
    GameObject* contact = engine::UI::CreateNode("Contact", main, {0, -240}, {400, 90});
    button(contact, "Button", {0, 0}, {360, 86}, "CONTACT US", 34);

    // Hangs from the root and not from No_Main, so a purchase message can show while the panel
    // itself is hidden.
    GameObject* message = engine::UI::CreateNode("Message", root, {w / 2, h / 2}, {760, 140});
    engine::UiImage* messageBack = engine::UI::AddImage(message, "ui_panel");
    messageBack->sliceBorder = 32;
    messageBack->raycastTarget = false;  // a message does not take the taps meant for what lies under it
    label(message, "Text", {0, -6}, {720, 110}, "", 72, kGold);
    message->SetActive(false);

    // Added once the whole tree stands, since Init searches it by path.
    root->AddComponent<DepositInfoUI>();
    return root;
}

// Resolves the nodes into Refs, wires the buttons and hides the panel. A node that is not found
// leaves its Ref empty, and the other methods test each Ref before using it.
void DepositInfoUI::Init() {
    GameObject* root = gameObject();
    panel_ = root->Find("No_Main");
    if (GameObject* v = root->Find("No_Main/Info/Amount/Value")) text_amount = v->GetComponent<UiText>();
    if (GameObject* v = root->Find("No_Main/Info/Pack")) text_pack_ = v->GetComponent<UiText>();
    OnPaypal = buttonAt(root, "No_Main/Info/Channels/OnPaypal");
    OnCredit = buttonAt(root, "No_Main/Info/Channels/OnCredit");
    closeBtn = buttonAt(root, "No_Main/OnClose");
    contactUsBtn = buttonAt(root, "No_Main/Contact/Button");
    if (engine::Button* b = OnPaypal.get()) {
        b->AddListener(this, [this] { OnCharge(channel_key_paypal); });
        // The node takes the channel's key as its name only after the lookup above; from here on
        // the path ending in "OnPaypal" no longer finds it.
        b->gameObject()->name = channel_key_paypal;
    }
    if (engine::Button* b = OnCredit.get()) {
        b->AddListener(this, [this] { OnCharge(channel_key_credit_card); });
        b->gameObject()->name = channel_key_credit_card;
    }
    if (engine::Button* b = closeBtn.get()) {
        // Cleared first, so that a press runs the close handler once, whatever was attached
        // before.
        b->RemoveAllListeners();
        b->AddListener(this, &DepositInfoUI::OnCloseBtn);
    }
    if (engine::Button* b = contactUsBtn.get()) {
        b->RemoveAllListeners();
        b->AddListener(this, &DepositInfoUI::OnContactUsBtn);
    }
    message_ = root->Find("Message");
    if (GameObject* t = root->Find("Message/Text")) messageText_ = t->GetComponent<UiText>();
    // The sink captures nothing and asks for Instance at each message, so it cannot hold on to a
    // destroyed panel; with no panel alive the message is dropped.
    Purchases::SetMessageSink([](const std::string& text) {
        if (DepositInfoUI* ui = Instance.get()) ui->ShowMessage(text);
    });
    // Only the No_Main branch is switched off. The root stays active, so Update and the message
    // node go on working while the panel is closed.
    if (GameObject* p = panel_.get()) p->SetActive(false);
}

bool DepositInfoUI::TookBackKey() const { return Checkout::BackKeyTaken(); }

// A duplicate that destroys itself is not Instance, so it leaves the living panel's sink in place.
void DepositInfoUI::OnDestroy() {
    if (Instance.get() == this) Purchases::SetMessageSink(nullptr);
}

void DepositInfoUI::Show(const Commodity& c) {
    commodity = c;
    if (GameObject* p = panel_.get()) p->SetActive(true);
    UpdateUI();
    // A good moment to hear about orders still open: the player is about to pay again.
    if (Checkout* checkout = Checkout::Instance.get()) checkout->CheckPending();
}

bool DepositInfoUI::IsShowing() const {
    GameObject* p = panel_.get();
    return p && p->activeSelf();
}

void DepositInfoUI::UpdateUI() {
    // The null checks let a missing text node go without its text. Below, a reward of 500 reads
    // "500 GOLD", any fraction being cut off, and a reward of zero or less clears the line.
    if (UiText* t = text_amount.get()) t->text = "$" + HelperFuncs::AutoDoubleCash(commodity.amount);
    // Which pack is being bought, beside the price.
    if (UiText* t = text_pack_.get())
        t->text = commodity.RewardDiamond() > 0 ? std::to_string(int64_t(commodity.RewardDiamond())) + " GOLD" : "";
}

void DepositInfoUI::CloseUI() { ClosePanel(); }
void DepositInfoUI::OnCloseBtn() { ClosePanel(); }

// Hides the panel and nothing more: requests under way keep running, and their callbacks still
// find this component.
void DepositInfoUI::ClosePanel() {
    if (GameObject* p = panel_.get()) p->SetActive(false);
}

void DepositInfoUI::OnContactUsBtn() { SendServiceEmail(); }

void DepositInfoUI::SendServiceEmail() {
    // Without a FunctionDefine the press does nothing; the result of SendSupportMail is not passed
    // on.
    if (const FunctionDefine* f = FunctionDefine::Instance.get()) f->SendSupportMail();
}

void DepositInfoUI::OnCharge(const std::string& channel_key) {
    if (channel_key == channel_key_paypal) {
        // A new client order per attempt; the panel stays while it is paid.
        if (Checkout* checkout = Checkout::Instance.get())
            checkout->Buy(commodity, channel_key_paypal);
        else
            DebugLog::LogError("DepositInfoUI: there is no checkout");
    } else if (channel_key == channel_key_credit_card) {
        Services* services = Services::Find();
        if (!services || !services->showCreditCard) {
            DebugLog::LogError("DepositInfoUI: the card form is not part of this build");
            return;
        }
        services->showCreditCard(commodity);
        ClosePanel();
    }
}

namespace {
// A sentence ("We could not confirm this payment yet...") goes on two lines at the space
// nearest its middle, so it stays readable instead of shrinking to the box's width.
std::string twoLines(const std::string& text) {
    if (text.size() <= DepositInfoUI::kShortMessage) return text;
    size_t best = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        auto off = [&](size_t at) { return at > text.size() / 2 ? at - text.size() / 2 : text.size() / 2 - at; };
        if (best == std::string::npos || off(i) < off(best)) best = i;
    }
    if (best == std::string::npos) return text;
    return text.substr(0, best) + "\n" + text.substr(best + 1);
}
}  // namespace

void DepositInfoUI::ShowMessage(const std::string& text) {
    GameObject* m = message_.get();
    if (!m) return;
    const bool longText = text.size() > kShortMessage;
    if (UiText* t = messageText_.get()) {
        t->text = twoLines(text);
        t->fontSize = longText ? 44 : 72;
        // Two lines need a taller box, their text below the band at its top.
        if (auto* box = m->GetComponent<engine::UiRect>()) box->size.y = longText ? 190.0f : 140.0f;
        if (auto* r = t->GetComponent<engine::UiRect>()) r->size.y = longText ? 150.0f : 110.0f;
        t->transform()->setLocalPosition({0, longText ? -14.0f : -6.0f, 0});
    }
    // Each menu scene keeps a strip for notices where they cover nothing the player needs.
    engine::Vec2 at{float(engine::Screen::width()) / 2, float(engine::Screen::height()) / 2};
    if (GameObject* slot = engine::FindGameObject("ToastSlot"))
        if (auto* r = slot->GetComponent<engine::UiRect>()) {
            engine::Rect s = r->screenRect();
            at = {s.x + s.w / 2, s.y + s.h / 2};
        }
    m->transform()->setLocalPosition({at.x, at.y, 0});
    m->SetActive(true);
    if (messageCall_) CancelInvoke(messageCall_);
    // A longer message stays longer: it takes longer to read.
    messageCall_ = After(longText ? 2 * kMessageSeconds : kMessageSeconds, [this] { hideMessage(); });
}

void DepositInfoUI::hideMessage() {
    // Zero means that no call is waiting, so the next ShowMessage does not try to cancel one that
    // has already run.
    messageCall_ = 0;
    if (GameObject* m = message_.get()) m->SetActive(false);
}

std::string DepositInfoUI::MessageText() const {
    GameObject* m = message_.get();
    UiText* t = messageText_.get();
    if (!m || !m->activeSelf() || !t) return std::string();
    // What was told, as one line.
    std::string told = t->text;
    for (char& c : told)
        if (c == '\n') c = ' ';
    return told;
}

}  // namespace payment
