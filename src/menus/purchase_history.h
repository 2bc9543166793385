#pragma once
// The gold shop's purchase history: each order with its pack, price, date, channel and
// state, newest first, read from the purchase ledger each time the panel opens.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/purchase_ledger.h"

namespace engine {
class UiText;
}

class PurchaseHistory : public engine::Component {
public:
    engine::Ref<engine::GameObject> panel;
    std::vector<engine::Ref<engine::UiText>> rows;  // one line each, top to bottom
    engine::Ref<engine::UiText> empty;             // "No purchases yet"

    void Open();
    void Close();
    void Refresh();
    bool IsOpen() const;

    // "500 GOLD   $50   2026-12-24 14:20   PayPal   paid".
    static std::string RowText(const engine::PurchaseLedger::Order& order);
    static std::string DateText(int64_t unixSeconds);  // local time
};
