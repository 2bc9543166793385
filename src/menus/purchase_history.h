#pragma once
// The gold shop's purchase history: each order with its pack, price, date, channel and
// state, newest first, read from the purchase ledger each time the panel opens.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "store/purchase_ledger.h"

namespace engine {
class UiText;
class ScrollView;
}

class PurchaseHistory : public engine::Component {
public:
    engine::Ref<engine::GameObject> panel;
    std::vector<engine::Ref<engine::UiText>> rows;  // one line each, top to bottom
    engine::Ref<engine::UiText> empty;             // "No purchases yet"
    // With a list (a scroll view's content), every order gets a row of its own in it, made as
    // needed; without one, only the rows given are filled.
    engine::Ref<engine::GameObject> list;
    engine::Ref<engine::ScrollView> scroll;
    engine::Ref<engine::UiText> summary;  // "15 orders, newest first" and how to see the rest
    float rowHeight = 56;
    float rowFont = 34;
    float rowWidth = 1400;
    int rowsInView = 0;  // rows the view shows at once: past them the summary says to scroll

    void Open();
    void Close();
    void Refresh();
    bool IsOpen() const;

    // "500 GOLD   $50   2026-12-24 14:20   PayPal   paid".
    static std::string RowText(const store::PurchaseLedger::Order& order);
    static std::string DateText(int64_t unixSeconds);  // local time
    static std::string SummaryText(size_t orders, int rowsInView);

private:
    engine::UiText* makeRow(size_t index);
};
