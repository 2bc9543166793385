#include "engine/purchase_ledger.h"

#include <sqlite3.h>

#include <ctime>
#include <limits>

#include "engine/log.h"
#include "engine/settings.h"
#include "engine/settings_transaction.h"

namespace engine::PurchaseLedger {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS purchases(app_order_id TEXT PRIMARY KEY NOT NULL, order_no TEXT NOT NULL DEFAULT '', "
    "product_id TEXT NOT NULL, channel TEXT NOT NULL, price REAL NOT NULL, gold INTEGER NOT NULL, "
    "state INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)";
// Columns added after the first version; an older table gets them at its first use.
constexpr const char* kLaterColumns[][2] = {{"reason", "TEXT NOT NULL DEFAULT ''"},
                                            {"unknown_count", "INTEGER NOT NULL DEFAULT 0"},
                                            {"unknown_since", "INTEGER NOT NULL DEFAULT 0"}};
constexpr const char* kColumns =
    "app_order_id, order_no, product_id, channel, price, gold, state, created_at, updated_at, reason, unknown_count, "
    "unknown_since";

struct State {
    sqlite3* memory = nullptr;  // the table while the settings have no file
    std::function<void(std::string_view)> hook;
};

State& state() {
    static State s;
    return s;
}

void hook(std::string_view point) {
    if (state().hook) state().hook(point);
}

// A statement prepared for one call, finalised with it.
class Statement {
public:
    // A failed prepare is remembered, not thrown: the binds are then skipped and step() returns
    // the error code, so callers need to check only step().
    Statement(sqlite3* db, const char* sql) : db_(db) {
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    }
    ~Statement() { sqlite3_finalize(st_); }
    // A copy would finalise the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return prepared_ == SQLITE_OK; }
    Statement& text(int i, std::string_view v) {
        // An empty view may have no data at all, which SQLite would take for NULL.
        if (ok()) sqlite3_bind_text(st_, i, v.data() ? v.data() : "", int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, int64_t v) {
        if (ok()) sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Statement& real(int i, double v) {
        if (ok()) sqlite3_bind_double(st_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return ok() ? sqlite3_step(st_) : prepared_; }
    sqlite3_stmt* get() const { return st_; }
    std::string error() const { return sqlite3_errmsg(db_); }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
    int prepared_;
};

std::string columnText(sqlite3_stmt* st, int col) {
    // The text is fetched before its byte count, so that the count refers to the UTF-8 form. SQL
    // NULL comes back as an empty string.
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

// The connection that holds the table: the settings file's, or a private one in memory.
sqlite3* db() {
    State& s = state();
    sqlite3* c = Settings::Connection();
    if (!c) {
        if (!s.memory && sqlite3_open(":memory:", &s.memory) != SQLITE_OK) {
            Log::Error("PurchaseLedger: cannot open an in-memory table");
            sqlite3_close(s.memory);
            s.memory = nullptr;
            return nullptr;
        }
        c = s.memory;
    }
    // Every time: the settings file may have been closed and another opened at the same
    // address, and an existing table costs a lookup only.
    char* err = nullptr;
    if (sqlite3_exec(c, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
        Log::Error(std::string("PurchaseLedger: cannot create the order table: ") + (err ? err : "?"));
        sqlite3_free(err);
        return nullptr;
    }
    // A table of an older build: preparing a read of the newest column fails until it is added.
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT unknown_since FROM purchases LIMIT 0", -1, &probe, nullptr) != SQLITE_OK) {
        for (const auto& col : kLaterColumns) {
            std::string sql = std::string("ALTER TABLE purchases ADD COLUMN ") + col[0] + " " + col[1];
            sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr);  // fails only for columns already there
        }
    }
    sqlite3_finalize(probe);
    return c;
}

bool exec(sqlite3* c, const char* sql) { return sqlite3_exec(c, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Runs fn as one transaction on the ledger's connection together with the staged settings.
bool transaction(const std::function<bool(sqlite3*, Settings::StagedInts&)>& fn,
                 const std::function<void()>& beforeCommit = {}) {
    sqlite3* c = db();
    if (!c) return false;
    if (c != Settings::Connection()) {
        // In memory: the private table takes its own transaction around the settings one.
        if (!exec(c, "BEGIN")) return false;
        bool ok = Settings::RunTransaction([&](Settings::StagedInts& ints) { return fn(c, ints); }, beforeCommit);
        // The order table and the settings are separate databases here. The outer transaction
        // stays open until the settings one has reported its result, so a failure there also
        // undoes the order rows.
        exec(c, ok ? "COMMIT" : "ROLLBACK");
        return ok;
    }
    return Settings::RunTransaction([&](Settings::StagedInts& ints) { return fn(c, ints); }, beforeCommit);
}

// The where text is pasted into the SQL, so it must be a fixed clause, with values passed through
// bind. An empty result can also mean that no connection was available.
std::vector<Order> query(const char* where, const std::function<void(Statement&)>& bind) {
    std::vector<Order> out;
    sqlite3* c = db();
    if (!c) return out;
    std::string sql = std::string("SELECT ") + kColumns + " FROM purchases " + where;
    Statement st(c, sql.c_str());
    bind(st);
    while (st.step() == SQLITE_ROW) out.push_back(readOrder(st.get()));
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

// The order is taken by value, so filling in the times leaves the caller's copy alone. The row
// starts as pending whatever o.state holds.
bool Record(Order o) {
    if (o.created_at == 0) o.created_at = Now();
    if (o.updated_at == 0) o.updated_at = o.created_at;
    bool ok = transaction([&](sqlite3* c, Settings::StagedInts&) {
        Statement st(c, "INSERT INTO purchases(app_order_id, order_no, product_id, channel, price, gold, state, "
                        "created_at, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)");
        st.text(1, o.app_order_id).text(2, o.order_no).text(3, o.product_id).text(4, o.channel);
        st.real(5, o.price).integer(6, o.gold).integer(7, o.created_at).integer(8, o.updated_at);
        if (st.step() != SQLITE_DONE) {
            Log::Error("PurchaseLedger: cannot record order " + o.app_order_id + ": " + st.error());
            return false;
        }
        return true;
    });
    // Runs after the transaction has succeeded, so a process ended at this point leaves the order
    // stored.
    if (ok) hook("recorded");
    return ok;
}

bool SetOrderNo(std::string_view id, std::string_view orderNo) {
    bool ok = transaction([&](sqlite3* c, Settings::StagedInts&) {
        Statement st(c, "UPDATE purchases SET order_no = ?2, updated_at = ?3 WHERE app_order_id = ?1");
        st.text(1, id).text(2, orderNo).integer(3, Now());
        // An UPDATE that matches no row still ends in SQLITE_DONE; the change count is what
        // exposes an unknown id.
        return st.step() == SQLITE_DONE && sqlite3_changes(c) == 1;
    });
    if (ok) hook("numbered");
    return ok;
}

CreditResult Credit(std::string_view id, std::string_view goldKey, int goldDefault, std::optional<int64_t> credited) {
    hook("credit-begin");
    CreditResult result = CreditResult::Failed;
    bool ok = transaction([&](sqlite3* c, Settings::StagedInts& ints) {
        Statement find(c, "SELECT state, gold FROM purchases WHERE app_order_id = ?1");
        find.text(1, id);
        int rc = find.step();
        if (rc == SQLITE_DONE) {
            result = CreditResult::UnknownOrder;
            return false;
        }
        if (rc != SQLITE_ROW) return false;
        if (OrderState(sqlite3_column_int(find.get(), 0)) == OrderState::Credited) {
            result = CreditResult::AlreadyCredited;
            return false;
        }
        int64_t gold = credited ? *credited : sqlite3_column_int64(find.get(), 1);
        Statement mark(c, "UPDATE purchases SET state = 1, gold = ?3, reason = '', updated_at = ?2 WHERE app_order_id = ?1");
        mark.text(1, id).integer(2, Now()).integer(3, gold);
        if (mark.step() != SQLITE_DONE) return false;
        int64_t balance = int64_t(Settings::GetInt(goldKey, goldDefault)) + gold;
        if (balance > std::numeric_limits<int>::max()) balance = std::numeric_limits<int>::max();
        if (balance < 0) balance = 0;
        ints.emplace_back(std::string(goldKey), int(balance));
        result = CreditResult::Credited;
        return true;
    }, [] { hook("credit-in-transaction"); });
    if (!ok && result == CreditResult::Credited) result = CreditResult::Failed;
    if (result == CreditResult::Failed)
        Log::Error("PurchaseLedger: could not credit order " + std::string(id) + "; it stays as it was");
    return result;
}

bool Close(std::string_view id, OrderState s, std::string_view reason) {
    if (s != OrderState::Failed && s != OrderState::Cancelled && s != OrderState::Declined) return false;
    bool changed = false;
    transaction([&](sqlite3* c, Settings::StagedInts&) {
        Statement st(c, "UPDATE purchases SET state = ?2, updated_at = ?3, reason = ?4 WHERE app_order_id = ?1 AND state = 0");
        st.text(1, id).integer(2, int(s)).integer(3, Now()).text(4, reason);
        if (st.step() != SQLITE_DONE) return false;
        changed = sqlite3_changes(c) == 1;
        return true;
    });
    return changed;
}

std::optional<Order> NoteNotKnown(std::string_view id, int64_t now) {
    transaction([&](sqlite3* c, Settings::StagedInts&) {
        Statement st(c, "UPDATE purchases SET unknown_count = unknown_count + 1, unknown_since = CASE WHEN "
                        "unknown_since = 0 THEN ?2 ELSE unknown_since END, updated_at = ?2 WHERE app_order_id = ?1");
        st.text(1, id).integer(2, now);
        return st.step() == SQLITE_DONE;
    });
    return Find(id);
}

bool Durable() { return Settings::Connection() != nullptr && Settings::IsWritable(); }

std::optional<Order> Find(std::string_view id) {
    auto rows = query("WHERE app_order_id = ?1", [&](Statement& st) { st.text(1, id); });
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<Order> FindByOrderNo(std::string_view orderNo) {
    // Orders without a number yet hold an empty one, so an empty search could return an unrelated
    // order.
    if (orderNo.empty()) return std::nullopt;
    // The table does not force order numbers to be unique, so the newest match is taken; rowid
    // decides between orders of the same second.
    auto rows = query("WHERE order_no = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1", [&](Statement& st) { st.text(1, orderNo); });
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<Order> All() {
    return query("ORDER BY created_at DESC, rowid DESC", [](Statement&) {});
}

std::vector<Order> Pending(int64_t since) {
    return query("WHERE state = 0 AND created_at >= ?1 ORDER BY created_at, rowid",
                 [&](Statement& st) { st.integer(1, since); });
}

// The bound is exclusive while that of Pending is inclusive: with 1000 for both, an order from 999
// expires and one from 1000 is still listed. Credit still accepts an expired order.
int ExpirePending(int64_t before) {
    int n = 0;
    transaction([&](sqlite3* c, Settings::StagedInts&) {
        Statement st(c, "UPDATE purchases SET state = 2, updated_at = ?2 WHERE state = 0 AND created_at < ?1");
        st.integer(1, before).integer(2, Now());
        if (st.step() != SQLITE_DONE) return false;
        n = sqlite3_changes(c);
        return true;
    });
    return n;
}

void SetTestHook(std::function<void(std::string_view)> h) { state().hook = std::move(h); }

// Closing an in-memory database discards its rows; the null pointer makes db() open an empty one
// when next needed.
void ResetMemoryStore() {
    State& s = state();
    sqlite3_close(s.memory);
    s.memory = nullptr;
}

}  // namespace engine::PurchaseLedger
