#pragma once
// SQL of the debt summaries and the ageing, built over the set-based form
// of the shared debt expressions.
#include <optional>
#include <string>

#include "platform/db/params.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::handlers::debt_reports_api::queries {

// The ageing's three reads: the partners in debt, their open orders and the
// other documents that make up their debt.
struct AgingSql {
    std::string partners;  // may use the bound parameters below
    db::ParamList partner_params;
    std::string open_orders;
    std::string other_debt;
};

// The customers' (of that sales employee only, when given) and the
// suppliers' ageing reads.
AgingSql customer_aging_sql(const std::optional<std::string>& own_employee_id);
AgingSql supplier_aging_sql();

// Per customer: the debt before $1 and the movements by kind from $1 to $2,
// under `filter` (" AND ..." over c, its values after $2 in `params`), by name.
db::Result customer_summaries(db::Session& db, const std::string& filter, const db::ParamList& params);
// The same per supplier, `filter` over s.
db::Result supplier_summaries(db::Session& db, const std::string& filter, const db::ParamList& params);

}  // namespace mervane::handlers::debt_reports_api::queries
