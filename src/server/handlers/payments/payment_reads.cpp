// The payment list and one payment with its lines and allocations.
#include <boost/json/array.hpp>
#include <cmath>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "core/app_error.hpp"
#include "core/json_codec.hpp"
#include "core/list_query.hpp"
#include "core/unicode_space.hpp"
#include "db/params.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "handlers/payments/dto.hpp"
#include "handlers/payments/handlers.hpp"
#include "http/json_io.hpp"
#include "voucher_lines/line_store.hpp"

namespace mervane::handlers::payments {

using core::AppError;

namespace {

// Shared by the list and the detail, which append their own WHERE. A party is joined only when
// payment_type matches its table, so an id present in both customers and suppliers still yields
// one name. Without an expense code on the payment itself, the distinct names from its lines are
// joined: lines coded Rent, Power and Rent give each name once. The LEFT JOINs keep a payment
// whose party, account or order is absent.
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

// Maps the sort names of a request to columns of the payments table, under the alias p that
// kPaymentRowSql gives it.
constexpr std::pair<std::string_view, std::string_view> kPaymentSortColumns[] = {
    {"payment_no", "p.payment_no"},
    {"payment_date", "p.payment_date"},
    {"payment_type", "p.payment_type"},
    {"amount", "p.amount"},
};

// Reads by name, so the order of the SELECT does not matter but its aliases do. The version_at
// column has no place in PaymentRow; get_payment takes it from the database row.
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
    row.is_opening_balance = r.get<bool>("is_opening_balance");
    row.line_count = r.get<std::int64_t>("line_count");
    return row;
}

// Encodes through the record codec and parses the text back, so the list and the detail share one
// row shape while get_payment can still add keys to the object.
boost::json::object payment_row_json(const PaymentRow& row) {
    return boost::json::parse(core::encode_json(row)).as_object();
}

}  // namespace

// GET /api/payments
http::Response list_payments(const app::AppState& st, http::Request& req) {
    (void)mervane::auth::require_user(st, req);
    const auto q = http::query_params<PaymentListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);

    db::ParamList params;
    // The constant TRUE lets each filter append itself with AND, whichever of them comes first.
    std::string where = " WHERE TRUE";
    // The value is added first, so params.size() is already its 1-based number. With an account
    // filter and a search, the first becomes p.account_id = $1, and every ${0} in the search
    // becomes $2. Request values travel as parameters and never enter the SQL text.
    auto add = [&](std::string_view condition, const auto& value) {
        params.add(value);
        where += fmt::format(" AND {}", fmt::format(fmt::runtime(condition), params.size()));
    };
    if (q.account_id) add("p.account_id = ${}", *q.account_id);
    if (q.payment_type) add("p.payment_type = ${}", *q.payment_type);
    if (q.entity_id) add("p.entity_id = ${}", *q.entity_id);
    // Matches the code on the payment itself or on one of its lines. EXISTS is used instead of a
    // join so that a payment with two matching lines is still listed and counted once.
    if (q.expense_code_id)
        add("(p.expense_code_id = ${0} OR EXISTS (SELECT 1 FROM payment_lines fl WHERE fl.voucher_id = p.id"
            " AND fl.expense_code_id = ${0}))",
            *q.expense_code_id);
    if (q.from_date) add("p.payment_date >= ${}", *q.from_date);
    if (q.to_date) add("p.payment_date <= ${}", *q.to_date);
    if (q.search) {
        // Text that is blank after trimming adds no condition, so the list stays unfiltered.
        const auto term = core::trim_unicode_space(*q.search);
        if (!term.empty())
            add("(unaccent(p.payment_no) ILIKE unaccent(${0}) OR unaccent(COALESCE(c.name, s.name, '')) ILIKE "
                "unaccent(${0}) OR unaccent(COALESCE(p.description, '')) ILIKE unaccent(${0}))",
                "%" + std::string(term) + "%");
    }
    auto c = st.pool->acquire();
    // Repeats only the two joins that the search condition needs for c.name and s.name. A new
    // filter on another joined table would need its join added here too, or the count would fail
    // while the page query works.
    const auto total = c.run("SELECT COUNT(*) FROM payments p"
                             " LEFT JOIN customers c ON p.entity_id = c.id AND p.payment_type = 'customer'"
                             " LEFT JOIN suppliers s ON p.entity_id = s.id AND p.payment_type = 'supplier'" +
                                 where,
                             params)[0]
                           .get<std::int64_t>(0);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kPaymentSortColumns,
                                                   "ORDER BY p.payment_date DESC, p.payment_no DESC");
    // Added only after the count has run, because that statement has no placeholders for them.
    // With two filters in place, the limit becomes $3 and the offset $4, which is what size() - 1
    // and size() give below.
    params.add(paging.limit);
    params.add(paging.offset);
    auto rows = c.run(fmt::format("{}{} {} LIMIT ${} OFFSET ${}", kPaymentRowSql, where, order, params.size() - 1,
                                  params.size()),
                      params);
    boost::json::array data;
    for (const auto& r : rows) data.push_back(payment_row_json(payment_row_from(r)));
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["total"] = total;
    answer["page"] = paging.page;
    answer["limit"] = paging.limit;
    return http::json_value_response(answer);
}

// GET /api/payments/:id
http::Response get_payment(const app::AppState& st, http::Request& req) {
    (void)mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    // The id is the only parameter, hence the literal $1, and the same connection then serves the
    // allocation and line queries.
    auto header = c.query_opt(std::string(kPaymentRowSql) + " WHERE p.id = $1", id);
    if (!header) throw AppError::not_found("Không tìm thấy phiếu chi");
    auto detail = payment_row_json(payment_row_from(*header));
    // Starts as an empty array, so a payment without allocations answers [] and not a missing key.
    boost::json::array allocated;
    for (const auto& r : c.query("SELECT purchase_order_id FROM payment_allocations WHERE payment_id = $1", id))
        allocated.emplace_back(r.get<std::string>(0));
    detail["allocate_to_orders"] = std::move(allocated);
    detail["lines"] = voucher_lines::voucher_lines_detail_json(c, id, voucher_lines::VoucherKind::payment);
    // Present only in the detail, not in list rows. For a payment that was never edited it equals
    // created_at.
    detail["updated_at"] = header->get<std::int64_t>("version_at");
    boost::json::object answer;
    answer["data"] = std::move(detail);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::payments
