/*
 * Creates a sale order in one transaction, together with its lines, stock costs, deposits used,
 * pay-now receipt, commissions and audit entry. Checks and master data come first on a pooled
 * connection and show which locks are needed; prices, deposits and debt are then read under those
 * locks. The order row goes in unpaid and pending, and deposits and the receipt settle it
 * afterwards through settle_order, so the debt before the sale must be read ahead of the insert. A
 * refusal throws before the commit.
 */
#include "handlers/sales/create_sale_order.hpp"

#include <fmt/format.h>

#include "accounts/account_rules.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "cost_replay/stock_recompute.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/session.hpp"
#include "permissions/permission_checks.hpp"
#include "debt/credit_application.hpp"
#include "debt/debt_reads.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "documents/document_write.hpp"
#include "documents/cash_vouchers.hpp"
#include "documents/order_settlement.hpp"
#include "handlers/sales/sale_pricing.hpp"
#include "handlers/sales/queries.hpp"
#include "debt/credit_limit.hpp"
#include "deposits/customer_deposits.hpp"
#include "sale_commissions/sale_commissions.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/sales_scope.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

// The request is taken by value because its lines are normalised in place. With apply_deposits
// false no deposit money is used, though the customer's deposit items still go into the pricing.
CreatedSaleOrder create_sale_order_tx(const app::AppState& st, const app_settings::ShopSettings& shop,
                                      const std::string& user_id, CreateSaleOrderRequest req,
                                      const SaleConfirmFlags& flags, const std::optional<std::string>& quotation_id,
                                      bool apply_deposits) {
    db::Pool& pool = *st.pool;
    // This affects only the answer built at the end; the order is stored the same way whether or
    // not the user may see costs.
    const bool with_costs = permissions::can_view_finance(pool, user_id);
    normalize_sale_lines(req.items);
    validate_sale_lines(req.items);
    const std::optional<double> slots[] = {req.extra_fee_1, req.extra_fee_2, req.extra_fee_3};
    validate_sale_fees(slots, req.fees);

    // The shop's settings, read once by the route: every rule below takes them from here.
    const SaleSettings settings = sale_settings_of(shop);
    bool no_credit = false;
    std::string customer_name;
    SaleMasters masters;
    std::string order_warehouse;
    std::optional<std::string> pay_account;
    {
        auto c = pool.acquire();
        // An inactive customer gives no row, just like an unknown id, so one message covers both
        // cases.
        auto customer = c.query_opt("SELECT COALESCE(no_credit, FALSE), COALESCE(name, '') FROM customers"
                                    " WHERE id = $1 AND is_active = TRUE",
                                    req.customer_id);
        if (!customer) throw AppError::not_found("Khách hàng không tồn tại hoặc đã ngừng giao dịch");
        no_credit = customer->get<bool>(0);
        customer_name = customer->get<std::string>(1);

        order_warehouse = core::require_line_warehouse(resolve_sale_warehouse(req.warehouse_id, req.items, std::nullopt));
        // The order's warehouse and those named by lines are looked up in one call and then tested
        // one by one, so that the refusal can name the warehouse at fault.
        std::vector<std::string> wanted{order_warehouse};
        for (const auto& l : req.items)
            if (l.warehouse_id) wanted.push_back(*l.warehouse_id);
        const auto active = active_warehouses(c, wanted);
        if (!active.contains(order_warehouse))
            throw AppError::not_found(fmt::format("Kho '{}' không tồn tại hoặc đã ngừng sử dụng",
                                                  warehouse_display_name(c, order_warehouse)));
        for (const auto& l : req.items)
            if (l.warehouse_id && !active.contains(*l.warehouse_id))
                throw AppError::not_found(fmt::format("Kho '{}' của dòng hàng không tồn tại hoặc đã ngừng sử dụng",
                                                      warehouse_display_name(c, *l.warehouse_id)));
        std::vector<std::string> product_ids;
        for (const auto& l : req.items) product_ids.push_back(l.product_id);
        masters = load_sale_masters(c, product_ids);
        // The account the pay-now receipt goes into is locked first of all; a
        // refusal of the account is given where the receipt is written, after
        // the stock and money checks, as it always was.
        if (req.paid.value_or(0) > 0) try {
                // On a refusal pay_account stays empty and no account is locked up front. The
                // second call to resolve_payment_account, inside the transaction, is not wrapped
                // and lets the refusal out.
                pay_account = accounts::resolve_payment_account(c, req.payment_account_id, settings.shop);
            } catch (const AppError&) {
            }
    }
    const std::int64_t now = auth::unix_now();
    const std::int64_t order_date = req.order_date.value_or(now);
    period_lock::check_period_lock(pool, order_date);
    check_rounding_units(masters, req.items);
    // The id is made long before the row is inserted because the daily lock check and the start of
    // the transaction both take it.
    const std::string order_id = core::new_ulid();
    daily_lock::check_daily_lock(pool, settings.shop, user_id, "sale", order_id, order_date);

    // The one lock order of every document: the pay-now account, stock keys
    // (sorted), the customer's money key (held before the debt is first read,
    // so two sales of one customer meet the credit limit one after the other),
    // the customer's deposit rows, then counters.
    documents::DocLocks locks;
    if (pay_account) locks.accounts.push_back(*pay_account);
    // The keys form a set, so two lines of the same product, warehouse and lot need one lock. A
    // line without a warehouse is locked under the order's.
    for (const auto& l : req.items) locks.stock.insert(core::stock_key_of(l.product_id, l.warehouse_id, order_warehouse));
    locks.customers.push_back(req.customer_id);
    locks.rows = [&](db::Tx& t) { deposits::lock_customer_deposits(t, req.customer_id); };
    // Read through the pool before the transaction opens, so no second connection is asked for
    // here while the locks are held.
    const auto scope = permissions::SalesScope::of(pool, user_id);
    db::Tx tx = documents::begin_document_write(pool, locks, {order_date}, {user_id, "sale", order_id, {order_date}, &settings.shop});
    // Whose records the order names, read under the locks: a salesperson
    // sells in their own name, to their own customers or to nobody's, and
    // converts only their own quotations.
    if (quotation_id)
        scope.require_sees(tx, permissions::SalesRecord::quotation, *quotation_id, "Báo giá không tồn tại");
    scope.require_named_employee(permissions::SalesRecord::sale_order, req.employee_id);
    scope.require_link(tx, permissions::SalesRecord::customer, req.customer_id);
    auto deposit_items = deposits::load_usable_deposit_items(tx, req.customer_id, order_date, std::nullopt);

    PricedOrder priced =
        price_sale_lines(tx, req.items, order_warehouse, masters, settings, deposit_items, flags, now, nullptr);
    // A missing, zero or negative fee counts as 0, so a fee cannot lower the total.
    auto positive = [](const std::optional<double>& v) { return v && *v > 0 ? *v : 0.0; };
    const double fee_1 = positive(req.extra_fee_1), fee_2 = positive(req.extra_fee_2), fee_3 = positive(req.extra_fee_3);
    // Only the fee lines that are kept count: a fee line with a blank label
    // is not stored, so its amount may not hide in the total either.
    double fee_lines_sum = 0;
    if (req.fees)
        for (const auto& f : *req.fees)
            if (!core::is_blank(f.label) && f.amount > 0) fee_lines_sum += f.amount;
    const double revenue = priced.subtotal - priced.discount_total;
    // Revenue leaves out VAT and fees, while the total includes them: a subtotal of 1000 with a
    // discount of 100 gives revenue 900, and VAT of 90 plus a fee of 20 brings the total to 1010.
    const double total = ((((revenue + priced.vat_total) + fee_1) + fee_2) + fee_3) + fee_lines_sum;

    // Must be read before the INSERT below, while the debt does not yet contain this order; the
    // credit limit check further down needs the figure without it.
    const double debt_before = mervane::debt::customer_debt_before_for_limit(tx, req.customer_id);
    // Counters come last in the lock order, so the number is drawn only after pricing has gone
    // through.
    const std::string order_no = doc_numbers::allocate_doc_number(
        tx, doc_numbers::kSaleOrderNumbers, doc_numbers::numbering_month(order_date, now));
    const auto& labels = settings.fee_labels;
    // The order starts unpaid: paid is 0, and $11 fills both total and remaining. Deposits and the
    // receipt change these figures afterwards through settle_order.
    tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, employee_id, warehouse_id, subtotal,"
            " discount_total, revenue, vat_total, total, paid, remaining, status, note, created_by, updated_by,"
            " created_at, updated_at, extra_fee_1, extra_fee_2, extra_fee_3, extra_fee_1_in_pnl, extra_fee_2_in_pnl,"
            " extra_fee_3_in_pnl)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 0, $11, 'pending', $12, $13, $13, $14, $14, $15,"
            " $16, $17, $18, $19, $20)",
            order_id, order_no, order_date, req.customer_id, req.employee_id, order_warehouse, priced.subtotal,
            priced.discount_total, revenue, priced.vat_total, total, req.note, user_id, now, fee_1, fee_2, fee_3,
            extra_fee_slot_in_pnl(labels, 0), extra_fee_slot_in_pnl(labels, 1), extra_fee_slot_in_pnl(labels, 2));
    insert_new_sale_fees(tx, order_id, req.fees, now, labels);
    CostKeys cost_keys;
    write_sale_lines(tx, order_id, req.customer_id, order_date, now, priced.parts, cost_keys);
    // Runs once for all lines, after write_sale_lines has gathered the affected stock cells in
    // cost_keys.
    cost_replay::recompute_stock_costs(tx, cost_keys);

    double deposit_used = 0;
    if (apply_deposits) {
        const auto deposits = deposits::active_received_deposits(tx, req.customer_id);
        std::vector<DepositLineAmount> amounts;
        for (const auto& p : priced.parts) amounts.push_back({p.line.product_id, p.money.line_total});
        const auto applications = apply_deposit_money(allocate_deposits_to_lines(deposits, amounts), total);
        // The order row has room for one deposit_id, so with several deposits the last one applied
        // is kept there. sale_deposit_apps holds every application with its amount.
        std::optional<std::string> last;
        for (const auto& a : applications) {
            // used_amount is raised in SQL, while remaining is overwritten with a value computed
            // here. That works because the customer's deposit rows have been locked since the
            // transaction began, so nobody else can change them in between.
            tx.exec("UPDATE deposits SET used_amount = used_amount + $1, remaining = $2, status = $3 WHERE id = $4",
                    a.amount, a.new_remaining, a.completed ? "completed" : "active", a.deposit_id);
            tx.exec("INSERT INTO sale_deposit_apps (id, sale_order_id, deposit_id, amount) VALUES ($1, $2, $3, $4)",
                    core::new_ulid(), order_id, a.deposit_id, a.amount);
            deposit_used += a.amount;
            last = a.deposit_id;
        }
        // A sum of 0.01 or less counts as no deposit for the order's own figures.
        if (deposit_used > 0.01) {
            tx.exec("UPDATE sale_orders SET deposit_id = $1, deposit_applied = $2 WHERE id = $3", last, deposit_used,
                    order_id);
            documents::settle_order(tx, documents::OrderKind::sale, documents::SettleEvent::deposit_applied,
                                    {order_id, deposit_used, 0, std::nullopt}, now);
        }
    }
    const double paid = req.paid.value_or(0);
    // The money check runs twice. This first pass, before any receipt is written, leaves no_credit
    // off; the pass after the settlement uses the customer's real flag.
    if (auto refusal = new_order_money_refusal(total, deposit_used, paid, false, customer_name)) throw *refusal;
    if (paid > 0) {
        const std::string account =
            accounts::resolve_payment_account(tx, req.payment_account_id, settings.shop);
        // An account changed since the first read (a clerk's edit in between)
        // is locked by the voucher writer, late but still locked.
        const std::string description = fmt::format("Thu tiền đơn bán {}", order_no);
        // The voucher gets the order's date and not today's, so the receipt of a back-dated sale
        // falls on the same day as the sale.
        documents::cash_vouchers::book_linked(
            tx, {documents::cash_vouchers::Direction::receipt, "customer", req.customer_id, account, paid, description,
                 order_date, user_id, now, std::string_view(order_id), std::nullopt});
        documents::settle_order(tx, documents::OrderKind::sale, documents::SettleEvent::paid_at_sale_create,
                                {order_id, paid, 0, std::nullopt}, now);
    }
    if (auto refusal = new_order_money_refusal(total, deposit_used, paid, no_credit, customer_name)) throw *refusal;
    // Works with the debt read before the insert, so this order is not mixed into the earlier
    // debt. Its result becomes the note of the audit entry below.
    const auto note =
        mervane::debt::check_customer_credit_limit(tx, req.customer_id, user_id, debt_before, flags.over_limit_reason,
                                                    flags.confirm_over_limit, settings.owner_override);
    doc_edit::audit_document_write(tx, user_id, "POST", "/api/sales", "sale_orders", order_id, order_no, note);
    // Only the order id is handed over, not the lines or amounts, so those must already be written
    // in this transaction.
    mervane::sale_commissions::rebuild_sale_commissions(tx, order_id, now, settings.commissions);
    // The WHERE clause lets a quotation be converted once. If another sale has got there first, no
    // row matches and the conflict throws away the whole new order, not just the link.
    if (quotation_id &&
        tx.exec("UPDATE quotations SET status = 'converted', converted_sale_id = $1"
                " WHERE id = $2 AND status <> 'converted' AND converted_sale_id IS NULL",
                order_id, *quotation_id) == 0)
        throw AppError::conflict("Báo giá đã được chuyển thành đơn rồi");
    debt::apply_customer_credit(tx, req.customer_id, now, settings.shop);
    // Read back through tx after the customer's credit has been applied, so the answer shows the
    // final figures. Another connection could not see the order before the commit.
    auto answer = saved_sale_answer(tx, with_costs, order_id);
    tx.commit();
    return {order_id, order_no, std::move(answer)};
}

}  // namespace mervane::handlers::sales_api
