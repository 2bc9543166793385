#include "menus/purchase_history.h"

#include <ctime>

#include "engine/ui.h"
#include "engine/ui_input.h"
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

// Shows Unix seconds in the device's zone, as in "2019-03-05 15:07"; those 16 characters fit the
// buffer easily.
std::string PurchaseHistory::DateText(int64_t t) {
    std::time_t tt = std::time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

std::string PurchaseHistory::RowText(const store::PurchaseLedger::Order& o) {
    int64_t gold = o.gold;
    if (const IAPManager::Pack* p = IAPManager::FindPack(o.product_id)) gold = p->gold;
    return std::to_string(gold) + " GOLD   $" + NetWork::HelperFuncs::AutoDoubleCash(o.price) + "   " +
           DateText(o.created_at) + "   " + channelText(o.channel) + "   " +
           std::string(store::PurchaseLedger::StateName(o.state));
}

std::string PurchaseHistory::SummaryText(size_t n, int inView) {
    if (n == 0) return "";
    std::string s = n == 1 ? "1 order" : std::to_string(n) + " orders, newest first";
    if (inView > 0 && n > size_t(inView)) s += ": drag or scroll for more";
    return s;
}

engine::UiText* PurchaseHistory::makeRow(size_t i) {
    engine::GameObject* parent = list.get();
    if (!parent) return nullptr;
    // The list's pivot is at its top centre: rows go down from there.
    engine::GameObject* node = engine::UI::CreateNode("Row" + std::to_string(i), parent,
                                                      {0, -rowHeight * (float(i) + 0.5f)}, {rowWidth, rowHeight - 6});
    engine::UiText* t = engine::UI::AddText(node, "", rowFont, engine::Color::white(), engine::TextAlign::Left);
    t->bold = true;
    t->outline = engine::Color(0.05f, 0.08f, 0.2f, 0.9f);
    rows.emplace_back(t);
    return t;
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
    auto orders = store::PurchaseLedger::All();
    if (engine::GameObject* l = list.get()) {
        while (rows.size() < orders.size()) makeRow(rows.size());
        if (auto* r = l->GetComponent<engine::UiRect>()) r->size.y = rowHeight * float(orders.size());
        for (size_t i = 0; i < rows.size(); ++i)
            if (engine::UiText* t = rows[i].get()) t->gameObject()->SetActive(i < orders.size());
        // Each opening starts at the newest order.
        if (engine::ScrollView* v = scroll.get()) v->setOffset({0, 0});
    }
    if (engine::UiText* s = summary.get()) s->text = SummaryText(orders.size(), rowsInView);
    for (size_t i = 0; i < rows.size(); ++i) {
        engine::UiText* t = rows[i].get();
        if (!t) continue;
        t->text = i < orders.size() ? RowText(orders[i]) : std::string();
    }
    if (engine::UiText* e = empty.get()) e->text = orders.empty() ? "No purchases yet" : "";
}
