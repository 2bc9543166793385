#include "store/purchase_ledger.h"

#include <sqlite3.h>

#include <ctime>
#include <limits>

#include "engine/log.h"
#include "store/settings.h"
#include "store/store.h"
#include "store/transaction.h"

namespace store::PurchaseLedger {
namespace {

namespace Log = engine::Log;

// Every read names the columns in this order (readOrder).
constexpr const char* kFind =
    "SELECT app_order_id, order_no, product_id, channel, price, gold, state, created_at, updated_at, reason, "
    "unknown_count, unknown_since FROM purchases WHERE app_order_id = ?1";
constexpr const char* kFindByOrderNo =
    "SELECT app_order_id, order_no, product_id, channel, price, gold, state, created_at, updated_at, reason, "
    "unknown_count, unknown_since FROM purchases WHERE order_no = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1";
constexpr const char* kAll =
    "SELECT app_order_id, order_no, product_id, channel, price, gold, state, created_at, updated_at, reason, "
    "unknown_count, unknown_since FROM purchases ORDER BY created_at DESC, rowid DESC";
constexpr const char* kPending =
    "SELECT app_order_id, order_no, product_id, channel, price, gold, state, created_at, updated_at, reason, "
    "unknown_count, unknown_since FROM purchases WHERE state = 0 AND created_at >= ?1 ORDER BY created_at, rowid";

// One use of a statement prepared once by the store: bound, stepped, reset when the use ends.
class Use {
public:
    Use(Transaction& tx, const char* sql) : db_(tx.db()), st_(tx.prepared(sql)) {}
    Use(Store& store, const char* sql) : db_(detail::TablesDb(store)) {
        if (db_) st_ = detail::Prepared(store, db_, sql);
    }
    ~Use() {
        if (!st_) return;
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    Use& text(int i, std::string_view v) {
        // An empty view may have no data at all, which SQLite would take for NULL.
        if (st_) sqlite3_bind_text(st_, i, v.data() ? v.data() : "", int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Use& integer(int i, int64_t v) {
        if (st_) sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Use& real(int i, double v) {
        if (st_) sqlite3_bind_double(st_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error (logged: a read that fails must not pass silently
    // for an order that is not there).
    int step() {
        int rc = st_ ? sqlite3_step(st_) : SQLITE_ERROR;
        if (st_ && rc != SQLITE_ROW && rc != SQLITE_DONE) Log::Error("PurchaseLedger: " + error());
        return rc;
    }
    sqlite3_stmt* get() const { return st_; }
    int changes() const { return db_ ? sqlite3_changes(db_) : 0; }
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : "no table"; }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

std::string columnText(sqlite3_stmt* st, int col) {
    const unsigned char* p = sqlite3_column_text(st, col);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(st, col))) : std::string();
}

Order readOrder(sqlite3_stmt* st) {
    Order o;
    o.app_order_id = columnText(st, 0);
    o.order_no = columnText(st, 1);
    o.product_id = columnText(st, 2);
    o.channel = columnText(st, 3);
    o.price = sqlite3_column_double(st, 4);
    o.gold = sqlite3_column_int64(st, 5);
    int s = sqlite3_column_int(st, 6);
    o.state = (s >= 0 && s <= 4) ? OrderState(s) : OrderState::Failed;
    o.created_at = sqlite3_column_int64(st, 7);
    o.updated_at = sqlite3_column_int64(st, 8);
    o.reason = columnText(st, 9);
    o.unknown_count = sqlite3_column_int(st, 10);
    o.unknown_since = sqlite3_column_int64(st, 11);
    return o;
}

std::vector<Order> readAll(Use& q) {
    std::vector<Order> out;
    while (q.step() == SQLITE_ROW) out.push_back(readOrder(q.get()));
    return out;
}

}  // namespace

std::string_view StateName(OrderState s) {
    switch (s) {
        case OrderState::Pending: return "pending";
        case OrderState::Credited: return "paid";
        case OrderState::Failed: return "failed";
        case OrderState::Cancelled: return "cancelled";
        case OrderState::Declined: return "declined";
    }
    return "failed";
}

int64_t Now() { return int64_t(std::time(nullptr)); }

bool Record(Order o) {
    if (o.created_at == 0) o.created_at = Now();
    if (o.updated_at == 0) o.updated_at = o.created_at;
    Store& store = Store::current();
    Transaction tx(store);
    if (!tx.ok()) return false;
    {
        Use st(tx, "INSERT INTO purchases(app_order_id, order_no, product_id, channel, price, gold, state, "
                   "created_at, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)");
        st.text(1, o.app_order_id).text(2, o.order_no).text(3, o.product_id).text(4, o.channel);
        st.real(5, o.price).integer(6, o.gold).integer(7, o.created_at).integer(8, o.updated_at);
        if (st.step() != SQLITE_DONE) {
            Log::Error("PurchaseLedger: cannot record order " + o.app_order_id + ": " + st.error());
            return false;
        }
    }
    if (!tx.commit()) return false;
    store.point("recorded");
    return true;
}

bool SetOrderNo(std::string_view id, std::string_view orderNo) {
    Store& store = Store::current();
    Transaction tx(store);
    if (!tx.ok()) return false;
    {
        Use st(tx, "UPDATE purchases SET order_no = ?2, updated_at = ?3 WHERE app_order_id = ?1");
        st.text(1, id).text(2, orderNo).integer(3, Now());
        if (st.step() != SQLITE_DONE || st.changes() != 1) return false;
    }
    if (!tx.commit()) return false;
    store.point("numbered");
    return true;
}

CreditResult Credit(std::string_view id, std::string_view goldKey, int goldDefault, std::optional<int64_t> credited) {
    Store& store = Store::current();
    store.point("credit-begin");
    auto failed = [&] {
        Log::Error("PurchaseLedger: could not credit order " + std::string(id) + "; it stays as it was");
        return CreditResult::Failed;
    };
    Transaction tx(store);
    if (!tx.ok()) return failed();
    int64_t gold = 0;
    {
        Use find(tx, "SELECT state, gold FROM purchases WHERE app_order_id = ?1");
        find.text(1, id);
        int rc = find.step();
        if (rc == SQLITE_DONE) return CreditResult::UnknownOrder;
        if (rc != SQLITE_ROW) return failed();
        if (OrderState(sqlite3_column_int(find.get(), 0)) == OrderState::Credited) return CreditResult::AlreadyCredited;
        gold = credited ? *credited : sqlite3_column_int64(find.get(), 1);
    }
    {
        Use mark(tx, "UPDATE purchases SET state = 1, gold = ?3, reason = '', updated_at = ?2 WHERE app_order_id = ?1");
        mark.text(1, id).integer(2, Now()).integer(3, gold);
        if (mark.step() != SQLITE_DONE) return failed();
    }
    int64_t balance = int64_t(Settings::GetInt(goldKey, goldDefault)) + gold;
    if (balance > std::numeric_limits<int>::max()) balance = std::numeric_limits<int>::max();
    if (balance < 0) balance = 0;
    tx.setInt(std::string(goldKey), int(balance));
    if (!tx.commit([&] { store.point("credit-in-transaction"); })) return failed();
    return CreditResult::Credited;
}

bool Close(std::string_view id, OrderState s, std::string_view reason) {
    if (s != OrderState::Failed && s != OrderState::Cancelled && s != OrderState::Declined) return false;
    Transaction tx;
    if (!tx.ok()) return false;
    bool changed = false;
    {
        Use st(tx, "UPDATE purchases SET state = ?2, updated_at = ?3, reason = ?4 WHERE app_order_id = ?1 AND state = 0");
        st.text(1, id).integer(2, int(s)).integer(3, Now()).text(4, reason);
        if (st.step() != SQLITE_DONE) return false;
        changed = st.changes() == 1;
    }
    return tx.commit() && changed;
}

std::optional<Order> NoteNotKnown(std::string_view id, int64_t now) {
    if (Transaction tx; tx.ok()) {
        bool ok = false;
        {
            Use st(tx, "UPDATE purchases SET unknown_count = unknown_count + 1, unknown_since = CASE WHEN "
                       "unknown_since = 0 THEN ?2 ELSE unknown_since END, updated_at = ?2 WHERE app_order_id = ?1");
            st.text(1, id).integer(2, now);
            ok = st.step() == SQLITE_DONE;
        }
        if (ok) tx.commit();
    }
    return Find(id);
}

bool Durable() { return detail::Durable(Store::current()); }

std::optional<Order> Find(std::string_view id) {
    Use q(Store::current(), kFind);
    q.text(1, id);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return readOrder(q.get());
}

std::optional<Order> FindByOrderNo(std::string_view orderNo) {
    if (orderNo.empty()) return std::nullopt;
    Use q(Store::current(), kFindByOrderNo);
    q.text(1, orderNo);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return readOrder(q.get());
}

std::vector<Order> All() {
    Use q(Store::current(), kAll);
    return readAll(q);
}

std::vector<Order> Pending(int64_t since) {
    Use q(Store::current(), kPending);
    q.integer(1, since);
    return readAll(q);
}

int ExpirePending(int64_t before) {
    Transaction tx;
    if (!tx.ok()) return 0;
    int n = 0;
    {
        Use st(tx, "UPDATE purchases SET state = 2, updated_at = ?2 WHERE state = 0 AND created_at < ?1");
        st.integer(1, before).integer(2, Now());
        if (st.step() != SQLITE_DONE) return 0;
        n = st.changes();
    }
    return tx.commit() ? n : 0;
}

}  // namespace store::PurchaseLedger
