#pragma once
// SQL of the expense code routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "masters/expense_codes/dto.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::expense_codes_api::queries {

// Every read of an expense code gives id, code, name, is_active, created_at.

// Codes or names matching the search, in the asked order.
db::Result list_expense_codes(db::Pool& pool, const ExpenseCodeListQuery& q);
std::optional<db::Row> find_expense_code(db::Session& s, const std::string& id);
// Locks the row until the transaction ends; false when there is none.
bool lock_expense_code(db::Session& s, const std::string& id);
void insert_expense_code(db::Session& s, const ExpenseCode& e);
// Writes only the given fields.
void update_expense_code(db::Session& s, const std::string& id, const std::optional<std::string>& name,
                         const std::optional<bool>& is_active, const std::optional<std::string>& code);
// Payments, receipts and their lines naming the code.
std::int64_t count_expense_code_uses(db::Session& s, const std::string& id);
// The rows changed.
std::int64_t deactivate_expense_code(db::Session& s, const std::string& id);
std::int64_t delete_expense_code(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::expense_codes_api::queries
