// The payment list and one payment with its lines and allocations.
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

// One row per payment: the other tables are joined by id with LEFT JOIN, so a missing account,
// code or order leaves nulls and not a lost payment. The type conditions let only the customer or
// the supplier join match, which decides entity_name. Line counts and line codes come from
// subqueries, so that several lines do not multiply the row. If the header's code gives no name,
// the lines' names are used, each once: lines coded Rent, Rent and Power give those two names with
// a comma between.
constexpr std::string_view kPaymentRowSql =
    "SELECT p.id, p.payment_no, p.payment_date, p.payment_type, p.entity_id, COALESCE(c.name, s.name) AS entity_name,"
    " p.account_id, a.name AS account_name, p.expense_code_id,"
    " COALESCE(ec.name, (SELECT string_agg(DISTINCT lec.name, ', ') FROM payment_lines pl"
    " JOIN expense_codes lec ON lec.id = pl.expense_code_id WHERE pl.voucher_id = p.id)) AS expense_code_name,"
    " p.amount, p.description, p.purchase_order_id, po.order_no AS purchase_order_no, p.created_by, p.created_at,"
    " p.payee, COALESCE(p.is_opening_balance, FALSE) AS is_opening_balance,"
    " (SELECT COUNT(*) FROM payment_lines pl WHERE pl.voucher_id = p.id) AS line_count,"
    " COALESCE(p.updated_at, p.created_at) AS version_at"
    " FROM payments p"
    " LEFT JOIN customers c ON p.entity_id = c.id AND p.payment_type = 'customer'"
    " LEFT JOIN suppliers s ON p.entity_id = s.id AND p.payment_type = 'supplier'"
    " LEFT JOIN accounts a ON p.account_id = a.id"
    " LEFT JOIN expense_codes ec ON p.expense_code_id = ec.id"
    " LEFT JOIN purchase_orders po ON p.purchase_order_id = po.id";

// On the left the name a request may give in sort_by, on the right the SQL column it stands for.
// The alias p must match the one in kPaymentRowSql.
constexpr std::pair<std::string_view, std::string_view> kPaymentSortColumns[] = {
    {"payment_no", "p.payment_no"},
    {"payment_date", "p.payment_date"},
    {"payment_type", "p.payment_type"},
    {"amount", "p.amount"},
};

// Given by position, in the order of VoucherReadKind's members. The expense code filter looks at
// the header and at the lines, because a payment of several lines has no code in its header;
// EXISTS keeps such a payment to one row even if two lines match. Both ${0} marks stand for the
// same parameter. The last member, the sales scope filter, is left out and so stays empty for
// payments.
constexpr voucher_lines::VoucherReadKind kPaymentReads{
    voucher_kinds::VoucherKind::payment,
    "payments",
    "p",
    "payment_type",
    "payment_no",
    "payment_date",
    kPaymentRowSql,
    kPaymentSortColumns,
    "SELECT purchase_order_id FROM payment_allocations WHERE payment_id = $1",
    "(p.expense_code_id = ${0} OR EXISTS (SELECT 1 FROM payment_lines fl WHERE fl.voucher_id = p.id"
    " AND fl.expense_code_id = ${0}))",
    "Không tìm thấy phiếu chi"};

// Columns are read by name, so their order in the SELECT is free but the aliases are not. The
// version_at column is not copied, as PaymentRow has no member for it.
PaymentRow payment_row_from(const db::Row& r) {
    PaymentRow row;
    row.id = r.get<std::string>("id");
    row.payment_no = r.get<std::string>("payment_no");
    row.payment_date = r.get<std::int64_t>("payment_date");
    row.payment_type = r.get<std::string>("payment_type");
    row.entity_id = r.get<std::optional<std::string>>("entity_id");
    row.entity_name = r.get<std::optional<std::string>>("entity_name");
    row.account_id = r.get<std::string>("account_id");
    row.account_name = r.get<std::optional<std::string>>("account_name");
    row.expense_code_id = r.get<std::optional<std::string>>("expense_code_id");
    row.expense_code_name = r.get<std::optional<std::string>>("expense_code_name");
    row.amount = r.get<double>("amount");
    row.description = r.get<std::optional<std::string>>("description");
    row.purchase_order_id = r.get<std::optional<std::string>>("purchase_order_id");
    row.purchase_order_no = r.get<std::optional<std::string>>("purchase_order_no");
    row.created_by = r.get<std::optional<std::string>>("created_by");
    row.created_at = r.get<std::int64_t>("created_at");
    row.payee = r.get<std::optional<std::string>>("payee");
    // Can be read as a plain bool because the SELECT turns a null flag into FALSE.
    row.is_opening_balance = r.get<bool>("is_opening_balance");
    row.line_count = r.get<std::int64_t>("line_count");
    return row;
}

boost::json::object payment_row_json(const PaymentRow& row) {
    // The encoder gives text while the shared reads want an object they can add members to, so the
    // text is parsed back. This keeps member names and formats in one place, the record.
    return boost::json::parse(core::encode_json(row)).as_object();
}

// Has the exact signature of VoucherRowJson, so its address can be passed to the shared list and
// detail reads.
boost::json::object payment_json_of_row(const db::Row& r) { return payment_row_json(payment_row_from(r)); }

}  // namespace

// GET /api/payments
http::Response list_payments(const state::AppState& st, http::Request& req) {
    (void)auth::require_user(st, req);
    // The query is decoded before a connection is taken from the pool.
    const auto q = http::query_params<PaymentListQuery>(req);
    auto c = st.pool->acquire();
    // The filter is filled by position, with payment_type in the place of voucher_type. The last
    // member, sales_scope_of, is not given, so this list is not narrowed to one salesperson.
    return http::page_response(
        voucher_lines::list_vouchers(c, kPaymentReads,
                                     {q.page, q.limit, q.search, q.account_id, q.payment_type, q.entity_id,
                                      q.expense_code_id, q.from_date, q.to_date, q.sort_by, q.sort_dir},
                                     payment_json_of_row));
}

// GET /api/payments/:id
http::Response get_payment(const state::AppState& st, http::Request& req) {
    (void)auth::require_user(st, req);
    auto c = st.pool->acquire();
    // An unknown id ends in voucher_detail's NotFound, with the text from kPaymentReads, so there
    // is no null case to handle here.
    return http::json_value_response(
        voucher_lines::voucher_detail(c, kPaymentReads, req.param("id"), payment_json_of_row));
}

}  // namespace mervane::handlers::vouchers_api
