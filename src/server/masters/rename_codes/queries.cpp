/*
 * Looks up a user's role and writes a new code to one master record. The handler's name picks the
 * UPDATE from a fixed table, so a caller never supplies a table name or SQL. Each function takes
 * its own connection from the pool, so neither joins a transaction the caller may have open.
 */
#include "masters/rename_codes/queries.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::rename_codes_api::queries {

namespace {

constexpr db::NamedStatement kRenameCodesUserRole{"rename_codes.user_role",
                                                  "SELECT role FROM local_users WHERE id = $1"};

// The tables a rename may touch; the statement is chosen from this table,
// never built from request text.
struct CodeUpdate {
    std::string_view handler;
    db::NamedStatement statement;
    // Whether the statement also stamps updated_at ($2, the id then $3).
    bool stamps = true;
};

// The handler strings are lookup keys and must match what callers pass to set_code. A seventh
// entry does not compile until the array size is raised.
constexpr std::array<CodeUpdate, 6> kCodeUpdates{{
    {"rename_customer_code",
     {"rename_codes.set_customer_code", "UPDATE customers SET code = $1, updated_at = $2 WHERE id = $3"}},
    {"rename_supplier_code",
     {"rename_codes.set_supplier_code", "UPDATE suppliers SET code = $1, updated_at = $2 WHERE id = $3"}},
    {"rename_product_code",
     {"rename_codes.set_product_code", "UPDATE products SET code = $1, updated_at = $2 WHERE id = $3"}},
    {"rename_warehouse_code",
     {"rename_codes.set_warehouse_code", "UPDATE warehouses SET code = $1, updated_at = $2 WHERE id = $3"}},
    {"rename_account_code",
     {"rename_codes.set_account_code", "UPDATE accounts SET code = $1, updated_at = $2 WHERE id = $3"}},
    // Expense codes keep no modification time.
    {"rename_expense_code_code",
     {"rename_codes.set_expense_code_code", "UPDATE expense_codes SET code = $1 WHERE id = $2"},
     false},
}};

}  // namespace

// An unknown user id gives an empty optional, which the caller must tell apart from a role.
std::optional<db::Row> user_role(db::Pool& pool, const std::string& user_id) {
    return pool.acquire().query_opt(kRenameCodesUserRole, user_id);
}

std::int64_t set_code(db::Pool& pool, std::string_view handler, const std::string& code, std::int64_t now,
                      const std::string& id) {
    for (const auto& u : kCodeUpdates) {
        if (u.handler != handler) continue;
        auto conn = pool.acquire();
        // The argument count has to match the statement's placeholders: without a stamp the id is
        // $2, so now is left out.
        return u.stamps ? conn.exec(u.statement, code, now, id) : conn.exec(u.statement, code, id);
    }
    // Handler names come from the program, so an unmatched one is a coding error and not a
    // refusal.
    throw std::logic_error("no code update for " + std::string(handler));
}

}  // namespace mervane::handlers::rename_codes_api::queries
