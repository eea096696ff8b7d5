#include "platform/db/session.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/db/connection.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/unavailable.hpp"

namespace mervane::db {
namespace {

// How long a commit whose connection was lost keeps asking the server, once
// it is back, whether the transaction was saved.
constexpr auto kCommitQuestionWait = std::chrono::seconds(10);

// A writer that queues on a key is a slow statement in the server's log:
// named, it says it was a lock wait.
constexpr NamedStatement kTxAdvisoryLock{"tx.advisory_lock", "SELECT pg_advisory_xact_lock($1)"};
// unnest yields the elements in array order and the function runs once per
// row as it is produced, so the locks are taken in ascending key order.
constexpr NamedStatement kTxAdvisoryLocksSorted{"tx.advisory_locks_sorted",
                                                "SELECT pg_advisory_xact_lock(k) FROM unnest($1::bigint[]) AS u(k)"};
constexpr NamedStatement kTxCommitStatus{"tx.commit_status", "SELECT pg_xact_status($1::xid8)"};

bool session_lost_connection(const Error& e) {
    return dynamic_cast<const UnavailableError*>(&e) != nullptr || is_unavailable_sqlstate(e.sqlstate());
}

}  // namespace

detail::Connection& Session::connection() {
    auto* c = raw();
    if (!c) throw Error("statement on a connection that was already given back to the pool");
    return *c;
}

Result Session::run(std::string_view sql, const ParamList& params) { return connection().run(sql, params); }
Result Session::run(const NamedStatement& st, const ParamList& params) { return connection().run(st, params); }

void Session::exec_script(std::string_view sql) { connection().run_script(sql); }

void Session::copy_in_begin(std::string_view sql) { connection().copy_begin(sql); }
void Session::copy_in_put(std::string_view data) { connection().copy_put(data); }
std::int64_t Session::copy_in_end() { return connection().copy_end(); }

Row Session::one_row(const Result& r) {
    if (r.size() != 1) throw Error("expected exactly one row, got " + std::to_string(r.size()));
    return r[0];
}

std::optional<Row> Session::optional_row(const Result& r) {
    if (r.size() > 1) throw Error("expected at most one row, got " + std::to_string(r.size()));
    if (r.empty()) return std::nullopt;
    return r[0];
}

Conn::Conn(std::shared_ptr<Pool> pool, std::unique_ptr<detail::Connection> conn) noexcept
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Conn::Conn(Conn&& o) noexcept : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)) {}

Conn& Conn::operator=(Conn&& o) noexcept {
    if (this != &o) {
        give_back();
        pool_ = std::move(o.pool_);
        conn_ = std::move(o.conn_);
    }
    return *this;
}

Conn::~Conn() { give_back(); }

void Conn::give_back() noexcept {
    if (pool_ && conn_) pool_->give_back(std::move(conn_));
    conn_.reset();
    pool_.reset();
}

Tx::Tx(Conn conn) : conn_(std::move(conn)) {
    connection().run_script("BEGIN");
    open_ = true;
}

Tx::Tx(Tx&& o) noexcept : conn_(std::move(o.conn_)), open_(std::exchange(o.open_, false)) {}

Tx::~Tx() {
    if (!open_ || !raw()) return;
    try {
        raw()->run_script("ROLLBACK");
    } catch (...) {
        // The connection reports itself unusable (broken or still in a
        // transaction) and the pool closes it instead of lending it again.
    }
}

void Tx::advisory_lock(std::int64_t key) { query(kTxAdvisoryLock, key); }

void Tx::advisory_lock_sorted(std::vector<std::int64_t> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.empty()) return;
    query(kTxAdvisoryLocksSorted, keys);
}

void Tx::commit() {
    if (!open_) throw Error("commit of a transaction that has already ended");
    open_ = false;
    // The transaction's id, when it wrote anything. Should the connection go
    // while COMMIT is under way (the server killed and started again), the
    // server, once back, tells whether it committed: a saved write is then
    // answered as saved, and an unsaved one as safe to send again.
    std::optional<std::string> xid;
    try {
        auto id = connection().run_script("SELECT pg_current_xact_id_if_assigned()::text");
        if (id.size() == 1) xid = id[0].get<std::optional<std::string>>(0);
    } catch (const Error& e) {
        // Lost before COMMIT was sent: nothing was saved, and e says so.
        if (session_lost_connection(e)) throw;
        // Aborted by an earlier failure: COMMIT below reports it.
    }
    std::optional<Result> r;
    try {
        r.emplace(connection().run_script("COMMIT"));
    } catch (const Error& e) {
        if (!session_lost_connection(e) || !xid) throw;
        const std::string lost = e.what();
        auto pool = conn_.pool_;
        conn_.give_back();  // broken: closed, and its place free for the question
        // The answer decides between "saved" and "not known", so the question
        // waits for the server longer than an ordinary borrower would: a
        // borrower may give up on a restart quickly, this one should not.
        std::optional<std::string> status;
        const auto ask_until = std::chrono::steady_clock::now() + kCommitQuestionWait;
        for (;;) {
            try {
                status = pool->acquire().query_one(kTxCommitStatus, *xid).get<std::optional<std::string>>(0);
                break;
            } catch (...) {}
            if (std::chrono::steady_clock::now() >= ask_until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (status == "committed") return;
        if (status == "aborted")
            throw UnavailableError(lost + " (the transaction was not committed)", std::string(e.sqlstate()));
        throw Error("the connection was lost while committing; whether the transaction was saved is not known: " +
                    lost);
    }
    if (r->command_tag() != "COMMIT")
        throw Error("the transaction was rolled back because an earlier statement in it failed; nothing was saved",
                    "25P02");
}

void Tx::rollback() {
    if (!open_) return;
    open_ = false;
    connection().run_script("ROLLBACK");
}

}  // namespace mervane::db
