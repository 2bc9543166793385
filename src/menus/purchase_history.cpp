#include "menus/purchase_history.h"

#include <ctime>

#include "engine/ui.h"
#include "menus/iap_manager.h"
#include "payment/checkout.h"
#include "payment/purchases.h"
#include "server/helper_funcs.h"

namespace {

std::string channelText(const std::string& channel) {
    if (const payment::ChannelRow* row = payment::FindChannel(channel)) return row->history;
    if (channel == payment::Purchases::kShop) return "Shop";
    return channel;
}

}  // namespace

std::string PurchaseHistory::DateText(int64_t t) {
    std::time_t tt = std::time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

std::string PurchaseHistory::RowText(const engine::PurchaseLedger::Order& o) {
    int64_t gold = o.gold;
    if (const IAPManager::Pack* p = IAPManager::FindPack(o.product_id)) gold = p->gold;
    return std::to_string(gold) + " GOLD   $" + NetWork::HelperFuncs::AutoDoubleCash(o.price) + "   " +
           DateText(o.created_at) + "   " + channelText(o.channel) + "   " +
           std::string(engine::PurchaseLedger::StateName(o.state));
}

void PurchaseHistory::Open() {
    Refresh();
    if (engine::GameObject* p = panel.get()) p->SetActive(true);
}

void PurchaseHistory::Close() {
    if (engine::GameObject* p = panel.get()) p->SetActive(false);
}

bool PurchaseHistory::IsOpen() const {
    engine::GameObject* p = panel.get();
    return p && p->activeSelf();
}

void PurchaseHistory::Refresh() {
    auto orders = engine::PurchaseLedger::All();
    for (size_t i = 0; i < rows.size(); ++i) {
        engine::UiText* t = rows[i].get();
        if (!t) continue;
        t->text = i < orders.size() ? RowText(orders[i]) : std::string();
    }
    if (engine::UiText* e = empty.get()) e->text = orders.empty() ? "No purchases yet" : "";
}
