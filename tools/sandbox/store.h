#pragma once
// The sandbox's orders in SQLite in WAL: writes on one connection behind one lock (so creating
// an order twice stores it once), reads on a pool of connections of their own, which the
// writer never blocks (the HTTP handlers run on a pool of threads). Statements are prepared
// once per connection. Commit counts are kept in memory and written in batches (at most a
// second late, and at close): a write per order query would serialize every query.
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    OrderStore();
    ~OrderStore();
    OrderStore(const OrderStore&) = delete;
    OrderStore& operator=(const OrderStore&) = delete;

    // An empty path keeps the orders in a private file in /dev/shm (or the temporary folder),
    // removed on close: an in-memory database cannot be shared by the reading connections.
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

    struct Conn;

private:
    std::unique_ptr<Conn> TakeReader();
    void GiveBack(std::unique_ptr<Conn> reader);
    std::optional<Order> Read(std::optional<Order> (Conn::*read)(const std::string&), const std::string& arg);
    Order& WithCount(Order& o);
    void FlushCountsLocked();  // under writeMutex_

    std::string file_;
    std::string tempDir_;  // the private folder of a store without a path
    std::mutex writeMutex_;
    std::unique_ptr<Conn> writer_;
    std::mutex poolMutex_;  // held only to take or give back a reader, never around a read
    std::vector<std::unique_ptr<Conn>> readers_;
    // Commit counts of the orders counted since the store opened, which the stored column
    // lags; an order not here has its count in the column.
    std::mutex countMutex_;
    std::unordered_map<std::string, int> counts_;
    std::unordered_set<std::string> unwritten_;
    std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace sandbox
