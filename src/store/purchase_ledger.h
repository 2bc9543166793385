#pragma once
// The purchase ledger: every gold order, kept in the stored-settings database beside the
// balance (its table is made, or brought up to date, when the store opens). An order is
// written before its launch request leaves; a confirmed payment marks it credited and adds its
// gold to the balance in one transaction, so an order is credited once whatever repeats or
// crashes. Card data never reaches it. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store::PurchaseLedger {

enum class OrderState : int { Pending = 0, Credited = 1, Failed = 2, Cancelled = 3, Declined = 4 };
std::string_view StateName(OrderState s);  // "pending", "paid", "failed", "cancelled", "declined"

struct Order {
    std::string app_order_id;  // the client's order id, unique
    std::string order_no;      // the back end's order number, "" until its launch answers
    std::string product_id;
    std::string channel;  // the back end and method that took the order
    double price = 0;
    int64_t gold = 0;  // credited from the pack table when the order was made
    OrderState state = OrderState::Pending;
    int64_t created_at = 0;  // Unix seconds
    int64_t updated_at = 0;
    std::string reason;  // why a closed order ended unpaid, as the player was told
    // Answers of its back end that it does not know the order, and when the first came.
    int unknown_count = 0;
    int64_t unknown_since = 0;
};

// Writes a new pending order (created_at and updated_at set to now when 0). False when it
// could not be stored (logged) or the id is taken: the purchase must not go ahead then.
bool Record(Order order);
bool SetOrderNo(std::string_view app_order_id, std::string_view order_no);

enum class CreditResult { Credited, AlreadyCredited, UnknownOrder, Failed };
// Marks the order credited and adds its gold to the integer setting `goldKey` (read with
// `goldDefault`, saturating) in one transaction. An order that is already credited adds
// nothing. A failed or cancelled order is credited too: a confirmed payment wins. With `gold`
// given, that is what is credited (and kept as the order's gold) instead of the row's own.
CreditResult Credit(std::string_view app_order_id, std::string_view goldKey, int goldDefault,
                    std::optional<int64_t> gold = std::nullopt);

// Closes a pending order as failed, cancelled or declined, with the reason the player was
// told; credited orders stay credited.
bool Close(std::string_view app_order_id, OrderState state, std::string_view reason = {});

// Counts an answer of the order's back end that it does not know the order (the first such
// answer's time is kept); returns the order as it is now.
std::optional<Order> NoteNotKnown(std::string_view app_order_id, int64_t now);

std::optional<Order> Find(std::string_view app_order_id);
std::optional<Order> FindByOrderNo(std::string_view order_no);
std::vector<Order> All();  // newest first
// Pending orders created at or after `since` (Unix seconds), oldest first.
std::vector<Order> Pending(int64_t since);
// Pending orders created before `before` are closed as failed; returns how many.
int ExpirePending(int64_t before);
// Whether the table lives in a file that takes writes now (an order written is kept).
bool Durable();

int64_t Now();  // Unix seconds

// The ledger lives in the current context's store (store/store.h), which calls its point
// hook at named points of these writes (crash tests end the process there).

}  // namespace store::PurchaseLedger
