// Updating a purchase order: header-only (no `items`) or a full rewrite of
// the lines, then an optional top-up payment and the credit limit. The early
// refusals run on the pool; under the locks the order row, then one read of
// what the edit is decided on, the plan made from it, and its write, which
// reads the saved order back before it commits.
#include <cmath>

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
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "engines/debt/debt_reads.hpp"
#include "orders/purchase_costs/order_cost_totals.hpp"
#include "orders/purchases/purchase_plan.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_rules.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/negative_stock.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

namespace {

// Only an edit that carries `items` asks for this count; a header-only edit goes through with
// returns on the order.
constexpr db::NamedStatement kUpdatePurchaseReturnCount{
    "purchases.return_count", "SELECT COUNT(*) FROM purchase_returns WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kUpdatePurchaseSupplierActive{
    "purchases.new_supplier_active", "SELECT COUNT(*) FROM suppliers WHERE id = $1 AND is_active = TRUE"};
constexpr db::NamedStatement kUpdatePurchaseWarehouseActive{
    "purchases.warehouse_active", "SELECT COUNT(*) FROM warehouses WHERE id = $1 AND is_active = TRUE"};
// A null parameter keeps the stored value through COALESCE, so a field left out of the request
// stays as it was, and a null cannot clear one. The fees are $9 to $11, after the id in $8, and
// the call must pass them in that order. The warehouse is not touched here.
constexpr db::NamedStatement kUpdatePurchaseHeader{
    "purchases.update_header",
    "UPDATE purchase_orders SET supplier_id = COALESCE($1, supplier_id), order_date = COALESCE($2, order_date),"
    " supplier_invoice_no = COALESCE($3, supplier_invoice_no),"
    " supplier_invoice_date = COALESCE($4, supplier_invoice_date), note = COALESCE($5, note),"
    " extra_fee_1 = COALESCE($9, extra_fee_1), extra_fee_2 = COALESCE($10, extra_fee_2),"
    " extra_fee_3 = COALESCE($11, extra_fee_3), updated_by = $6, updated_at = $7 WHERE id = $8"};
constexpr db::NamedStatement kDeletePurchaseLinesForEdit{
    "purchases.delete_lines", "DELETE FROM purchase_order_items WHERE purchase_order_id = $1"};
// Unlike the header update, the warehouse, the totals and the three fees are written without
// COALESCE: the plan must supply a final value for each of them. The remaining header fields still
// keep what is stored when the request leaves them out.
constexpr db::NamedStatement kUpdatePurchaseWithLines{
    "purchases.update_with_lines",
    "UPDATE purchase_orders SET supplier_id = COALESCE($1, supplier_id), warehouse_id = $2,"
    " order_date = COALESCE($3, order_date), supplier_invoice_no = COALESCE($4, supplier_invoice_no),"
    " supplier_invoice_date = COALESCE($5, supplier_invoice_date), note = COALESCE($6, note),"
    " subtotal = $7, vat_total = $8, extra_fee_1 = $9, extra_fee_2 = $10, extra_fee_3 = $11,"
    " updated_by = $12, updated_at = $13 WHERE id = $14"};
constexpr db::NamedStatement kUpdatePurchaseInsertLine{
    "purchases.insert_line",
    "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
    " vat_pct, vat_amount, line_total, lot_serial, note, sort_order, warehouse_id)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)"};
// Read after the order has been rewritten in the same transaction, so `total` is the edited total
// and not the one the clerk started from.
constexpr db::NamedStatement kUpdatePurchasePaymentHead{
    "purchases.payment_head", "SELECT total, paid, order_no, supplier_id FROM purchase_orders WHERE id = $1"};
constexpr db::NamedStatement kUpdatePurchaseOrderNo{"purchases.order_no",
                                                    "SELECT order_no FROM purchase_orders WHERE id = $1"};
constexpr db::NamedStatement kUpdatePurchaseFeeLabels{"purchases.set_fee_labels",
                                                      "UPDATE purchase_orders SET fee_labels = $1 WHERE id = $2"};
// A line whose warehouse is null or blank counts under $2, the order's own warehouse, so the key
// names the place where its stock is taken to be.
constexpr db::NamedStatement kUpdatePurchaseLineKeys{
    "purchases.line_stock_keys",
    "SELECT product_id, COALESCE(NULLIF(TRIM(warehouse_id), ''), $2) FROM purchase_order_items"
    " WHERE purchase_order_id = $1"};

// The count comes from the caller, while the document numbers are looked up here; the refusal
// carries the references as well as the text.
AppError purchase_update_returns_blocker(db::Session& s, std::int64_t count, const std::string& id) {
    auto returns = blockers::purchase_returns_of_order(s, id);
    return AppError::blocked(fmt::format("Đơn đã có {} phiếu trả hàng ({}) — không sửa được dòng hàng. Xoá các "
                                         "phiếu trả hàng trước rồi mới sửa đơn.",
                                         count, blockers::join_doc_numbers(returns.refs, returns.total)),
                             returns.refs);
}

// Gathers the payment vouchers and the debt nettings that tie the order to its old supplier, and
// names whichever kinds exist in one refusal. It builds the error and leaves the throwing to the
// caller.
AppError purchase_supplier_change_blocker(db::Session& c, const std::string& id) {
    const auto payments = blockers::payments_of_purchase_order(c, id);
    const auto nettings = blockers::nettings_of_order(c, "purchase", id);
    std::vector<std::string> parts;
    if (!payments.refs.empty())
        parts.push_back("phiếu chi " + blockers::join_doc_numbers(payments.refs, payments.total));
    if (!nettings.refs.empty())
        parts.push_back("phiếu đối trừ công nợ " + blockers::join_doc_numbers(nettings.refs, nettings.total));
    // The order can count as paid while neither lookup returns a document; the message then falls
    // back to naming both kinds in general terms.
    std::string what = parts.empty() ? std::string("phiếu chi / phiếu đối trừ") : parts[0];
    if (parts.size() > 1) what += " và " + parts[1];
    std::vector<core::DocRef> refs = payments.refs;
    // Payments come first and nettings fill what room is left up to `kMaxRefs`. The text above
    // still gives the totals of both kinds.
    for (const auto& r : nettings.refs)
        if (refs.size() < blockers::kMaxRefs) refs.push_back(r);
    return AppError::blocked(fmt::format("Không đổi được nhà cung cấp của đơn mua đã có {} (công nợ đã gắn NCC "
                                         "cũ). Hãy xoá các phiếu này trước, hoặc xoá đơn và tạo lại.",
                                         what),
                             refs);
}

// Who edits which order when, and what the edit locked.
struct PurchaseEditStamp {
    std::string user_id;
    std::string id;
    std::int64_t now = 0;
    std::int64_t stamp = 0;  // the order's new updated_at
    // Set only when the request raises the paid amount and the account could be resolved before
    // the locks. Empty means that the top-up resolves it itself.
    std::optional<std::string> topup_account;
    // True only when the shop allows negative stock and has `chan_sua_xoa_don_mua_da_ban` switched
    // off; in the other three combinations a rewrite is checked against stock.
    bool skip_stock_check = false;
    route_table::RouteCall route;  // what the audit entry names
};

// The refusals a clerk gets before the edit waits for any lock, in the
// order they have always come: the closed months and the day's lock of both
// dates, the returns of a rewrite, a supplier change, a new order warehouse.
// Gives the order's warehouse after the edit.
std::string refuse_purchase_edit_early(db::Pool& pool, const UpdatePurchaseOrderRequest& req,
                                       const StoredPurchaseHeader& stored, const std::string& id,
                                       const std::string& user_id, const shop_settings::ShopSettings& settings) {
    period_lock::check_period_lock(pool, stored.order_date);
    daily_lock::check_daily_lock(pool, settings, user_id, "purchase", id, stored.order_date);
    // Moving an order touches two days: the one it leaves, checked above, and the one it enters.
    // An unchanged date is not checked twice.
    if (req.order_date && *req.order_date != stored.order_date) {
        period_lock::check_period_lock(pool, *req.order_date);
        daily_lock::check_daily_lock(pool, settings, user_id, "purchase", id, *req.order_date);
    }
    if (req.items) {
        auto c = pool.acquire();
        const auto count = c.query_one(kUpdatePurchaseReturnCount, id).get<std::int64_t>(0);
        if (count > 0) throw purchase_update_returns_blocker(c, count, id);
    }
    // Sending the current supplier again is no change and passes. A real change is refused once
    // more than 0.01 is paid, because the documents behind that money carry the old supplier;
    // otherwise the new supplier must exist and be active.
    if (req.supplier_id && *req.supplier_id != stored.supplier_id) {
        auto c = pool.acquire();
        if (stored.paid > 0.01) throw purchase_supplier_change_blocker(c, id);
        if (c.query_one(kUpdatePurchaseSupplierActive, *req.supplier_id).get<std::int64_t>(0) == 0)
            throw AppError::not_found("Nhà cung cấp mới không tồn tại hoặc đã ngừng giao dịch");
    }
    // Without `items` the stored warehouse stands, even if the request names another one: stock
    // moves only when the lines are rewritten.
    std::string order_warehouse = stored.warehouse_id;
    if (!req.items) return order_warehouse;
    if (auto w = resolve_purchase_header_warehouse(req.warehouse_id, *req.items, stored.warehouse_id))
        order_warehouse = *w;
    // A new order warehouse must exist and still be in use, as on creation.
    if (order_warehouse != stored.warehouse_id &&
        pool.acquire().query_one(kUpdatePurchaseWarehouseActive, order_warehouse).get<std::int64_t>(0) == 0)
        throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    return order_warehouse;
}

// Saves an edit that leaves the lines alone. The fees come from `plan.held` and not from the
// request, and the settlement gets the plan's new total. Stock costs are rebuilt only when the
// plan says that the fees change them.
void write_purchase_header_edit(write_kit::DocumentWrite& w, const UpdatePurchaseOrderRequest& req,
                                const PurchaseEditPlan& plan, const PurchaseEditStamp& at) {
    db::Tx& tx = w.tx();
    tx.exec(kUpdatePurchaseHeader, req.supplier_id, req.order_date, req.supplier_invoice_no, req.supplier_invoice_date,
            req.note, at.user_id, at.stamp, at.id, plan.held[0], plan.held[1], plan.held[2]);
    w.settle(documents::OrderKind::purchase, documents::SettleEvent::purchase_header_edited, {at.id, 0, 0, plan.total},
             at.stamp);
    if (plan.recost_fees) w.recost(recost_purchase_movements(tx, at.id, true));
}

// Replaces all lines of the order and their stock effect. The old movements are reversed before
// the old lines are deleted, the new lines are inserted before their movements are posted, and the
// stock check comes last, on the recomputed rows. Each step relies on the state the previous ones
// left, so the order matters.
void write_purchase_lines(write_kit::DocumentWrite& w, const UpdatePurchaseOrderRequest& req,
                          const PurchaseEditPlan& plan, const std::string& order_warehouse,
                          const PurchaseEditStamp& at) {
    db::Tx& tx = w.tx();
    // Taken before the reversal: the check at the end needs the stock as it was before this edit,
    // and after `reverse_stock` that state can no longer be read.
    const auto snapshot = checks::check_stock_availability(tx, plan.stored_qty);
    w.reverse_stock("purchase", at.id);
    // The old keys are queued for themselves, since the new lines may not mention them. If a line
    // moves from warehouse A to B, the new movements touch only B, yet A has lost the goods and
    // needs recomputing too.
    for (const auto& key : plan.stored_keys) w.recost(key);
    tx.exec(kDeletePurchaseLinesForEdit, at.id);
    tx.exec(kUpdatePurchaseWithLines, req.supplier_id, order_warehouse, req.order_date, req.supplier_invoice_no,
            req.supplier_invoice_date, req.note, plan.subtotal, plan.vat_total, plan.fees[0], plan.fees[1],
            plan.fees[2], at.user_id, at.stamp, at.id);
    w.settle(documents::OrderKind::purchase, documents::SettleEvent::purchase_lines_rewritten,
             {at.id, 0, 0, plan.total}, at.stamp);
    for (const auto& p : plan.lines)
        tx.exec(kUpdatePurchaseInsertLine, core::new_ulid(), at.id, p.line.product_id, p.line.unit, p.line.quantity,
                p.line.unit_price, p.line.vat_pct.value_or(0), p.vat_amount, p.line_total, p.line.lot_serial,
                p.line.note, p.sort_order, p.warehouse_id);
    // Posted from the plan's movements and its `movement_at`, not from the request, so that stock
    // follows the same figures as the lines just inserted.
    post_purchase_stock(w, at.id, plan.movements, plan.movement_at);
    if (plan.recost_fees) w.recost(recost_purchase_movements(tx, at.id, true));
    // The check below reads the rebuilt stock rows.
    w.recompute_now();
    if (!at.skip_stock_check)
        checks::check_stock_sufficient(tx, snapshot, plan.stored_qty, "đổi kho/giảm số lượng/đổi lô của đơn mua");
}

// What the clerk paid on top, checked against the order as the edit left it.
void top_up_purchase_payment(write_kit::DocumentWrite& w, const UpdatePurchaseOrderRequest& req,
                             const PurchaseEditStamp& at, const shop_settings::ShopSettings& settings) {
    // `paid` is the amount the order should have been paid in total, not an extra sum. Leaving it
    // out means no payment work at all.
    if (!req.paid) return;
    db::Tx& tx = w.tx();
    auto p1 = tx.query_one(kUpdatePurchasePaymentHead, at.id);
    const double order_total = p1.get<double>(0), order_paid = p1.get<double>(1);
    // The difference is what gets booked: with 300 paid already and 500 in the request, `d` is 200
    // and the voucher is for 200.
    const double d = *req.paid - order_paid;
    // A lower figure is refused only if it falls below both the paid amount and the total. With
    // 500 paid and the total edited down to 400, a request of 400 passes and books nothing, since
    // 400.01 is not below 400; a request of 300 is refused.
    if (d < -0.01) {
        if (*req.paid + 0.01 < std::min(order_paid, order_total))
            throw AppError::bad_request(fmt::format("Không giảm được số đã thanh toán ({}) khi sửa đơn. Muốn "
                                                    "giảm thì sửa hoặc xoá phiếu chi của đơn.",
                                                    core::format_money(order_paid)));
        return;
    }
    // Differences within 0.01 are rounding and book nothing. Written as a negation, the test also
    // stops a NaN, which a plain `d <= 0.01` would let through.
    if (!(d > 0.01)) return;
    if (*req.paid > order_total + 0.01)
        throw AppError::bad_request(fmt::format("Số tiền thanh toán ({}) vượt quá tổng đơn ({}).",
                                                core::format_money(*req.paid), core::format_money(order_total)));
    // The account settled on before the locks is reused, so the money leaves the account that was
    // locked. If none was found then, resolving here lets the refusal reach the clerk with its own
    // message.
    const std::string account =
        at.topup_account ? *at.topup_account : accounts::resolve_payment_account(tx, req.payment_account_id, settings);
    accounts::check_negative_balance(tx, account, d, req.confirm_negative_balance.value_or(false), settings);
    // The voucher is dated now, whereas the transaction was opened for the order's dates; an order
    // from an open month does not prove that today's period is open.
    period_lock::check_period_lock(tx, at.now);
    const std::string supplier = p1.get<std::string>(3);
    const std::string description = fmt::format("Chi bổ sung khi sửa đơn mua {}", p1.get<std::string>(2));
    w.book_cash({write_kit::cash_vouchers::Direction::payment, "supplier", supplier, account, d, description, at.now,
                 at.user_id, at.now, std::string_view(at.id), std::nullopt});
    // Settles the order by the increment `d` alone, matching the voucher, because the earlier
    // payments are already in `paid`.
    w.settle(documents::OrderKind::purchase, documents::SettleEvent::paid_topped_up, {at.id, d, 0, std::nullopt},
             at.stamp);
}

// Closes the edit once all amounts are written. The credit limit is judged here, after the lines
// and any top-up have moved the debt, with `debt_before` for comparison. A refusal thrown at this
// point leaves before `commit()`.
boost::json::object finish_purchase_edit(write_kit::DocumentWrite& w, const UpdatePurchaseOrderRequest& req,
                                         const PurchaseEditStamp& at, const std::string& supplier, double debt_before,
                                         const shop_settings::ShopSettings& settings) {
    db::Tx& tx = w.tx();
    const auto note = check_supplier_credit_limit(tx, req.over_limit_reason, req.confirm_over_limit.value_or(false),
                                                  supplier, at.user_id, debt_before, settings);
    const std::string order_no = tx.query_one(kUpdatePurchaseOrderNo, at.id).get<std::string>(0);
    // The note from the credit limit check goes into the audit entry, which is why that check must
    // run first.
    doc_edit::audit_document_write(w, at.user_id, at.route.method, at.route.path, "purchase_orders", at.id, order_no,
                                   note);
    if (req.fee_labels) tx.exec(kUpdatePurchaseFeeLabels, normalize_fee_labels(*req.fee_labels), at.id);
    w.flush();
    // Read between the flush and the commit: the answer shows this transaction's own result, and a
    // read that fails leaves the edit uncommitted.
    auto answer = saved_purchase_answer(tx, at.id);
    w.commit();
    return answer;
}

}  // namespace

// Runs the edit in two passes. The first reads the order without a lock to refuse early and to
// work out what to lock; the second locks, reads the order again and plans from that fresh row.
// Nothing is written before the second pass.
boost::json::object update_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id,
                                             const boost::json::value& body, const route_table::RouteCall& route) {
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    UpdatePurchaseOrderRequest req =
        http::decode_body_value<UpdatePurchaseOrderRequest>(body, "Dữ liệu đơn mua không hợp lệ: ");
    // Normalizing comes before validation and before the stock keys are collected, so the checks,
    // the locks and the plan all work on the same cleaned lines.
    if (req.items) {
        normalize_purchase_lines(*req.items);
        validate_purchase_lines(*req.items);
    }
    validate_purchase_fees(req.extra_fee_1, req.extra_fee_2, req.extra_fee_3);
    StoredPurchaseHeader stored;
    static const db::NamedStatement stored_header{"purchases.stored_header", kStoredPurchaseHeaderSql};
    if (auto row = pool.acquire().query_opt(stored_header, id))
        stored = stored_purchase_header(*row);
    else
        throw AppError::not_found(std::string(kPurchaseGone));
    // A caller that sends no expected stamp skips this comparison, here and under the lock, and
    // edits whatever version is stored.
    if (expected && *expected != stored.updated_at) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    // The shop's settings, read once for the whole save.
    const auto settings = shop_settings::ShopSettings::read(pool);
    PurchaseEditContext ctx;
    ctx.order_id = id;
    ctx.order_warehouse = refuse_purchase_edit_early(pool, req, stored, id, user_id, settings);
    ctx.now = auth::unix_now();
    // The order's own choice wins, including an explicit false; the shop's flag decides only for
    // an order that has none stored.
    ctx.fee_in_cost = stored.fee_in_cost ? *stored.fee_in_cost : settings.on(shop_settings::Flag::phi_mua_vao_gia_von);
    ctx.lot_costing = req.items && settings.text(shop_settings::Text::cost_method) == "specific";
    // The stamp stays 0 until the order row is locked, because it depends on the locked
    // `updated_at`.
    PurchaseEditStamp at{user_id,
                         id,
                         ctx.now,
                         0,
                         std::nullopt,
                         settings.on(shop_settings::Flag::allow_negative_stock) &&
                             !settings.on(shop_settings::Flag::chan_sua_xoa_don_mua_da_ban),
                         route};
    // Old lines fall back to the stored warehouse and new ones to the warehouse after the edit. A
    // product moved from A to B thus adds two keys, one for each side.
    for (const auto& r : pool.acquire().query(kUpdatePurchaseLineKeys, id, stored.warehouse_id))
        ctx.locked_keys.insert({r.get<std::string>(0), r.get<std::string>(1)});
    if (req.items)
        for (const auto& l : *req.items)
            ctx.locked_keys.insert({l.product_id, l.warehouse_id.value_or(ctx.order_warehouse)});
    const std::string effective_supplier =
        req.supplier_id && !core::is_blank(*req.supplier_id) ? *req.supplier_id : stored.supplier_id;
    // The one lock order: the top-up's account, the stock keys of the old
    // lines and the new ones, the money keys of the supplier and (on a
    // change) the old one, whose debt the edit moves too; then the order row.
    if (req.paid && *req.paid > stored.paid + 0.01) {
        // Only a request that raises the paid amount by more than 0.01 needs an account. Failing
        // to resolve one does not end the edit here.
        auto c = pool.acquire();
        try {
            at.topup_account = accounts::resolve_payment_account(c, req.payment_account_id, settings);
        } catch (const AppError&) {
            // Refused again, with its message, where the payment is written.
        }
    }
    write_kit::DocLocks locks;
    if (at.topup_account) locks.accounts.push_back(*at.topup_account);
    locks.stock = ctx.locked_keys;
    // The two are the same id unless the supplier changes.
    locks.suppliers = {effective_supplier, stored.supplier_id};
    write_kit::DocDates dates{stored.order_date};
    if (req.order_date) dates.push_back(*req.order_date);
    auto w = write_kit::begin_document_write(pool, locks, dates, {user_id, "purchase", id, dates, &settings});
    static const std::string lock_sql = std::string(kStoredPurchaseHeaderSql) + " FOR UPDATE";
    static const db::NamedStatement lock_stored_header{"purchases.lock_stored_header", lock_sql};
    // The early read held no lock, so the order may have been changed or deleted while this call
    // waited. From here on the row stays locked until the transaction ends.
    auto locked_row = w.tx().query_opt(lock_stored_header, id);
    if (!locked_row) {
        // A caller that sent a stamp had seen the order, so its disappearance is reported as
        // someone else's edit; without a stamp it is simply not found.
        if (expected) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
        throw AppError::not_found(std::string(kPurchaseGone));
    }
    ctx.stored = stored_purchase_header(*locked_row);
    if (expected && *expected != ctx.stored.updated_at) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    // The stamp must grow with each edit, or a stale copy would pass the comparison above. With
    // both the clock and the stored stamp at 1000, the new one is 1001.
    at.stamp = std::max(ctx.now, ctx.stored.updated_at + 1);
    // Read under the locks and before the first write; any later and it would already include this
    // edit.
    const double debt_before = debt::current_supplier_debt(w.tx(), effective_supplier);
    // Copied out first because `ctx` is moved into the next call and must not be read afterwards.
    const std::string order_warehouse = ctx.order_warehouse;
    const auto plan = plan_purchase_edit(req, load_purchase_edit_context(w.tx(), req, std::move(ctx)));
    if (plan.rewrite)
        write_purchase_lines(w, req, plan, order_warehouse, at);
    else
        write_purchase_header_edit(w, req, plan, at);
    // Must follow the write above: the top-up compares the payment with the order's total as just
    // saved.
    top_up_purchase_payment(w, req, at, settings);
    return finish_purchase_edit(w, req, at, effective_supplier, debt_before, settings);
}

}  // namespace mervane::handlers::purchases_api
