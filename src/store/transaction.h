#pragma once
// For the store's own tables beside the settings (the purchase ledger): one transaction over
// their rows and settings values together. Not for game code.
//
//     store::Transaction tx(store);
//     if (!tx.ok()) return false;
//     ... rows through tx.db() ..., tx.setInt("gold", 1200);
//     return tx.commit();  // not committed: rolled back when tx ends
//
// The in-memory copy takes the staged integers only after the commit. A failed write or commit
// rolls everything back and changes nothing. Without an open file the other tables live in a
// database in memory and the staged values go to the in-memory copy. On a store that cannot be
// written now no transaction begins (ok() is false).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

namespace Settings {
// The open settings connection, or nullptr while the store lives in memory (tests).
sqlite3* Connection();
}  // namespace Settings

class Transaction {
public:
    explicit Transaction(Store& store);
    Transaction() : Transaction(Store::current()) {}
    ~Transaction();  // rolls back unless committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool ok() const { return db_ != nullptr; }
    // The connection holding the store's other tables, in the transaction.
    sqlite3* db() const { return db_; }
    // A statement on db() prepared once for the connection's life; reset when the caller's
    // use ends (Use below). Null (logged) when it cannot be prepared.
    sqlite3_stmt* prepared(const char* sql);

    // An integer setting written with the transaction's rows, in order.
    void setInt(std::string key, int value) { ints_.emplace_back(std::move(key), value); }

    // Writes the staged integers, runs justBefore, commits. False (rolled back) on any failure.
    bool commit(const std::function<void()>& justBefore = {});

private:
    void end(bool committed);

    Store& store_;
    sqlite3* db_ = nullptr;
    bool onFile_ = false;  // the settings connection's transaction, not the memory table's
    std::vector<std::pair<std::string, int>> ints_;
};

namespace detail {
// The connection of the store's other tables (the file's, or the one in memory), null when
// there is none; a statement prepared once on it; whether rows written there are kept.
sqlite3* TablesDb(Store& store);
sqlite3_stmt* Prepared(Store& store, sqlite3* db, const char* sql);
bool Durable(Store& store);
}  // namespace detail

}  // namespace store
