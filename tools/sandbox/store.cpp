/*
 * Keeps the sandbox's orders in one SQLite table and does every lookup and status change on it.
 * Open has to succeed before the other calls, as they all use the connection it sets. Each public
 * method takes the mutex for its whole run and does its reading through GetLocked or a local Stmt.
 * The mutex is not recursive, so code that already holds it must call GetLocked and not Get.
 */
#include "store.h"

#include <sqlite3.h>

namespace sandbox {

namespace {

// Read picks these columns by position, 0 for id up to 14 for commits, so a change here needs the
// same change there. The idem_key column is left out and never reaches an Order.
constexpr const char* kColumns =
    "id, order_no, api, app_order_id, channel, step, amount, currency, card_tail, user_id, charge_id, status, "
    "created_at, pay_at, commits";

// Owns one prepared statement and finalizes it on scope exit, early returns included. If preparing
// fails, s stays null and a step gives neither SQLITE_ROW nor SQLITE_DONE. Bind positions start at
// 1, column positions at 0.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the step.
    void Text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void Int(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    std::string Col(int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        // A NULL column reads as an empty string.
        return t ? reinterpret_cast<const char*>(t) : "";
    }
};

Order Read(Stmt& st) {
    Order o;
    o.id = sqlite3_column_int64(st.s, 0);
    o.order_no = st.Col(1);
    o.api = st.Col(2);
    o.app_order_id = st.Col(3);
    o.channel = st.Col(4);
    o.step = st.Col(5);
    o.amount = st.Col(6);
    o.currency = st.Col(7);
    o.card_tail = st.Col(8);
    o.user_id = st.Col(9);
    o.charge_id = sqlite3_column_int(st.s, 10);
    o.status = sqlite3_column_int(st.s, 11);
    o.created_at = sqlite3_column_int64(st.s, 12);
    o.pay_at = sqlite3_column_int64(st.s, 13);
    o.commits = sqlite3_column_int(st.s, 14);
    return o;
}

}  // namespace

OrderStore::~OrderStore() {
    if (db_) sqlite3_close(db_);
}

bool OrderStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool OrderStore::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    std::string file = path.empty() ? ":memory:" : path;
    // SQLite usually hands back a handle even when opening fails; the message is read from it, and
    // the destructor closes it.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = "cannot open order database " + file + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    // An in-memory database cannot use WAL, so only a file asks for it.
    if (!path.empty()) Exec("PRAGMA journal_mode=WAL");
    // IF NOT EXISTS lets a file from an earlier run open with its orders intact.
    if (!Exec("CREATE TABLE IF NOT EXISTS orders ("
              "id INTEGER PRIMARY KEY, order_no TEXT UNIQUE NOT NULL, idem_key TEXT UNIQUE NOT NULL, "
              "api TEXT, app_order_id TEXT, channel TEXT, step TEXT, amount TEXT, currency TEXT, card_tail TEXT, "
              "user_id TEXT, charge_id INTEGER, status INTEGER, created_at INTEGER, pay_at INTEGER, "
              "commits INTEGER DEFAULT 0)") ||
        !Exec("CREATE INDEX IF NOT EXISTS orders_app ON orders(app_order_id)")) {
        error = "cannot create the orders table in " + file + ": " + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// The caller holds the mutex. `where` is pasted into the SQL, so it must be fixed text from this
// class; outside values go in through `arg`, bound as ?1.
std::optional<Order> OrderStore::GetLocked(const std::string& where, const std::string& arg) {
    Stmt st(db_, std::string("SELECT ") + kColumns + " FROM orders WHERE " + where);
    st.Text(1, arg);
    if (sqlite3_step(st.s) == SQLITE_ROW) return Read(st);
    return std::nullopt;
}

// Lookup, numbering and insert share one lock, so two threads with the same idemKey cannot both
// insert: the second finds the first one's row.
Order OrderStore::Create(Order order, const std::string& idemKey, const std::string& prefix, bool& created) {
    std::lock_guard lock(mutex_);
    created = false;
    if (auto existing = GetLocked("idem_key = ?1", idemKey)) return *existing;
    long long next = 1;
    {
        Stmt st(db_, "SELECT COALESCE(MAX(id), 0) + 1 FROM orders");
        if (sqlite3_step(st.s) == SQLITE_ROW) next = sqlite3_column_int64(st.s, 0);
    }
    // An empty table gives next = 1 and so prefix + "100001".
    order.order_no = prefix + std::to_string(100000 + next);
    Stmt st(db_,
            "INSERT INTO orders (id, order_no, idem_key, api, app_order_id, channel, step, amount, currency, card_tail, "
            "user_id, charge_id, status, created_at, pay_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
            "?13, ?14, ?15)");
    st.Int(1, next);
    st.Text(2, order.order_no);
    st.Text(3, idemKey);
    st.Text(4, order.api);
    st.Text(5, order.app_order_id);
    st.Text(6, order.channel);
    st.Text(7, order.step);
    st.Text(8, order.amount);
    st.Text(9, order.currency);
    st.Text(10, order.card_tail);
    st.Text(11, order.user_id);
    st.Int(12, order.charge_id);
    st.Int(13, order.status);
    st.Int(14, order.created_at);
    st.Int(15, order.pay_at);
    if (sqlite3_step(st.s) == SQLITE_DONE) {
        created = true;
        order.id = next;
    }
    return order;
}

std::optional<Order> OrderStore::Get(const std::string& orderNo) {
    std::lock_guard lock(mutex_);
    return GetLocked("order_no = ?1", orderNo);
}

std::optional<Order> OrderStore::FindByAppOrderId(const std::string& appOrderId) {
    std::lock_guard lock(mutex_);
    // app_order_id is not unique in the table; the oldest order, with the lowest id, wins.
    return GetLocked("app_order_id = ?1 ORDER BY id LIMIT 1", appOrderId);
}

std::vector<Order> OrderStore::All() {
    std::lock_guard lock(mutex_);
    std::vector<Order> out;
    Stmt st(db_, std::string("SELECT ") + kColumns + " FROM orders ORDER BY id");
    while (sqlite3_step(st.s) == SQLITE_ROW) out.push_back(Read(st));
    return out;
}

// The status check and the update happen under one lock, so no other thread can move the order in
// between. With from {0, 1} and to 3, an order in state 1 becomes 3, while one in state 9 comes
// back unchanged. An unknown number gives nullopt.
std::optional<Order> OrderStore::Transition(const std::string& orderNo, std::initializer_list<int> from, int to,
                                            long long now) {
    std::lock_guard lock(mutex_);
    auto o = GetLocked("order_no = ?1", orderNo);
    if (!o) return std::nullopt;
    for (int f : from) {
        if (o->status != f) continue;
        Stmt st(db_, "UPDATE orders SET status = ?1, pay_at = ?2 WHERE order_no = ?3");
        st.Int(1, to);
        // Only a move to kPaySuccess stamps the time; later moves, such as to kPayBacked, keep the
        // moment of payment.
        st.Int(2, to == kPaySuccess ? now : o->pay_at);
        st.Text(3, orderNo);
        sqlite3_step(st.s);
        return GetLocked("order_no = ?1", orderNo);
    }
    return o;
}

void OrderStore::CountCommit(const std::string& orderNo) {
    std::lock_guard lock(mutex_);
    Stmt st(db_, "UPDATE orders SET commits = commits + 1 WHERE order_no = ?1");
    st.Text(1, orderNo);
    sqlite3_step(st.s);
}

}  // namespace sandbox
