/*
 * Reads and writes account rows for the account route functions. The reads join accounts to the
 * shared balance subquery, so the stored opening balance and the computed current balance arrive
 * in one row; the list and the single read also share a column list and a row reader. The writes
 * store the opening balance only, never the computed one. Everything runs on the session passed in
 * and nothing commits here, so a caller's transaction covers a whole sequence such as lock, read,
 * count and write.
 */
#include "masters/accounts/queries.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "documents/accounts/account_rules.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::accounts_api::queries {

namespace {

// Each subquery yields a number even when no row matches, so the sum is one non-null value: 2
// receipts, no payment, 1 transfer and no deposit give 3.
constexpr db::NamedStatement kAccountsCountVouchers{
    "accounts.count_vouchers",
    "SELECT (SELECT COUNT(*) FROM receipts WHERE account_id = $1)"
    " + (SELECT COUNT(*) FROM payments WHERE account_id = $1)"
    " + (SELECT COUNT(*) FROM internal_transfers WHERE from_account_id = $1 OR to_account_id = $1)"
    " + (SELECT COUNT(*) FROM deposits WHERE account_id = $1)"};
// $7 is used twice, so a new row starts with equal created_at and updated_at. The row is active
// whatever the record's own flag says.
constexpr db::NamedStatement kAccountsInsertAccount{
    "accounts.insert_account",
    "INSERT INTO accounts (id, code, name, type, bank_account, opening_balance, is_active, created_at, updated_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, TRUE, $7, $7)"};
// Overwrites every listed column, so the caller must pass a complete record, built from the stored
// row. created_at is not in the list and keeps its value.
constexpr db::NamedStatement kAccountsUpdateAccount{
    "accounts.update_account",
    "UPDATE accounts SET code = $1, name = $2, type = $3, bank_account = $4, opening_balance = $5, is_active = $6,"
    " updated_at = $7 WHERE id = $8"};
// The time is $1 and the id $2, the reverse of the order in which deactivate_account takes them.
constexpr db::NamedStatement kAccountsDeactivateAccount{
    "accounts.deactivate_account", "UPDATE accounts SET is_active = FALSE, updated_at = $1 WHERE id = $2"};
constexpr db::NamedStatement kAccountsDeleteAccount{"accounts.delete_account", "DELETE FROM accounts WHERE id = $1"};

}  // namespace

namespace {

// The order is a contract with read_account, which reads by position: these nine are indexes 0 to
// 8, and the queries append the balance as index 9. A column added here shifts the balance.
constexpr std::string_view kAccountColumns =
    "a.id, a.code, a.name, a.type, a.bank_account, a.opening_balance, a.created_at, a.updated_at, a.is_active";

using SortKey = std::pair<std::string_view, std::string_view>;
// Pairs each sort key with the SQL column it stands for. A column name cannot be bound as a
// parameter, so the text comes from this list; the current balance has no entry.
constexpr std::array<SortKey, 5> kAccountSort = {{{"code", "a.code"},
                                                  {"name", "a.name"},
                                                  {"type", "a.type"},
                                                  {"opening_balance", "a.opening_balance"},
                                                  {"is_active", "a.is_active"}}};

// The ninth column on is the balance. A NULL opening balance reads as 0, as
// the balance itself counts it.
CashAccount read_account(const db::Row& r) {
    CashAccount a;
    a.id = r.get<std::string>(0);
    a.code = r.get<std::string>(1);
    a.name = r.get<std::string>(2);
    a.type = r.get<std::string>(3);
    a.bank_account = r.get<std::optional<std::string>>(4);
    a.opening_balance = r.get<std::optional<double>>(5).value_or(0.0);
    a.created_at = r.get<std::int64_t>(6);
    a.updated_at = r.get<std::int64_t>(7);
    a.is_active = r.get<bool>(8);
    // Index 9, counted from zero: the first column after those of kAccountColumns.
    a.current_balance = r.get<double>(9);
    return a;
}

}  // namespace

std::vector<CashAccount> list_accounts(db::Session& s, const core::ActiveListQuery& q) {
    // An absent search gives "%%", which matches every name. Both sides are stripped of accents
    // and compared without case, so "quy" finds "Quỹ".
    const std::string pattern = "%" + q.search.value_or("") + "%";
    // Only the pattern is bound, as $1; the active filter and the ordering are joined in as text.
    // The inner join lists only accounts that have a row in the balance subquery.
    const std::string sql = "SELECT " + std::string(kAccountColumns) + ", b.balance FROM accounts a JOIN " +
                            accounts::account_balances_sql() +
                            " b ON b.account_id = a.id"
                            " WHERE (unaccent(a.name) ILIKE unaccent($1) OR unaccent(a.code) ILIKE unaccent($1))" +
                            core::active_filter_sql(q.all, q.is_active, "a.is_active") + " " +
                            core::build_order_by(q.sort_by, q.sort_dir, kAccountSort, "ORDER BY a.code");
    std::vector<CashAccount> out;
    for (auto r : s.query(db::NamedStatement::shaped("accounts.list_accounts", sql), pattern))
        out.push_back(read_account(r));
    return out;
}

// The lock names the accounts row alone. A bare FOR UPDATE would also reach into the balance
// subquery, and PostgreSQL refuses row locks on grouped results.
std::optional<CashAccount> find_account(db::Session& s, const std::string& id, bool for_update) {
    auto row = s.query_opt(
        db::NamedStatement::shaped("accounts.find_account",
                                   "SELECT " + std::string(kAccountColumns) + ", b.balance FROM accounts a JOIN " +
                                       accounts::account_balances_sql() + " b ON b.account_id = a.id WHERE a.id = $1" +
                                       (for_update ? " FOR UPDATE OF a" : "")),
        id);
    if (!row) return std::nullopt;
    return read_account(*row);
}

std::vector<NegativeCashEntry> negative_cash_accounts(db::Session& s) {
    std::vector<NegativeCashEntry> out;
    // The limit is strict: a fund at -0.5 stays out, one at -0.6 is listed. The columns come as
    // id, name, balance while the entry takes the balance first, hence the indexes 2, 0, 1.
    for (auto r : s.query(db::NamedStatement::shaped(
             "accounts.negative_cash_accounts",
             "SELECT a.id, a.name, b.balance FROM accounts a JOIN " + accounts::account_balances_sql() +
                 " b ON b.account_id = a.id WHERE a.type = 'cash' AND a.is_active = TRUE AND b.balance < -0.5"
                 " ORDER BY a.code")))
        out.push_back(NegativeCashEntry{r.get<double>(2), r.get<std::string>(0), r.get<std::string>(1)});
    return out;
}

// An unknown id gives 0, just like an unused account, so callers first make sure that the account
// exists.
std::int64_t count_vouchers(db::Session& s, const std::string& id) {
    return s.query_one(kAccountsCountVouchers, id).get<std::int64_t>(0);
}

// An empty opening balance is stored as 0. The record's current balance is not written.
void insert_account(db::Session& s, const CashAccount& a) {
    s.exec(kAccountsInsertAccount, a.id, a.code, a.name, a.type, a.bank_account, a.opening_balance.value_or(0.0),
           a.created_at);
}

// The count of changed rows is dropped; the update route reads the row again to learn that it is
// still there.
void update_account(db::Session& s, const CashAccount& a) {
    s.exec(kAccountsUpdateAccount, a.code, a.name, a.type, a.bank_account, a.opening_balance.value_or(0.0), a.is_active,
           a.updated_at, a.id);
}

void deactivate_account(db::Session& s, const std::string& id, std::int64_t now) {
    s.exec(kAccountsDeactivateAccount, now, id);
}

// Returns the rows removed; 0 means no such account. A row still named by a foreign key raises a
// database error instead, which the delete route turns into a deactivation.
std::int64_t delete_account(db::Session& s, const std::string& id) { return s.exec(kAccountsDeleteAccount, id); }

}  // namespace mervane::handlers::accounts_api::queries
