/*
 * Runs the SQL behind the expense code routes and hands back rows or row counts, leaving the
 * decisions to the caller. The list takes its own connection from the pool, while the other calls
 * run on a session the caller passes in, so several of them can share one transaction. A row lock
 * lasts only as long as that transaction, so locking, counting uses and then deleting or
 * deactivating have to go through the same session.
 */
#include "masters/expense_codes/queries.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::expense_codes_api::queries {

namespace {

constexpr std::string_view kExpenseCodeRead = "SELECT id, code, name, is_active, created_at FROM expense_codes";

using ExpenseSortKey = std::pair<std::string_view, std::string_view>;
// Pairs a sort key with the column it stands for; the list passes them to core::build_order_by
// with ORDER BY code as the default.
constexpr std::array<ExpenseSortKey, 3> kExpenseSort = {
    {{"code", "code"}, {"name", "name"}, {"is_active", "is_active"}}};

constexpr db::NamedStatement kFindExpenseCode{
    "expense_codes.find", "SELECT id, code, name, is_active, created_at FROM expense_codes WHERE id = $1"};
// FOR UPDATE makes a second transaction that asks for the same row wait until the first one ends.
constexpr db::NamedStatement kLockExpenseCode{"expense_codes.lock",
                                              "SELECT id FROM expense_codes WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kInsertExpenseCode{
    "expense_codes.insert",
    "INSERT INTO expense_codes (id, code, name, is_active, created_at) VALUES ($1, $2, $3, TRUE, $4)"};
// A NULL parameter keeps the stored value through COALESCE: a new name in $1 with NULL in $2 and
// $3 changes the name alone. It also means that none of the three columns can be set to NULL here.
constexpr db::NamedStatement kUpdateExpenseCode{
    "expense_codes.update", "UPDATE expense_codes SET name = COALESCE($1, name), is_active = COALESCE($2, is_active),"
                            " code = COALESCE($3, code) WHERE id = $4"};
// Four counts on the same $1, added up: 2 payments, 0 receipts, 3 payment lines and 0 receipt
// lines give 5.
constexpr db::NamedStatement kCountExpenseCodeUses{
    "expense_codes.count_uses", "SELECT (SELECT COUNT(*) FROM payments WHERE expense_code_id = $1)"
                                " + (SELECT COUNT(*) FROM receipts WHERE expense_code_id = $1)"
                                " + (SELECT COUNT(*) FROM payment_lines WHERE expense_code_id = $1)"
                                " + (SELECT COUNT(*) FROM receipt_lines WHERE expense_code_id = $1)"};
constexpr db::NamedStatement kDeactivateExpenseCode{"expense_codes.deactivate",
                                                    "UPDATE expense_codes SET is_active = FALSE WHERE id = $1"};
constexpr db::NamedStatement kDeleteExpenseCode{"expense_codes.delete", "DELETE FROM expense_codes WHERE id = $1"};

}  // namespace

db::Result list_expense_codes(db::Pool& pool, const ExpenseCodeListQuery& q) {
    const std::string sql = std::string(kExpenseCodeRead) +
                            " WHERE (unaccent(code) ILIKE unaccent($1) OR unaccent(name) ILIKE unaccent($1)) " +
                            core::build_order_by(q.sort_by, q.sort_dir, kExpenseSort, "ORDER BY code");
    auto c = pool.acquire();
    // An absent search becomes %%, which matches any text. With unaccent on both sides and ILIKE,
    // "xang" finds "Xăng".
    return c.query(db::NamedStatement::shaped("expense_codes.list", sql), "%" + q.search.value_or("") + "%");
}

std::optional<db::Row> find_expense_code(db::Session& s, const std::string& id) {
    return s.query_opt(kFindExpenseCode, id);
}

bool lock_expense_code(db::Session& s, const std::string& id) { return s.query_opt(kLockExpenseCode, id).has_value(); }

void insert_expense_code(db::Session& s, const ExpenseCode& e) {
    s.exec(kInsertExpenseCode, e.id, e.code, e.name, e.created_at);
}

void update_expense_code(db::Session& s, const std::string& id, const std::optional<std::string>& name,
                         const std::optional<bool>& is_active, const std::optional<std::string>& code) {
    // The arguments follow $1 to $4 of the statement, so the id goes last although it comes first
    // in the signature.
    s.exec(kUpdateExpenseCode, name, is_active, code, id);
}

std::int64_t count_expense_code_uses(db::Session& s, const std::string& id) {
    return s.query_one(kCountExpenseCodeUses, id).get<std::int64_t>(0);
}

// An already inactive code still counts as 1, because PostgreSQL counts the rows matched by WHERE;
// 0 means there is no such id.
std::int64_t deactivate_expense_code(db::Session& s, const std::string& id) {
    return s.exec(kDeactivateExpenseCode, id);
}

std::int64_t delete_expense_code(db::Session& s, const std::string& id) { return s.exec(kDeleteExpenseCode, id); }

}  // namespace mervane::handlers::expense_codes_api::queries
