// DELETE /api/sales/:id: the order goes, and every effect its save left is
// undone in the same transaction: deposits given back, goods back in stock
// with their costs recomputed, movements and price history gone, receipts,
// quotation and consignment sale detached.
#include <map>

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "engines/debt/credit_application.hpp"
#include "orders/sales/dto.hpp"
#include "orders/sales/handlers.hpp"
#include "orders/sales/sale_reads.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

namespace {

// A receipt reaches the order either through its own sale_order_id or through an allocation row.
// EXISTS instead of a join lists a receipt once even when both links hold or it has several
// allocations to this order.
constexpr db::NamedStatement kSaleDeleteBlockingReceipts{
    "sales.delete_blocking_receipts",
    "SELECT r.id, r.receipt_no FROM receipts r WHERE r.sale_order_id = $1 OR EXISTS (SELECT 1 FROM "
    "receipt_allocations a WHERE a.receipt_id = r.id AND a.sale_order_id = $1) ORDER BY r.receipt_date, r.id"};
constexpr db::NamedStatement kSaleDeleteBlockingReturns{
    "sales.delete_blocking_returns",
    "SELECT id, return_no FROM sale_returns WHERE sale_order_id = $1 ORDER BY return_date, id"};
// The columns are read by position in read_sale_delete_head, so their order here and there must
// change together. Confirmation is no stored flag: it is the presence of warehouse_confirmed_at.
constexpr db::NamedStatement kSaleDeleteHead{
    "sales.delete_head", "SELECT deposit_id, warehouse_id, customer_id, order_date, warehouse_confirmed_at IS NOT NULL"
                         " FROM sale_orders WHERE id = $1"};
constexpr db::NamedStatement kSaleLineStockKeys{
    "sales.line_stock_keys", "SELECT product_id, warehouse_id FROM sale_order_items WHERE sale_order_id = $1"};
constexpr db::NamedStatement kSaleDeleteOrderNo{"sales.order_no", "SELECT order_no FROM sale_orders WHERE id = $1"};
// An order without a deposit reads as 0 here, so the paid sum can be compared without a null case.
constexpr db::NamedStatement kSaleDeleteMoney{
    "sales.paid_and_deposit", "SELECT paid, COALESCE(deposit_applied, 0) FROM sale_orders WHERE id = $1"};
constexpr db::NamedStatement kSaleDeletePaid{"sales.paid", "SELECT paid FROM sale_orders WHERE id = $1"};
constexpr db::NamedStatement kSaleDepositApps{
    "sales.deposit_apps", "SELECT deposit_id, amount FROM sale_deposit_apps WHERE sale_order_id = $1"};
constexpr db::NamedStatement kDetachConsignmentSale{
    "sales.detach_consignment_sale",
    "UPDATE consignment_sales SET generated_sale_order_id = NULL WHERE generated_sale_order_id = $1"};
constexpr db::NamedStatement kDeleteSalePriceHistory{"sales.delete_price_history",
                                                     "DELETE FROM price_history WHERE sale_order_id = $1"};
constexpr db::NamedStatement kDeleteSaleReceiptAllocations{"sales.delete_receipt_allocations",
                                                           "DELETE FROM receipt_allocations WHERE sale_order_id = $1"};
constexpr db::NamedStatement kDetachSaleReceipts{"sales.detach_receipts",
                                                 "UPDATE receipts SET sale_order_id = NULL WHERE sale_order_id = $1"};
// Only a quotation still pointing at this order is touched; it becomes open and loses its link, so
// it no longer names an order that is gone.
constexpr db::NamedStatement kReopenSaleQuotation{
    "sales.reopen_quotation",
    "UPDATE quotations SET converted_sale_id = NULL, status = 'open' WHERE converted_sale_id = $1"};
constexpr db::NamedStatement kDeleteSaleOrder{"sales.delete", "DELETE FROM sale_orders WHERE id = $1"};
// Takes the deposits from both places an order can name them: its application rows and the
// header's deposit_id. A null deposit_id matches nothing. Locking in id order keeps two deletes
// that share deposits from waiting on each other in a circle.
constexpr db::NamedStatement kLockSaleDeposits{
    "sales.lock_deposits",
    "SELECT id FROM deposits WHERE id IN (SELECT deposit_id FROM sale_deposit_apps WHERE sale_order_id = $1)"
    " OR id = (SELECT deposit_id FROM sale_orders WHERE id = $1) ORDER BY id FOR UPDATE"};

// $1 is the amount and $2 the deposit. With used 300 and remaining 200, giving back 300 leaves
// used 0 and remaining 500. The status becomes active whatever it was, so a used-up deposit can be
// drawn on again.
constexpr db::NamedStatement kGiveSaleDepositBack{
    "sales.give_deposit_back",
    "UPDATE deposits SET used_amount = GREATEST(0, used_amount - $1), remaining = remaining + $1,"
    " status = 'active' WHERE id = $2"};

constexpr std::string_view kSaleDeleteConfirmed = "Đơn đã xác nhận xuất kho — không thể xoá. Hàng đã đi khỏi kho.";

// Read twice in a delete: once before the locks, to know what to lock, and once under them, to see
// whether that still holds.
struct SaleDeleteHead {
    std::optional<std::string> deposit_id;
    std::string warehouse_id;
    std::string customer_id;
    std::int64_t order_date = 0;
    bool confirmed = false;
};

// Gives nullopt when no order has this id; both callers turn that into the not-found error.
std::optional<SaleDeleteHead> read_sale_delete_head(db::Session& s, std::string_view id) {
    auto r = s.query_opt(kSaleDeleteHead, id);
    if (!r) return std::nullopt;
    return SaleDeleteHead{r->get<std::optional<std::string>>(0), r->get<std::string>(1), r->get<std::string>(2),
                          r->get<std::int64_t>(3), r->get<bool>(4)};
}

// A line's own warehouse may be null, so the order's warehouse goes in beside the lines to
// complete their keys. The result is a set: two lines of one product in one warehouse give a
// single key.
std::set<core::StockKey> sale_delete_line_keys(db::Session& tx, std::string_view id, std::string_view warehouse) {
    std::vector<std::pair<std::string, std::optional<std::string>>> lines;
    for (const auto& r : tx.query(kSaleLineStockKeys, id))
        lines.emplace_back(r.get<std::string>(0), r.get<std::optional<std::string>>(1));
    return core::stock_key_set(std::move(lines), warehouse);
}

// What the delete saw before its locks: the order as it stood and the
// stock keys of its lines.
struct SaleDeleteStart {
    SaleDeleteHead before;
    std::set<core::StockKey> keys;
};

// Nothing is locked yet, so these values only serve for early refusals and for choosing the locks.
// recheck_sale_delete compares them with the order as it stands later.
SaleDeleteStart read_sale_delete_start(db::Pool& pool, std::string_view id) {
    SaleDeleteStart start;
    auto c = pool.acquire();
    auto head = read_sale_delete_head(c, id);
    if (!head) throw AppError::not_found(std::string(kSaleOrderGone));
    start.before = *head;
    // The keys to lock; read again under the row lock, where a line
    // moved meanwhile is a conflict.
    start.keys = sale_delete_line_keys(c, id, start.before.warehouse_id);
    return start;
}

// Lock, then read: the header and lines as they are now.
SaleDeleteHead recheck_sale_delete(db::Tx& tx, std::string_view id, const SaleDeleteStart& start) {
    auto head = read_sale_delete_head(tx, id);
    if (!head) throw AppError::not_found(std::string(kSaleOrderGone));
    // The warehouse may have confirmed the order between the first read and the row lock, so the
    // early check in delete_sale is not enough.
    if (head->confirmed) throw AppError::bad_request(std::string(kSaleDeleteConfirmed));
    const std::string order_no = tx.query_one(kSaleDeleteOrderNo, id).get<std::string>(0);
    const std::string moved = fmt::format("Đơn {} vừa được người khác sửa — tải lại đơn rồi sửa lại.", order_no);
    // The money key was locked for the customer read earlier; with another customer on the order,
    // the delete would change that customer's debt without holding their key.
    if (head->customer_id != start.before.customer_id) throw AppError::conflict(moved);
    // Only a key that was not locked is a conflict. With A and B locked, lines now on A alone
    // pass, since the extra lock does no harm, while lines on A and C are refused because C's
    // stock is not held.
    for (const auto& k : sale_delete_line_keys(tx, id, head->warehouse_id))
        if (!start.keys.contains(k)) throw AppError::conflict(moved);
    return *head;
}

// Money a clerk took on the order, or a return of it, keeps the order: the
// credit the program moved onto it goes back first. Gives the deposit part
// of what was paid.
double refuse_sale_delete_money(db::Tx& tx, std::string_view id, std::int64_t now) {
    auto money = tx.query_one(kSaleDeleteMoney, id);
    double paid = money.get<double>(0);
    const double deposit_part = money.get<double>(1);
    // The undo lowers the order's paid amount, so it is read again. With paid 500, deposit 200 and
    // 300 of automatic credit, paid falls to 200 and nothing is left beyond the deposit. With a
    // further 100 from a clerk's receipt, paid falls from 600 to 300 and the 100 left over blocks
    // the delete.
    if (debt::undo_auto_credit_allocations(tx, id, now) > 0.01) paid = tx.query_one(kSaleDeletePaid, id).get<double>(0);
    // Amounts are doubles, so a difference up to 0.01 counts as rounding and not as money taken.
    if (paid - deposit_part > 0.01) {
        const auto receipts = blockers::find_blocking_docs(tx, "receipt", kSaleDeleteBlockingReceipts, id);
        const auto nettings = blockers::nettings_of_order(tx, "sale", id);
        throw blockers::netting_blocker_message("đơn bán", "phiếu thu", receipts, nettings);
    }
    // Returns are looked for even when no money stands on the order, as one without any payment
    // can still have goods returned.
    const auto returns = blockers::find_blocking_docs(tx, "sale_return", kSaleDeleteBlockingReturns, id);
    if (returns.total > 0)
        throw AppError::blocked(
            fmt::format("Đơn đã có {} phiếu trả hàng ({}). Xoá các phiếu trả hàng trước rồi mới xoá đơn.",
                        returns.total, blockers::join_doc_numbers(returns.refs, returns.total)),
            returns.refs);
    return deposit_part;
}

// Expects the locks held and refuse_sale_delete_money passed; it checks nothing itself and leaves
// the commit to delete_sale.
void write_sale_delete(write_kit::DocumentWrite& w, std::string_view id, const SaleDeleteHead& head,
                       double deposit_part) {
    db::Tx& tx = w.tx();
    // Deposits get back every amount applied, not only the last one.
    auto apps = tx.query(kSaleDepositApps, id);
    // The amount goes first and the deposit id second, matching $1 and $2 of the statement.
    for (const auto& a : apps) tx.exec(kGiveSaleDepositBack, a.get<double>(1), a.get<std::string>(0));
    // An order with no application rows may still name one deposit in its header; then the whole
    // deposit part goes back there. With rows present this is skipped, or the same money would be
    // returned twice.
    if (apps.empty() && head.deposit_id && deposit_part > 0.01)
        tx.exec(kGiveSaleDepositBack, deposit_part, *head.deposit_id);

    // Goods back where each movement took them.
    w.reverse_stock("sale", id);
    tx.exec(kDetachConsignmentSale, id);
    tx.exec(kDeleteSalePriceHistory, id);
    // Only the allocations to this order are deleted. The receipts themselves stay and merely lose
    // their link in the next statement.
    tx.exec(kDeleteSaleReceiptAllocations, id);
    tx.exec(kDetachSaleReceipts, id);
    tx.exec(kReopenSaleQuotation, id);
    // The order row goes last, after the other records have let go of its id.
    tx.exec(kDeleteSaleOrder, id);
}

}  // namespace

// Works in two passes: scope, confirmation and date checks refuse early without locks, then the
// locks are taken and the order is read and judged again before anything is written. Every refusal
// is thrown before the commit.
http::Response delete_sale(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    db::Pool& pool = *st.pool;
    const std::string id(req.param("id"));
    permissions::require_in_sales_scope(pool, user.id(), permissions::SalesRecord::sale_order, id, kSaleOrderGone);
    const SaleDeleteStart start = read_sale_delete_start(pool, id);
    const SaleDeleteHead& before = start.before;
    if (before.confirmed) throw AppError::bad_request(std::string(kSaleDeleteConfirmed));
    period_lock::check_period_lock(pool, before.order_date);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), "sale", id, before.order_date);

    // The one lock order of every sale write: stock keys, the customer's
    // money key, the deposit rows, the order row.
    write_kit::DocLocks locks;
    locks.stock = start.keys;
    locks.customers.push_back(before.customer_id);
    // Runs inside begin_document_write, at the point where document rows are locked. It captures
    // id by reference, so id must outlive that call.
    locks.rows = [&](db::Tx& t) { t.query(kLockSaleDeposits, id); };
    const auto scope = permissions::SalesScope::of(pool, user.id());
    auto w = write_kit::begin_document_write(pool, locks, {before.order_date},
                                             {user.id(), "sale", id, {before.order_date}, &shop});
    db::Tx& tx = w.tx();
    // From here the order's header cannot change under this transaction, so scope, recheck and
    // money checks must all come after this line.
    doc_edit::lock_document_row(tx, doc_tables::kSaleOrders, id, "Đơn bán");
    // Whose order, under its row lock: one handed to a colleague meanwhile is gone for the caller.
    scope.require_sees(tx, permissions::SalesRecord::sale_order, id, kSaleOrderGone);
    const SaleDeleteHead head = recheck_sale_delete(tx, id, start);
    const double deposit_part = refuse_sale_delete_money(tx, id, auth::unix_now());
    write_sale_delete(w, id, head, deposit_part);
    w.commit();
    return http::json_response(SaleMessageAnswer{"Đã xoá"});
}

}  // namespace mervane::handlers::sales_api
