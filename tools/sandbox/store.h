#pragma once
// The sandbox's orders in SQLite (a file, or memory). One connection behind one lock: the
// HTTP handlers run on a pool of threads.
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace sandbox {

// Order states as the pay center reports them.
enum OrderState { kCreat = 0, kPaying = 1, kPayFailed = 2, kPaySuccess = 3, kPayBacking = 4, kPayBacked = 5, kPayCancel = 9 };

struct Order {
    std::string order_no;      // pay-center order number, or the game server's order id
    std::string api;           // "game" or "pay"
    std::string app_order_id;  // the client's order id (pay center)
    std::string channel;       // "paypal", "credit_card"
    std::string step;          // the step the launch answered
    std::string amount;        // decimal text, e.g. "4.99"
    std::string currency;
    std::string card_tail;     // "....1111"; never more
    std::string user_id;
    int charge_id = 0;
    int status = kCreat;
    long long created_at = 0;
    long long pay_at = 0;
    int commits = 0;  // commits and queries answered
    long long id = 0;
};

class OrderStore {
public:
    OrderStore() = default;
    ~OrderStore();
    OrderStore(const OrderStore&) = delete;
    OrderStore& operator=(const OrderStore&) = delete;

    // An empty path keeps the orders in memory.
    bool Open(const std::string& path, std::string& error);

    // Stores a new order under `idemKey` unless one is stored under it already, which is then
    // returned instead (`created` false). The order number is `prefix` + a sequence number.
    Order Create(Order order, const std::string& idemKey, const std::string& prefix, bool& created);
    std::optional<Order> Get(const std::string& orderNo);
    std::optional<Order> FindByAppOrderId(const std::string& appOrderId);
    std::vector<Order> All();

    // Moves the order to `to` when its state is one of `from`; the order as stored afterwards.
    std::optional<Order> Transition(const std::string& orderNo, std::initializer_list<int> from, int to, long long now);
    void CountCommit(const std::string& orderNo);

private:
    std::optional<Order> GetLocked(const std::string& sql, const std::string& arg);
    bool Exec(const char* sql);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace sandbox
