// Quotations: the list, one quotation, creation, the edit that may replace
// every line, and the delete. None of them moves stock or money.
#include "orders/quotations/handlers.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "orders/quotations/dto.hpp"
#include "orders/quotations/quotation_rules.hpp"
#include "orders/quotations/quotation_store.hpp"
#include "orders/sales/sale_rules.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/json_row_text.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::quotations_api {

using core::AppError;

namespace {

constexpr std::string_view kQuotationGone = "Báo giá không tồn tại (có thể đã bị xoá)";

std::optional<std::int64_t> quotation_opt_i64(const db::Row& r, int col) {
    return r.get<std::optional<std::int64_t>>(col);
}

boost::json::value quotation_json_i64(std::optional<std::int64_t> v) {
    if (v) return *v;
    return nullptr;
}

// A blank id in a create body means "none": stored as NULL, never handed to
// the foreign key as a text that names nobody.
std::optional<std::string> quotation_id_or_null(const std::optional<std::string>& id) {
    if (!id || core::is_blank(*id)) return std::nullopt;
    return id;
}

// The number or note, the customer's name or code, or the code of a product
// on its lines.
const core::SearchPlace kQuotationSearch[] = {
    {{"q.quote_no", "q.note"}},
    {{"cq.name", "cq.code"}, "SELECT cq.id FROM customers cq WHERE {}", "q.customer_id = ANY({})"},
    {{"pq.code"},
     "SELECT li.quotation_id FROM quotation_items li JOIN products pq ON pq.id = li.product_id WHERE {}",
     "q.id = ANY({})",
     true},
};

constexpr std::string_view kQuotationListFrom = " FROM quotations q JOIN customers c ON q.customer_id = c.id"
                                                " LEFT JOIN local_users u ON q.employee_id = u.id"
                                                " LEFT JOIN warehouses w ON q.warehouse_id = w.id"
                                                " LEFT JOIN sale_orders so ON q.converted_sale_id = so.id";

}  // namespace

// The list rows as JSON, the displayed status judged at one `now` for all.
boost::json::array quotation_row_to_json(const db::Result& rows, std::int64_t now) {
    boost::json::array out;
    for (const auto& r : rows) {
        boost::json::object o;
        const auto valid_until = quotation_opt_i64(r, 9);
        o["id"] = r.get<std::string>(0);
        o["quote_no"] = r.get<std::string>(1);
        o["quote_date"] = r.get<std::int64_t>(2);
        o["customer_id"] = r.get<std::string>(3);
        o["customer_name"] = r.get<std::string>(4);
        o["employee_id"] = core::text_or_null(r, 5);
        o["employee_name"] = core::text_or_null(r, 6);
        o["warehouse_id"] = core::text_or_null(r, 7);
        o["warehouse_name"] = core::text_or_null(r, 8);
        o["valid_until"] = quotation_json_i64(valid_until);
        o["subtotal"] = r.get<double>(10);
        o["discount_total"] = r.get<double>(11);
        o["vat_total"] = r.get<double>(12);
        o["total"] = r.get<double>(13);
        o["status"] = quotation_display_status(r.get<std::string>(14), valid_until, now);
        o["converted_sale_id"] = core::text_or_null(r, 15);
        o["converted_sale_no"] = core::text_or_null(r, 16);
        o["note"] = core::text_or_null(r, 17);
        o["created_at"] = r.get<std::int64_t>(18);
        o["updated_at"] = r.get<std::int64_t>(19);
        out.push_back(std::move(o));
    }
    return out;
}

// GET /api/quotations
http::Response list_quotations(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<QuotationListQuery>(req);
    // Page size 1..200; a page far past the end skips everything instead of
    // overflowing the offset.
    auto paging = core::paging(q.page, q.limit, 50, 200);
    if (!q.page) paging.offset = q.offset && *q.offset > 0 ? *q.offset : 0;

    const std::int64_t now = auth::unix_now();
    db::DocListQuery list(std::string{kQuotationListFrom});
    list.search(core::TextSearch(q.search ? q.search : q.q, core::SearchMode::phrase, kQuotationSearch));
    if (q.status && !q.status->empty()) {
        const std::int64_t day_start = quotation_day_start(now);
        if (*q.status == "open")
            list.where("q.status = 'open' AND (q.valid_until IS NULL OR q.valid_until >= ${})", day_start);
        else if (*q.status == "expired")
            list.where("q.status = 'open' AND q.valid_until IS NOT NULL AND q.valid_until < ${}", day_start);
        else
            list.where("q.status = ${}", *q.status);
    }
    if (q.from) list.where("q.quote_date >= ${}", *q.from);
    if (q.to) list.where("q.quote_date <= ${}", *q.to);
    // A salesperson lists the quotations they made out only.
    permissions::SalesScope::of(*st.pool, user.id()).filter(list, permissions::SalesRecord::quotation);

    auto c = st.pool->acquire();
    const auto total = list.count(c);
    const auto rows = list.page(
        c,
        fmt::format("SELECT q.id, q.quote_no, q.quote_date, q.customer_id, c.name, q.employee_id, u.full_name,"
                    " q.warehouse_id, w.name, q.valid_until, q.subtotal, q.discount_total, q.vat_total, q.total,"
                    " q.status, q.converted_sale_id, so.order_no, q.note, q.created_at, q.updated_at{}",
                    kQuotationListFrom),
        "ORDER BY q.quote_date DESC, q.quote_no DESC", paging.limit, paging.offset);
    auto data = quotation_row_to_json(rows, now);
    core::Page<boost::json::value> page{
        {std::make_move_iterator(data.begin()), std::make_move_iterator(data.end())}, paging.limit, paging.page, total};
    return http::page_response(page, core::PageEcho::limit_total);
}

// POST /api/quotations
http::Response create_quotation(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto body = http::json_body<CreateQuotationRequest>(req);
    validate_quotation_lines(body.items);
    {
        auto c = st.pool->acquire();
        require_active_quotation_customer(c, body.customer_id);
    }
    const std::int64_t now = auth::unix_now();
    const std::int64_t quote_date = body.quote_date.value_or(now);
    const std::string id = core::new_ulid();
    const auto amounts = quotation_line_amounts(body.items);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    scope.require_named_employee(permissions::SalesRecord::quotation, body.employee_id);
    // A salesperson's quotation that names nobody is theirs: made out in no
    // one's name it would vanish from their own list at once.
    auto employee_id = quotation_id_or_null(body.employee_id);
    if (!employee_id && scope.limited()) employee_id = scope.own_id();

    // A quotation moves no stock and no money: it takes no key, and no closed
    // month or day refuses it.
    auto w = documents::begin_document_write(*st.pool, {}, {});
    db::Tx& tx = w.tx();
    scope.require_link(tx, permissions::SalesRecord::customer, body.customer_id);
    lock_quotation_products(tx, body.items);
    const auto warehouse_id = quotation_id_or_null(body.warehouse_id);
    require_quotation_parties(tx, employee_id, warehouse_id);
    const auto no =
        numbering::allocate_doc_number(tx, numbering::kQuotationNumbers, numbering::numbering_month(quote_date, now));
    tx.exec("INSERT INTO quotations (id, quote_no, quote_date, customer_id, employee_id, warehouse_id, valid_until, "
            "subtotal,"
            " discount_total, vat_total, total, status, note, created_by, created_at, updated_at)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 'open', $12, $13, $14, $14)",
            id, no, quote_date, body.customer_id, employee_id, warehouse_id, body.valid_until, amounts.subtotal,
            amounts.discount_total, amounts.vat_total, amounts.total(), body.note, user.id(), now);
    insert_quotation_items(tx, id, body.items, amounts.lines);
    w.commit();
    return http::json_response(QuotationCreatedAnswer{{id, no}});
}

// GET /api/quotations/:id
http::Response get_quotation(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    scope.require_sees(c, permissions::SalesRecord::quotation, id, kQuotationGone);
    auto h = c.query_opt(
        "SELECT q.id, q.quote_no, q.quote_date, q.customer_id, c.name, q.employee_id, q.warehouse_id, q.valid_until,"
        " q.subtotal, q.discount_total, q.vat_total, q.total, q.status, q.updated_at, q.created_at,"
        " q.converted_sale_id, q.note FROM quotations q JOIN customers c ON q.customer_id = c.id WHERE q.id = $1",
        id);
    if (!h) throw AppError::not_found(std::string(kQuotationGone));
    const std::int64_t now = auth::unix_now();
    const auto valid_until = quotation_opt_i64(*h, 7);
    boost::json::object o;
    o["id"] = h->get<std::string>(0);
    o["quote_no"] = h->get<std::string>(1);
    o["quote_date"] = h->get<std::int64_t>(2);
    o["customer_id"] = h->get<std::string>(3);
    o["customer_name"] = h->get<std::string>(4);
    o["employee_id"] = core::text_or_null(*h, 5);
    o["warehouse_id"] = core::text_or_null(*h, 6);
    o["valid_until"] = quotation_json_i64(valid_until);
    o["subtotal"] = h->get<double>(8);
    o["discount_total"] = h->get<double>(9);
    o["vat_total"] = h->get<double>(10);
    o["total"] = h->get<double>(11);
    o["status"] = quotation_display_status(h->get<std::string>(12), valid_until, now);
    o["updated_at"] = quotation_opt_i64(*h, 13).value_or(0);
    o["created_at"] = quotation_opt_i64(*h, 14).value_or(0);
    o["converted_sale_id"] = core::text_or_null(*h, 15);
    o["note"] = core::text_or_null(*h, 16);
    auto lines =
        c.query("SELECT qi.id, qi.product_id, p.code, p.name, qi.unit, qi.quantity, qi.unit_price, qi.discount_pct,"
                " qi.discount_amount, qi.vat_pct, qi.vat_amount, qi.line_total, qi.sort_order"
                " FROM quotation_items qi LEFT JOIN products p ON p.id = qi.product_id WHERE qi.quotation_id = $1"
                " ORDER BY qi.sort_order",
                id);
    boost::json::array items;
    for (const auto& r : lines) {
        boost::json::object l;
        l["id"] = r.get<std::string>(0);
        l["product_id"] = r.get<std::string>(1);
        l["product_code"] = core::text_or_null(r, 2);
        l["product_name"] = core::text_or_null(r, 3);
        l["unit"] = r.get<std::string>(4);
        l["quantity"] = r.get<double>(5);
        l["unit_price"] = r.get<double>(6);
        l["discount_pct"] = r.get<double>(7);
        l["discount_amount"] = r.get<double>(8);
        l["vat_pct"] = r.get<double>(9);
        l["vat_amount"] = r.get<double>(10);
        l["line_total"] = r.get<double>(11);
        l["sort_order"] = r.get<std::int64_t>(12);
        items.push_back(std::move(l));
    }
    o["items"] = std::move(items);
    boost::json::object answer;
    answer["data"] = std::move(o);
    return http::json_value_response(answer);
}

// PUT /api/quotations/:id
http::Response update_quotation(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_body<UpdateQuotationRequest>(req);
    const std::int64_t now = auth::unix_now();
    if (body.items) validate_quotation_lines(*body.items);
    // A blank customer is "not sent": the quotation keeps its customer rather
    // than failing on a foreign key.
    std::optional<std::string> customer_id;
    if (body.customer_id && !core::is_blank(*body.customer_id)) customer_id = body.customer_id;
    if (customer_id) {
        auto c = st.pool->acquire();
        require_active_quotation_customer(c, *customer_id);
    }

    // Its own row is the only lock: a conversion of the same quotation waits
    // here, and every value below is read under it.
    std::optional<db::Row> row;
    documents::DocLocks locks;
    locks.rows = [&](db::Tx& t) {
        row = t.query_opt(
            "SELECT status, quote_no, updated_at, employee_id, warehouse_id, valid_until, note FROM quotations"
            " WHERE id = $1 FOR UPDATE",
            id);
    };
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto w = documents::begin_document_write(*st.pool, locks, {});
    db::Tx& tx = w.tx();
    if (!row) throw AppError::not_found(std::string(kQuotationGone));
    // Whose quotation, under its row lock: a colleague's is not there for
    // the caller, and the caller's stays theirs.
    const auto stored_employee = row->get<std::optional<std::string>>(3);
    if (scope.limited()) {
        const bool named = body.employee_id.has_value();
        const bool to_caller = named && patch_optional_text(body.employee_id, stored_employee) == scope.own_id();
        if (!scope.covers(stored_employee)) {
            if (to_caller) throw AppError::forbidden("Bạn không thể nhận về mình báo giá không do bạn phụ trách.");
            throw AppError::not_found(std::string(kQuotationGone));
        }
        if (named && !to_caller)
            throw AppError::forbidden(
                "Bạn chỉ được ghi báo giá cho chính mình — không thể chuyển báo giá sang nhân viên khác.");
        if (customer_id) scope.require_link(tx, permissions::SalesRecord::customer, *customer_id);
    }
    const auto status = row->get<std::string>(0);
    const auto quote_no = row->get<std::string>(1);
    const auto stored_updated_at = row->get<std::int64_t>(2);
    if (status == "converted") {
        auto so = tx.query_opt(
            "SELECT so.id, so.order_no FROM quotations q JOIN sale_orders so ON so.id = q.converted_sale_id"
            " WHERE q.id = $1",
            id);
        if (so)
            throw AppError::blocked(fmt::format("Báo giá {} đã chuyển thành đơn bán [{}], không sửa được", quote_no,
                                                so->get<std::string>(1)),
                                    {core::new_doc_ref("sale", so->get<std::string>(0), so->get<std::string>(1))});
        throw AppError::bad_request(fmt::format("Báo giá {} đã chuyển thành đơn bán, không sửa được", quote_no));
    }
    if (body.expected_updated_at && *body.expected_updated_at != stored_updated_at)
        throw AppError::conflict(fmt::format("Báo giá {} đã được người khác sửa lúc {} — tải lại rồi sửa lại.",
                                             quote_no, sales_api::fmt_datetime_vn(stored_updated_at)));
    const std::int64_t next_stamp = stored_updated_at == std::numeric_limits<std::int64_t>::max()
                                        ? stored_updated_at
                                        : std::max(stored_updated_at + 1, now);
    const auto employee_id = patch_optional_text(body.employee_id, row->get<std::optional<std::string>>(3));
    const auto warehouse_id = patch_optional_text(body.warehouse_id, row->get<std::optional<std::string>>(4));
    // Only a newly named employee or warehouse is checked: one the quotation
    // already carries (a warehouse since closed, say) does not block its edit.
    require_quotation_parties(tx, employee_id != row->get<std::optional<std::string>>(3) ? employee_id : std::nullopt,
                              warehouse_id != row->get<std::optional<std::string>>(4) ? warehouse_id : std::nullopt);
    std::optional<std::int64_t> valid_until = row->get<std::optional<std::int64_t>>(5);
    if (body.valid_until) valid_until = *body.valid_until;
    std::optional<std::string> note = row->get<std::optional<std::string>>(6);
    if (body.note) note = *body.note ? core::non_blank(**body.note) : std::nullopt;

    if (body.items) {
        lock_quotation_products(tx, *body.items);
        tx.exec("DELETE FROM quotation_items WHERE quotation_id = $1", id);
        const auto amounts = quotation_line_amounts(*body.items);
        insert_quotation_items(tx, id, *body.items, amounts.lines);
        tx.exec("UPDATE quotations SET customer_id = COALESCE($2, customer_id), employee_id = $3, warehouse_id = $4,"
                " valid_until = $5, note = $6, updated_at = $7, quote_date = COALESCE($8, quote_date), subtotal = $9,"
                " discount_total = $10, vat_total = $11, total = $12 WHERE id = $1",
                id, customer_id, employee_id, warehouse_id, valid_until, note, next_stamp, body.quote_date,
                amounts.subtotal, amounts.discount_total, amounts.vat_total, amounts.total());
    } else {
        tx.exec("UPDATE quotations SET customer_id = COALESCE($2, customer_id), employee_id = $3, warehouse_id = $4,"
                " valid_until = $5, note = $6, updated_at = $7, quote_date = COALESCE($8, quote_date) WHERE id = $1",
                id, customer_id, employee_id, warehouse_id, valid_until, note, next_stamp, body.quote_date);
    }
    w.commit();
    return http::json_response(QuotationUpdatedAnswer{{id, next_stamp}});
}

// DELETE /api/quotations/:id
http::Response delete_quotation(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    constexpr std::string_view kQuotationNotDeleted =
        "Không xoá được — báo giá đã chuyển thành đơn bán hoặc không tồn tại";
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    // A colleague's quotation does not exist for the caller: the scope's
    // answer, before anything about it (converted or not) is told.
    if (const auto in = scope.holds(c, permissions::SalesRecord::quotation, id); in && !*in)
        throw AppError::not_found(std::string(kQuotationGone));
    // One statement: a conversion committing meanwhile makes it delete
    // nothing, and so does a hand-over to a colleague (the scope is decided
    // in the same statement).
    constexpr std::string_view kDeleteOpen = "DELETE FROM quotations q WHERE q.id = $1 AND q.status <> 'converted'";
    const auto deleted =
        scope.limited()
            ? c.exec(fmt::format(
                         "{} AND {}", kDeleteOpen,
                         fmt::format(
                             fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::quotation)), 2)),
                     id, *scope.own_id())
            : c.exec(kDeleteOpen, id);
    if (deleted > 0) {
        boost::json::object answer;
        answer["data"] = boost::json::object{{"deleted", true}};
        return http::json_value_response(answer);
    }
    auto r = c.query_opt("SELECT q.quote_no, q.converted_sale_id, so.order_no FROM quotations q"
                         " LEFT JOIN sale_orders so ON so.id = q.converted_sale_id WHERE q.id = $1",
                         id);
    if (!r || !r->get<std::optional<std::string>>(1) ||
        !scope.holds(c, permissions::SalesRecord::quotation, id).value_or(false))
        throw AppError::bad_request(std::string(kQuotationNotDeleted));
    const auto sale_id = *r->get<std::optional<std::string>>(1);
    const auto sale_no = r->get<std::optional<std::string>>(2).value_or(sale_id);
    throw AppError::blocked(
        fmt::format("Không xoá được báo giá {}: báo giá đã chuyển thành đơn bán [{}]. Hãy xoá đơn bán "
                    "trước nếu muốn xoá báo giá.",
                    r->get<std::string>(0), sale_no),
        {core::new_doc_ref("sale", sale_id, sale_no)});
}

}  // namespace mervane::handlers::quotations_api
