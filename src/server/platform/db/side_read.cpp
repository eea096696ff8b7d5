/*
 * Passes a transaction's snapshot to other connections by its exported name and prepares the
 * read-only transactions that share it. A name goes from the exporter through a character check
 * into each side's SET statement. A list of statements becomes callbacks for
 * reads_in_one_snapshot.
 */
#include "platform/db/side_read.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
namespace {

constexpr NamedStatement kSideExportSnapshot{"side_reads.export_snapshot", "SELECT pg_export_snapshot()"};
constexpr NamedStatement kSideReadOnlySnapshot{"side_reads.read_only_snapshot",
                                               "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"};

// Letting only hex digits and dashes through keeps a quote from ending the literal in
// read_only_in_snapshot. The empty test is needed because all_of is true for an empty range.
bool plain_snapshot_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

}  // namespace

std::optional<std::string> export_snapshot(Session& tx) {
    std::string name = tx.query_one(kSideExportSnapshot).get<std::string>(0);
    if (!plain_snapshot_name(name)) return std::nullopt;
    return name;
}

void read_only_snapshot(Session& tx) { tx.exec(kSideReadOnlySnapshot); }

void read_only_in_snapshot(Session& side, const std::string& snapshot) {
    // PostgreSQL takes up a snapshot only in a transaction already at repeatable read or stricter,
    // so this goes first.
    side.exec(kSideReadOnlySnapshot);
    // The snapshot's name is written into the text (the statement takes no
    // parameter), so each one is a text of its own under the one name.
    const std::string take = "SET TRANSACTION SNAPSHOT '" + snapshot + "'";
    side.exec(NamedStatement::shaped("side_reads.take_snapshot", take));
}

std::vector<Conn> free_connections(Pool& pool, std::size_t most) {
    std::vector<Conn> conns;
    while (conns.size() < most) {
        auto c = pool.try_acquire();
        if (!c) break;
        conns.push_back(std::move(*c));
    }
    return conns;
}

std::vector<Result> run_in_one_snapshot(Pool& pool, const std::vector<Statement>& statements) {
    std::vector<std::function<Result(Session&)>> reads;
    reads.reserve(statements.size());
    // Capturing by reference is enough: reads_in_one_snapshot returns or throws only after its
    // sides have finished.
    for (const auto& st : statements) reads.emplace_back([&st](Session& s) { return s.run(st.sql, st.params); });
    return reads_in_one_snapshot(pool, reads);
}

}  // namespace mervane::db
