#pragma once
// Borrowed connections and transactions. Handlers and rules run SQL only
// through these: values always as $1.. parameters, never spliced into the text.
//
//   db::Tx tx = pool.begin();
//   tx.advisory_lock_sorted(keys);                  // lock, then read
//   auto row = tx.query_one("SELECT remaining FROM debts WHERE id = $1 FOR UPDATE", id);
//   tx.exec("UPDATE debts SET remaining = remaining - $1 WHERE id = $2", amount, id);
//   tx.commit();                                    // no commit: rolled back on scope exit
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/db/params.hpp"
#include "platform/db/result.hpp"
#include "platform/db/named_statement.hpp"

namespace mervane::db {

class Pool;
namespace detail {
class Connection;
}

// The statement methods shared by Conn and Tx.
class Session {
public:
    template <class... A> Result query(std::string_view sql, const A&... args) { return run(sql, ParamList(args...)); }
    // Exactly one row, else db::Error.
    template <class... A> Row query_one(std::string_view sql, const A&... args) {
        return one_row(run(sql, ParamList(args...)));
    }
    // No row or one row, else db::Error.
    template <class... A> std::optional<Row> query_opt(std::string_view sql, const A&... args) {
        return optional_row(run(sql, ParamList(args...)));
    }
    // The number of rows the statement touched.
    template <class... A> std::int64_t exec(std::string_view sql, const A&... args) {
        return run(sql, ParamList(args...)).affected();
    }
    // The same for a named statement (db::NamedStatement): the server's log and
    // its prepared statements show the name.
    template <class... A> Result query(const NamedStatement& st, const A&... args) {
        return run(st, ParamList(args...));
    }
    template <class... A> Row query_one(const NamedStatement& st, const A&... args) {
        return one_row(run(st, ParamList(args...)));
    }
    template <class... A> std::optional<Row> query_opt(const NamedStatement& st, const A&... args) {
        return optional_row(run(st, ParamList(args...)));
    }
    template <class... A> std::int64_t exec(const NamedStatement& st, const A&... args) {
        return run(st, ParamList(args...)).affected();
    }
    // Several statements without parameters in one round trip (schema scripts).
    void exec_script(std::string_view sql);

    Result run(std::string_view sql, const ParamList& params);
    Result run(const NamedStatement& st, const ParamList& params);

    // COPY <table> (<columns>) FROM STDIN: the statement, then the data in
    // pieces of any size, then the end, which gives the rows loaded and
    // throws db::Error for a refused row.
    void copy_in_begin(std::string_view sql);
    void copy_in_put(std::string_view data);
    std::int64_t copy_in_end();

protected:
    Session() = default;
    detail::Connection& connection();
    virtual detail::Connection* raw() const noexcept = 0;
    ~Session() = default;

private:
    static Row one_row(const Result& r);
    static std::optional<Row> optional_row(const Result& r);
};

// A pooled connection on loan, in autocommit mode; goes back to the pool when
// destroyed. For statements that cannot run in a transaction (CREATE DATABASE)
// and for single reads.
class Conn final : public Session {
public:
    Conn(std::shared_ptr<Pool> pool, std::unique_ptr<detail::Connection> conn) noexcept;
    Conn(Conn&&) noexcept;
    Conn& operator=(Conn&&) noexcept;
    ~Conn();

private:
    friend class Tx;
    detail::Connection* raw() const noexcept override { return conn_.get(); }
    void give_back() noexcept;

    std::shared_ptr<Pool> pool_;
    std::unique_ptr<detail::Connection> conn_;
};

// BEGIN when made; commit() makes the work durable; otherwise the destructor
// rolls it back. A statement failure leaves the transaction aborted: only
// destruction (rollback) is left to do with it.
class Tx final : public Session {
public:
    explicit Tx(Conn conn);
    Tx(Tx&&) noexcept;
    Tx& operator=(Tx&&) = delete;
    ~Tx();

    // pg_advisory_xact_lock: held until commit or rollback.
    void advisory_lock(std::int64_t key);
    // Locks every key in ascending order, each once, so that two writers with
    // overlapping key sets always queue instead of deadlocking.
    void advisory_lock_sorted(std::vector<std::int64_t> keys);

    // Throws db::Error when the server rolled back instead (an earlier statement
    // failed and was caught), so a lost write is never reported as saved.
    void commit();
    void rollback();

private:
    detail::Connection* raw() const noexcept override { return conn_.raw(); }

    Conn conn_;
    bool open_ = false;
};

}  // namespace mervane::db
