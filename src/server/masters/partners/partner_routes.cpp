// Customers and suppliers: the record with its live debt, the paged list, one
// partner, creation, the patch update with its frozen opening balance, the
// deletion that falls back to deactivation, the tax-code check and the
// partner groups.
#include "masters/partners/partner_routes.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/deactivation/deactivation_guards.hpp"
#include "masters/groups/group_request.hpp"
#include "masters/partners/opening_balance_date.hpp"
#include "engines/debt/debt_reads.hpp"
#include "engines/debt/debt_sql.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::partners {

using core::AppError;
namespace json = boost::json;

// How a column of the base SELECT becomes a member of the JSON record.
enum class PartnerColumn {
    text,         // must be present
    opt_text,     // NULL: null
    amount,       // NULL: 0 (credit limit, opening figures, debt; a NULL must not make the row unreadable)
    days,         // NULL: 0 (credit days)
    opt_instant,  // NULL: null
    flag,         // NULL: false
    boolean,      // must be present
    instant,      // must be present
};

// The name serves twice: it is the column looked up in the row and the member written to the JSON
// record.
struct PartnerColumnSpec {
    std::string_view name;
    PartnerColumn kind;
};

using SortKey = std::pair<std::string_view, std::string_view>;

// The views and spans own nothing, so they must point at string literals or at the constant arrays
// below. SQL that is put together at run time is kept in the std::string members instead. A new
// difference between customers and suppliers belongs here and has to be set in both make
// functions.
struct PartnerKind {
    bool customer;
    std::string_view table, alias, group_table, group_column;
    codes::CodeSeries series, group_series;
    std::span<const PartnerColumnSpec> columns;
    std::span<const SortKey> sort_keys;
    std::string_view default_order;
    std::string base_select;      // built once, the debt expression written into it
    std::string list_select;      // the same columns, current_debt NULL: the list reads the debts of its page apart
    std::string page_debt_query;  // $1 a text array of partner ids: (id, current_debt) of each
    std::string debt_query;       // $1 the partner id
    // Two counts with $1 as the partner id. The first decides whether the opening balance may
    // still change, the second whether the row may be deleted. The second covers more tables: a
    // customer with nothing but a quotation can still get a new opening balance but can no longer
    // be deleted.
    std::string_view freeze_count_sql, use_count_sql;
    // The tables searched for documents to name in the answer to a deactivation. They are fewer
    // than the tables counted in use_count_sql.
    std::vector<blockers::Reference> listed;
    // Takes the lock on the partner's money; update and deletion call it before they touch the
    // row.
    void (*lock_money)(db::Session&, std::string_view);
    // Called with the partner id and debt_query before a partner is made inactive; deletion
    // expects its refusal as a Conflict.
    void (*debt_guard)(db::Session&, std::string_view, std::string_view);
    // Texts.
    std::string_view not_found, code_taken, code_duplicate, fk_refusal, save_failed, update_failed, frozen, deleted,
        deactivated, in_use_prefix, group_code_taken, group_in_use, group_not_found;
};

// What the list asks beyond every master list's query (core::MasterListQuery,
// read from the same query string): whether the rows carry their debts
// (absent: they do; a picker that shows none sends false).
struct PartnerDebtQuery {
    std::optional<bool> with_debt;
};
MERVANE_RECORD(PartnerDebtQuery, (with_debt))

namespace {

// $12 fills both opening_balance and opening_remaining, because nothing of a new opening debt has
// been settled yet. $15 likewise fills created_at and updated_at. The arguments in create_partner
// must keep this order.
constexpr db::NamedStatement kPartnersInsertCustomer{
    "partners.insert_customer",
    "INSERT INTO customers (id, code, name, address, phone, email, tax_code, customer_group_id,"
    " sales_employee_id, credit_limit, credit_days, opening_balance, opening_remaining, no_credit, note,"
    " is_active, created_at, updated_at, opening_balance_date)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $12, $13, $14, TRUE, $15, $15, $16)"};
// One number differs from the customer statement for nearly every later field, since suppliers
// have no employee in charge and no no_credit flag: here $11 is the opening amount written twice
// and $13 the two timestamps.
constexpr db::NamedStatement kPartnersInsertSupplier{
    "partners.insert_supplier",
    "INSERT INTO suppliers (id, code, name, address, phone, email, tax_code, supplier_group_id,"
    " credit_limit, credit_days, opening_balance, opening_remaining, note, is_active, created_at,"
    " updated_at, opening_balance_date)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11, $12, TRUE, $13, $13, $14)"};

// The order here is the order of the members in the JSON record, whatever the order in the SELECT.
// A name listed here must be a column of both base_select and list_select, because partner_json
// reads by name.
constexpr PartnerColumnSpec kCustomerColumns[] = {
    {"id", PartnerColumn::text},
    {"code", PartnerColumn::text},
    {"name", PartnerColumn::text},
    {"address", PartnerColumn::opt_text},
    {"phone", PartnerColumn::opt_text},
    {"email", PartnerColumn::opt_text},
    {"tax_code", PartnerColumn::opt_text},
    {"customer_group_id", PartnerColumn::opt_text},
    {"customer_group_name", PartnerColumn::opt_text},
    {"sales_employee_id", PartnerColumn::opt_text},
    {"sales_employee_name", PartnerColumn::opt_text},
    {"sales_employee_code", PartnerColumn::opt_text},
    {"current_debt", PartnerColumn::amount},
    {"credit_limit", PartnerColumn::amount},
    {"credit_days", PartnerColumn::days},
    {"opening_balance", PartnerColumn::amount},
    {"opening_remaining", PartnerColumn::amount},
    {"opening_balance_date", PartnerColumn::opt_instant},
    {"no_credit", PartnerColumn::flag},
    {"note", PartnerColumn::opt_text},
    {"is_active", PartnerColumn::boolean},
    {"created_at", PartnerColumn::instant},
    {"updated_at", PartnerColumn::instant},
};

// The supplier record has no employee or no_credit members, and its current_debt comes after the
// opening figures.
constexpr PartnerColumnSpec kSupplierColumns[] = {
    {"id", PartnerColumn::text},
    {"code", PartnerColumn::text},
    {"name", PartnerColumn::text},
    {"address", PartnerColumn::opt_text},
    {"phone", PartnerColumn::opt_text},
    {"email", PartnerColumn::opt_text},
    {"tax_code", PartnerColumn::opt_text},
    {"supplier_group_id", PartnerColumn::opt_text},
    {"supplier_group_name", PartnerColumn::opt_text},
    {"credit_limit", PartnerColumn::amount},
    {"credit_days", PartnerColumn::days},
    {"opening_balance", PartnerColumn::amount},
    {"opening_remaining", PartnerColumn::amount},
    {"opening_balance_date", PartnerColumn::opt_instant},
    {"current_debt", PartnerColumn::amount},
    {"note", PartnerColumn::opt_text},
    {"is_active", PartnerColumn::boolean},
    {"created_at", PartnerColumn::instant},
    {"updated_at", PartnerColumn::instant},
};

// The sort key, then the SQL expression it stands for. The cg and u aliases exist only through the
// joins of the customer SELECT, so these expressions fit the page query but not the count query,
// which has no joins.
constexpr SortKey kCustomerSort[] = {{"code", "c.code"},
                                     {"name", "c.name"},
                                     {"customer_group_name", "cg.name"},
                                     {"sales_employee_name", "u.full_name"},
                                     {"phone", "c.phone"},
                                     {"credit_limit", "c.credit_limit"},
                                     {"is_active", "c.is_active"}};
// Unlike customers, suppliers cannot be sorted by the name of their group.
constexpr SortKey kSupplierSort[] = {{"code", "s.code"},
                                     {"name", "s.name"},
                                     {"phone", "s.phone"},
                                     {"credit_limit", "s.credit_limit"},
                                     {"is_active", "s.is_active"}};

// Builds the customer half of the twin description. The SELECT texts are put together here once,
// so that requests only add their conditions to them.
PartnerKind make_customer_kind() {
    PartnerKind k{};
    k.customer = true;
    k.table = "customers";
    k.alias = "c";
    k.group_table = "customer_groups";
    k.group_column = "customer_group_id";
    k.series = codes::kCustomerCodes;
    k.group_series = codes::kCustomerGroupCodes;
    k.columns = kCustomerColumns;
    k.sort_keys = kCustomerSort;
    k.default_order = "ORDER BY c.code";
    const std::string columns =
        "SELECT c.id, c.code, c.name, c.address, c.phone, c.email, c.tax_code, c.customer_group_id, "
        "c.sales_employee_id,"
        " c.credit_limit, c.credit_days, c.opening_balance, c.opening_remaining, c.opening_balance_date, c.no_credit,"
        " c.note, c.created_at, c.is_active, c.updated_at, cg.name as customer_group_name,"
        " u.full_name as sales_employee_name, u.code as sales_employee_code, ";
    // Left joins, so a customer without a group or an employee still appears, with NULL names.
    const std::string from =
        " AS current_debt FROM customers c LEFT JOIN customer_groups cg ON c.customer_group_id = cg.id"
        " LEFT JOIN local_users u ON c.sales_employee_id = u.id";
    k.base_select = columns + debt::customer_debt_sql(debt::DebtDateBound::none()) + from;
    // Keeps a current_debt column so that partner_json can read the row like any other. The NULL
    // is read as 0 and then replaced or removed by list_partners.
    k.list_select = columns + "NULL::float8" + from;
    // Asked for a single date bound, hence debts[0]. The expression and its joins come as a pair
    // and must be used in the same query, over the same array of ids.
    const auto page_debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()}, "$1::text[]");
    k.page_debt_query = "SELECT c.id, " + page_debts.debts[0] + " AS current_debt FROM customers c" + page_debts.joins +
                        " WHERE c.id = ANY($1::text[])";
    k.debt_query = debt::customer_debt_query();
    // Payments, price history and quotations are missing here but present in use_count_sql: they
    // prevent deletion without freezing the opening balance.
    k.freeze_count_sql = "SELECT (SELECT COUNT(*) FROM sale_orders WHERE customer_id = $1)"
                         " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1)"
                         " + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1)"
                         " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1)"
                         " + (SELECT COUNT(*) FROM sale_returns WHERE customer_id = $1)";
    // Payments naming the customer (refunds paid to it) hold its id without a
    // foreign key: counted here, or the delete would orphan them.
    k.use_count_sql = "SELECT (SELECT COUNT(*) FROM sale_orders WHERE customer_id = $1)"
                      " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM sale_returns WHERE customer_id = $1)"
                      " + (SELECT COUNT(*) FROM price_history WHERE customer_id = $1)"
                      " + (SELECT COUNT(*) FROM quotations WHERE customer_id = $1)";
    // Payments, deposits and price history are counted as uses but are not searched here, so a
    // deactivation can have a cause that the document list does not show.
    k.listed = {{"sale_orders", {"customer_id"}},
                {"receipts", {"entity_id"}},
                {"sale_returns", {"customer_id"}},
                {"quotations", {"customer_id"}},
                {"debt_nettings", {"entity_id"}}};
    k.lock_money = partner_locks::lock_customer_money;
    k.debt_guard = deactivation::check_customer_debt_cleared;
    k.not_found = "Không tìm thấy khách hàng";
    k.code_taken = "Mã khách hàng '{}' đã tồn tại";
    k.code_duplicate = "Mã khách hàng đã tồn tại";
    // One text for two foreign keys, since the refusal is answered without telling whether the
    // group or the employee was the unknown one.
    k.fk_refusal = "Nhóm khách hàng hoặc nhân viên phụ trách không tồn tại";
    k.save_failed = "Lưu khách hàng thất bại: {}";
    k.update_failed = "Cập nhật khách hàng thất bại: {}";
    k.frozen = "Không thể đổi công nợ đầu kỳ: khách hàng đã phát sinh giao dịch (đơn/phiếu)";
    k.deleted = "Đã xoá hẳn khách hàng";
    k.deactivated =
        "Khách hàng đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng giao dịch (lịch sử "
        "chứng từ được giữ nguyên).";
    k.in_use_prefix = "Khách hàng đã phát sinh giao dịch nên không xoá hẳn được. ";
    k.group_code_taken = "Mã nhóm khách hàng '{}' đã tồn tại";
    k.group_in_use = "Không xoá được nhóm đang có khách hàng";
    k.group_not_found = "Không tìm thấy nhóm khách hàng";
    return k;
}

// Builds the supplier half with the same members as the customer half. Documents swap sides:
// purchase orders, payments and purchase returns take the place of sale orders, receipts and sale
// returns.
PartnerKind make_supplier_kind() {
    PartnerKind k{};
    k.customer = false;
    k.table = "suppliers";
    k.alias = "s";
    k.group_table = "supplier_groups";
    k.group_column = "supplier_group_id";
    k.series = codes::kSupplierCodes;
    k.group_series = codes::kSupplierGroupCodes;
    k.columns = kSupplierColumns;
    k.sort_keys = kSupplierSort;
    k.default_order = "ORDER BY s.code";
    const std::string columns =
        "SELECT s.id, s.code, s.name, s.address, s.phone, s.email, s.tax_code, s.supplier_group_id, s.credit_limit,"
        " s.credit_days, s.opening_balance, s.opening_remaining, s.opening_balance_date, s.note, s.created_at,"
        " s.is_active, s.updated_at, sg.name as supplier_group_name, ";
    const std::string from =
        " AS current_debt FROM suppliers s LEFT JOIN supplier_groups sg ON s.supplier_group_id = sg.id";
    k.base_select = columns + debt::supplier_debt_sql(debt::DebtDateBound::none()) + from;
    k.list_select = columns + "NULL::float8" + from;
    const auto page_debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()}, "$1::text[]");
    k.page_debt_query = "SELECT s.id, " + page_debts.debts[0] + " AS current_debt FROM suppliers s" + page_debts.joins +
                        " WHERE s.id = ANY($1::text[])";
    k.debt_query = debt::supplier_debt_query();
    // Deposits and receipts naming the supplier are left out here but counted in use_count_sql, so
    // they block deletion without freezing the opening balance.
    k.freeze_count_sql = "SELECT (SELECT COUNT(*) FROM purchase_orders WHERE supplier_id = $1)"
                         " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1)"
                         " + (SELECT COUNT(*) FROM purchase_returns WHERE supplier_id = $1)"
                         " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1)";
    // Receipts naming the supplier (refunds it paid back) likewise.
    k.use_count_sql = "SELECT (SELECT COUNT(*) FROM purchase_orders WHERE supplier_id = $1)"
                      " + (SELECT COUNT(*) FROM payments WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM receipts WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM deposits WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM purchase_returns WHERE supplier_id = $1)"
                      " + (SELECT COUNT(*) FROM debt_nettings WHERE entity_id = $1)"
                      " + (SELECT COUNT(*) FROM price_history WHERE supplier_id = $1)";
    // Receipts, deposits and price history are counted as uses but not searched for the answer's
    // document list.
    k.listed = {{"purchase_orders", {"supplier_id"}},
                {"payments", {"entity_id"}},
                {"purchase_returns", {"supplier_id"}},
                {"debt_nettings", {"entity_id"}}};
    k.lock_money = partner_locks::lock_supplier_money;
    k.debt_guard = deactivation::check_supplier_debt_cleared;
    k.not_found = "Không tìm thấy nhà cung cấp";
    k.code_taken = "Mã nhà cung cấp '{}' đã tồn tại";
    k.code_duplicate = "Mã nhà cung cấp đã tồn tại";
    k.fk_refusal = "Nhóm nhà cung cấp không tồn tại";
    k.save_failed = "Lưu nhà cung cấp thất bại: {}";
    k.update_failed = "";  // an UPDATE refused by the database is an internal error here
    k.frozen = "Không thể đổi công nợ đầu kỳ: nhà cung cấp đã phát sinh giao dịch (đơn/phiếu)";
    k.deleted = "Đã xoá hẳn nhà cung cấp";
    k.deactivated = "Nhà cung cấp đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng giao dịch (lịch "
                    "sử chứng từ được giữ nguyên).";
    k.in_use_prefix = "Nhà cung cấp đã phát sinh giao dịch nên không xoá hẳn được. ";
    k.group_code_taken = "Mã nhóm nhà cung cấp '{}' đã tồn tại";
    k.group_in_use = "Không xoá được nhóm đang có nhà cung cấp";
    k.group_not_found = "Không tìm thấy nhóm nhà cung cấp";
    return k;
}

// Puts one value into the "{}" of a text. The patterns are chosen at run time, so fmt cannot check
// them while compiling and needs fmt::runtime.
std::string partner_text(std::string_view pattern, std::string_view value) {
    return fmt::format(fmt::runtime(pattern), value);
}

// Reads an amount as 0 when it is NULL or when reading it raises a database error, so one bad
// figure does not fail the whole request.
double partner_lenient_double(const db::Row& r, std::string_view col) {
    try {
        return r.get<std::optional<double>>(col).value_or(0.0);
    } catch (const db::Error&) {
        return 0.0;
    }
}

// Turns a row of base_select or list_select into the JSON record by walking the columns of the
// kind. Both selects give the same column names, which lets the list and the single reads share
// this function.
json::object partner_json(const db::Row& r, const PartnerKind& kind) {
    json::object o;
    for (const auto& c : kind.columns) {
        // Creates the member at once, so the order of the columns table becomes the order in the
        // record.
        json::value& v = o[c.name];
        switch (c.kind) {
            case PartnerColumn::text: v = r.get<std::string>(c.name); break;
            case PartnerColumn::opt_text:
                if (auto t = r.get<std::optional<std::string>>(c.name))
                    v = *t;
                else
                    v = nullptr;
                break;
            case PartnerColumn::amount: v = r.get<std::optional<double>>(c.name).value_or(0.0); break;
            case PartnerColumn::days:
                // Read as 32 bits like the column, then widened to the integer type that the JSON
                // value takes.
                v = static_cast<std::int64_t>(r.get<std::optional<std::int32_t>>(c.name).value_or(0));
                break;
            case PartnerColumn::opt_instant:
                if (auto t = r.get<std::optional<std::int64_t>>(c.name))
                    v = *t;
                else
                    v = nullptr;
                break;
            case PartnerColumn::flag: v = r.get<std::optional<bool>>(c.name).value_or(false); break;
            case PartnerColumn::boolean: v = r.get<bool>(c.name); break;
            case PartnerColumn::instant: v = r.get<std::int64_t>(c.name); break;
        }
    }
    return o;
}

// Reads one partner with its live debt. Create and update call it on their own open transaction,
// so they see the row they have just written before it is committed.
std::optional<json::object> find_partner(db::Session& s, const PartnerKind& kind, std::string_view id) {
    auto row =
        s.query_opt(db::NamedStatement::shaped("partners.find_partner",
                                               kind.base_select + " WHERE " + std::string(kind.alias) + ".id = $1"),
                    id);
    if (!row) return std::nullopt;
    return partner_json(*row, kind);
}

http::Response partner_data_answer(json::value data) {
    json::object o;
    o["data"] = std::move(data);
    return http::json_value_response(o);
}

// A blank group or employee id means none; any other is kept as sent.
std::optional<std::string> partner_reference(std::optional<std::string> id) {
    if (!id || core::is_blank(*id)) return std::nullopt;
    return id;
}

// The typed code that counts, if there is one. With manual codes switched off, a typed code is
// ignored without an error: creation then generates one and an update keeps the stored one. With
// them on, " AB12 " becomes "AB12" and a blank code means none.
std::optional<std::string> typed_partner_code(bool manual, const std::optional<std::string>& code) {
    if (!manual || !code) return std::nullopt;
    auto t = core::trimmed(*code);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

// Built on the first call and kept until the program ends. C++ guarantees that simultaneous first
// calls build it once, and the reference stays valid for the handlers that hold on to it.
const PartnerKind& customer_kind() {
    static const PartnerKind k = make_customer_kind();
    return k;
}
const PartnerKind& supplier_kind() {
    static const PartnerKind k = make_supplier_kind();
    return k;
}

const std::string& customer_select_sql() { return customer_kind().base_select; }
const std::string& supplier_select_sql() { return supplier_kind().base_select; }

// Answers one page of partners with the total of all matches. The conditions are collected first
// and used by both the count and the page query; the debts are then read for the partners of that
// page alone.
http::Response list_partners(const state::AppState& st, http::Request& req, const PartnerKind& kind) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<core::MasterListQuery>(req);
    const auto debt = http::query_params<PartnerDebtQuery>(req);
    const auto paging = core::master_paging(q.page, q.limit);
    const std::string a(kind.alias);
    // Each typed word may be found in the code, the name or the phone, and a
    // phone also by its digits alone ("0903112233" finds "0903 112 233").
    // (The text of the partners' word index.)
    const core::SearchPlace places[] = {{{a + ".code || ' ' || " + a + ".name || ' ' || COALESCE(" + a +
                                          ".phone, '') || ' ' || " + core::phone_digits_sql(a + ".phone")}}};
    // Its values go into params first, which is why the placeholders of its SQL start at $1.
    const core::TextSearch search(q.search, core::SearchMode::every_word, places);
    db::ParamList params;
    for (const auto& v : search.values()) params.add(v);
    std::string where = search.sql(1) + core::active_filter_sql(q.all, q.is_active, a + ".is_active");
    // Adds the value before it asks for the size, so the number fits the new value: with two
    // parameters present, the third is added and the text says $3. The value itself is not written
    // into the SQL.
    auto condition = [&](const std::string& column, const std::string& value) {
        params.add(value);
        where += " AND " + column + " = $" + std::to_string(params.size());
    };
    // A salesperson with a limited scope gets only the customers they are in charge of. The
    // condition goes into the shared WHERE text, so the total is limited as well and does not
    // reveal how many others there are.
    if (kind.customer) {
        const auto scope = permissions::SalesScope::of(*st.pool, user.id());
        if (scope.limited()) condition("c.sales_employee_id", *scope.own_id());
    }
    // A blank group id filters nothing, as if it had not been sent.
    if (q.group_id && !core::is_blank(*q.group_id)) condition(a + "." + std::string(kind.group_column), *q.group_id);

    // The list's statements are named as every list's ("customers.list.count"):
    // their texts vary with the filters, the debts' read is one text per kind.
    const std::string count_name = std::string(kind.table) + ".list.count";
    const std::string page_name = std::string(kind.table) + ".list.page";
    const std::string debts_name = std::string(kind.table) + ".list.debts";
    // There are no joins here, so a condition added to where may use only columns of the partner
    // table itself. A condition on the group's or the employee's name would work in the page query
    // and fail in this one.
    const std::string count_sql = "SELECT COUNT(*) FROM " + std::string(kind.table) + " " + a + " WHERE " + where;

    // One snapshot for the page and the debts read beside it.
    auto tx = st.pool->begin();
    // PostgreSQL accepts the isolation level only before the first query of a transaction, so this
    // must stay ahead of the count. Repeatable read then gives the count, the page and the debts
    // the same state of the data, even if a receipt is saved in between.
    tx.exec(db::NamedStatement{"partners.list_snapshot", "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"});
    const auto total = tx.run(db::NamedStatement::shaped(count_name, count_sql), params)[0].get<std::int64_t>(0);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kind.sort_keys, kind.default_order);
    // A copy, because the count uses the filters without the two paging values; PostgreSQL refuses
    // parameters that a statement does not have.
    db::ParamList page_params = params;
    page_params.add(paging.limit);
    page_params.add(paging.offset);
    json::array rows;
    std::vector<std::string> ids;
    // The paging values follow the filters: with three filter parameters, the limit is $4 and the
    // offset $5.
    const std::string page_sql = kind.list_select + " WHERE " + where + " " + order + " LIMIT $" +
                                 std::to_string(params.size() + 1) + " OFFSET $" + std::to_string(params.size() + 2);
    for (auto r : tx.run(db::NamedStatement::shaped(page_name, page_sql), page_params)) {
        // Kept in a plain list beside the JSON rows, to be sent as the array of the debt query.
        ids.push_back(r.get<std::string>("id"));
        rows.push_back(partner_json(r, kind));
    }
    // The debts of the page's partners in one grouped read of their
    // documents; a picker that shows no debt asks for none.
    if (debt.with_debt.value_or(true)) {
        // An empty page has nobody whose debt could be read, so the query is saved.
        if (!ids.empty()) {
            std::unordered_map<std::string, double> debts;
            // The whole id list is bound as the one array parameter $1, so a page of 50 partners
            // costs one query instead of 50.
            for (auto r : tx.query(db::NamedStatement{debts_name, kind.page_debt_query}, ids))
                debts[r.get<std::string>(0)] = partner_lenient_double(r, "current_debt");
            // Matched by id, since the debt query promises no order. An id missing from the result
            // gets 0, because the map creates an absent entry with that value.
            for (auto& row : rows) row.as_object()["current_debt"] = debts[std::string(row.at("id").as_string())];
        }
    } else {
        // Removes the 0 that came from the NULL column; left in, it would read as a partner
        // without debts.
        for (auto& row : rows) row.as_object().erase("current_debt");
    }
    tx.commit();
    json::object o;
    o["data"] = std::move(rows);
    o["total"] = total;
    o["page"] = paging.page;
    o["limit"] = paging.limit;
    return http::json_value_response(o);
}

// Answers one partner with its live debt. For customers, the overdue figures as of now are added
// to the record; the list and the answers to writes do not carry them.
http::Response get_partner(const state::AppState& st, http::Request& req, const PartnerKind& kind) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    // Checked before the record is read, with the same "not found" text that a missing customer
    // gets, so the wording does not tell the two apart.
    if (kind.customer)
        permissions::require_in_sales_scope(*st.pool, user.id(), permissions::SalesRecord::customer, id,
                                            kind.not_found);
    auto c = st.pool->acquire();
    auto p = find_partner(c, kind, id);
    if (!p) throw AppError::not_found(std::string(kind.not_found));
    if (kind.customer) {
        const auto overdue = debt::customer_overdue_summary(c, id, auth::unix_now());
        (*p)["overdue_amount"] = overdue.overdue_amount;
        (*p)["overdue_orders"] = overdue.overdue_orders;
        (*p)["overdue_days"] = overdue.overdue_days;
    }
    return partner_data_answer(std::move(*p));
}

// Creates a partner from an input already decoded for its kind. The code, the date check, the
// INSERT and the reading back share one transaction, so a refusal at any of these steps leaves no
// partner behind.
http::Response create_partner(const state::AppState& st, const PartnerKind& kind, const PartnerInput& in) {
    // An absent name and one made of blanks end up the same, and both are refused before a
    // connection is taken for the write.
    const std::string name = core::trimmed(in.name.value_or(""));
    if (name.empty()) throw AppError::bad_request("Vui lòng nhập tên");
    const std::string id = core::new_ulid();
    const std::int64_t now = auth::unix_now();
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);

    std::optional<json::object> saved;
    try {
        auto tx = st.pool->begin();
        std::string code;
        if (auto typed = typed_partner_code(manual, in.code)) {
            // Gives the refusal that quotes the code. It is thrown as an AppError, so the catch
            // for database errors below does not change it.
            if (codes::typed_code_taken(tx, kind.table, *typed))
                throw AppError::conflict(partner_text(kind.code_taken, *typed));
            code = *typed;
        } else {
            // Allocated on the same transaction as the INSERT, so the number and the row that uses
            // it are committed together or not at all.
            code = codes::allocate_code(tx, kind.series);
        }
        // An absent date and a JSON null both become "no date" here, since a new partner has no
        // stored date to keep. A date in the future is refused.
        const auto date = check_opening_balance_date(in.opening_balance_date.value_or(std::nullopt));
        const double opening = in.opening_balance.value_or(0.0);
        const std::int32_t days = in.credit_days.value_or(0);
        // The optional texts go in as they are and become NULL when absent, while the amounts and
        // days become 0. The order must match $1 onwards of the statement for the kind.
        if (kind.customer)
            tx.exec(kPartnersInsertCustomer, id, code, name, in.address, in.phone, in.email, in.tax_code,
                    partner_reference(in.group_id), partner_reference(in.sales_employee_id),
                    in.credit_limit.value_or(0.0), days, opening, in.no_credit.value_or(false), in.note, now, date);
        else
            tx.exec(kPartnersInsertSupplier, id, code, name, in.address, in.phone, in.email, in.tax_code,
                    partner_reference(in.group_id), in.credit_limit.value_or(0.0), days, opening, in.note, now, date);
        // Read back through base_select, so the answer has the joined names and the computed debt
        // in the same shape as a later read.
        saved = find_partner(tx, kind, id);
        if (!saved) throw core::Failure("create_partner: the new row is gone");
        tx.commit();
    } catch (const db::Error& e) {
        // Passed on untouched: turning it into a refusal would blame the user's data for a clash
        // between two transactions that may succeed on a new try.
        if (e.is_deadlock()) throw;
        // Two creations can both find a typed code free and then insert it. The database refuses
        // the later one, and the answer is a conflict that does not quote the code.
        if (e.is_unique_violation()) throw AppError::conflict(std::string(kind.code_duplicate));
        if (e.is_foreign_key_violation()) throw AppError::bad_request(std::string(kind.fk_refusal));
        throw AppError::bad_request(partner_text(kind.save_failed, e.what()));
    }
    return partner_data_answer(std::move(*saved));
}

// Applies a partial update: absent fields keep their stored values. The steps depend on their
// order: locks, then the checks on the locked row, then a single UPDATE, then the reading back and
// the commit. An exception before the commit leaves the partner as it was. A null scope means that
// no sales scope is checked here.
http::Response update_partner(const state::AppState& st, const std::string& id, const PartnerKind& kind,
                              PartnerInput in, const permissions::SalesScope* scope) {
    const std::int64_t now = auth::unix_now();
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);
    const std::string table(kind.table);

    // Lock, then read: the partner's money key (receipts settling its opening
    // debt take it too), then its row. Every decision below is on the row as
    // it is now, and money is never written back from an older read.
    auto tx = st.pool->begin();
    // Money key before row lock, the same order as in delete_partner. If the two took them the
    // other way round, each could hold one lock and wait for the other's.
    kind.lock_money(tx, id);
    auto stored = tx.query_opt(
        db::NamedStatement::shaped("partners.lock_partner_opening",
                                   "SELECT opening_balance, opening_remaining, opening_balance_date, is_active FROM " +
                                       table + " WHERE id = $1 FOR UPDATE"),
        id);
    if (!stored) throw AppError::not_found(std::string(kind.not_found));
    // Done after the row is locked, so the employee in charge cannot change between this check and
    // the UPDATE.
    if (scope && kind.customer) scope->require_sees(tx, permissions::SalesRecord::customer, id, kind.not_found);
    const double stored_opening = partner_lenient_double(*stored, "opening_balance");

    // Opening balance: within 0.001 it is a resend; a real change needs a
    // partner without documents, and only then moves the unsettled part too.
    std::optional<double> opening;    // written when given
    std::optional<double> remaining;  // written only when the balance changes
    if (in.opening_balance) {
        opening = *in.opening_balance;
        // With 500000 stored, 500000.0005 differs by 0.0005 and passes even for a partner with
        // documents; opening_remaining is left alone. Sending 600000 differs by 100000, so the
        // partner must have no documents, and both columns then become 600000.
        if (std::fabs(*in.opening_balance - stored_opening) > 0.001) {
            if (tx.query_one(db::NamedStatement::shaped("partners.freeze_count", kind.freeze_count_sql), id)
                    .get<std::int64_t>(0) > 0)
                throw AppError::conflict(std::string(kind.frozen));
            remaining = *in.opening_balance;
        }
    }
    const bool date_given = in.opening_balance_date.has_value();
    // Three cases: an absent date leaves date_given false and the stored date stays; a JSON null
    // gives true with no date, which clears it; a real date is checked and written. A number of 0
    // or below clears it like null.
    const auto date = date_given ? check_opening_balance_date(*in.opening_balance_date) : std::nullopt;

    // Only the step from active to inactive asks for cleared debts. An absent is_active is not
    // equal to false, and a partner that is already inactive can be saved again without this
    // check.
    if (stored->get<bool>("is_active") && in.is_active == false) kind.debt_guard(tx, id, kind.debt_query);

    std::optional<std::string> code;
    if (auto typed = typed_partner_code(manual, in.code)) {
        // The partner's own id is left out, so sending its present code back is no clash.
        if (codes::typed_code_taken(tx, kind.table, *typed, id))
            throw AppError::conflict(partner_text(kind.code_taken, *typed));
        code = *typed;
    }

    // Only what the body gives is written; a group or employee id kept from
    // the row that is blank becomes NULL, as it always reads.
    const std::string g(kind.group_column);
    // The numbers beside the lines must match the placeholders in the UPDATE below. A parameter
    // inserted in the middle shifts all those after it, so new ones belong at the end.
    db::ParamList p(in.name, in.address, in.phone, in.email, in.tax_code);  // $1..$5
    // COALESCE could not tell "not sent" from "sent as blank", as both arrive as NULL. This flag
    // separates them: a blank group gives TRUE with NULL and clears the column, while an absent
    // one gives FALSE and keeps it.
    p.add(in.group_id.has_value());                                         // $6
    p.add(partner_reference(in.group_id));                                  // $7
    p.add(in.credit_limit);                                                 // $8
    p.add(in.credit_days);                                                  // $9
    p.add(opening);                                                         // $10
    p.add(remaining);                                                       // $11
    p.add(in.note);                                                         // $12
    p.add(in.is_active);                                                    // $13
    p.add(code);                                                            // $14
    p.add(now);                                                             // $15
    p.add(date_given);                                                      // $16
    p.add(date);                                                            // $17
    p.add(id);                                                              // $18
    // COALESCE keeps the stored value where the parameter is NULL. An empty text is not NULL in
    // PostgreSQL, so an address sent as "" is stored as empty. For the credit fields the extra 0
    // also replaces a NULL that was stored before.
    std::string sql =
        "UPDATE " + table +
        " SET name = COALESCE($1, name), address = COALESCE($2, address), phone = COALESCE($3, phone),"
        " email = COALESCE($4, email), tax_code = COALESCE($5, tax_code), " +
        g + " = CASE WHEN $6 THEN $7 WHEN BTRIM(" + g + ") = '' THEN NULL ELSE " + g + " END," +
        " credit_limit = COALESCE($8, credit_limit, 0), credit_days = COALESCE($9, credit_days, 0),"
        " opening_balance = COALESCE($10, opening_balance), opening_remaining = COALESCE($11, opening_remaining),"
        " note = COALESCE($12, note), is_active = COALESCE($13, is_active), code = COALESCE($14, code),"
        " updated_at = $15, opening_balance_date = CASE WHEN $16 THEN $17 ELSE opening_balance_date END";
    // These columns exist only for customers, so the supplier statement ends at $18. The employee
    // uses the same pair of flag and value as the group.
    if (kind.customer) {
        p.add(in.sales_employee_id.has_value());         // $19
        p.add(partner_reference(in.sales_employee_id));  // $20
        p.add(in.no_credit);                             // $21
        sql += ", sales_employee_id = CASE WHEN $19 THEN $20 WHEN BTRIM(sales_employee_id) = '' THEN NULL"
               " ELSE sales_employee_id END,"
               " no_credit = COALESCE($21, no_credit)";
    }
    // Added last, because the customer columns above still belong to the SET list; the id had its
    // number $18 before them.
    sql += " WHERE id = $18";
    try {
        tx.run(db::NamedStatement::shaped("partners.update_partner", sql), p);
    } catch (const db::Error& e) {
        // A deadlock stays the retry answer; a refused group or employee is
        // the user's to fix, for both kinds.
        if (e.is_deadlock()) throw;
        if (e.is_foreign_key_violation()) throw AppError::bad_request(std::string(kind.fk_refusal));
        // An empty pattern marks the kind whose other database errors go on as they are; that is
        // the supplier. For customers the message is put into the refusal text.
        if (kind.update_failed.empty()) throw;
        throw AppError::bad_request(partner_text(kind.update_failed, e.what()));
    }
    // Read inside the transaction, while the locks are still held, so the answer shows exactly
    // this update and not a later one.
    auto saved = find_partner(tx, kind, id);
    if (!saved) throw core::Failure("update_partner: the updated row is gone");
    tx.commit();
    return partner_data_answer(std::move(*saved));
}

// Asks the permission rules whether this user may write this customer, and passes suppliers
// through at once. The rules receive both whether the body names an employee and which one, so
// that "not sent" and "sent as blank" stay different.
void require_partner_owner_write(const state::AppState& st, std::string_view user_id, const PartnerKind& kind,
                                 std::string_view id, const PartnerInput& in) {
    if (!kind.customer) return;
    // A blank employee id is written as nobody in charge.
    permissions::require_sales_owner_write(*st.pool, user_id, permissions::SalesRecord::customer, id,
                                           {in.sales_employee_id.has_value(), partner_reference(in.sales_employee_id)},
                                           kind.not_found);
}

// Deletes a partner that nothing refers to; one that is in use is made inactive instead, provided
// its debts are cleared. Success is therefore answered in two shapes, with "deleted" or with
// "deactivated" and the documents in the way. As in update_partner, a null scope means that no
// sales scope is checked.
http::Response delete_partner(const state::AppState& st, const std::string& id, const PartnerKind& kind,
                              const permissions::SalesScope* scope) {
    const std::string table(kind.table);
    // Finishes the deletion as a deactivation on the transaction it is given, and commits it. The
    // caller must already hold the money lock on that transaction, because the debt is checked
    // here and must not change before the commit.
    auto deactivate = [&](db::Tx& tx) {
        try {
            kind.debt_guard(tx, id, kind.debt_query);
        } catch (const AppError& e) {
            // Only a refusal over open debts gets the opening sentence that explains why the
            // partner was not simply deleted; other errors pass unchanged.
            if (e.kind() != AppError::Kind::Conflict) throw;
            throw AppError::conflict(std::string(kind.in_use_prefix) + e.message());
        }
        if (tx.exec(
                db::NamedStatement::shaped("partners.deactivate_partner",
                                           "UPDATE " + table + " SET is_active = FALSE, updated_at = $2 WHERE id = $1"),
                id, auth::unix_now()) == 0)
            throw AppError::not_found("Không tìm thấy bản ghi");
        // Searched before the commit, so the documents belong to the same locked state as the
        // decision.
        auto docs = blockers::find_referencing_documents(tx, kind.listed, id);
        tx.commit();
        json::array refs;
        for (const auto& r : docs.refs)
            refs.push_back(json::object{{"doc_type", r.doc_type}, {"id", r.id}, {"no", r.no}});
        json::object o;
        o["deactivated"] = true;
        o["message"] = std::string(kind.deactivated);
        o["refs"] = std::move(refs);
        // How many documents were found beyond the listed ones: with a total of 12 and 5 listed,
        // 7. The lower bound of 0 keeps the answer from going negative.
        o["refs_more"] = std::max<std::int64_t>(0, docs.total - static_cast<std::int64_t>(docs.refs.size()));
        return http::json_value_response(o);
    };

    // The money key first: a voucher being written for the partner holds it,
    // and the count below then sees that voucher instead of deleting the
    // partner under it.
    try {
        auto tx = st.pool->begin();
        kind.lock_money(tx, id);
        // Remembered rather than refused at once, since the scope check and the use count come
        // first. The row lock also holds off new rows whose foreign key points at this partner.
        const bool exists =
            tx.query_opt(db::NamedStatement::shaped("partners.lock_partner",
                                                    "SELECT id FROM " + table + " WHERE id = $1 FOR UPDATE"),
                         id)
                .has_value();
        if (exists && scope && kind.customer)
            scope->require_sees(tx, permissions::SalesRecord::customer, id, kind.not_found);
        // Runs for a missing partner as well. If documents still carry its id, the deactivation
        // then updates no row and gives its own "not found" answer.
        if (tx.query_one(db::NamedStatement::shaped("partners.use_count", kind.use_count_sql), id)
                .get<std::int64_t>(0) > 0)
            return deactivate(tx);
        if (!exists ||
            tx.exec(db::NamedStatement::shaped("partners.delete_partner", "DELETE FROM " + table + " WHERE id = $1"),
                    id) == 0)
            throw AppError::not_found(std::string(kind.not_found));
        tx.commit();
    } catch (const db::Error& e) {
        // Other database errors, deadlocks among them, are passed on; only a reference from
        // another table leads to deactivation.
        if (!e.is_foreign_key_violation()) throw;
        // A table not counted above still names the partner: keep it.
        auto tx = st.pool->begin();
        // The failed DELETE has aborted the first transaction, and PostgreSQL runs nothing more in
        // it. The new transaction holds no locks yet, so the money key must be taken again before
        // the debt is checked.
        kind.lock_money(tx, id);
        return deactivate(tx);
    }
    json::object o;
    o["deleted"] = true;
    o["message"] = std::string(kind.deleted);
    return http::json_value_response(o);
}

// Finds up to ten partners of the same kind with the given tax code, oldest first, so that a form
// can warn about a double entry. It only reports them and refuses nothing. A blank tax code gives
// an empty list without a query, as partners without one are not duplicates of each other.
http::Response check_partner_tax_code(const state::AppState& st, http::Request& req, const PartnerKind& kind) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<core::TaxCodeCheckQuery>(req);
    const std::string tax = core::trimmed(q.tax_code);
    json::array out;
    if (!tax.empty()) {
        // A salesperson is told of their own customers only, as their list shows them.
        const bool customers = kind.table == std::string_view("customers");
        const auto scope = permissions::SalesScope::of(*st.pool, user.id());
        // The tax code is $1 and the partner to leave out is $2, so that a partner being edited is
        // not reported as its own duplicate.
        db::ParamList params(tax, q.exclude_id.value_or(""));
        std::string own;
        if (customers && scope.limited()) {
            params.add(*scope.own_id());
            // The 3 is the parameter number put into the condition: the employee id was added
            // third, after the two above.
            own = " AND " +
                  fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::customer)), 3);
        }
        auto c = st.pool->acquire();
        // The alias is c for suppliers too, unlike in their list, because this text is shared by
        // both kinds and names its columns through c.
        for (auto r : c.run(db::NamedStatement::shaped("partners.same_tax_code",
                                                       "SELECT c.id, c.code, c.name FROM " + std::string(kind.table) +
                                                           " c WHERE c.tax_code = $1 AND c.id <> $2" + own +
                                                           " ORDER BY c.created_at LIMIT 10"),
                            params))
            out.push_back(json::object{
                {"id", r.get<std::string>(0)}, {"code", r.get<std::string>(1)}, {"name", r.get<std::string>(2)}});
    }
    return partner_data_answer(std::move(out));
}

// Lists all groups of the kind without paging, ordered by code and then by name.
http::Response list_partner_groups(const state::AppState& st, const PartnerKind& kind) {
    json::array out;
    auto c = st.pool->acquire();
    for (auto r : c.query(db::NamedStatement::shaped("partners.list_groups", "SELECT id, code, name, created_at FROM " +
                                                                                 std::string(kind.group_table) +
                                                                                 " ORDER BY code, name"))) {
        json::object g{
            {"id", r.get<std::string>(0)}, {"name", r.get<std::string>(2)}, {"created_at", r.get<std::int64_t>(3)}};
        // The code may be NULL in the table, and the member is then written as null instead of
        // being left out.
        if (auto code = r.get<std::optional<std::string>>(1))
            g["code"] = *code;
        else
            g["code"] = nullptr;
        out.push_back(std::move(g));
    }
    return partner_data_answer(std::move(out));
}

// Creates a group with the typed code or, without one, the next of its series. Typed group codes
// do not depend on the setting for manual codes, which applies to the partners themselves.
http::Response create_partner_group(const state::AppState& st, http::Request& req, const PartnerKind& kind) {
    auth::require_user(st, req);
    const auto in = groups::validate_group_request(groups::read_group_request(req));
    auto tx = st.pool->begin();
    // Allocated on the transaction that also inserts the group, so the two are committed together.
    const std::string code = in.code ? *in.code : codes::allocate_code(tx, kind.group_series);
    // Only a typed code needs this check. The refusal is a BadRequest here, whereas a partner's
    // taken code is a Conflict.
    if (in.code && codes::typed_code_taken(tx, kind.group_table, code))
        throw AppError::bad_request(partner_text(kind.group_code_taken, code));
    const std::string id = core::new_ulid();
    const std::int64_t now = auth::unix_now();
    tx.exec(db::NamedStatement::shaped("partners.insert_group",
                                       "INSERT INTO " + std::string(kind.group_table) +
                                           " (id, code, name, created_at) VALUES ($1, $2, $3, $4)"),
            id, code, in.name, now);
    tx.commit();
    return partner_data_answer(json::object{{"id", id}, {"code", code}, {"name", in.name}, {"created_at", now}});
}

// Renames a group and, when the body has a code, changes that as well. The answer holds the id and
// the new name but not the code.
http::Response update_partner_group(const state::AppState& st, http::Request& req, const PartnerKind& kind) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto in = groups::validate_group_request(groups::read_group_request(req));
    const std::string table(kind.group_table);
    auto tx = st.pool->begin();
    std::int64_t changed = 0;
    // Without a code the statement does not mention the column, so the stored one stays.
    if (!in.code) {
        changed = tx.exec(
            db::NamedStatement::shaped("partners.rename_group", "UPDATE " + table + " SET name = $1 WHERE id = $2"),
            in.name, id);
    } else {
        // Leaves out the group's own row, so its code can be sent again or change its letter case.
        // This comes before the group is known to exist, so a taken code is reported first even
        // for an unknown id.
        if (codes::typed_code_taken(tx, kind.group_table, *in.code, id))
            throw AppError::bad_request(partner_text(kind.group_code_taken, *in.code));
        changed = tx.exec(db::NamedStatement::shaped("partners.update_group",
                                                     "UPDATE " + table + " SET name = $1, code = $2 WHERE id = $3"),
                          in.name, *in.code, id);
    }
    // No row matched the id; the exception leaves before the commit.
    if (changed == 0) throw AppError::not_found(std::string(kind.group_not_found));
    tx.commit();
    return partner_data_answer(json::object{{"id", id}, {"name", in.name}});
}

// Deletes a group only when no partner belongs to it. Unlike partners, groups have no inactive
// state to fall back on, so a group in use is refused.
http::Response delete_partner_group(const state::AppState& st, http::Request& req, const PartnerKind& kind) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The group row locked first: a partner being saved into the group waits
    // on it, so the count sees every member.
    auto tx = st.pool->begin();
    const bool exists = tx.query_opt(db::NamedStatement::shaped("partners.lock_group",
                                                                "SELECT id FROM " + std::string(kind.group_table) +
                                                                    " WHERE id = $1 FOR UPDATE"),
                                     id)
                            .has_value();
    // Inactive partners count as well, because the condition looks at the group column alone. It
    // runs even when the group row is missing, so partners that still name it give the "in use"
    // answer.
    if (tx.query_one(db::NamedStatement::shaped("partners.group_member_count",
                                                "SELECT COUNT(*) FROM " + std::string(kind.table) + " WHERE " +
                                                    std::string(kind.group_column) + " = $1"),
                     id)
            .get<std::int64_t>(0) > 0)
        throw AppError::conflict(std::string(kind.group_in_use));
    if (!exists ||
        tx.exec(db::NamedStatement::shaped("partners.delete_group",
                                           "DELETE FROM " + std::string(kind.group_table) + " WHERE id = $1"),
                id) == 0)
        throw AppError::not_found(std::string(kind.group_not_found));
    tx.commit();
    json::object o;
    o["message"] = "Đã xoá";
    return http::json_value_response(o);
}

// Registers the handlers of one kind under names made from its word: "customer" gives
// list_customers, get_customer, check_customer_tax_code and create_customer_group among others.
// Create and update are passed in by the caller, because their bodies differ between the kinds,
// while the others call the shared functions above.
void register_partner_handlers(route_table::HandlerRegistry& r, const PartnerKind& kind, std::string_view word,
                               route_table::AppHandler create, route_table::AppHandler update) {
    const std::string w(word);
    const PartnerKind* k = &kind;  // the kinds are function-local statics: they outlive the registry
    // The lambdas copy the pointer k; capturing the parameter kind by reference is avoided, as
    // they run long after this function has returned.
    r.emplace("list_" + w + "s",
              [k](const state::AppState& st, http::Request& req) { return list_partners(st, req, *k); });
    r.emplace("create_" + w, std::move(create));
    r.emplace("get_" + w, [k](const state::AppState& st, http::Request& req) { return get_partner(st, req, *k); });
    r.emplace("update_" + w, std::move(update));
    r.emplace("delete_" + w, [k](const state::AppState& st, http::Request& req) {
        auto user = mervane::auth::require_user(st, req);
        const std::string id(req.param("id"));
        // A first check before the deletion opens its transaction; delete_partner repeats it under
        // the row lock, where the employee in charge can no longer change.
        if (k->customer)
            permissions::require_in_sales_scope(*st.pool, user.id(), permissions::SalesRecord::customer, id,
                                                k->not_found);
        // Lives on this handler's stack, which is enough because delete_partner uses the pointer
        // only during the call.
        const auto scope = permissions::SalesScope::of(*st.pool, user.id());
        return delete_partner(st, id, *k, &scope);
    });
    r.emplace("check_" + w + "_tax_code",
              [k](const state::AppState& st, http::Request& req) { return check_partner_tax_code(st, req, *k); });
    r.emplace("list_" + w + "_groups", [k](const state::AppState& st, http::Request& req) {
        mervane::auth::require_user(st, req);
        return list_partner_groups(st, *k);
    });
    r.emplace("create_" + w + "_group",
              [k](const state::AppState& st, http::Request& req) { return create_partner_group(st, req, *k); });
    r.emplace("update_" + w + "_group",
              [k](const state::AppState& st, http::Request& req) { return update_partner_group(st, req, *k); });
    r.emplace("delete_" + w + "_group",
              [k](const state::AppState& st, http::Request& req) { return delete_partner_group(st, req, *k); });
}

}  // namespace mervane::partners
