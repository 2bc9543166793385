#include "payment/checkout.h"

#include <cmath>

#include "engine/crypto.h"
#include "engine/input.h"
#include "engine/platform.h"
#include "engine/time.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/pagelet_canvas.h"
#include "payment/purchases.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"

namespace payment {

namespace L = store::PurchaseLedger;
using NetWork::DebugLog;
namespace HF = NetWork::HelperFuncs;
using Kind = Verdict::Kind;

namespace {
constexpr const char* kFailedNotice = "<color=#00FFDFFF>Failed</color>";
constexpr const char* kNotDurable = "Purchases are paused: the game cannot save right now";
constexpr const char* kCardNotSecure = "Card payments need a secure connection";
}  // namespace

CardDetails::~CardDetails() {
    for (std::string* s : {&number, &cvc, &month, &year, &firstName, &lastName, &email}) engine::crypto::Wipe(*s);
}

bool AnswerIsTheOrder(const L::Order& order, const Verdict& v, std::string& why) {
    if (!order.order_no.empty() ? v.order_no != order.order_no : v.app_order_id.empty()) {
        why = "the answer is about order " + (v.order_no.empty() ? std::string("(none)") : v.order_no);
        return false;
    }
    if (!v.app_order_id.empty() && v.app_order_id != order.app_order_id) {
        why = "the answer is about another client order";
        return false;
    }
    auto price = Purchases::PriceOf(order.product_id);
    if (!price && Purchases::KnowsPrices()) {
        why = "no pack is sold as " + order.product_id;
        return false;
    }
    double expected = price ? *price : order.price;
    if (!v.amount || std::fabs(*v.amount - expected) > 0.005) {
        why = "the paid amount is not the pack's price";
        return false;
    }
    if (!v.currency.empty() && v.currency != "USD") {
        why = "the payment is in " + v.currency;
        return false;
    }
    return true;
}

namespace {
// A paid answer that does not name the order at its price credits nothing.
bool paidAnswerHolds(const L::Order& order, const Verdict& v, std::string& why) {
    if (AnswerIsTheOrder(order, v, why)) return true;
    DebugLog::LogWarning("Checkout: a paid answer for order " + order.app_order_id + " was not credited: " + why);
    return false;
}
}  // namespace

// Closes the order for an unpaid end, with what the player is told; false for other verdicts.
bool Checkout::closeUnpaid(const std::string& id, const Verdict& v) {
    L::OrderState state;
    switch (v.kind) {
        case Kind::Cancelled: state = L::OrderState::Cancelled; break;
        case Kind::Declined: state = L::OrderState::Declined; break;
        case Kind::Failed: state = L::OrderState::Failed; break;
        default: return false;
    }
    L::Close(id, state, OutcomeText(v));
    return true;
}

std::string Checkout::OutcomeText(const Verdict& v) {
    switch (v.kind) {
        case Kind::Paid: return "";
        case Kind::Cancelled: return kCancelledText;
        case Kind::Declined: return v.reason.empty() ? "Payment declined" : v.reason;
        case Kind::Failed: return "Purchase failed" + (v.reason.empty() ? std::string() : ": " + v.reason);
        case Kind::Unknown:
        case Kind::NotKnown: break;
    }
    return kUnknownText;
}

void Checkout::Init() {
    nextRequery_ = -1;
    backFrame_ = -1;
}

void Checkout::Start() {
    // Every service exists by now: ask about the orders a past run left pending.
    if (Instance.get() == this) CheckPending();
}

void Checkout::OnDestroy() {
    attempts_.clear();
    lanes_.clear();
}

std::shared_ptr<Channel> Checkout::channelOf(const ChannelRow* row) {
    auto& c = channels_[row->id];
    if (!c) c = std::shared_ptr<Channel>(row->make());
    return c;
}

bool Checkout::Buy(const Commodity& commodity, std::string_view method, std::unique_ptr<CardDetails> card) {
    const FunctionDefine* config = FunctionDefine::Instance.get();
    std::string why;
    if (!config || !config->PaymentsReady(&why)) {
        Purchases::Tell(why.empty() ? "Payments are not set up" : why);
        return false;
    }
    // An order that could not be kept could be paid and lost with the next start.
    if (!L::Durable()) {
        DebugLog::LogWarning("Checkout: the purchase ledger cannot be written durably; nothing is sold");
        Purchases::Tell(kNotDurable);
        return false;
    }
    const ChannelRow* row = ChannelFor(method, config->isPayCenter);
    if (!row) {
        DebugLog::LogError("Checkout: no channel takes " + std::string(method));
        return false;
    }
    if (card && !config->CardDataAllowed()) {
        DebugLog::LogWarning("Checkout: card data goes only over https or to a loopback back end");
        Purchases::Tell(kCardNotSecure);
        return false;
    }
    if (LaunchInFlight()) return false;

    std::string id = HF::GenerateOrderId(HF::GetUserId());
    // Written before the launch leaves: whatever happens next, the order is known.
    if (!Purchases::Begin(id, commodity, row->id)) {
        HF::ShowNotification(kFailedNotice);
        Purchases::Tell("Purchase failed: the order could not be recorded");
        return false;
    }
    Attempt& a = attempts_[id];
    a.id = id;
    a.commodity = commodity;
    a.channel = channelOf(row);
    a.method = std::string(method);
    a.stage = Attempt::Stage::Launching;
    auto order = L::Find(id);
    engine::Ref<Checkout> self(this);
    a.channel->Launch(*order, commodity, card.get(), [self, id](LaunchResult r) {
        if (Checkout* c = self.get()) c->onLaunched(id, std::move(r));
    });
    // The card data went into the request; this copy goes now.
    card.reset();
    return true;
}

bool Checkout::LaunchInFlight() const {
    for (const auto& [id, a] : attempts_)
        if (a.stage == Attempt::Stage::Launching) return true;
    return false;
}

bool Checkout::openerShowing(const Attempt& a) const {
    if (a.method == DepositInfoUI::channel_key_credit_card) {
        CreditCardUI* card = CreditCardUI::Instance.get();
        return !card || card->isShown();
    }
    DepositInfoUI* panel = DepositInfoUI::Instance.get();
    return !panel || panel->IsShowing();
}

void Checkout::onLaunched(const std::string& id, LaunchResult r) {
    auto it = attempts_.find(id);
    if (it == attempts_.end()) return;
    Attempt& a = it->second;
    if (!r.order_no.empty()) Purchases::LaunchAnswered(id, r.order_no);
    switch (r.kind) {
        case LaunchResult::Kind::Ended:
            settle(id, r.verdict);
            return;
        case LaunchResult::Kind::Confirm:
            confirm(id, std::nullopt);
            return;
        case LaunchResult::Kind::Browser:
            a.stage = Attempt::Stage::Browser;
            // Confirmed when the player comes back to the game (or by the next check).
            engine::Application::OpenURL(r.url);
            return;
        case LaunchResult::Kind::Page:
            break;
    }
    if (!openerShowing(a)) {
        // The player left the panel while the launch was out: the page is never shown and the
        // back end hears that the payment was closed.
        PageEnd closed;
        closed.kind = PageEnd::Kind::Closed;
        confirm(id, closed);
        return;
    }
    a.stage = Attempt::Stage::Page;
    r.page.checkout_id = id;
    if (PaymentViews::showPagelet) {
        PaymentViews::showPagelet(a.commodity, r.page);
    } else {
        DebugLog::LogError("Checkout: the web payment view is not part of this build");
        PageEnd failed;
        failed.kind = PageEnd::Kind::BrowserFailed;
        failed.reason = "no web view";
        confirm(id, failed);
    }
}

void Checkout::PageEnded(const std::string& id, const PageEnd& end) {
    auto it = attempts_.find(id);
    if (it == attempts_.end() || it->second.stage != Attempt::Stage::Page) return;
    confirm(id, end);
}

void Checkout::confirm(const std::string& id, std::optional<PageEnd> end) {
    auto it = attempts_.find(id);
    if (it == attempts_.end()) return;
    Attempt& a = it->second;
    a.stage = Attempt::Stage::Confirming;
    auto order = L::Find(id);
    if (!order) {
        attempts_.erase(it);
        return;
    }
    std::shared_ptr<Channel> channel = a.channel;
    engine::Ref<Checkout> self(this);
    L::Order o = *order;
    lane(channel->ConfirmPath(o), [self, channel, o, id, end](std::function<void()> done) {
        channel->Confirm(o, end ? &*end : nullptr, [self, id, end, done](Verdict v) {
            if (Checkout* c = self.get()) {
                if (end && end->kind == PageEnd::Kind::BrowserFailed && v.kind == Kind::Cancelled) {
                    // Closed because the page went, not by the player.
                    v.kind = Kind::Failed;
                    v.reason = end->everLoaded ? "the payment page closed unexpectedly"
                                               : "the payment page could not be opened";
                } else if (end && end->kind == PageEnd::Kind::BrowserFailed && v.kind == Kind::Unknown) {
                    DebugLog::LogWarning("Checkout: order " + id + " stays pending after its page failed: " + end->reason);
                }
                c->settle(id, v);
            }
            done();
        });
    }, true);
}

void Checkout::settle(const std::string& id, const Verdict& given) {
    auto it = attempts_.find(id);
    if (it == attempts_.end()) return;
    Attempt a = std::move(it->second);
    attempts_.erase(it);
    Verdict v = given;
    auto order = L::Find(id);
    if (!order) return;
    if (std::string why; v.kind == Kind::Paid && !paidAnswerHolds(*order, v, why)) v = Verdict::Of(Kind::Unknown, why);
    if (v.kind == Kind::Paid) {
        Purchases::Confirmed(id, a.commodity);
        // The panel or form that opened the payment has done its work.
        if (a.method == DepositInfoUI::channel_key_credit_card) {
            if (CreditCardUI* card = CreditCardUI::Instance.get()) card->CloseUI();
        } else if (DepositInfoUI* panel = DepositInfoUI::Instance.get()) {
            panel->ClosePanel();
        }
        return;
    }
    if (!closeUnpaid(id, v)) DebugLog::LogWarning("Checkout: order " + id + " stays pending: " + v.reason);
    HF::ShowNotification(kFailedNotice);
    Purchases::Tell(OutcomeText(v));
    if (FunctionDefine* f = FunctionDefine::Instance.get())
        f->OnChargeFailed(a.commodity, v.answered ? 0 : -1, v.reason, v.answered);
    // Pending orders are asked about again, the first time a minute from now.
    if (v.kind == Kind::Unknown || v.kind == Kind::NotKnown) {
        resumeAnswered_ = true;
        if (nextRequery_ < 0) nextRequery_ = engine::Time::realtimeSinceStartupAsDouble() + kRequerySeconds;
    }
}

void Checkout::CheckPending() {
    if (resumeInFlight_ > 0) return;
    const FunctionDefine* config = FunctionDefine::Instance.get();
    if (!config || !config->PaymentsReady()) return;
    resumeAnswered_ = false;
    engine::Ref<Checkout> self(this);
    for (const L::Order& o : L::Pending(0)) {
        if (attempts_.count(o.app_order_id)) continue;
        const ChannelRow* row = FindChannel(o.channel);
        if (!row) continue;
        std::shared_ptr<Channel> channel = channelOf(row);
        if (o.order_no.empty() && !channel->PaysAtLaunch()) {
            // Its launch never answered and nothing is paid on this channel without a page.
            L::Close(o.app_order_id, L::OrderState::Failed, "Purchase failed: the payment page was never opened");
            continue;
        }
        ++resumeInFlight_;
        lane(channel->ConfirmPath(o), [self, channel, o](std::function<void()> done) {
            channel->Confirm(o, nullptr, [self, o, done](Verdict v) {
                if (Checkout* c = self.get()) {
                    c->settleResumed(o, v);
                    if (--c->resumeInFlight_ == 0 && c->resumeAnswered_)
                        c->nextRequery_ = engine::Time::realtimeSinceStartupAsDouble() + kRequerySeconds;
                }
                done();
            });
        });
    }
}

void Checkout::settleResumed(const L::Order& asked, const Verdict& given) {
    auto now = L::Find(asked.app_order_id);
    if (!now || now->state != L::OrderState::Pending) return;
    if (given.answered) resumeAnswered_ = true;
    Verdict v = given;
    const std::string& id = asked.app_order_id;
    if (v.kind == Kind::Paid) {
        if (std::string why; !paidAnswerHolds(*now, v, why)) return;
        // A launch answer that never came: the number is known now.
        if (now->order_no.empty() && !v.order_no.empty()) Purchases::LaunchAnswered(id, v.order_no);
        if (Purchases::Credit(id) == L::CreditResult::Credited)
            DebugLog::Log("Purchases: order " + id + " was paid while the game was away; credited");
        return;
    }
    if (closeUnpaid(id, v)) return;
    if (v.kind == Kind::NotKnown) {
        auto o = L::NoteNotKnown(id, L::Now());
        if (o && o->unknown_count >= kNotKnownAnswers && L::Now() - o->unknown_since >= kNotKnownSeconds) {
            L::Close(id, L::OrderState::Failed, "Purchase failed: the back end has no record of this order");
            DebugLog::Log("Checkout: order " + id + " closed: its back end has not known it for a day");
        }
        return;
    }
    DebugLog::LogWarning("Purchases: order " + id + " stays pending: " + v.reason);
}

void Checkout::lane(const std::string& path, std::function<void(std::function<void()>)> call, bool first) {
    Lane& l = lanes_[path];
    if (first)
        l.waiting.push_front(std::move(call));
    else
        l.waiting.push_back(std::move(call));
    if (!l.busy) laneNext(path);
}

void Checkout::laneNext(const std::string& path) {
    Lane& l = lanes_[path];
    l.busy = !l.waiting.empty();
    if (!l.busy) return;
    auto next = std::move(l.waiting.front());
    l.waiting.pop_front();
    engine::Ref<Checkout> self(this);
    next([self, path] {
        if (Checkout* c = self.get()) c->laneNext(path);
    });
}

void Checkout::OnApplicationPause(bool paused) {
    if (paused) return;
    // Back from the desktop's browser: the orders paid there are asked about now.
    std::vector<std::string> back;
    for (const auto& [id, a] : attempts_)
        if (a.stage == Attempt::Stage::Browser) back.push_back(id);
    for (const std::string& id : back) confirm(id, std::nullopt);
}

bool Checkout::TookBackKey() const {
    if (!engine::Input::GetKeyDown(engine::Key::Escape)) return false;
    if (backFrame_ == engine::Time::frameCount() || LaunchInFlight()) return true;
    const PageletCanvas* page = PageletCanvas::Instance.get();
    const CreditCardUI* card = CreditCardUI::Instance.get();
    const DepositInfoUI* panel = DepositInfoUI::Instance.get();
    return (page && page->IsShowing()) || (card && card->isShown()) || (panel && panel->IsShowing());
}

bool Checkout::BackKeyTaken() {
    const Checkout* c = Instance.get();
    return c && c->TookBackKey();
}

void Checkout::Update() {
    if (engine::Input::GetKeyDown(engine::Key::Escape) && backFrame_ != engine::Time::frameCount()) {
        // The topmost payment layer takes the back key; nothing closes while a launch is out.
        PageletCanvas* page = PageletCanvas::Instance.get();
        CreditCardUI* card = CreditCardUI::Instance.get();
        DepositInfoUI* panel = DepositInfoUI::Instance.get();
        bool taken = true;
        if (LaunchInFlight()) {
        } else if (page && page->IsShowing()) {
            page->OnClose(true);
        } else if (card && card->isShown()) {
            card->ClosePanel();
        } else if (panel && panel->IsShowing()) {
            panel->ClosePanel();
        } else {
            taken = false;
        }
        if (taken) backFrame_ = engine::Time::frameCount();
    }
    if (nextRequery_ >= 0 && engine::Time::realtimeSinceStartupAsDouble() >= nextRequery_ && resumeInFlight_ == 0) {
        nextRequery_ = -1;
        CheckPending();
    }
}

}  // namespace payment
