#pragma once
// SQL of the admin tools that is put together at run time.
#include <string>

namespace mervane::handlers::admin_tools_api::queries {

// The product's ($1) movements of the cost worksheet in replay order, of one
// warehouse ($2) when `one_warehouse`, each with its document's number.
std::string cogs_ledger_sql(bool one_warehouse);

}  // namespace mervane::handlers::admin_tools_api::queries
