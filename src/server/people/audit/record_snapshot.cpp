#include "people/audit/record_snapshot.hpp"

#include <fmt/format.h>

#include "people/audit/audit_logger.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::audit {

namespace {

// A part that does not read as its type is left out; the other still counts.
template <class T> std::optional<T> part(const db::Row& row, int col) {
    try {
        return row.get<std::optional<T>>(col);
    } catch (const db::Error&) {
        return std::nullopt;
    }
}

}  // namespace

RecordSnapshot record_snapshot(db::Pool& pool, const AuditEntity& entity, const std::string& id) {
    if (!entity.has_table()) return {};
    // The expressions and the table come from our constant table only.
    const auto sql =
        fmt::format("SELECT CAST({} AS TEXT) AS doc, CAST({} AS DOUBLE PRECISION) AS amt FROM {} t WHERE t.id = $1",
                    entity.doc_expr, entity.amt_expr, entity.table);
    try {
        auto row = pool.acquire().query_opt(db::NamedStatement::shaped("audit.record_snapshot", sql), id);
        if (!row) return {};
        RecordSnapshot s;
        s.doc = part<std::string>(*row, 0);
        s.amt = part<double>(*row, 1);
        return s;
    } catch (const std::exception& e) {
        audit_logger()->warn("audit: tra {} id={} lỗi: {}", entity.table, id, e.what());
        return {};
    }
}

}  // namespace mervane::audit
