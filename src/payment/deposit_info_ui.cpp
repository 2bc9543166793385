/*
 * Builds the deposit panel's node tree and carries a PayPal purchase from the button press to its
 * settled order. OnCharge fills the charge data and sends it either to the pay center or to the
 * game server. Both paths write the order through Purchases::Begin before they post, and their
 * callbacks carry the order id and a copy of the commodity, because the panel may show another
 * pack by the time an answer arrives. A pay center launch goes on in onLaunchAnswer, to the web
 * view or to an order query whose answer settles the order. Credit card only hands the commodity
 * to another view.
 */
#include "payment/deposit_info_ui.h"

#include <memory>

#include "engine/input.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/pay_center_request.h"
#include "payment/payment_views.h"
#include "payment/purchases.h"
#include "server/api_requests.h"
#include "server/api_responses.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"

namespace payment {

using engine::GameObject;
using engine::UiText;
using NetWork::DebugLog;
namespace HelperFuncs = NetWork::HelperFuncs;

namespace {

constexpr const char* kFailedNotice = "<color=#00FFDFFF>Failed</color>";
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

// The Instance test keeps a surplus second panel from asking about the same orders again.
void DepositInfoUI::Start() {
    // Every singleton exists by now: ask about the orders a past run left pending.
    if (Instance.get() == this) Purchases::ResumePending();
}

void DepositInfoUI::Update() {
    // The frame is noted because the panel is already hidden when a scene updated later in this
    // frame asks TookBackKey.
    if (IsShowing() && engine::Input::GetKeyDown(engine::Key::Escape)) {
        ClosePanel();
        backClosedFrame_ = engine::Time::frameCount();
    }
}

// Gives the same answer whichever updates first. A scene that asks in frame 120 before the panel's
// Update finds it still showing; one that asks after it finds backClosedFrame_ equal to 120. In
// frame 121 neither holds, and the key belongs to the scene again.
bool DepositInfoUI::TookBackKey() const {
    return engine::Input::GetKeyDown(engine::Key::Escape) &&
           (IsShowing() || backClosedFrame_ == engine::Time::frameCount());
}

// A duplicate that destroys itself is not Instance, so it leaves the living panel's sink in place.
void DepositInfoUI::OnDestroy() {
    if (Instance.get() == this) Purchases::SetMessageSink(nullptr);
}

void DepositInfoUI::Show(const Commodity& c) {
    // Set before UpdateUI, which reads the price and pack from this member, as does a later
    // OnCharge.
    commodity = c;
    if (GameObject* p = panel_.get()) p->SetActive(true);
    UpdateUI();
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

// Entry point of both channel buttons. A key that is neither of the two known ones is ignored.
void DepositInfoUI::OnCharge(const std::string& channel_key) {
    if (channel_key == channel_key_paypal) {
        DepositChargeData d;
        d.name = channel_key_paypal;
        d.method = "";
        d.merchant_id = "";
        // Made anew at each press: this id is the key under which the ledger keeps the attempt, so
        // two presses must not share one.
        d.app_order_id = HelperFuncs::GenerateOrderId(HelperFuncs::GetUserId());
        d.amount = commodity.amount;
        d.call_back_url = "http://";
        d.currency = "USD";
        d.charge_id = commodity.id;
        // The game server path is also the one taken when no FunctionDefine exists.
        const FunctionDefine* f = FunctionDefine::Instance.get();
        if (f && f->isPayCenter)
            LaunchPaypalCharge_PayC(d);
        else
            OnPaypalCharge_BS(d);
    } else if (channel_key == channel_key_credit_card) {
        // Tested before the panel closes, so that without a card form the player still has the
        // panel and its PayPal button.
        if (!PaymentViews::showCreditCard) {
            DebugLog::LogError("DepositInfoUI: the card form is not part of this build");
            return;
        }
        PaymentViews::showCreditCard(commodity);
        ClosePanel();
    }
}

// The game server's way of charging: it creates the order and returns the address for the web
// view. When Begin refuses to record the order, nothing is sent.
void DepositInfoUI::OnPaypalCharge_BS(const DepositChargeData& chargeData) {
    if (!Purchases::Begin(chargeData.app_order_id, commodity, Purchases::kServerPaypal)) {
        HelperFuncs::ShowNotification(kFailedNotice);
        Purchases::Tell("Purchase failed");
        return;
    }
    currentOrderId = chargeData.app_order_id;
    // The answer comes later, when the panel may be gone. The Ref then yields null, where a plain
    // captured this would dangle.
    engine::Ref<DepositInfoUI> self(this);
    std::string orderId = chargeData.app_order_id;
    Commodity c = commodity;
    auto r = std::make_shared<NetWork::ChargeCreateRequest>(
        chargeData.method, chargeData.name, commodity.id, [self, orderId, c](const NetWork::Response& answer) {
            DepositInfoUI* ui = self.get();
            if (!ui) return;
            if (answer.code != 0) {
                HelperFuncs::ShowNotification(kFailedNotice);
                engine::PurchaseLedger::Close(orderId, engine::PurchaseLedger::OrderState::Failed);
                return;
            }
            // The callback receives the base Response, so the cast is needed to reach the order
            // data; an answer of another type is handled like a failed one.
            const auto* created = dynamic_cast<const NetWork::ChargeCreateResponse*>(&answer);
            if (!created) {
                HelperFuncs::ShowNotification(kFailedNotice);
                engine::PurchaseLedger::Close(orderId, engine::PurchaseLedger::OrderState::Failed);
                return;
            }
            chargeCreateResponse = *created;
            // An answer can carry code 0 and still be marked as a risk. It is then closed as
            // failed before any web view opens.
            if (created->data.IsInRisk()) {
                HelperFuncs::ShowNotification(kFailedNotice);
                engine::PurchaseLedger::Close(orderId, engine::PurchaseLedger::OrderState::Failed);
                return;
            }
            // The game server's order id is what its web view commits.
            Purchases::LaunchAnswered(orderId, created->data.order_id);
            // Here order_no stays empty and order_id is the server's own. The pay center path
            // fills both, with its order number and the client's order id.
            PageletParams p;
            p.deposite_type = channel_key_paypal;
            p.order_no = "";
            p.order_id = created->data.order_id;
            p.url = created->data.url;
            p.charge_id = created->data.charge_id;
            p.sub_string = created->data.monitor.sub_string;
            if (PaymentViews::showPagelet)
                PaymentViews::showPagelet(c, p);
            else
                DebugLog::LogError("DepositInfoUI: the web payment view is not part of this build");
        });
    // Both the game server and the pay center requests wait under the same name.
    r->waitName = kWaitName;
    r->Post();
}

void DepositInfoUI::LaunchPaypalCharge_PayC(const DepositChargeData& chargeData) {
    // Written before the launch leaves: whatever happens next, the order is known.
    if (!Purchases::Begin(chargeData.app_order_id, commodity, Purchases::kPayCenterPaypal)) {
        HelperFuncs::ShowNotification(kFailedNotice);
        Purchases::Tell("Purchase failed");
        return;
    }
    currentOrderId = chargeData.app_order_id;
    // Guards the callback as in OnPaypalCharge_BS; the id and commodity are copied because a new
    // press or Show replaces the members.
    engine::Ref<DepositInfoUI> self(this);
    std::string orderId = chargeData.app_order_id;
    Commodity c = commodity;
    auto r = std::make_shared<NetWorkPayC::LaunchPaypalRequest>([self, orderId, c](const std::string& text) {
        if (DepositInfoUI* ui = self.get()) ui->onLaunchAnswer(orderId, c, text);
    });
    // Only these four values are added here; the channel name, method, merchant id and charge id
    // stay behind.
    r->AddParam("app_order_id", chargeData.app_order_id);
    r->AddParam("amount", chargeData.amount);
    r->AddParam("callback_url", chargeData.call_back_url);
    r->AddParam("currency", chargeData.currency);
    r->waitName(kWaitName);
    r->Post();
}

void DepositInfoUI::onLaunchAnswer(const std::string& orderId, const Commodity& c, const std::string& text) {
    auto answer = NetWorkPayC::PayCenterResponse::ToObject<NetWorkPayC::LaunchPaypalResponse>(text);
    // The status is optional, so an answer without one takes the failure branch below, as does any
    // value but 1.
    if (answer.status && *answer.status == 1) {
        Purchases::LaunchAnswered(orderId, answer.data.order_no);
        DebugLog::Log(std::string(DebugLog::Deposit) + "LaunchPaypalCharge_PayC.order_no => " + answer.data.order_no +
                      DebugLog::End);
        if (answer.data.step == "webview") {
            PageletParams p;
            p.deposite_type = channel_key_paypal;
            p.order_no = answer.data.order_no;
            p.order_id = orderId;
            p.url = answer.data.url;
            p.charge_id = c.id;
            p.sub_string = answer.data.monitor.sub_string;
            p.currency = "USD";
            if (PaymentViews::showPagelet)
                PaymentViews::showPagelet(c, p);
            else
                DebugLog::LogError("DepositInfoUI: the web payment view is not part of this build");
        } else if (answer.data.step == "complete") {
            // No web view is needed, yet the launch answer is not taken as proof of payment: the
            // order is queried, and only that result confirms it.
            ConfirmCommitPaypalCharge_PayC(answer.data.order_no);
        } else {
            // The text says that this step should not occur in a PayPal deposit. The order is not
            // closed here, as its outcome is unknown.
            DebugLog::LogError("paypal 充值不应该出现的步骤 payc_response.data.step = " + answer.data.step);
        }
        return;
    }
    HelperFuncs::ShowNotification(kFailedNotice);
    DebugLog::Log(std::string(DebugLog::DepositError) + "LaunchPaypalCharge_PayC: status=" +
                  (answer.status ? std::to_string(*answer.status) : std::string()) + " " + answer.ErrorString() +
                  DebugLog::End);
    // Nothing was charged: the order is closed (beyond the panel's own steps) and the player told.
    engine::PurchaseLedger::Close(orderId, engine::PurchaseLedger::OrderState::Failed);
    Purchases::Tell("Purchase failed");
}

void DepositInfoUI::ConfirmCommitPaypalCharge_PayC(const std::string& order_no) {
    // The panel's own attempt first: a pay center may reuse an order number.
    std::string orderId = currentOrderId;
    // The current attempt is used if its ledger entry carries this order number. Otherwise the
    // ledger is searched by number, and if that finds nothing either, the current id is kept.
    auto current = engine::PurchaseLedger::Find(currentOrderId);
    if (!current || current->order_no != order_no) {
        auto order = engine::PurchaseLedger::FindByOrderNo(order_no);
        if (order) orderId = order->app_order_id;
    }
    engine::Ref<DepositInfoUI> self(this);
    Commodity c = commodity;
    auto q = std::make_shared<NetWorkPayC::QueryOrderRequest>(
        order_no, [self, orderId, order_no, c](const std::string& text) {
            if (DepositInfoUI* ui = self.get()) ui->onQueryAnswer(orderId, order_no, c, text);
        });
    q->waitName(kWaitName);
    q->Get();
}

void DepositInfoUI::onQueryAnswer(const std::string& orderId, const std::string& orderNo, const Commodity& c,
                                  const std::string& text) {
    auto answer = NetWorkPayC::PayCenterResponse::ToObject<NetWorkPayC::QueryOrderResponse>(text);
    // This concerns the query and not the payment, hence the empty order id below.
    if (answer.IsFailed()) {
        HelperFuncs::ShowNotification(kFailedNotice);
        // Passing no order id leaves it pending: its state is unknown, not failed.
        Purchases::Failed("", c, answer.error ? answer.error->error_code : -1,
                          answer.error ? answer.error->error_msg : std::string(), false);
        return;
    }
    // ConfirmResultPaypalCharge_PayC reads the member and takes no commodity of its own, so the
    // order's pack is lent to it for the length of the call and the panel's is put back
    // afterwards.
    Commodity keep = commodity;
    commodity = c;  // the order's own pack, should the panel have been shown again meanwhile
    (void)orderNo;
    ConfirmResultPaypalCharge_PayC(orderId, answer);
    commodity = keep;
}

// Settles the order by its queried state: PaySuccess confirms it and closes the panel, PayCancel
// and PayFailed fail it under its id, and every other state is reported without an id.
void DepositInfoUI::ConfirmResultPaypalCharge_PayC(const std::string& order_id,
                                                   const NetWorkPayC::QueryOrderResponse& response) {
    if (response.data.status == int32_t(NetWorkPayC::QueryOrderState::PaySuccess)) {
        Purchases::Confirmed(order_id, commodity);
        ClosePanel();
        return;
    }
    std::string code = response.error ? std::to_string(response.error->error_code) : std::string();
    std::string msg = response.error ? response.error->error_msg : std::string();
    DebugLog::Log(std::string(DebugLog::DepositError) + "ConfirmResult: status=" + std::to_string(response.data.status) +
                  " error_code=" + code + " tips_msg=" + msg + DebugLog::End);
    HelperFuncs::ShowNotification(kFailedNotice);
    bool cancelled = response.data.status == int32_t(NetWorkPayC::QueryOrderState::PayCancel);
    // A cancelled order counts as unpaid too, but the separate flag lets Purchases tell it from a
    // failed payment.
    bool unpaid = cancelled || response.data.status == int32_t(NetWorkPayC::QueryOrderState::PayFailed);
    // -1 stands in when the answer carries no error object.
    int32_t errorCode = response.error ? response.error->error_code : -1;
    if (unpaid) {
        Purchases::Failed(order_id, commodity, errorCode, msg, true, cancelled);
    } else {
        // Still being paid (or created): not a failure of the order, which stays pending.
        Purchases::Failed("", commodity, errorCode, msg, true);
    }
}

void DepositInfoUI::ShowMessage(const std::string& text) {
    GameObject* m = message_.get();
    if (!m) return;
    if (UiText* t = messageText_.get()) t->text = text;
    m->SetActive(true);
    // The earlier timer must go first. With a message at 0 s and another at 2 s, the old call
    // would hide the second one at 2.5 s; cancelled, it stays until 4.5 s.
    if (messageCall_) CancelInvoke(messageCall_);
    messageCall_ = After(kMessageSeconds, [this] { hideMessage(); });
}

void DepositInfoUI::hideMessage() {
    // Zero means that no call is waiting, so the next ShowMessage does not try to cancel one that
    // has already run.
    messageCall_ = 0;
    if (GameObject* m = message_.get()) m->SetActive(false);
}

// The text node keeps its last words after hiding, so the active state is tested as well.
std::string DepositInfoUI::MessageText() const {
    GameObject* m = message_.get();
    UiText* t = messageText_.get();
    return m && m->activeSelf() && t ? t->text : std::string();
}

}  // namespace payment
