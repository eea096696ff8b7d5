/*
 * Finds the tables whose rows still hold an employee's id and puts the result into words for the
 * user. find_employee_links() asks the database catalogue for candidate columns, groups them by
 * table and counts the matching rows with one query per table. Its links go to links_summary(),
 * whose text deactivation_message() puts into the final sentence. The counts are a snapshot: a row
 * saved after them is not seen, so a later DELETE can still be refused by a foreign key, and an
 * empty result is no guarantee.
 */
#include "people/employees/employee_links.hpp"

#include <algorithm>
#include <array>

#include "platform/core/failure.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::employees_api {

namespace {

// Returns one row per referencing column, so a key over several columns yields several rows. The
// casts turn the catalogue's own name and char types into text, which the caller reads as strings.
constexpr db::NamedStatement kEmployeesUserForeignKeys{
    "employees.user_foreign_keys", "SELECT cl.relname::text, a.attname::text, c.confdeltype::text FROM pg_constraint c"
                                   " JOIN pg_class cl ON cl.oid = c.conrelid"
                                   " JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY(c.conkey)"
                                   " WHERE c.contype = 'f' AND c.confrelid = 'local_users'::regclass"};
// Catches references that have no declared foreign key. Views are left out, as their rows would
// repeat those of the base tables, and only text columns are taken because the id is compared as
// text.
constexpr db::NamedStatement kEmployeesUserIdColumns{
    "employees.user_id_columns", "SELECT c.table_name::text, c.column_name::text FROM information_schema.columns c"
                                 " JOIN information_schema.tables t ON t.table_schema = c.table_schema"
                                 " AND t.table_name = c.table_name AND t.table_type = 'BASE TABLE'"
                                 " WHERE c.table_schema = current_schema() AND c.data_type = 'text'"
                                 " AND c.column_name = ANY($1)"};

using TableColumn = std::pair<std::string, std::string>;

// Passed as the $1 array of the column query. A new user column without a foreign key is found
// only if its name is in this list; one with a declared key is found whatever it is called.
const std::vector<std::string>& ref_column_names() {
    static const std::vector<std::string> names = {
        "created_by",   "updated_by", "employee_id",  "user_id",     "sales_employee_id",
        "manager_id",   "locked_by",  "requested_by", "approved_by", "warehouse_confirmed_by",
        "confirmed_by", "deleted_by", "actor_id"};
    return names;
}

// References held in these tables never become links, so they neither block a deletion nor appear
// in the message.
bool is_skipped_table(std::string_view table) {
    return table == "local_users" || table == "local_sessions" || table == "audit_logs";
}

// is_document decides whether links_summary() still mentions the table once a document table is
// among the links.
struct TableLabel {
    std::string_view label;
    bool is_document;
};

TableLabel table_label(std::string_view table) {
    struct Entry {
        std::string_view table;
        TableLabel label;
    };
    // The size must follow the number of entries: with more entries the code does not compile, and
    // with fewer the rest are filled with empty names.
    static constexpr std::array<Entry, 24> kLabels = {{
        {"receipts", {"phiếu thu", true}},
        {"payments", {"phiếu chi", true}},
        {"deposits", {"phiếu đặt cọc", true}},
        {"products", {"hàng hoá", true}},
        {"customers", {"khách hàng", true}},
        {"suppliers", {"nhà cung cấp", true}},
        {"warehouses", {"kho", true}},
        {"quotations", {"báo giá", true}},
        {"sale_orders", {"đơn bán", true}},
        {"sale_returns", {"phiếu trả hàng bán", true}},
        {"purchase_orders", {"đơn mua", true}},
        {"purchase_returns", {"phiếu trả hàng mua", true}},
        {"stock_transfers", {"phiếu điều chuyển kho", true}},
        {"stock_disposals", {"phiếu xuất huỷ", true}},
        {"stock_adjustments", {"phiếu kiểm kê", true}},
        {"internal_transfers", {"phiếu chuyển tiền nội bộ", true}},
        {"debt_nettings", {"phiếu đối trừ công nợ", true}},
        {"opening_stocks", {"dòng tồn đầu kỳ", true}},
        {"period_locks", {"lần khoá kỳ", true}},
        {"daily_unlock_requests", {"yêu cầu mở khoá sổ", true}},
        {"attachments", {"tệp đính kèm", false}},
        {"sale_commissions", {"dòng hoa hồng", false}},
        {"inventory_movements", {"bút toán kho", false}},
        {"price_history", {"dòng lịch sử giá", false}},
    }};
    for (const auto& e : kLabels)
        if (e.table == table) return e.label;
    // A table without an entry still counts as a link; it only gets this general label and is not
    // taken for a document.
    return {"bản ghi khác", false};
}

// Catalogue names are joined into SQL only quoted and with any double quote
// removed, so no name can close the quotes.
std::string quoted(std::string_view name) {
    // The quotes also keep the case of a name, which PostgreSQL would otherwise fold to lower
    // case.
    std::string out = "\"";
    for (char c : name)
        if (c != '"') out += c;
    out += '"';
    return out;
}

// For created_by and employee_id this gives "created_by" = $1 OR "employee_id" = $1. One parameter
// serves all columns, and a row matching in both is counted once. The list must not be empty, or
// the WHERE would have no condition.
std::string any_column_is_id(const std::vector<std::string>& columns) {
    std::string out;
    for (const auto& c : columns) {
        if (!out.empty()) out += " OR ";
        out += quoted(c) + " = $1";
    }
    return out;
}

bool contains(const std::vector<TableColumn>& list, const TableColumn& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<EmployeeLink> find_employee_links(db::Session& s, const std::string& employee_id) {
    std::vector<TableColumn> cascading, blocking;
    for (auto row : s.query(kEmployeesUserForeignKeys)) {
        // In pg_constraint the delete action "c" means ON DELETE CASCADE. Any other action, SET
        // NULL included, puts the column among the blocking ones.
        TableColumn tc{row.get<std::string>(0), row.get<std::string>(1)};
        (row.get<std::string>(2) == "c" ? cascading : blocking).push_back(std::move(tc));
    }
    for (auto row : s.query(kEmployeesUserIdColumns, ref_column_names())) {
        TableColumn tc{row.get<std::string>(0), row.get<std::string>(1)};
        // The foreign keys must be read before this loop. A cascading column such as
        // kpi_tiers.employee_id also has a listed name, and without this check it would come back
        // as blocking.
        if (!contains(cascading, tc) && !contains(blocking, tc)) blocking.push_back(std::move(tc));
    }

    std::vector<EmployeeLink> groups;
    for (auto& [table, column] : blocking) {
        if (is_skipped_table(table)) continue;
        // A named reference rather than the binding itself: not every
        // compiler lets a lambda capture a structured binding.
        const std::string& name = table;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const EmployeeLink& l) { return l.table == name; });
        if (g == groups.end()) {
            groups.push_back(EmployeeLink{table, {}, std::string(table_label(table).label), 0});
            // push_back() may move the vector's storage and so invalidate g; the new group is the
            // last element.
            g = groups.end() - 1;
        }
        // Two foreign keys on the same column give the same pair twice, since the first loop does
        // not look for repeats.
        if (std::find(g->columns.begin(), g->columns.end(), column) == g->columns.end()) g->columns.push_back(column);
    }

    std::vector<EmployeeLink> links;
    for (auto& g : groups) {
        // Table and column names cannot be bound as parameters, so they are joined in through
        // quoted(); the employee id stays a bound value.
        g.count = s.query_one(db::NamedStatement::shaped("employees.count_links", "SELECT COUNT(*) FROM " +
                                                                                      quoted(g.table) + " WHERE " +
                                                                                      any_column_is_id(g.columns)),
                              employee_id)
                      .get<std::int64_t>(0);
        if (g.count > 0) links.push_back(std::move(g));
    }
    return links;
}

std::string links_summary(const std::vector<EmployeeLink>& links) {
    // With 4 sale orders and 2 commission rows the summary is "4 đơn bán"; with the commission
    // rows alone it is "2 dòng hoa hồng".
    const bool any_document =
        std::any_of(links.begin(), links.end(), [](const EmployeeLink& l) { return table_label(l.table).is_document; });
    std::vector<std::pair<std::string, std::int64_t>> merged;
    for (const auto& l : links) {
        if (any_document && !table_label(l.table).is_document) continue;
        // Labels coincide for tables without an entry: counts of 2 and 3 in two such tables become
        // "5 bản ghi khác".
        auto m = std::find_if(merged.begin(), merged.end(), [&](const auto& e) { return e.first == l.label; });
        if (m == merged.end()) merged.emplace_back(l.label, l.count);
        // Counts are row counts of tables: their sum stays far below the 64-bit limit.
        else
            m->second += l.count;
    }
    std::string out;
    for (const auto& [label, count] : merged) {
        if (!out.empty()) out += ", ";
        out += std::to_string(count) + " " + label;
    }
    return out;
}

std::string deactivation_message(const std::string& summary) {
    constexpr std::string_view kTail =
        " nên chỉ ngừng hoạt động (ẩn), không xoá hẳn được. Có thể bật lại ở bộ lọc \"Ngừng hoạt động\".";
    std::string out = "Nhân viên đã có chứng từ";
    // The summary is empty when no row was counted but the deletion was refused all the same.
    if (!summary.empty()) out += " (" + summary + ")";
    out += kTail;
    return out;
}

}  // namespace mervane::handlers::employees_api
