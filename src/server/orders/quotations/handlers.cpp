// Quotations: the list, one quotation, creation, the edit that may replace
// every line, and the delete. None of them moves stock or money.
#include "orders/quotations/handlers.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "orders/quotations/dto.hpp"
#include "orders/quotations/quotation_rules.hpp"
#include "orders/quotations/quotation_store.hpp"
#include "orders/quotations/queries.hpp"
#include "orders/sales/sale_rules.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::quotations_api {

using core::AppError;

namespace {

constexpr std::string_view kQuotationGone = "Báo giá không tồn tại (có thể đã bị xoá)";

// A blank id in a create body means "none": stored as NULL, never handed to
// the foreign key as a text that names nobody.
std::optional<std::string> quotation_id_or_null(const std::optional<std::string>& id) {
    if (!id || core::is_blank(*id)) return std::nullopt;
    return id;
}

}  // namespace

// GET /api/quotations
http::Response list_quotations(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<QuotationListQuery>(req);
    // Page size 1..200; a page far past the end skips everything instead of
    // overflowing the offset.
    auto paging = core::paging(q.page, q.limit, 50, 200);
    if (!q.page) paging.offset = q.offset && *q.offset > 0 ? *q.offset : 0;

    const std::int64_t now = auth::unix_now();
    // A salesperson lists the quotations they made out only.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    const auto page = queries::list_quotations(c, q, scope, now, paging);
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
    auto w = write_kit::begin_document_write(*st.pool, {}, {});
    db::Tx& tx = w.tx();
    scope.require_link(tx, permissions::SalesRecord::customer, body.customer_id);
    lock_quotation_products(tx, body.items);
    const auto warehouse_id = quotation_id_or_null(body.warehouse_id);
    require_quotation_parties(tx, employee_id, warehouse_id);
    const auto no =
        numbering::allocate_doc_number(tx, numbering::kQuotationNumbers, numbering::numbering_month(quote_date, now));
    queries::insert_quotation(tx, {id, no, quote_date, employee_id, warehouse_id, user.id(), now}, body, amounts);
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
    const std::int64_t now = auth::unix_now();
    auto o = queries::find_quotation(c, id, now);
    if (!o) throw AppError::not_found(std::string(kQuotationGone));
    (*o)["items"] = queries::quotation_lines(c, id);
    boost::json::object answer;
    answer["data"] = std::move(*o);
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
    std::optional<queries::StoredQuotation> row;
    write_kit::DocLocks locks;
    locks.rows = [&](db::Tx& t) { row = queries::lock_quotation(t, id); };
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto w = write_kit::begin_document_write(*st.pool, locks, {});
    db::Tx& tx = w.tx();
    if (!row) throw AppError::not_found(std::string(kQuotationGone));
    // Whose quotation, under its row lock: a colleague's is not there for
    // the caller, and the caller's stays theirs.
    const auto stored_employee = row->employee_id;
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
    const auto status = row->status;
    const auto quote_no = row->quote_no;
    const auto stored_updated_at = row->updated_at;
    if (status == "converted") {
        if (auto so = queries::converted_sale(tx, id))
            throw AppError::blocked(
                fmt::format("Báo giá {} đã chuyển thành đơn bán [{}], không sửa được", quote_no, so->order_no),
                {core::new_doc_ref("sale", so->id, so->order_no)});
        throw AppError::bad_request(fmt::format("Báo giá {} đã chuyển thành đơn bán, không sửa được", quote_no));
    }
    if (body.expected_updated_at && *body.expected_updated_at != stored_updated_at)
        throw AppError::conflict(fmt::format("Báo giá {} đã được người khác sửa lúc {} — tải lại rồi sửa lại.",
                                             quote_no, sales_api::fmt_datetime_vn(stored_updated_at)));
    const std::int64_t next_stamp = stored_updated_at == std::numeric_limits<std::int64_t>::max()
                                        ? stored_updated_at
                                        : std::max(stored_updated_at + 1, now);
    const auto employee_id = patch_optional_text(body.employee_id, row->employee_id);
    const auto warehouse_id = patch_optional_text(body.warehouse_id, row->warehouse_id);
    // Only a newly named employee or warehouse is checked: one the quotation
    // already carries (a warehouse since closed, say) does not block its edit.
    require_quotation_parties(tx, employee_id != row->employee_id ? employee_id : std::nullopt,
                              warehouse_id != row->warehouse_id ? warehouse_id : std::nullopt);
    std::optional<std::int64_t> valid_until = row->valid_until;
    if (body.valid_until) valid_until = *body.valid_until;
    std::optional<std::string> note = row->note;
    if (body.note) note = *body.note ? core::non_blank(**body.note) : std::nullopt;

    const queries::QuotationHeader header{customer_id, employee_id, warehouse_id,   valid_until,
                                          note,        next_stamp,  body.quote_date};
    if (body.items) {
        lock_quotation_products(tx, *body.items);
        queries::delete_quotation_lines(tx, id);
        const auto amounts = quotation_line_amounts(*body.items);
        insert_quotation_items(tx, id, *body.items, amounts.lines);
        queries::update_quotation_with_totals(tx, id, header, amounts);
    } else {
        queries::update_quotation(tx, id, header);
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
    const auto deleted = queries::delete_open_quotation(c, id, scope);
    if (deleted > 0) {
        boost::json::object answer;
        answer["data"] = boost::json::object{{"deleted", true}};
        return http::json_value_response(answer);
    }
    const auto r = queries::quotation_conversion(c, id);
    if (!r || !r->sale_id || !scope.holds(c, permissions::SalesRecord::quotation, id).value_or(false))
        throw AppError::bad_request(std::string(kQuotationNotDeleted));
    const auto sale_id = *r->sale_id;
    const auto sale_no = r->sale_no.value_or(sale_id);
    throw AppError::blocked(
        fmt::format("Không xoá được báo giá {}: báo giá đã chuyển thành đơn bán [{}]. Hãy xoá đơn bán "
                    "trước nếu muốn xoá báo giá.",
                    r->quote_no, sale_no),
        {core::new_doc_ref("sale", sale_id, sale_no)});
}

}  // namespace mervane::handlers::quotations_api
