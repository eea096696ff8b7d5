// Creating a purchase order: the early refusals on the pool, the locks, then
// one read of everything the order is decided on, the plan made from it, and
// one write of that plan that reads the saved order back before it commits.
#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "write_kit/cash_vouchers.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/order_settlement.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "engines/debt/debt_reads.hpp"
#include "orders/purchases/purchase_plan.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_rules.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::purchases_api {

namespace {

constexpr db::NamedStatement kInsertPurchaseOrder{
    "purchases.insert",
    "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, subtotal, vat_total,"
    " total, paid, remaining, status, supplier_invoice_no, supplier_invoice_date, note, created_by, updated_by,"
    " created_at, updated_at, extra_fee_1, extra_fee_2, extra_fee_3, cost_includes_vat, fee_in_cost)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, $8, 'pending', $9, $10, $11, $12, $12, $13, $13, $14, $15,"
    " $16, $17, $18)"};
constexpr db::NamedStatement kInsertPurchaseLine{
    "purchases.insert_line",
    "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
    " vat_pct, vat_amount, line_total, lot_serial, note, sort_order, warehouse_id)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)"};
constexpr db::NamedStatement kCreatePurchaseFeeLabels{"purchases.set_fee_labels",
                                                      "UPDATE purchase_orders SET fee_labels = $1 WHERE id = $2"};

// Who saves which order when, and the account its payment leaves.
struct NewPurchaseStamp {
    std::string user_id;
    std::string order_id;
    std::int64_t order_date = 0;
    std::int64_t now = 0;
    std::string account;           // empty without a payment
    route_table::RouteCall route;  // what the audit entry names
};

// The refusals a clerk gets before the save waits for any lock, in the order
// they have always come: the supplier and warehouses, the closed month, the
// lines, the day's lock, the payment. The order written is planned again
// under the locks, from values read there.
PurchasePlan refuse_new_purchase_early(db::Pool& pool, const CreatePurchaseOrderRequest& req,
                                       const shop_settings::ShopSettings& settings, const NewPurchaseStamp& at) {
    const PurchaseContext early = [&] {
        auto c = pool.acquire();
        return load_purchase_context(c, req, settings);
    }();
    const std::string header_warehouse = check_purchase_parties(req, early);
    period_lock::check_period_lock(pool, at.order_date);
    price_purchase_lines(req, early, header_warehouse);
    daily_lock::check_daily_lock(pool, settings, at.user_id, "purchase", at.order_id, at.order_date);
    return plan_purchase(req, early);
}

boost::json::object write_new_purchase(write_kit::DocumentWrite& w, const CreatePurchaseOrderRequest& req,
                                       const PurchasePlan& plan, const NewPurchaseStamp& at,
                                       const shop_settings::ShopSettings& settings) {
    db::Tx& tx = w.tx();
    const std::string& order_id = at.order_id;
    const double debt_before = debt::current_supplier_debt(tx, req.supplier_id);
    const std::string order_no = numbering::allocate_doc_number(tx, numbering::kPurchaseOrderNumbers,
                                                                numbering::numbering_month(at.order_date, at.now));
    tx.exec(kInsertPurchaseOrder, order_id, order_no, at.order_date, req.supplier_id, plan.header_warehouse,
            plan.subtotal, plan.vat_total, plan.total, req.supplier_invoice_no, req.supplier_invoice_date, req.note,
            at.user_id, at.now, plan.fees[0], plan.fees[1], plan.fees[2], plan.cost_includes_vat, plan.fee_in_cost);
    for (const auto& p : plan.lines)
        tx.exec(kInsertPurchaseLine, core::new_ulid(), order_id, p.line.product_id, p.line.unit, p.line.quantity,
                p.line.unit_price, p.line.vat_pct.value_or(0), p.vat_amount, p.line_total, p.line.lot_serial,
                p.line.note, p.sort_order, p.warehouse_id);
    post_purchase_stock(w, order_id, plan.movements, at.now);
    if (plan.spread_fees) w.recost(recost_purchase_movements(tx, order_id, true));
    if (plan.paid > 0) {
        accounts::check_negative_balance(tx, at.account, plan.paid, req.confirm_negative_balance.value_or(false),
                                         settings);
        w.book_cash({write_kit::cash_vouchers::Direction::payment, "supplier", req.supplier_id, at.account, plan.paid,
                     fmt::format("Chi tiền đơn mua {}", order_no), at.order_date, at.user_id, at.now,
                     std::string_view(order_id), std::nullopt});
        w.settle(documents::OrderKind::purchase, documents::SettleEvent::paid_at_purchase_create,
                 {order_id, plan.paid, 0, std::nullopt}, at.now);
    }
    const auto note = check_supplier_credit_limit(tx, req.over_limit_reason, req.confirm_over_limit.value_or(false),
                                                  req.supplier_id, at.user_id, debt_before, settings);
    doc_edit::audit_document_write(w, at.user_id, at.route.method, at.route.path, "purchase_orders", order_id, order_no,
                                   note);
    if (req.fee_labels) tx.exec(kCreatePurchaseFeeLabels, normalize_fee_labels(*req.fee_labels), order_id);
    // Read back before commit (once committed the order is reported as
    // saved), after the costs are rebuilt.
    w.flush();
    auto answer = saved_purchase_answer(tx, order_id);
    w.commit();
    return answer;
}

}  // namespace

boost::json::object create_purchase_order_tx(db::Pool& pool, const std::string& user_id, CreatePurchaseOrderRequest req,
                                             const route_table::RouteCall& route) {
    normalize_purchase_lines(req.items);
    validate_purchase_lines(req.items);
    validate_purchase_fees(req.extra_fee_1, req.extra_fee_2, req.extra_fee_3);
    const auto settings = shop_settings::ShopSettings::read(pool);
    NewPurchaseStamp at{user_id, core::new_ulid(), 0, auth::unix_now(), {}, route};
    at.order_date = req.order_date.value_or(at.now);
    const PurchasePlan early = refuse_new_purchase_early(pool, req, settings, at);

    // Lock order: the cash account, the stock keys (sorted), the supplier's
    // money key, then counters. The supplier key keeps two orders of one
    // supplier from both passing its credit limit on the same old debt.
    write_kit::DocLocks locks;
    if (early.paid > 0) {
        auto c = pool.acquire();
        locks.accounts.push_back(accounts::resolve_payment_account(c, req.payment_account_id, settings));
    }
    for (const auto& p : early.lines) locks.stock.insert({p.line.product_id, p.warehouse_id});
    locks.suppliers.push_back(req.supplier_id);
    auto w = write_kit::begin_document_write(pool, locks, {at.order_date},
                                             {user_id, "purchase", at.order_id, {at.order_date}, &settings});
    // Resolved again under the locks: an account changed since is locked by
    // the voucher writer, late but still locked.
    if (early.paid > 0) at.account = accounts::resolve_payment_account(w.tx(), req.payment_account_id, settings);
    const PurchasePlan plan = plan_purchase(req, load_purchase_context(w.tx(), req, settings));
    return write_new_purchase(w, req, plan, at, settings);
}

}  // namespace mervane::handlers::purchases_api
