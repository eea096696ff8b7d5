// Deleting a purchase order: refused while money or supplier returns touch
// it; otherwise its stock is taken back out, its movements, allocations and
// price history go, and payments that named it are kept without the link.
#include <fmt/format.h>

#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_rules.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/negative_stock.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

namespace {

// Reads the lines and, despite its name, deletes nothing. A line whose warehouse is NULL or only
// spaces takes $2, the order's own warehouse, so the stock keys built from it name a real place: '
// ' trims to '', NULLIF makes that NULL, and COALESCE picks $2.
constexpr db::NamedStatement kDeletePurchaseLines{"purchases.delete_lines_stock",
                                                  "SELECT product_id, unit, quantity, lot_serial,"
                                                  " COALESCE(NULLIF(TRIM(warehouse_id), ''), $2)"
                                                  " FROM purchase_order_items WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kDeletePurchaseHead{
    "purchases.delete_head", "SELECT paid, warehouse_id, order_date, supplier_id FROM purchase_orders WHERE id = $1"};
constexpr db::NamedStatement kDeletePurchaseReturnCount{
    "purchases.return_count", "SELECT COUNT(*) FROM purchase_returns WHERE purchase_order_id = $1"};
// FOR UPDATE holds the order row until the transaction ends, so the paid amount and supplier
// checked after it cannot change before the row is deleted.
constexpr db::NamedStatement kLockDeletedPurchase{
    "purchases.lock_for_delete",
    "SELECT paid, warehouse_id, supplier_id FROM purchase_orders WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kDeletePurchasePriceHistory{"purchases.delete_price_history",
                                                         "DELETE FROM price_history WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kDeletePurchasePaymentAllocations{
    "purchases.delete_payment_allocations", "DELETE FROM payment_allocations WHERE purchase_order_id = $1"};
// Has to run while the order id still exists on the payments, and before the order row is deleted,
// so that no kept payment names an order that is gone.
constexpr db::NamedStatement kDetachPurchasePayments{
    "purchases.detach_payments", "UPDATE payments SET purchase_order_id = NULL WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kDeletePurchaseOrder{"purchases.delete", "DELETE FROM purchase_orders WHERE id = $1"};

// One order line reduced to what the stock reversal needs. The quantity is in the line's own unit;
// take_purchase_out_of_stock turns it into base units.
struct PurchaseDeleteLine {
    std::string product_id;
    std::string unit;
    double quantity = 0;
    std::string lot;  // stored lot under the one lot rule: "" for none
    std::string warehouse_id;
};

// Called twice per delete: first on a pool connection to learn which stock keys to lock, then
// inside the transaction for the lines that are really reversed. Both calls must apply the same
// warehouse fallback, or the second set of keys would not match the locked ones.
std::vector<PurchaseDeleteLine> purchase_delete_lines(db::Session& s, const std::string& id,
                                                      const std::string& order_warehouse) {
    std::vector<PurchaseDeleteLine> out;
    for (const auto& r : s.query(kDeletePurchaseLines, id, order_warehouse))
        out.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2),
                       stored_purchase_lot(r.get<std::optional<std::string>>(3)), r.get<std::string>(4)});
    return out;
}

// Returns the error for the caller to throw. The count in the message is the caller's, while the
// document numbers come from a separate query here; the same refs also travel with the error next
// to the text.
AppError purchase_returns_blocker(db::Session& s, std::int64_t count, const std::string& id) {
    auto returns = blockers::purchase_returns_of_order(s, id);
    return AppError::blocked(fmt::format("Đơn đã có {} phiếu trả hàng nhà cung cấp ({}). Xoá các phiếu trả hàng "
                                         "trước rồi mới xoá đơn.",
                                         count, blockers::join_doc_numbers(returns.refs, returns.total)),
                             returns.refs);
}

// The order's stock taken back out, refused when a line's key is not held
// or (unless negative stock may stay) when what it bought is already gone.
void take_purchase_out_of_stock(write_kit::DocumentWrite& w, const std::string& id,
                                const std::vector<PurchaseDeleteLine>& lines, const std::set<core::StockKey>& lock_keys,
                                bool skip_check) {
    db::Tx& tx = w.tx();
    std::vector<std::string> products;
    for (const auto& l : lines) products.push_back(l.product_id);
    const auto factors = purchase_positive_unit_factors(tx, products);
    // Base quantities summed per product, warehouse and lot, so lines sharing a key are checked
    // together. With a factor of 12 for a box and 1 for a piece, 2 boxes and 5 pieces of one lot
    // give 2 * 12 + 5 = 29.
    checks::LotQuantities stored;
    for (const auto& l : lines)
        stored[{l.product_id, l.warehouse_id, l.lot}] +=
            purchase_unit_factor(factors, l.product_id, l.unit) * l.quantity;
    // The lines were read again under the locks, so an edit saved in between may have brought in a
    // product or warehouse that was not locked. Reversing it would touch stock without its lock,
    // so the delete stops with a conflict.
    if (any_key_outside_locks(stored, lock_keys)) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    // The snapshot must be taken before the reversal, because the check at the end receives it as
    // the state that came before.
    const auto snapshot = checks::check_stock_availability(tx, stored);
    w.reverse_stock("purchase", id);
    for (const auto& l : lines) w.recost({l.product_id, l.warehouse_id, l.lot});
    // The check below reads the rebuilt stock rows.
    w.recompute_now();
    if (!skip_check) {
        try {
            checks::check_stock_sufficient(tx, snapshot, stored, "xoá đơn mua");
        } catch (const AppError& e) {
            // A shortage reported as a bad request leaves here as a conflict with the same text,
            // since the request itself was well formed and the stock is what stands in the way.
            // Errors of other kinds pass through unchanged.
            if (e.kind() == AppError::Kind::BadRequest) throw AppError::conflict(e.message());
            throw;
        }
    }
}

}  // namespace

// Works in two passes. Plain pool reads first refuse what can be refused cheaply and collect the
// keys to lock; then the transaction repeats the payment and return checks, because either may
// have changed while the locks were awaited.
boost::json::object delete_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id) {
    double paid = 0;
    std::string order_warehouse;
    std::int64_t order_date = 0;
    std::string supplier;
    std::vector<PurchaseDeleteLine> lines;
    {
        // The block limits how long this connection is held, so it is given back before the checks
        // below draw on the pool themselves.
        auto c = pool.acquire();
        auto row = c.query_opt(kDeletePurchaseHead, id);
        if (!row) throw AppError::not_found(std::string(kPurchaseGone));
        paid = row->get<double>(0);
        order_warehouse = row->get<std::string>(1);
        order_date = row->get<std::int64_t>(2);
        supplier = row->get<std::string>(3);
    }
    // The shop's settings, read once for the whole delete.
    const auto settings = shop_settings::ShopSettings::read(pool);
    period_lock::check_period_lock(pool, order_date);
    daily_lock::check_daily_lock(pool, settings, user_id, "purchase", id, order_date);
    // Payments and nettings are looked up only to name them in the refusal; the paid amount alone
    // decides that the delete is refused.
    if (paid > 0) {
        auto c = pool.acquire();
        const auto payments = blockers::payments_of_purchase_order(c, id);
        const auto nettings = blockers::nettings_of_order(c, "purchase", id);
        throw blockers::netting_blocker_message("đơn mua", "phiếu chi", payments, nettings);
    }
    {
        auto c = pool.acquire();
        const auto count = c.query_one(kDeletePurchaseReturnCount, id).get<std::int64_t>(0);
        if (count > 0) throw purchase_returns_blocker(c, count, id);
        lines = purchase_delete_lines(c, id, order_warehouse);
    }
    // The stock check is skipped only when negative stock is allowed and the second flag is off.
    // With both on, or with negative stock not allowed, the check runs.
    const bool skip_check = settings.on(shop_settings::Flag::allow_negative_stock) &&
                            !settings.on(shop_settings::Flag::chan_sua_xoa_don_mua_da_ban);
    std::set<core::StockKey> lock_keys;
    for (const auto& l : lines) lock_keys.insert({l.product_id, l.warehouse_id});

    // The stock keys, then the supplier's money key (the payable goes with
    // the order), then the order row.
    write_kit::DocLocks locks;
    locks.stock = lock_keys;
    locks.suppliers.push_back(supplier);
    auto w =
        write_kit::begin_document_write(pool, locks, {order_date}, {user_id, "purchase", id, {order_date}, &settings});
    db::Tx& tx = w.tx();
    auto locked = tx.query_opt(kLockDeletedPurchase, id);
    if (!locked) throw AppError::not_found(std::string(kPurchaseGone));
    // The money lock was taken for the supplier read earlier. If the order has since moved to
    // another supplier, the lock held is the wrong one, so the delete gives up instead of changing
    // that supplier's debt unlocked.
    if (locked->get<std::string>(2) != supplier) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    if (locked->get<double>(0) > 0) throw AppError::conflict("Không thể xoá đơn mua đã có thanh toán");
    // A supplier return saved since the first count would otherwise surface
    // as a failed delete on its foreign key.
    if (const auto count = tx.query_one(kDeletePurchaseReturnCount, id).get<std::int64_t>(0); count > 0)
        throw purchase_returns_blocker(tx, count, id);
    // Lines and order warehouse are both the values read in this transaction; the earlier list
    // serves only as the set of locked keys to compare with.
    take_purchase_out_of_stock(w, id, purchase_delete_lines(tx, id, locked->get<std::string>(1)), lock_keys,
                               skip_check);
    // Rows that point at the order go or are detached first, and the order row goes last.
    tx.exec(kDeletePurchasePriceHistory, id);
    tx.exec(kDeletePurchasePaymentAllocations, id);
    tx.exec(kDetachPurchasePayments, id);
    tx.exec(kDeletePurchaseOrder, id);
    // The answer is built after the commit, so a commit that throws cannot be reported as a
    // finished delete.
    w.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá đơn mua";
    return answer;
}

}  // namespace mervane::handlers::purchases_api
