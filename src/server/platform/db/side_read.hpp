#pragma once
// A read on a second connection that sees exactly what a transaction sees at
// the call (its snapshot, exported and taken up there), while the transaction
// goes on with other work: a long read that a later step needs runs beside
// the steps before it. Only with a connection free now: the caller holds one
// already and does the read itself rather than wait for another.
//
// The future's destructor waits for the read, so a caller that throws first
// leaves it finished before its own transaction ends (the snapshot must stay
// exported while the side takes it up). The side sees nothing the
// transaction wrote: read only rows it has not changed.
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/work_scope.hpp"

namespace mervane::db {

// The transaction's snapshot, exported for reads beside it; nothing when the
// name the server gave is not one (hex digits and dashes) that can be written
// into a statement, which takes no parameter.
std::optional<std::string> export_snapshot(Session& tx);
// Makes the transaction just begun read only, in repeatable read: it sees one
// state of the books throughout.
void read_only_snapshot(Session& tx);
// The same for a read beside a transaction, which takes up its `snapshot`.
void read_only_in_snapshot(Session& side, const std::string& snapshot);

// `read` on `conn` in a read-only transaction of `snapshot`, on a thread of
// its own. The exporting transaction must live until the future is waited for.
template <class Read>
std::future<std::invoke_result_t<Read&, Tx&>> read_in_snapshot(Conn conn, std::string snapshot, Read read) {
    return std::async(std::launch::async, [conn = std::move(conn), snapshot = std::move(snapshot),
                                           read = std::move(read), limits = WorkScope::current()]() mutable {
        const WorkScope work(limits);
        Tx side(std::move(conn));
        read_only_in_snapshot(side, snapshot);
        auto out = read(side);
        side.commit();
        return out;
    });
}

template <class Read>
std::optional<std::future<std::invoke_result_t<Read&, Tx&>>> read_beside(Pool& pool, Session& tx, Read read) {
    std::optional<Conn> second = pool.try_acquire();
    if (!second) return std::nullopt;
    auto snapshot = export_snapshot(tx);
    if (!snapshot) return std::nullopt;
    return read_in_snapshot(std::move(*second), std::move(*snapshot), std::move(read));
}

// Up to `most` connections free now (fewer, or none, on a busy pool).
std::vector<Conn> free_connections(Pool& pool, std::size_t most);

// Every read once, all in one snapshot of a read-only transaction: a report
// made of several independent statements sees one state of the books, and
// its statements run at once on up to `most_sides` connections free now
// beside the first. Each connection takes the next read not yet taken, so a
// long read at the front leaves the short ones to the others. Without a free
// connection every read goes one after another on the first. The answers
// come in the order of `reads`.
template <class T>
std::vector<T> reads_in_one_snapshot(Pool& pool, const std::vector<std::function<T(Session&)>>& reads,
                                     std::size_t most_sides = 3) {
    std::vector<std::optional<T>> got(reads.size());
    std::atomic<std::size_t> next{0};
    auto take_reads = [&](Session& on) {
        for (std::size_t i = next++; i < reads.size(); i = next++) {
            try {
                got[i] = reads[i](on);
            } catch (...) {
                next = reads.size();  // the answer is lost: nobody starts another read
                throw;
            }
        }
    };
    Tx tx = pool.begin();
    read_only_snapshot(tx);
    {
        // Declared after the transaction: a read here that throws leaves the
        // sides finished (their futures wait) before it ends.
        std::vector<std::future<bool>> sides;
        auto conns = free_connections(pool, std::min(most_sides, reads.empty() ? 0 : reads.size() - 1));
        const auto snapshot = conns.empty() ? std::nullopt : export_snapshot(tx);
        if (!snapshot) conns.clear();
        for (auto& conn : conns)
            sides.push_back(read_in_snapshot(std::move(conn), *snapshot, [&take_reads](Tx& side) {
                take_reads(side);
                return true;
            }));
        take_reads(tx);
        for (auto& f : sides) f.get();
    }
    tx.commit();
    std::vector<T> out;
    out.reserve(got.size());
    for (auto& g : got) out.push_back(std::move(*g));
    return out;
}

// A statement and its parameters.
struct Statement {
    std::string sql;
    ParamList params{};
};

// Each statement's rows, the statements read as reads_in_one_snapshot reads.
std::vector<Result> run_in_one_snapshot(Pool& pool, const std::vector<Statement>& statements);

}  // namespace mervane::db
