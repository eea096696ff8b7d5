#pragma once
// SQL of the partner routes, written once for customers and suppliers over
// the tables of each, each statement named (db::NamedStatement, or ::shaped
// where the kind's tables or a list's filters shape it).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "masters/partners/partner_kind.hpp"
#include "platform/core/list_query.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::partners::queries {

using PartnerSortKey = std::pair<std::string_view, std::string_view>;

// The statements of one kind, over its tables: customers (alias c, groups in
// customer_groups) or suppliers (alias s, groups in supplier_groups).
struct PartnerSql {
    bool customer = false;
    std::string_view table, alias, group_table, group_column;
    std::span<const PartnerSortKey> sort_keys;  // the list's sortable columns
    std::string_view default_order;
    std::string base_select;      // every column with the current debt; no WHERE, no ORDER BY
    std::string list_select;      // the same columns, current_debt NULL: the list reads the debts of its page apart
    std::string page_debt_query;  // $1 a text array of partner ids: (id, current_debt) of each
    std::string debt_query;       // $1 the partner id: its current debt
    std::string_view freeze_count_sql;  // $1 the id: the documents that freeze its opening balance
    std::string_view use_count_sql;     // $1 the id: every row that names it
};
// $1 the partner id: the count of its documents that freeze its opening
// debt. The partner edit and the partner import ask the same.
std::string_view customer_opening_freeze_sql();
std::string_view supplier_opening_freeze_sql();
// Built at each call: the kind keeps the one it is made with.
PartnerSql customer_sql();
PartnerSql supplier_sql();

// The partner's row through the base SELECT; nothing when there is none.
std::optional<db::Row> find_partner(db::Session& s, const PartnerSql& sql, std::string_view id);

// Makes the transaction just begun one read-only snapshot, for the list's
// page and the debts read beside it.
void list_snapshot(db::Session& tx);
// How many partners the list's search and filters find, and the page of them
// in the asked order (list_select: current_debt NULL). With
// `own_employee_id`, the customers of that employee only.
struct PartnerListPage {
    std::int64_t total;
    db::Result rows;
};
PartnerListPage list_page(db::Session& tx, const PartnerSql& sql, const core::MasterListQuery& q,
                          const std::optional<std::string>& own_employee_id, const core::Paging& paging);
// (id, current_debt) of each of those partners, in one grouped read.
db::Result page_debts(db::Session& tx, const PartnerSql& sql, const std::vector<std::string>& ids);

// A new partner's row as written; the employee in charge and no_credit are
// the customers' only.
struct NewPartner {
    std::string id, code, name;
    std::optional<std::string> address, phone, email, tax_code, group_id, sales_employee_id, note;
    double credit_limit = 0;
    std::int32_t credit_days = 0;
    double opening_balance = 0;  // the unsettled part starts at the whole of it
    bool no_credit = false;
    std::int64_t now = 0;
    std::optional<std::int64_t> opening_balance_date;
};
void insert_partner(db::Session& s, const PartnerSql& sql, const NewPartner& row);

// The row's opening_balance, opening_remaining, opening_balance_date and
// is_active, locked until the transaction ends; nothing when there is none.
std::optional<db::Row> lock_partner_opening(db::Session& s, const PartnerSql& sql, const std::string& id);
// The documents that freeze the partner's opening balance.
std::int64_t count_freezing_documents(db::Session& s, const PartnerSql& sql, const std::string& id);
// What an update writes: the body's members as given (absent: kept), the
// group and employee when the body names them (blank: none; neither given: a
// blank one kept becomes NULL), the opening figures, code and date as the
// rules decided.
struct PartnerUpdate {
    const PartnerInput& in;
    std::optional<std::string> group_id, sales_employee_id;
    std::optional<double> opening, remaining;
    std::optional<std::string> code;
    std::int64_t now = 0;
    bool date_given = false;
    std::optional<std::int64_t> date;
};
// A refused group or employee throws the database's error.
void update_partner(db::Session& s, const PartnerSql& sql, const std::string& id, const PartnerUpdate& u);

// Locks the row until the transaction ends; false when there is none.
bool lock_partner(db::Session& s, const PartnerSql& sql, const std::string& id);
// The rows of every table counted that name the partner.
std::int64_t count_partner_uses(db::Session& s, const PartnerSql& sql, const std::string& id);
// The rows changed.
std::int64_t deactivate_partner(db::Session& s, const PartnerSql& sql, const std::string& id, std::int64_t now);
// The rows removed.
std::int64_t delete_partner(db::Session& s, const PartnerSql& sql, const std::string& id);

// The first ten other partners (id, code, name) with that tax code, the
// oldest first; with `own_employee_id`, the customers of that employee only.
db::Result same_tax_code(db::Session& s, const PartnerSql& sql, const std::string& tax_code,
                         const std::string& exclude_id, const std::optional<std::string>& own_employee_id);

// The kind's groups (id, code, name, created_at) by code and name.
db::Result list_groups(db::Session& s, const PartnerSql& sql);
void insert_group(db::Session& s, const PartnerSql& sql, const std::string& id, const std::string& code,
                  const std::string& name, std::int64_t now);
// The rows changed.
std::int64_t rename_group(db::Session& s, const PartnerSql& sql, const std::string& id, const std::string& name);
std::int64_t update_group(db::Session& s, const PartnerSql& sql, const std::string& id, const std::string& name,
                          const std::string& code);
// Locks the group's row until the transaction ends; false when there is none.
bool lock_group(db::Session& s, const PartnerSql& sql, const std::string& id);
// The partners in the group.
std::int64_t count_group_members(db::Session& s, const PartnerSql& sql, const std::string& id);
// The rows removed.
std::int64_t delete_group(db::Session& s, const PartnerSql& sql, const std::string& id);

}  // namespace mervane::partners::queries
