// The receipt list and one receipt with its lines and allocations.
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
#include "handlers/receipts/dto.hpp"
#include "handlers/receipts/handlers.hpp"
#include "http/json_io.hpp"
#include "voucher_lines/line_store.hpp"

namespace mervane::handlers::receipts {

using core::AppError;

namespace {

// Shared by the list and the single read; it stops before WHERE so each caller appends its own
// condition on these aliases. entity_id points into customers or suppliers depending on
// receipt_type, so each party join tests the type and at most one name survives the COALESCE. LEFT
// JOIN keeps a receipt whose party, account or order is absent. Lines are counted in a subquery
// because joining them would repeat the receipt once per line.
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

// Pairs the sort names a request may use with SQL column text. A column name cannot be bound as a
// parameter, so the ORDER BY text has to come from fixed strings such as these.
constexpr std::pair<std::string_view, std::string_view> kReceiptSortColumns[] = {
    {"receipt_no", "r.receipt_no"},
    {"receipt_date", "r.receipt_date"},
    {"receipt_type", "r.receipt_type"},
    {"amount", "r.amount"},
};

// Columns are read by alias, so the SELECT order may change but its names may not. Fields that can
// be NULL, including those filled by a LEFT JOIN, are read as optional; is_opening_balance can be
// a plain bool because the SQL turns NULL into FALSE. version_at is not copied here: get_receipt
// reads it from the row itself.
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

// Encodes the row to text and parses it back, which gives a mutable object that get_receipt can
// extend with further keys.
boost::json::object receipt_row_json(const ReceiptRow& row) {
    return boost::json::parse(core::encode_json(row)).as_object();
}

}  // namespace

// GET /api/receipts
http::Response list_receipts(const app::AppState& st, http::Request& req) {
    (void)mervane::auth::require_user(st, req);
    const auto q = http::query_params<ReceiptListQuery>(req);
    // A negative limit is an empty page with the true total; a page far out
    // saturates its offset instead of overflowing.
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);

    // The WHERE text and the parameter list grow in step. Starting from TRUE lets every filter
    // begin with AND, and leaves a valid clause when no filter is given.
    db::ParamList params;
    std::string where = " WHERE TRUE";
    // The value is added first, so params.size() is already its placeholder number. With
    // account_id and from_date given, the text becomes r.account_id = $1 AND r.receipt_date >= $2.
    // A condition written with {0} can repeat the same placeholder, as the search below does three
    // times for one value.
    auto add = [&](std::string_view condition, const auto& value) {
        params.add(value);
        where += fmt::format(" AND {}", fmt::format(fmt::runtime(condition), params.size()));
    };
    if (q.account_id) add("r.account_id = ${}", *q.account_id);
    if (q.receipt_type) add("r.receipt_type = ${}", *q.receipt_type);
    if (q.entity_id) add("r.entity_id = ${}", *q.entity_id);
    if (q.from_date) add("r.receipt_date >= ${}", *q.from_date);
    if (q.to_date) add("r.receipt_date <= ${}", *q.to_date);
    // A search made only of spaces adds no condition, so it returns the same rows as no search at
    // all. Otherwise the term may match anywhere in the number, the party name or the description,
    // ignoring case and accents.
    if (q.search) {
        const auto term = core::trim_unicode_space(*q.search);
        if (!term.empty())
            add("(unaccent(r.receipt_no) ILIKE unaccent(${0}) OR unaccent(COALESCE(c.name, s.name, '')) ILIKE "
                "unaccent(${0}) OR unaccent(COALESCE(r.description, '')) ILIKE unaccent(${0}))",
                "%" + std::string(term) + "%");
    }
    auto c = st.pool->acquire();
    // The party joins are repeated because the search condition names c.name and s.name; no filter
    // uses accounts or orders, so those joins are left out. This must run before limit and offset
    // are added, while the parameters still match the placeholders in the WHERE text.
    const auto total = c.run("SELECT COUNT(*) FROM receipts r"
                             " LEFT JOIN customers c ON r.entity_id = c.id AND r.receipt_type = 'customer'"
                             " LEFT JOIN suppliers s ON r.entity_id = s.id AND r.receipt_type = 'supplier'" +
                                 where,
                             params)[0]
                           .get<std::int64_t>(0);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kReceiptSortColumns,
                                                   "ORDER BY r.receipt_date DESC, r.receipt_no DESC");
    // Limit and offset go in last, so they take the two highest numbers: after two filters they
    // are $3 and $4, which is what size() - 1 and size() yield below.
    params.add(paging.limit);
    params.add(paging.offset);
    auto rows = c.run(fmt::format("{}{} {} LIMIT ${} OFFSET ${}", kReceiptRowSql, where, order, params.size() - 1,
                                  params.size()),
                      params);
    boost::json::array data;
    for (const auto& r : rows) data.push_back(receipt_row_json(receipt_row_from(r)));
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["total"] = total;
    // Page and limit are echoed from the computed paging, not from the raw query, so the client
    // sees the values that were applied.
    answer["page"] = paging.page;
    answer["limit"] = paging.limit;
    return http::json_value_response(answer);
}

// GET /api/receipts/:id
http::Response get_receipt(const app::AppState& st, http::Request& req) {
    (void)mervane::auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto header = c.query_opt(std::string(kReceiptRowSql) + " WHERE r.id = $1", id);
    if (!header) throw AppError::not_found("Không tìm thấy phiếu thu");
    auto detail = receipt_row_json(receipt_row_from(*header));
    boost::json::array allocated;
    // Only the order ids are returned, and a receipt without allocations gets an empty array
    // rather than a missing key.
    for (const auto& r : c.query("SELECT sale_order_id FROM receipt_allocations WHERE receipt_id = $1", id))
        allocated.emplace_back(r.get<std::string>(0));
    detail["allocate_to_orders"] = std::move(allocated);
    detail["lines"] = voucher_lines::voucher_lines_detail_json(c, id, voucher_lines::VoucherKind::receipt);
    // version_at falls back to created_at, so a receipt that was never edited still gives the
    // client a value to send back as expected_updated_at.
    detail["updated_at"] = header->get<std::int64_t>("version_at");
    boost::json::object answer;
    answer["data"] = std::move(detail);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::receipts
