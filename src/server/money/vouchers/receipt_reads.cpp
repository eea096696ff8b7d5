// The receipt list and one receipt with its lines and allocations.
#include <boost/json/array.hpp>
#include <cmath>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "money/voucher_lines/voucher_reads.hpp"
#include "money/vouchers/dto.hpp"
#include "money/vouchers/handlers.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::vouchers_api {

using core::AppError;

namespace {

// The partner's name depends on the receipt type: customers join only for 'customer' and suppliers
// only for 'supplier', so any other type has a null entity_name even when entity_id is set. The
// left joins keep a receipt whose partner, account or order is not found. version_at falls back to
// created_at for a receipt that was not updated yet.
constexpr std::string_view kReceiptRowSql =
    "SELECT r.id, r.receipt_no, r.receipt_date, r.receipt_type, r.entity_id, COALESCE(c.name, s.name) AS entity_name,"
    " r.account_id, a.name AS account_name, r.amount, r.description, r.sale_order_id, so.order_no AS sale_order_no,"
    " r.created_by, r.created_at, r.payee, COALESCE(r.is_opening_balance, FALSE) AS is_opening_balance,"
    " r.expense_code_id, (SELECT COUNT(*) FROM receipt_lines rl WHERE rl.voucher_id = r.id) AS line_count,"
    " COALESCE(r.updated_at, r.created_at) AS version_at"
    " FROM receipts r"
    " LEFT JOIN customers c ON r.entity_id = c.id AND r.receipt_type = 'customer'"
    " LEFT JOIN suppliers s ON r.entity_id = s.id AND r.receipt_type = 'supplier'"
    " LEFT JOIN accounts a ON r.account_id = a.id"
    " LEFT JOIN sale_orders so ON r.sale_order_id = so.id";

// Maps a sort name from the request to a column of kReceiptRowSql; sort_by=amount sorts by
// r.amount. The alias is needed, as the query joins other tables.
constexpr std::pair<std::string_view, std::string_view> kReceiptSortColumns[] = {
    {"receipt_no", "r.receipt_no"},
    {"receipt_date", "r.receipt_date"},
    {"receipt_type", "r.receipt_type"},
    {"amount", "r.amount"},
};

// Whose receipt it is, as the sales scope says.
const voucher_lines::VoucherReadKind kReceiptReads{
    voucher_kinds::VoucherKind::receipt,
    "receipts",
    "r",
    "receipt_type",
    "receipt_no",
    "receipt_date",
    kReceiptRowSql,
    kReceiptSortColumns,
    "SELECT sale_order_id FROM receipt_allocations WHERE receipt_id = $1",
    "",
    "Không tìm thấy phiếu thu",
    permissions::sales_scope_condition(permissions::SalesRecord::receipt)};

// Reads by column name, so a name changed in kReceiptRowSql must change here too. Columns that can
// be null, such as the joined names, go into optionals. is_opening_balance and line_count can be
// plain because COALESCE and COUNT do not yield null.
ReceiptRow receipt_row_from(const db::Row& r) {
    ReceiptRow row;
    row.id = r.get<std::string>("id");
    row.receipt_no = r.get<std::string>("receipt_no");
    row.receipt_date = r.get<std::int64_t>("receipt_date");
    row.receipt_type = r.get<std::string>("receipt_type");
    row.entity_id = r.get<std::optional<std::string>>("entity_id");
    row.entity_name = r.get<std::optional<std::string>>("entity_name");
    row.account_id = r.get<std::string>("account_id");
    row.account_name = r.get<std::optional<std::string>>("account_name");
    row.amount = r.get<double>("amount");
    row.description = r.get<std::optional<std::string>>("description");
    row.sale_order_id = r.get<std::optional<std::string>>("sale_order_id");
    row.sale_order_no = r.get<std::optional<std::string>>("sale_order_no");
    row.created_by = r.get<std::optional<std::string>>("created_by");
    row.created_at = r.get<std::int64_t>("created_at");
    row.payee = r.get<std::optional<std::string>>("payee");
    row.is_opening_balance = r.get<bool>("is_opening_balance");
    row.expense_code_id = r.get<std::optional<std::string>>("expense_code_id");
    row.line_count = r.get<std::int64_t>("line_count");
    return row;
}

// Goes through text: the row is encoded by the codec and parsed back, so the object has the field
// names and the null handling that the codec gives ReceiptRow.
boost::json::object receipt_row_json(const ReceiptRow& row) {
    return boost::json::parse(core::encode_json(row)).as_object();
}

boost::json::object receipt_json_of_row(const db::Row& r) { return receipt_row_json(receipt_row_from(r)); }

}  // namespace

// A receipt outside the caller's scope gets the same not-found text as one that does not exist, so
// the answer does not reveal that it exists. A user without limits returns before a connection is
// taken.
void require_receipt_in_sales_scope(const state::AppState& st, std::string_view user_id, std::string_view id) {
    const auto scope = permissions::SalesScope::of(*st.pool, user_id);
    if (!scope.limited()) return;
    auto c = st.pool->acquire();
    // Only a result equal to false is refused here; with any other result the caller goes on to
    // its own lookup.
    if (scope.holds(c, permissions::SalesRecord::receipt, id) == false)
        throw AppError::not_found(std::string(kReceiptReads.not_found));
}

// GET /api/receipts
http::Response list_receipts(const state::AppState& st, http::Request& req) {
    // The user is checked before the query is read, so a request without a valid login is refused
    // before its parameters are judged.
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<ReceiptListQuery>(req);
    // Limited as the sale order list is: a salesperson sees the money of
    // their own orders and customers only.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    // The filter is filled by position, so these values must keep the order of its fields. The
    // nullopt holds the place of a filter this list does not offer, and own_id comes last to
    // narrow the rows to the caller's scope.
    return http::page_response(
        voucher_lines::list_vouchers(c, kReceiptReads,
                                     {q.page, q.limit, q.search, q.account_id, q.receipt_type, q.entity_id,
                                      std::nullopt, q.from_date, q.to_date, q.sort_by, q.sort_dir, scope.own_id()},
                                     receipt_json_of_row));
}

// GET /api/receipts/:id
http::Response get_receipt(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    // A caller who may not open the order or the customer does not see its
    // money either.
    require_receipt_in_sales_scope(st, user.id(), req.param("id"));
    // Taken only after the scope check has returned and let go of its own connection, so this
    // function does not hold two at once.
    auto c = st.pool->acquire();
    return http::json_value_response(
        voucher_lines::voucher_detail(c, kReceiptReads, req.param("id"), receipt_json_of_row));
}

}  // namespace mervane::handlers::vouchers_api
