#pragma once
// SQL of the debt summaries, each statement named (db::NamedStatement) and
// built over the set-based form of the shared debt expressions.
#include <string>

#include "platform/db/params.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::handlers::debt_reports_api::queries {

// Per customer: the debt before $1 and the movements by kind from $1 to $2,
// under `filter` (" AND ..." over c, its values after $2 in `params`), by name.
db::Result customer_summaries(db::Session& db, const std::string& filter, const db::ParamList& params);
// The same per supplier, `filter` over s.
db::Result supplier_summaries(db::Session& db, const std::string& filter, const db::ParamList& params);

}  // namespace mervane::handlers::debt_reports_api::queries
