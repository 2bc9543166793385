#include "payment/purchases.h"

#include <deque>
#include <memory>

#include "payment/courier_pay_center_manager.h"
#include "payment/pay_center_request.h"
#include "payment/pay_center_response.h"
#include "server/api_requests.h"
#include "server/api_responses.h"
#include "server/courier_manager.h"
#include "server/debug_log.h"

namespace payment::Purchases {
namespace L = engine::PurchaseLedger;
using NetWork::DebugLog;

namespace {

struct State {
    PackGold packGold;
    std::string balanceKey = "gold";
    int balanceDefault = 1000;
    std::string confirming;  // the order of the success being dispatched
    std::string latest;  // the panel's latest order
    std::function<void(const std::string&)> sink;
    std::deque<L::Order> resumeQueue;
    bool resuming = false;
    FailureRecord lastFailure;
};

State& state() {
    static State s;
    return s;
}

// A view knows the order by the id it was given: the client's, or the back end's number.
std::string resolve(const std::string& id) {
    if (id.empty() || L::Find(id)) return id;
    if (auto o = L::FindByOrderNo(id)) return o->app_order_id;
    return id;
}

std::string goldText(int64_t gold) { return "+" + std::to_string(gold) + " gold"; }

L::CreditResult credit(const std::string& id) {
    auto r = L::Credit(id, state().balanceKey, state().balanceDefault);
    if (r == L::CreditResult::Credited) {
        if (auto o = L::Find(id)) Tell(goldText(o->gold));
    }
    return r;
}

void resumeNext();

// The order's state as its back end answered it: paid ones are credited, failed and
// cancelled ones closed; any other state leaves it pending for the next start.
void settleResumed(const L::Order& order, int32_t status) {
    auto s = NetWorkPayC::QueryOrderState(status);
    if (s == NetWorkPayC::QueryOrderState::PaySuccess) {
        if (credit(order.app_order_id) == L::CreditResult::Credited)
            DebugLog::Log("Purchases: order " + order.app_order_id + " was paid while the game was away; credited " +
                          std::to_string(order.gold) + " gold");
    } else if (s == NetWorkPayC::QueryOrderState::PayFailed) {
        L::Close(order.app_order_id, L::OrderState::Failed);
    } else if (s == NetWorkPayC::QueryOrderState::PayCancel) {
        L::Close(order.app_order_id, L::OrderState::Cancelled);
    }
}

void onResumeAnswer(const L::Order& order, const std::string& text) {
    auto answer = NetWorkPayC::PayCenterResponse::ToObject<NetWorkPayC::QueryOrderResponse>(text);
    if (answer.IsFailed())
        DebugLog::LogWarning("Purchases: order " + order.app_order_id + " stays pending: " + answer.ErrorString());
    else
        settleResumed(order, answer.data.status);
    resumeNext();
}

void onServerCommitAnswer(const L::Order& order, const NetWork::Response& answer) {
    const auto* commit = dynamic_cast<const NetWork::ChargeWebviewCommitResponse*>(&answer);
    if (answer.code != 0 || !commit)
        DebugLog::LogWarning("Purchases: order " + order.app_order_id + " stays pending: code " +
                             std::to_string(answer.code) + (answer.error.empty() ? "" : ", " + answer.error));
    else
        settleResumed(order, commit->data.status);
    resumeNext();
}

// One query at a time: the dispatcher takes one call per API path.
void resumeNext() {
    State& s = state();
    for (;;) {
        if (s.resumeQueue.empty()) {
            s.resuming = false;
            return;
        }
        L::Order order = s.resumeQueue.front();
        s.resumeQueue.pop_front();
        if (order.channel == kServerPaypal) {
            // The game server answers a commit of its web-view order with the order's state,
            // the same whether it comes once or again (the game may have died before or after
            // its view committed). Its view was gone with the game: it is committed as closed.
            if (!NetWork::CourierManager::Instance) continue;
            auto c = std::make_shared<NetWork::ChargeWebviewCommitRequest>(
                order.order_no, "", "", [order](const NetWork::Response& answer) { onServerCommitAnswer(order, answer); });
            c->Post();
        } else {
            if (!NetWorkPayC::CourierPayCenterManager::Instance) continue;
            auto q = std::make_shared<NetWorkPayC::QueryOrderRequest>(
                order.order_no, [order](const std::string& text) { onResumeAnswer(order, text); });
            q->Get();
        }
        return;
    }
}

}  // namespace

void SetPackGold(PackGold table) { state().packGold = std::move(table); }

std::optional<int64_t> GoldOf(const std::string& productId) {
    return state().packGold ? state().packGold(productId) : std::nullopt;
}

void SetBalance(std::string key, int def) {
    state().balanceKey = std::move(key);
    state().balanceDefault = def;
}

bool Begin(const std::string& id, const Commodity& commodity, const std::string& channel) {
    L::Order o;
    o.app_order_id = id;
    o.product_id = commodity.productId;
    o.channel = channel;
    o.price = commodity.amount;
    o.gold = GoldOf(commodity.productId).value_or(0);
    if (!L::Record(o)) return false;
    state().latest = id;
    return true;
}

void LaunchAnswered(const std::string& id, const std::string& orderNo) {
    // The back end's own number; the game server's order id goes here too.
    if (!orderNo.empty()) L::SetOrderNo(id, orderNo);
}

void Confirmed(const std::string& given, const Commodity& commodity) {
    State& s = state();
    std::string id = resolve(given);
    s.confirming = id;
    if (FunctionDefine* f = FunctionDefine::Instance.get()) f->OnChargeSucc(commodity);
    s.confirming.clear();
    // No shop heard it (the player left the shop, or none was open): credit it here.
    auto o = L::Find(id);
    if (o && o->state != L::OrderState::Credited && credit(id) == L::CreditResult::Credited)
        DebugLog::Log("Purchases: credited order " + id + " with no shop open (" + std::to_string(o->gold) + " gold)");
}

void Failed(const std::string& given, const Commodity& commodity, int32_t errorCode, const std::string& errorMsg,
            bool isCallBack, bool cancelled) {
    std::string id = resolve(given);
    if (!id.empty()) L::Close(id, cancelled ? L::OrderState::Cancelled : L::OrderState::Failed);
    state().lastFailure = FailureRecord{id, errorCode, errorMsg, isCallBack};
    Tell("Purchase failed");
    if (FunctionDefine* f = FunctionDefine::Instance.get()) f->OnChargeFailed(commodity, errorCode, errorMsg, isCallBack);
}

L::CreditResult CreditForShop(const std::string& productId) {
    State& s = state();
    std::string id;
    if (!s.confirming.empty()) {
        id = s.confirming;
    } else if (auto latest = L::Find(s.latest);
               latest && latest->product_id == productId && latest->state == L::OrderState::Pending) {
        // A view that dispatched the success itself, for the panel's current order.
        id = s.latest;
    } else {
        L::Order o;
        o.app_order_id = "shop-" + std::to_string(L::Now()) + "-" + NetWorkPayC::PayCenterRequest::CreateNoncestr();
        o.product_id = productId;
        o.channel = kShop;
        o.gold = GoldOf(productId).value_or(0);
        if (!L::Record(o)) return L::CreditResult::Failed;
        id = o.app_order_id;
    }
    return credit(id);
}

void ResumePending() {
    State& s = state();
    if (s.resuming) return;
    int64_t now = L::Now();
    int expired = L::ExpirePending(now - kResumeSeconds);
    if (expired > 0) DebugLog::Log("Purchases: closed " + std::to_string(expired) + " orders pending for over 7 days");
    for (const L::Order& o : L::Pending(now - kResumeSeconds)) {
        if (o.channel != kPayCenterPaypal && o.channel != kPayCenterCard && o.channel != kServerPaypal) continue;
        if (o.order_no.empty()) {
            // Its launch never answered: no payment page was shown for it.
            L::Close(o.app_order_id, L::OrderState::Failed);
            continue;
        }
        s.resumeQueue.push_back(o);
    }
    s.resuming = !s.resumeQueue.empty();
    if (s.resuming) resumeNext();
}

bool Resuming() { return state().resuming; }

void SetMessageSink(std::function<void(const std::string&)> sink) { state().sink = std::move(sink); }

void Tell(const std::string& text) {
    if (state().sink) state().sink(text);
}

const FailureRecord& LastFailure() { return state().lastFailure; }

void ResetForTest() {
    State& s = state();
    s.lastFailure = {};
    s.confirming.clear();
    s.latest.clear();
    s.resumeQueue.clear();
    s.resuming = false;
}

}  // namespace payment::Purchases
