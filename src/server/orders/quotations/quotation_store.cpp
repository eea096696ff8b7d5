/*
 * Runs the database side of saving a quotation: checks on the customer, employee, warehouse and
 * products it names, and the insert of its lines. Refusals are thrown as AppError. The row locks
 * last only as long as the caller's transaction, so the checks that take them must run in the same
 * transaction as the write they protect.
 */
#include "orders/quotations/quotation_store.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "documents/named_refs/named_refs.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::quotations_api {

namespace {

// Row i is built from element i of each array, with the quotation id shared by all rows. The
// arrays must have equal length, as unnest fills a shorter one with NULL. Sort orders travel as
// int8 and are cast to int4, so a value outside that range fails the statement.
constexpr db::NamedStatement kInsertQuotationLines{
    "quotations.insert_quotation_lines",
    "INSERT INTO quotation_items (id, quotation_id, product_id, unit, quantity, unit_price, discount_pct,"
    " discount_amount, vat_pct, vat_amount, line_total, sort_order)"
    " SELECT u.id, $1, u.p, u.unit, u.q, u.price, u.dp, u.da, u.vp, u.va, u.t, u.s::int4"
    " FROM unnest($2::text[], $3::text[], $4::text[], $5::float8[], $6::float8[], $7::float8[], $8::float8[],"
    " $9::float8[], $10::float8[], $11::float8[], $12::int8[]) AS u(id, p, unit, q, price, dp, da, vp, va, t, s)"};
constexpr db::NamedStatement kQuotationCustomerActive{
    "quotations.customer_active", "SELECT COUNT(*) FROM customers WHERE id = $1 AND is_active = TRUE"};
// A NULL is_active reads as inactive. The key-share lock blocks deletion of the row but not
// updates to its non-key columns.
constexpr db::NamedStatement kQuotationWarehouse{
    "quotations.warehouse", "SELECT name, COALESCE(is_active, FALSE) FROM warehouses WHERE id = $1 FOR KEY SHARE"};

}  // namespace

void insert_quotation_items(db::Session& tx, std::string_view quotation_id, const std::vector<QuotationItemDto>& lines,
                            const std::vector<QuotationLineAmounts>& amounts) {
    // Line i is paired with amount i by position, so both vectors must be in the same order.
    const std::size_t n = std::min(lines.size(), amounts.size());
    if (n == 0) return;
    std::vector<std::string> ids, products, units;
    std::vector<double> quantities, prices, discount_pcts, discount_amounts, vat_pcts, vat_amounts, totals;
    std::vector<std::int64_t> sort_orders;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& l = lines[i];
        const auto& a = amounts[i];
        ids.push_back(core::new_ulid());
        products.push_back(l.product_id);
        units.push_back(l.unit);
        quantities.push_back(l.quantity);
        prices.push_back(l.unit_price);
        // Discounts come from the computed amounts, not from the request: 2 x 12,500 with 5,000.4
        // off is stored as 20 % and 5,000.
        discount_pcts.push_back(a.discount_pct);
        discount_amounts.push_back(a.discount_amount);
        vat_pcts.push_back(l.vat_pct.value_or(0));
        vat_amounts.push_back(a.vat_amount);
        totals.push_back(a.line_total);
        // The fallback position counts from zero.
        sort_orders.push_back(l.sort_order ? *l.sort_order : static_cast<std::int64_t>(i));
    }
    tx.exec(kInsertQuotationLines, quotation_id, ids, products, units, quantities, prices, discount_pcts,
            discount_amounts, vat_pcts, vat_amounts, totals, sort_orders);
}

void lock_quotation_products(db::Session& tx, const std::vector<QuotationItemDto>& lines) {
    std::vector<std::string> ids;
    for (const auto& l : lines) ids.push_back(l.product_id);
    // A non-empty result means that some named product could not be held.
    if (!named_refs::hold_named_rows(tx, named_refs::RefTable::product, std::move(ids)).empty())
        throw core::AppError::not_found("Hàng hoá của dòng báo giá không tồn tại");
}

void require_active_quotation_customer(db::Session& db, const std::string& customer_id) {
    // COUNT gives one row even when nothing matches, so an unknown customer and an inactive one
    // both arrive here as 0.
    const auto n = db.query_one(kQuotationCustomerActive, customer_id).get<std::int64_t>(0);
    if (n == 0) throw core::AppError::not_found("Khách hàng không tồn tại hoặc đã ngừng giao dịch");
}

void require_quotation_parties(db::Session& tx, const std::optional<std::string>& employee_id,
                               const std::optional<std::string>& warehouse_id) {
    // The employee is checked first, so its refusal wins when both ids are bad.
    named_refs::require_named_employee(tx, employee_id);
    if (!warehouse_id) return;
    auto w = tx.query_opt(kQuotationWarehouse, *warehouse_id);
    if (!w || !w->get<bool>(1))
        throw core::AppError::bad_request(
            fmt::format("Kho '{}' không tồn tại hoặc đã ngừng sử dụng", w ? w->get<std::string>(0) : *warehouse_id));
}

}  // namespace mervane::handlers::quotations_api
