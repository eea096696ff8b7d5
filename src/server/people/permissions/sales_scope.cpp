/*
 * Keeps a user who may not view all sales to the records they are in charge of, in lists, single
 * reads, links from other documents and changes of owner. SalesScope::of asks for that right once
 * and stores the caller's id in own_ only when the user is limited; with own_ empty the checks let
 * everything through. Lists and single records are judged in SQL by the condition of their kind,
 * while a change of owner is judged here, on the owner column read beforehand. A record out of
 * reach is reported as missing, but a refused link, takeover or handover as forbidden.
 */
#include "people/permissions/sales_scope.hpp"

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include <fmt/format.h>

#include "people/permissions/permission_checks.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::permissions {
namespace {

// The refusals follow the direction of a write: takeover when the caller claims a record that is
// not theirs, move when they give theirs away or clear its owner, create when a new record names
// someone else.
struct ScopedTable {
    std::string_view owner_sql;  // $1 the record id; one row, the owner column
    std::string_view takeover_refusal;
    std::string_view move_refusal;
    std::string_view create_refusal;
};

// Per kind: the table under its alias and the condition that the record is
// the caller's (${0} the caller's id), with the refusal of a write that names
// such a record when it is not.
struct ScopedKind {
    std::string_view from;
    std::string_view condition;
    std::string_view link_refusal;
};

const ScopedKind& scoped_kind(SalesRecord record) {
    // An order with no employee compares to NULL, which a WHERE clause drops, so a limited user
    // does not find it in a list.
    static const ScopedKind kOrder{"sale_orders so", "so.employee_id = ${0}", "Đơn bán này không do bạn phụ trách"};
    static const ScopedKind kCustomer{"customers c", "c.sales_employee_id = ${0}",
                                      "Khách này do nhân viên khác phụ trách"};
    // A quotation made out in nobody's name goes with its customer, as the
    // sale form sells to a customer nobody is in charge of.
    static const ScopedKind kQuotation{
        "quotations q",
        "(q.employee_id = ${0} OR (q.employee_id IS NULL AND NOT EXISTS (SELECT 1 FROM customers sqc WHERE sqc.id ="
        " q.customer_id AND sqc.sales_employee_id IS NOT NULL AND sqc.sales_employee_id <> ${0})))",
        "Báo giá này không do bạn phụ trách"};
    // A deposit with another direction than 'received' is in every caller's scope. A received one
    // needs a customer row in the caller's charge, so without such a row it is out of scope.
    static const ScopedKind kDeposit{
        "deposits d",
        "(d.direction <> 'received' OR EXISTS (SELECT 1 FROM customers sdc WHERE sdc.id = d.entity_id AND"
        " sdc.sales_employee_id = ${0}))",
        "Phiếu đặt cọc này không do bạn phụ trách"};
    // A return against an order belongs to that order; one without, to its customer.
    static const ScopedKind kReturn{
        "sale_returns sr",
        "CASE WHEN sr.sale_order_id IS NOT NULL THEN EXISTS (SELECT 1 FROM sale_orders sro WHERE sro.id ="
        " sr.sale_order_id AND sro.employee_id = ${0}) ELSE EXISTS (SELECT 1 FROM customers src WHERE src.id ="
        " sr.customer_id AND src.sales_employee_id = ${0}) END",
        "Phiếu trả hàng này không do bạn phụ trách"};
    // A receipt taken with a sale order belongs to that order; one of a
    // customer without an order, to the customer; any other receipt (a
    // supplier's, other income) is no one's sale.
    static const ScopedKind kReceipt{
        "receipts r",
        "CASE WHEN r.sale_order_id IS NOT NULL THEN EXISTS (SELECT 1 FROM sale_orders sso WHERE sso.id = "
        "r.sale_order_id AND sso.employee_id = ${0}) WHEN r.receipt_type <> 'supplier' AND EXISTS (SELECT 1 FROM "
        "customers sc WHERE sc.id = r.entity_id) THEN EXISTS (SELECT 1 FROM customers sc WHERE sc.id = r.entity_id AND"
        " sc.sales_employee_id = ${0}) ELSE TRUE END",
        "Phiếu thu này không do bạn phụ trách"};
    switch (record) {
        case SalesRecord::sale_order: return kOrder;
        case SalesRecord::customer: return kCustomer;
        case SalesRecord::quotation: return kQuotation;
        case SalesRecord::deposit: return kDeposit;
        case SalesRecord::sale_return: return kReturn;
        case SalesRecord::receipt: return kReceipt;
    }
    // A value that none of the cases names gets the rule for orders.
    return kOrder;
}

// Holds owner columns for orders, customers and quotations only. Any other kind gets the
// sale_orders entry, so callers must not pass a deposit, return or receipt; may_name checks the
// kind before it comes here.
const ScopedTable& scoped_table(SalesRecord record) {
    static const ScopedTable kSaleOrders{
        "SELECT employee_id FROM sale_orders WHERE id = $1",
        "Bạn không thể nhận về mình đơn bán không do bạn phụ trách.",
        "Bạn chỉ được ghi đơn bán cho chính mình — không thể chuyển đơn sang nhân viên khác hoặc bỏ trống nhân "
        "viên bán hàng.",
        "Bạn chỉ được ghi đơn bán cho chính mình — không thể lập đơn cho nhân viên khác."};
    static const ScopedTable kCustomers{
        "SELECT sales_employee_id FROM customers WHERE id = $1",
        "Bạn không thể nhận về mình khách hàng không do bạn phụ trách.",
        "Bạn chỉ được giữ khách mình phụ trách — không thể chuyển khách sang nhân viên khác hoặc bỏ trống người "
        "phụ trách.",
        "Bạn chỉ được tạo khách do chính mình phụ trách — không thể giao khách cho nhân viên khác."};
    static const ScopedTable kQuotations{
        "SELECT employee_id FROM quotations WHERE id = $1",
        "Bạn không thể nhận về mình báo giá không do bạn phụ trách.",
        "Bạn chỉ được ghi báo giá cho chính mình — không thể chuyển báo giá sang nhân viên khác.",
        "Bạn chỉ được ghi báo giá cho chính mình — không thể lập báo giá cho nhân viên khác."};
    if (record == SalesRecord::quotation) return kQuotations;
    return record == SalesRecord::customer ? kCustomers : kSaleOrders;
}

// The record's owner column; no value when the record is missing.
std::optional<std::optional<std::string>> sales_scope_owner(db::Pool& pool, SalesRecord record, std::string_view id) {
    auto row =
        pool.acquire().query_opt(db::NamedStatement::shaped("sales_scope.owner", scoped_table(record).owner_sql), id);
    if (!row) return std::nullopt;
    // A NULL owner becomes a filled outer optional around an empty inner one, which keeps "nobody
    // in charge" apart from the missing record above.
    return row->get<std::optional<std::string>>(0);
}

}  // namespace

// The text still carries ${0}, to be replaced by the number of the parameter holding the caller's
// id, and it counts on the query using the alias of its kind, such as "so" for sale_orders.
std::string_view sales_scope_condition(SalesRecord record) { return scoped_kind(record).condition; }

std::string_view sales_link_refusal(SalesRecord record) { return scoped_kind(record).link_refusal; }

// An exact match on the attachment's own words, where an order is "sale". No value means that no
// sales rule applies to that kind.
std::optional<SalesRecord> sales_record_of_attachment(std::string_view entity_type) {
    if (entity_type == "sale") return SalesRecord::sale_order;
    if (entity_type == "customer") return SalesRecord::customer;
    if (entity_type == "quotation") return SalesRecord::quotation;
    if (entity_type == "deposit") return SalesRecord::deposit;
    if (entity_type == "sale_return") return SalesRecord::sale_return;
    if (entity_type == "receipt") return SalesRecord::receipt;
    return std::nullopt;
}

void SalesScope::filter(db::DocListQuery& list, SalesRecord record) const {
    // The list's query must use the alias the condition names. A caller who sees all sales gets no
    // condition at all.
    if (own_) list.where(scoped_kind(record).condition, *own_);
}

// Gives three answers: no value for a missing record, true for one in scope, false for one that is
// not. Without a limit it still queries, so a missing record is told apart there too.
std::optional<bool> SalesScope::holds(db::Session& s, SalesRecord record, std::string_view id) const {
    const auto& kind = scoped_kind(record);
    // The alias is the word after the last space: in "sale_orders so" the space is at 11, so the
    // alias starts at 12 and is "so".
    const auto alias = kind.from.substr(kind.from.rfind(' ') + 1);
    std::optional<db::Row> row;
    if (!own_) {
        const std::string sql = fmt::format("SELECT TRUE FROM {} WHERE {}.id = $1", kind.from, alias);
        row = s.query_opt(db::NamedStatement::shaped("sales_scope.record_exists", sql), id);
    } else {
        // A record with nobody in charge compares to NULL: nobody's own.
        const std::string sql = fmt::format("SELECT COALESCE(({}), FALSE) FROM {} WHERE {}.id = $1",
                                            fmt::format(fmt::runtime(kind.condition), 2), kind.from, alias);
        // The id is $1 and the caller $2. Formatting the condition with 2 turns "so.employee_id =
        // ${0}" into "so.employee_id = $2", so the order of these two arguments must stay.
        row = s.query_opt(db::NamedStatement::shaped("sales_scope.record_is_own", sql), id, *own_);
    }
    if (!row) return std::nullopt;
    return row->get<bool>(0);
}

void SalesScope::require_sees(db::Session& s, SalesRecord record, std::string_view id,
                              std::string_view not_found) const {
    // Without a limit nothing is queried, so a missing record goes unreported here and is left to
    // the caller.
    if (!own_) return;
    const auto in = holds(s, record, id);
    // A missing record and a colleague's give the same error, so a limited user cannot learn that
    // the id exists.
    if (!in || !*in) throw core::AppError::not_found(std::string(not_found));
}

bool SalesScope::may_name(db::Session& s, SalesRecord record, std::string_view id) const {
    if (!own_) return true;
    if (record == SalesRecord::customer || record == SalesRecord::sale_order) {
        // Only a colleague's record is refused: the caller's own and those
        // nobody is in charge of may be named, as the sale form sells to a
        // customer nobody is in charge of.
        const auto owner =
            s.query_opt(db::NamedStatement::shaped("sales_scope.owner", scoped_table(record).owner_sql), id);
        // No row counts as nameable: the question is whose record it is, not whether it exists.
        // require_sees, in contrast, refuses a missing record.
        return !owner || may_sell_to(owner->get<std::optional<std::string>>(0));
    }
    // Other kinds are judged by their full condition, so a receipt that is no one's sale may be
    // named by anyone.
    const auto in = holds(s, record, id);
    return !in || *in;
}

void SalesScope::require_link(db::Session& s, SalesRecord record, std::string_view id) const {
    if (!may_name(s, record, id)) throw core::AppError::forbidden(std::string(scoped_kind(record).link_refusal));
}

void SalesScope::require_named_employee(SalesRecord record, const std::optional<std::string>& named) const {
    // Naming nobody, or only blanks, passes. The order matters, as named is dereferenced only
    // after it is known to hold a value.
    if (!own_ || !named || core::is_blank(*named) || *named == *own_) return;
    throw core::AppError::forbidden(std::string(scoped_table(record).create_refusal));
}

SalesScope SalesScope::of(db::Pool& pool, std::string_view user_id) {
    SalesScope s;
    // The right is read here once; a later change to it shows only in a newly made scope.
    if (!can_view_all_sales(pool, user_id)) s.own_ = std::string(user_id);
    return s;
}

// For a limited user a record with no owner is not covered, though may_name lets an order or
// customer of that sort be named.
bool SalesScope::covers(const std::optional<std::string>& owner) const { return !own_ || (owner && *owner == *own_); }

void require_in_sales_scope(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                            std::string_view not_found) {
    const auto scope = SalesScope::of(pool, user_id);
    // Leaves before taking a connection from the pool, since there is nothing to check.
    if (!scope.limited()) return;
    auto c = pool.acquire();
    scope.require_sees(c, record, id, not_found);
}

// Say the caller is 7. On a record of 9, setting the owner to 7 is refused as a takeover, and any
// other write is told the record is missing. On their own record, setting 9 or clearing the owner
// is refused as a move; leaving the owner out or repeating 7 passes.
void require_sales_owner_write(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                               const OwnerChange& change, std::string_view not_found) {
    const auto scope = SalesScope::of(pool, user_id);
    if (!scope.limited()) return;
    const auto owner = sales_scope_owner(pool, record, id);
    if (!owner) throw core::AppError::not_found(std::string(not_found));
    // change.given separates a request that leaves the owner out from one that clears it. A
    // cleared owner does not equal the caller's id, so it counts as a move.
    const bool to_caller = change.given && change.to == scope.own_id();
    // A record nobody is in charge of lands here as well, so a limited user cannot claim it this
    // way.
    if (!scope.covers(*owner)) {
        if (to_caller) throw core::AppError::forbidden(std::string(scoped_table(record).takeover_refusal));
        throw core::AppError::not_found(std::string(not_found));
    }
    if (change.given && !to_caller) throw core::AppError::forbidden(std::string(scoped_table(record).move_refusal));
}

void require_sales_owner_create(db::Pool& pool, std::string_view user_id, SalesRecord record,
                                const std::optional<std::string>& named) {
    // Settled before the scope is built, so a create that names nobody costs no lookup of the
    // caller's right.
    if (!named || core::is_blank(*named)) return;
    const auto scope = SalesScope::of(pool, user_id);
    if (scope.limited() && *named != *scope.own_id())
        throw core::AppError::forbidden(std::string(scoped_table(record).create_refusal));
}

}  // namespace mervane::permissions
