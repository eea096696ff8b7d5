#include "orders/sales/create_sale_order.hpp"

#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "money/deposits/customer_deposits.hpp"
#include "orders/sales/sale_order_writer.hpp"
#include "orders/sales/sale_plan.hpp"
#include "orders/sales/sale_reads.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::sales_api {

CreatedSaleOrder create_sale_order_tx(const state::AppState& st, const shop_settings::ShopSettings& shop,
                                      const std::string& user_id, CreateSaleOrderRequest req,
                                      const SaleConfirmFlags& flags, const std::optional<std::string>& quotation_id,
                                      bool apply_deposits) {
    db::Pool& pool = *st.pool;
    const bool with_costs = permissions::can_view_finance(pool, user_id);
    normalize_sale_lines(req.items);
    validate_sale_lines(req.items);
    const std::optional<double> slots[] = {req.extra_fee_1, req.extra_fee_2, req.extra_fee_3};
    validate_sale_fees(slots, req.fees);

    const auto named_warehouse = resolve_sale_warehouse(req.warehouse_id, req.items, std::nullopt);
    // The shop's settings, read once by the route: every rule below takes them from here.
    SaleContext ctx = read_sale_parties(pool, req, named_warehouse, sale_settings_of(shop));
    const std::string order_warehouse = check_sale_parties(req, named_warehouse, ctx);
    ctx.now = auth::unix_now();
    ctx.order_date = req.order_date.value_or(ctx.now);
    ctx.apply_deposits = apply_deposits;
    period_lock::check_period_lock(pool, ctx.order_date);
    check_rounding_units(ctx.masters, req.items);
    const std::string order_id = core::new_ulid();
    daily_lock::check_daily_lock(pool, ctx.settings.shop, user_id, "sale", order_id, ctx.order_date);

    // The one lock order of every document: the pay-now account (shared: its
    // receipt only brings money in, so sellers paying into one fund do not
    // queue on it), stock keys
    // (sorted), the customer's money key (held before the debt is first read,
    // so two sales of one customer meet the credit limit one after the other),
    // the customer's deposit rows, then counters.
    write_kit::DocLocks locks;
    if (ctx.lock_account) locks.inflow_accounts.push_back(*ctx.lock_account);
    for (const auto& l : req.items)
        locks.stock.insert(core::stock_key_of(l.product_id, l.warehouse_id, order_warehouse));
    locks.customers.push_back(req.customer_id);
    locks.rows = [&](db::Tx& t) { deposits::lock_customer_deposits(t, req.customer_id); };
    const auto scope = permissions::SalesScope::of(pool, user_id);
    auto w = write_kit::begin_document_write(pool, locks, {ctx.order_date},
                                             {user_id, "sale", order_id, {ctx.order_date}, &ctx.settings.shop});
    db::Tx& tx = w.tx();
    // Whose records the order names, read under the locks: a salesperson
    // sells in their own name, to their own customers or to nobody's, and
    // converts only their own quotations.
    if (quotation_id)
        scope.require_sees(tx, permissions::SalesRecord::quotation, *quotation_id, "Báo giá không tồn tại");
    scope.require_named_employee(permissions::SalesRecord::sale_order, req.employee_id);
    named_refs::require_named_employee(tx, req.employee_id);
    scope.require_link(tx, permissions::SalesRecord::customer, req.customer_id);

    load_sale_context(tx, req, order_warehouse, ctx);
    const SalePlan plan = plan_sale(req, flags, order_warehouse, ctx);
    return write_sale_plan(w, req, flags, ctx, plan, {order_id, user_id, quotation_id, with_costs});
}

}  // namespace mervane::handlers::sales_api
