#pragma once
// Switching between one average per warehouse and one per product
// company-wide: every stock key of the ledger is recosted under the new scope
// in the transaction that stores it, so the new scope and the rebuilt stock
// rows become visible together.
#include <cstdint>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::cost_scope {

// When `new_scope_text` changes the scope (is_company_scope_text), stores it
// as cost_scope with `now` and rebuilds every ledger key, all in one
// transaction that first takes the ledger-wide lock exclusive: no stock writer
// is between its lock and its commit meanwhile, and none starts until the
// switch is done, so no writer ever holds locks of the old granularity while
// the new one applies. Nothing happens when the scope stays. The first failure
// throws (AppError; the transaction is rolled back, scope and stock unchanged).
void resync_inventory(db::Pool& pool, std::string_view new_scope_text, std::int64_t now);

}  // namespace mervane::cost_scope
