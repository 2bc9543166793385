#include "store.h"

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace sandbox {

namespace {

// Read picks these columns by position, 0 for id up to 14 for commits, so a change here needs the
// same change there. The idem_key column is left out and never reaches an Order.
constexpr const char* kColumns =
    "id, order_no, api, app_order_id, channel, step, amount, currency, card_tail, user_id, charge_id, status, "
    "created_at, pay_at, commits";

// A prepared statement, reset and unbound after every use so it can be used again.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    bool Prepare(sqlite3* db, const std::string& sql) { return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(s); }
    void Text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC); }
    void Int(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    std::string Col(int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
};

// Resets the statement at the end of its use (SQLITE_STATIC binds must not outlive it).
struct Use {
    Stmt& st;
    ~Use() {
        sqlite3_reset(st.s);
        sqlite3_clear_bindings(st.s);
    }
};

Order RowOf(Stmt& st) {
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

// Removes the private folders ("fish-sandbox-PID-XXXXXX") of sandboxes that ended without
// closing their store (killed): nothing else would, and tmpfs holds them in memory.
void SweepDeadFolders(const std::string& base) {
    DIR* dir = opendir(base.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("fish-sandbox-", 0) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + 13, &end, 10);
        if (pid <= 0 || *end != '-' || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string folder = base + "/" + name;
        for (const char* file : {"/orders.db", "/orders.db-wal", "/orders.db-shm"}) unlink((folder + file).c_str());
        rmdir(folder.c_str());
    }
    closedir(dir);
}

std::string Select(const char* rest) { return std::string("SELECT ") + kColumns + " FROM orders " + rest; }

}  // namespace

// One connection and its statements; used by one thread at a time.
struct OrderStore::Conn {
    sqlite3* db = nullptr;
    Stmt byOrderNo, byAppOrderId, byIdem, all, nextId, insert, setStatus, setCommits;

    ~Conn() {
        // Statements first: a connection with live statements does not close.
        for (Stmt* st : {&byOrderNo, &byAppOrderId, &byIdem, &all, &nextId, &insert, &setStatus, &setCommits}) {
            sqlite3_finalize(st->s);
            st->s = nullptr;
        }
        if (db) sqlite3_close(db);
    }

    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool Open(const std::string& file, std::string& error) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            error = "cannot open order database " + file + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
            return false;
        }
        sqlite3_busy_timeout(db, 2000);
        return true;
    }

    bool PrepareAll() {
        return byOrderNo.Prepare(db, Select("WHERE order_no = ?1")) &&
               byAppOrderId.Prepare(db, Select("WHERE app_order_id = ?1 ORDER BY id LIMIT 1")) &&
               byIdem.Prepare(db, Select("WHERE idem_key = ?1")) && all.Prepare(db, Select("ORDER BY id")) &&
               nextId.Prepare(db, "SELECT COALESCE(MAX(id), 0) + 1 FROM orders") &&
               insert.Prepare(db,
                              "INSERT INTO orders (id, order_no, idem_key, api, app_order_id, channel, step, amount, currency, "
                              "card_tail, user_id, charge_id, status, created_at, pay_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                              "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)") &&
               setStatus.Prepare(db, "UPDATE orders SET status = ?1, pay_at = ?2 WHERE order_no = ?3") &&
               setCommits.Prepare(db, "UPDATE orders SET commits = ?1 WHERE order_no = ?2");
    }

    std::optional<Order> ByOrderNo(const std::string& no) { return One(byOrderNo, no); }
    std::optional<Order> ByAppOrderId(const std::string& id) { return One(byAppOrderId, id); }

    std::optional<Order> One(Stmt& st, const std::string& arg) {
        Use use{st};
        st.Text(1, arg);
        if (sqlite3_step(st.s) == SQLITE_ROW) return RowOf(st);
        return std::nullopt;
    }

    std::vector<Order> All() {
        Use use{all};
        std::vector<Order> out;
        while (sqlite3_step(all.s) == SQLITE_ROW) out.push_back(RowOf(all));
        return out;
    }
};

OrderStore::OrderStore() = default;

OrderStore::~OrderStore() {
    if (writer_) {
        std::lock_guard lock(writeMutex_);
        FlushCountsLocked();
    }
    readers_.clear();
    writer_.reset();
    if (!tempDir_.empty()) {
        for (const char* ext : {"", "-wal", "-shm"}) unlink((file_ + ext).c_str());
        rmdir(tempDir_.c_str());
    }
}

bool OrderStore::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(writeMutex_);
    file_ = path;
    if (path.empty()) {
        // tmpfs when there is one: nothing is kept past the run, so nothing needs a disk.
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        SweepDeadFolders(base);
        std::string templ = base + "/fish-sandbox-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(templ.data())) {
            error = "cannot make a folder for the order database in " + base;
            return false;
        }
        tempDir_ = templ;
        file_ = tempDir_ + "/orders.db";
    }
    writer_ = std::make_unique<Conn>();
    if (!writer_->Open(file_, error)) return false;
    writer_->Exec("PRAGMA journal_mode=WAL");
    if (!tempDir_.empty()) writer_->Exec("PRAGMA synchronous=OFF");
    if (!writer_->Exec("CREATE TABLE IF NOT EXISTS orders ("
                       "id INTEGER PRIMARY KEY, order_no TEXT UNIQUE NOT NULL, idem_key TEXT UNIQUE NOT NULL, "
                       "api TEXT, app_order_id TEXT, channel TEXT, step TEXT, amount TEXT, currency TEXT, card_tail TEXT, "
                       "user_id TEXT, charge_id INTEGER, status INTEGER, created_at INTEGER, pay_at INTEGER, "
                       "commits INTEGER DEFAULT 0)") ||
        !writer_->Exec("CREATE INDEX IF NOT EXISTS orders_app ON orders(app_order_id)") || !writer_->PrepareAll()) {
        error = "cannot create the orders table in " + file_ + ": " + sqlite3_errmsg(writer_->db);
        return false;
    }
    return true;
}

std::unique_ptr<OrderStore::Conn> OrderStore::TakeReader() {
    {
        std::lock_guard lock(poolMutex_);
        if (!readers_.empty()) {
            auto r = std::move(readers_.back());
            readers_.pop_back();
            return r;
        }
    }
    auto r = std::make_unique<Conn>();
    std::string error;
    if (!r->Open(file_, error) || !r->PrepareAll()) return nullptr;
    return r;
}

void OrderStore::GiveBack(std::unique_ptr<Conn> reader) {
    std::lock_guard lock(poolMutex_);
    readers_.push_back(std::move(reader));
}

Order& OrderStore::WithCount(Order& o) {
    std::lock_guard lock(countMutex_);
    if (auto it = counts_.find(o.order_no); it != counts_.end()) o.commits = it->second;
    return o;
}

std::optional<Order> OrderStore::Read(std::optional<Order> (Conn::*read)(const std::string&), const std::string& arg) {
    std::optional<Order> o;
    if (auto r = TakeReader()) {
        o = ((*r).*read)(arg);
        GiveBack(std::move(r));
    } else {
        // No second connection (out of file handles): the writer answers.
        std::lock_guard lock(writeMutex_);
        o = ((*writer_).*read)(arg);
    }
    if (o) WithCount(*o);
    return o;
}

std::optional<Order> OrderStore::Get(const std::string& orderNo) { return Read(&Conn::ByOrderNo, orderNo); }

std::optional<Order> OrderStore::FindByAppOrderId(const std::string& appOrderId) {
    return Read(&Conn::ByAppOrderId, appOrderId);
}

std::vector<Order> OrderStore::All() {
    std::vector<Order> list;
    if (auto r = TakeReader()) {
        list = r->All();
        GiveBack(std::move(r));
    } else {
        std::lock_guard lock(writeMutex_);
        list = writer_->All();
    }
    for (Order& o : list) WithCount(o);
    return list;
}

Order OrderStore::Create(Order order, const std::string& idemKey, const std::string& prefix, bool& created) {
    std::lock_guard lock(writeMutex_);
    Conn& w = *writer_;
    created = false;
    if (auto existing = w.One(w.byIdem, idemKey)) return *existing;
    long long next = 1;
    {
        Use use{w.nextId};
        if (sqlite3_step(w.nextId.s) == SQLITE_ROW) next = sqlite3_column_int64(w.nextId.s, 0);
    }
    order.order_no = prefix + std::to_string(100000 + next);
    Stmt& st = w.insert;
    Use use{st};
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

std::optional<Order> OrderStore::Transition(const std::string& orderNo, std::initializer_list<int> from, int to,
                                            long long now) {
    std::lock_guard lock(writeMutex_);
    Conn& w = *writer_;
    auto o = w.One(w.byOrderNo, orderNo);
    if (!o) return std::nullopt;
    for (int f : from) {
        if (o->status != f) continue;
        {
            Use use{w.setStatus};
            w.setStatus.Int(1, to);
            w.setStatus.Int(2, to == kPaySuccess ? now : o->pay_at);
            w.setStatus.Text(3, orderNo);
            sqlite3_step(w.setStatus.s);
        }
        o = w.One(w.byOrderNo, orderNo);
        break;
    }
    if (o) WithCount(*o);
    return o;
}

void OrderStore::CountCommit(const std::string& orderNo) {
    bool known;
    {
        std::lock_guard lock(countMutex_);
        auto it = counts_.find(orderNo);
        known = it != counts_.end();
        if (known) {
            ++it->second;
            unwritten_.insert(orderNo);
        }
    }
    if (!known) {
        // The column holds the count of an order not counted yet, and nothing changes it until
        // it is: two first counts at once both read the same value and both count.
        std::optional<Order> stored;
        if (auto r = TakeReader()) {
            stored = r->ByOrderNo(orderNo);
            GiveBack(std::move(r));
        } else {
            std::lock_guard lock(writeMutex_);
            stored = writer_->ByOrderNo(orderNo);
        }
        if (!stored) return;
        std::lock_guard lock(countMutex_);
        ++counts_.try_emplace(orderNo, stored->commits).first->second;
        unwritten_.insert(orderNo);
    }
    // Written by whoever finds the writer free once a second has passed; others go on.
    std::unique_lock lock(writeMutex_, std::try_to_lock);
    if (lock.owns_lock() && std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::seconds(1)) FlushCountsLocked();
}

void OrderStore::FlushCountsLocked() {
    lastFlush_ = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, int>> batch;
    {
        std::lock_guard lock(countMutex_);
        for (const auto& no : unwritten_) batch.emplace_back(no, counts_[no]);
        unwritten_.clear();
    }
    if (batch.empty()) return;
    Conn& w = *writer_;
    w.Exec("BEGIN");
    for (const auto& [no, n] : batch) {
        Use use{w.setCommits};
        w.setCommits.Int(1, n);
        w.setCommits.Text(2, no);
        sqlite3_step(w.setCommits.s);
    }
    w.Exec("COMMIT");
}

}  // namespace sandbox
