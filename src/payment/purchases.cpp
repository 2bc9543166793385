#include "payment/purchases.h"

#include "payment/pay_center_request.h"
#include "server/debug_log.h"

namespace payment::Purchases {
namespace L = store::PurchaseLedger;
using NetWork::DebugLog;

namespace {

struct State {
    PackGold packGold;
    PackPrice packPrice;
    std::string balanceKey = "gold";
    int balanceDefault = 1000;
    std::string confirming;  // the order of the success being dispatched
    std::string latest;      // the latest order written
    std::function<void(const std::string&)> sink;
};

State& state() {
    static State s;
    return s;
}

L::CreditResult credit(const std::string& id) {
    auto o = L::Find(id);
    if (!o) return L::CreditResult::UnknownOrder;
    // The pack table's gold, not the row's: a row is only a record of what was asked for.
    auto gold = GoldOf(o->product_id);
    auto r = L::Credit(id, state().balanceKey, state().balanceDefault, gold);
    if (r == L::CreditResult::Credited) Tell(GoldText(gold.value_or(o->gold)));
    return r;
}

}  // namespace

std::string GoldText(int64_t gold) { return "+" + std::to_string(gold) + " gold"; }

void SetPackGold(PackGold table) { state().packGold = std::move(table); }
void SetPackPrice(PackPrice table) { state().packPrice = std::move(table); }

std::optional<int64_t> GoldOf(const std::string& productId) {
    return state().packGold ? state().packGold(productId) : std::nullopt;
}

std::optional<double> PriceOf(const std::string& productId) {
    return state().packPrice ? state().packPrice(productId) : std::nullopt;
}

bool KnowsPrices() { return bool(state().packPrice); }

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

void Confirmed(const std::string& id, const Commodity& commodity) {
    State& s = state();
    s.confirming = id;
    if (FunctionDefine* f = FunctionDefine::Instance.get()) f->OnChargeSucc(commodity);
    s.confirming.clear();
    // No shop heard it (the player left the shop, or none was open): credit it here.
    auto o = L::Find(id);
    if (o && o->state != L::OrderState::Credited && credit(id) == L::CreditResult::Credited)
        DebugLog::Log("Purchases: credited order " + id + " with no shop open");
}

L::CreditResult Credit(const std::string& id) { return credit(id); }

L::CreditResult CreditForShop(const std::string& productId) {
    State& s = state();
    std::string id;
    if (!s.confirming.empty()) {
        id = s.confirming;
    } else if (auto latest = L::Find(s.latest);
               latest && latest->product_id == productId && latest->state == L::OrderState::Pending) {
        // A success dispatched by someone else for the latest order.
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

void SetMessageSink(std::function<void(const std::string&)> sink) { state().sink = std::move(sink); }

void Tell(const std::string& text) {
    if (state().sink) state().sink(text);
}

void ResetForTest() {
    State& s = state();
    s.confirming.clear();
    s.latest.clear();
}

}  // namespace payment::Purchases
