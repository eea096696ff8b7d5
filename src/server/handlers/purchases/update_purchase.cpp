// Updating a purchase order: header-only (no `items`) or a full rewrite of
// the lines, then an optional top-up payment and the credit limit, all in
// one transaction that reads the saved order back before it commits.
#include <cmath>

#include <fmt/format.h>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "auth/tokens.hpp"
#include "blockers/blockers.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/json_codec.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "documents/stock_ledger.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/inventory_ledger.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "debt/debt_reads.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "documents/cash_vouchers.hpp"
#include "documents/document_write.hpp"
#include "documents/order_settlement.hpp"
#include "http/json_io.hpp"
#include "handlers/purchases/purchase_rules.hpp"
#include "handlers/purchases/purchase_reads.hpp"
#include "handlers/purchases/purchase_writes.hpp"
#include "period_lock/period_lock.hpp"
#include "purchase_costs/order_cost_totals.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

namespace {

// The order's header as stored. The update fills it twice: first without a lock for the early
// checks, then from the locked row, which replaces the first copy. An empty fee_in_cost means the
// column is NULL and the shop's setting decides.
struct StoredPurchaseHeader {
    double paid = 0;
    std::string warehouse_id;
    std::int64_t order_date = 0;
    std::string supplier_id;
    double subtotal = 0, vat_total = 0;
    double fees[3] = {0, 0, 0};
    bool cost_includes_vat = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<bool> fee_in_cost;
};

// stored_purchase_header reads these columns by position, so both must change together. Index 9,
// total, is selected but not read: the fees take 6 to 8 and cost_includes_vat is 10. The text has
// to end with its WHERE clause, because the locked read appends FOR UPDATE to it.
constexpr std::string_view kStoredPurchaseHeaderSql =
    "SELECT paid, warehouse_id, order_date, supplier_id, subtotal, vat_total, extra_fee_1, extra_fee_2, extra_fee_3,"
    " total, cost_includes_vat, created_at, updated_at, fee_in_cost FROM purchase_orders WHERE id = $1";

StoredPurchaseHeader stored_purchase_header(const db::Row& r) {
    StoredPurchaseHeader h;
    h.paid = r.get<double>(0);
    h.warehouse_id = r.get<std::string>(1);
    h.order_date = r.get<std::int64_t>(2);
    h.supplier_id = r.get<std::string>(3);
    h.subtotal = r.get<double>(4);
    h.vat_total = r.get<double>(5);
    for (int i = 0; i < 3; ++i) h.fees[i] = r.get<double>(6 + i);
    h.cost_includes_vat = r.get<bool>(10);
    h.created_at = r.get<std::int64_t>(11);
    h.updated_at = r.get<std::int64_t>(12);
    h.fee_in_cost = r.get<std::optional<bool>>(13);
    return h;
}

// Builds the error and leaves the throw to the caller. It reads the return numbers on the session
// it is given, so it works both for the early check and inside the transaction.
AppError purchase_update_returns_blocker(db::Session& s, std::int64_t count, const std::string& id) {
    auto returns = blockers::purchase_returns_of_order(s, id);
    return AppError::blocked(fmt::format("Đơn đã có {} phiếu trả hàng ({}) — không sửa được dòng hàng. Xoá các "
                                         "phiếu trả hàng trước rồi mới sửa đơn.",
                                         count, blockers::join_doc_numbers(returns.refs, returns.total)),
                             returns.refs);
}

AppError purchase_smaller_total(double total, double paid) {
    return AppError::bad_request(fmt::format("Tổng đơn mới ({}) nhỏ hơn số đã chi ({}). Huỷ/sửa phiếu chi trước "
                                             "khi giảm đơn.",
                                             core::format_money(total), core::format_money(paid)));
}

}  // namespace

// Works in two passes. The first checks the request on short-lived connections, so a refusal there
// takes no document locks. The second opens the document write, reads the header again under a row
// lock and repeats the checks that a concurrent save could have overturned. Errors thrown before
// w.commit() leave the order as it was.
boost::json::object update_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id,
                                             const boost::json::value& body) {
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    UpdatePurchaseOrderRequest req = http::decode_body_value<UpdatePurchaseOrderRequest>(body, "Dữ liệu đơn mua không hợp lệ: ");
    // The presence of items picks the path, not whether they differ from the stored lines: sending
    // the same lines back still deletes and reinserts them.
    const bool rewrite = req.items.has_value();
    if (rewrite) {
        // Normalising comes first, so that validation, the lock keys and the stock lots all work
        // on the same values.
        normalize_purchase_lines(*req.items);
        validate_purchase_lines(*req.items);
    }
    validate_purchase_fees(req.extra_fee_1, req.extra_fee_2, req.extra_fee_3);

    StoredPurchaseHeader stored;
    {
        // The block gives this connection back before the following checks ask the pool for their
        // own.
        auto c = pool.acquire();
        auto row = c.query_opt(kStoredPurchaseHeaderSql, id);
        if (!row) throw AppError::not_found(std::string(kPurchaseGone));
        stored = stored_purchase_header(*row);
    }
    // An early answer for a stale form; the comparison is repeated once the row is locked. A
    // request without the expected stamp skips both.
    if (expected && *expected != stored.updated_at) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    // The shop's settings, read once for the whole save.
    const auto settings = app_settings::ShopSettings::read(pool);
    period_lock::check_period_lock(pool, stored.order_date);
    daily_lock::check_daily_lock(pool, settings, user_id, "purchase", id, stored.order_date);
    // Moving an order to another date changes the figures of both days, so the old date and the
    // new one must both be open.
    if (req.order_date && *req.order_date != stored.order_date) {
        period_lock::check_period_lock(pool, *req.order_date);
        daily_lock::check_daily_lock(pool, settings, user_id, "purchase", id, *req.order_date);
    }
    // Returns block a rewrite of the lines only. A header edit goes on and subtracts them from the
    // total further down.
    if (rewrite) {
        auto c = pool.acquire();
        const auto count = c.query_one("SELECT COUNT(*) FROM purchase_returns WHERE purchase_order_id = $1", id)
                               .get<std::int64_t>(0);
        if (count > 0) throw purchase_update_returns_blocker(c, count, id);
    }
    if (req.supplier_id && *req.supplier_id != stored.supplier_id) {
        auto c = pool.acquire();
        if (stored.paid > 0.01) {
            const auto payments = blockers::payments_of_purchase_order(c, id);
            const auto nettings = blockers::nettings_of_order(c, "purchase", id);
            std::vector<std::string> parts;
            if (!payments.refs.empty())
                parts.push_back("phiếu chi " + blockers::join_doc_numbers(payments.refs, payments.total));
            if (!nettings.refs.empty())
                parts.push_back("phiếu đối trừ công nợ " + blockers::join_doc_numbers(nettings.refs, nettings.total));
            // The stored paid amount can be above 0.01 while neither lookup yields a reference;
            // the general wording then stands in for the document numbers.
            std::string what = parts.empty() ? std::string("phiếu chi / phiếu đối trừ") : parts[0];
            if (parts.size() > 1) what += " và " + parts[1];
            std::vector<core::DocRef> refs = payments.refs;
            // Payment vouchers fill the reference list first and nettings take the room left up to
            // kMaxRefs. The message text is built from both lists separately, so it is not
            // affected by this cap.
            for (const auto& r : nettings.refs)
                if (refs.size() < blockers::kMaxRefs) refs.push_back(r);
            throw AppError::blocked(fmt::format("Không đổi được nhà cung cấp của đơn mua đã có {} (công nợ đã gắn NCC "
                                                "cũ). Hãy xoá các phiếu này trước, hoặc xoá đơn và tạo lại.",
                                                what),
                                    refs);
        }
        if (c.query_one("SELECT COUNT(*) FROM suppliers WHERE id = $1 AND is_active = TRUE", *req.supplier_id)
                .get<std::int64_t>(0) == 0)
            throw AppError::not_found("Nhà cung cấp mới không tồn tại hoặc đã ngừng giao dịch");
    }
    const std::int64_t now = auth::unix_now();
    std::string order_warehouse = stored.warehouse_id;
    // The request's warehouse counts only on a rewrite; the header-only UPDATE has no warehouse
    // column.
    if (rewrite) {
        if (auto w = resolve_purchase_header_warehouse(req.warehouse_id, *req.items, stored.warehouse_id))
            order_warehouse = *w;
        // A new order warehouse must exist and still be in use, as on creation.
        if (order_warehouse != stored.warehouse_id &&
            pool.acquire()
                    .query_one("SELECT COUNT(*) FROM warehouses WHERE id = $1 AND is_active = TRUE", order_warehouse)
                    .get<std::int64_t>(0) == 0)
            throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    }
    // The final stock check is left out only if negative stock is allowed and the second flag is
    // off. Disallowing negative stock, or turning the second flag on, is enough by itself to keep
    // the check.
    const bool skip_check =
        settings.on(app_settings::Flag::allow_negative_stock) && !settings.on(app_settings::Flag::chan_sua_xoa_don_mua_da_ban);
    // The choice stored with the order wins over today's setting, so switching the setting does
    // not change how an older order is costed.
    const bool fee_in_cost = stored.fee_in_cost ? *stored.fee_in_cost : settings.on(app_settings::Flag::phi_mua_vao_gia_von);
    // Product and warehouse pairs of the stored lines, plus those of the new lines on a rewrite.
    // Both sides are needed because a rewrite takes stock out under the old pairs and puts it in
    // under the new ones. A header edit needs the old pairs too, since a changed fee can recost
    // their movements. A blank line warehouse stands for the order's.
    std::set<core::StockKey> lock_keys;
    for (const auto& r : pool.acquire().query(
             "SELECT product_id, COALESCE(NULLIF(TRIM(warehouse_id), ''), $2) FROM purchase_order_items"
             " WHERE purchase_order_id = $1",
             id, stored.warehouse_id))
        lock_keys.insert({r.get<std::string>(0), r.get<std::string>(1)});
    if (rewrite)
        for (const auto& l : *req.items) lock_keys.insert({l.product_id, l.warehouse_id.value_or(order_warehouse)});
    const std::string effective_supplier =
        req.supplier_id && !core::is_blank(*req.supplier_id) ? *req.supplier_id : stored.supplier_id;

    const bool lot_costing = req.items && settings.text(app_settings::Text::cost_method) == "specific";
    // The one lock order: the top-up's account, the stock keys of the old
    // lines and the new ones, the money keys of the supplier and (on a
    // change) the old one, whose debt the edit moves too; then the order row.
    std::optional<std::string> topup_account;
    // The account has to be known before the transaction starts, because it is among the locks
    // taken there. The 0.01 margin keeps a paid amount sent back unchanged from counting as a
    // top-up.
    if (req.paid && *req.paid > stored.paid + 0.01) {
        auto c = pool.acquire();
        try {
            topup_account = accounts::resolve_payment_account(c, req.payment_account_id, settings);
        } catch (const AppError&) {
            // Refused again, with its message, where the payment is written.
        }
    }
    documents::DocLocks locks;
    if (topup_account) locks.accounts.push_back(*topup_account);
    locks.stock = lock_keys;
    locks.suppliers = {effective_supplier, stored.supplier_id};
    documents::DocDates dates{stored.order_date};
    if (req.order_date) dates.push_back(*req.order_date);
    auto w = documents::begin_document_write(pool, locks, dates, {user_id, "purchase", id, dates, &settings});
    db::Tx& tx = w.tx();
    // The row may have changed or gone while the locks were awaited. A missing row is an edit
    // conflict for a caller that sent a stamp, and plainly not found for one that did not.
    auto locked_row = tx.query_opt(std::string(kStoredPurchaseHeaderSql) + " FOR UPDATE", id);
    if (!locked_row) {
        if (expected) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
        throw AppError::not_found(std::string(kPurchaseGone));
    }
    // From here on the amounts come from the locked row. lock_keys still stem from the earlier
    // read, which is why the rewrite compares them with the lines it finds.
    stored = stored_purchase_header(*locked_row);
    if (expected && *expected != stored.updated_at) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    // Strictly above the previous stamp even if the clock has not moved on or went back: stored
    // 1000 with now 1000 gives 1001. With an equal stamp, a form loaded before this save would
    // still pass the conflict check.
    const std::int64_t stamp = std::max(now, stored.updated_at + 1);
    // Must be read before the order is changed, since the credit limit check at the end needs the
    // debt as it was before this save.
    const double debt_before = debt::current_supplier_debt(tx, effective_supplier);

    double fees[3];
    // Pointers to the request's fields keep "not sent" apart from "sent as 0": a fee left out
    // keeps its stored value, one sent replaces it, with 0 as the floor.
    const std::optional<double>* given[3] = {&req.extra_fee_1, &req.extra_fee_2, &req.extra_fee_3};
    for (int i = 0; i < 3; ++i) fees[i] = *given[i] ? std::max(**given[i], 0.0) : stored.fees[i];

    if (!rewrite) {
        const double returns =
            tx.query_one("SELECT COALESCE(SUM(total), 0)::float8 FROM purchase_returns WHERE purchase_order_id = $1",
                         id)
                .get<double>(0);
        // Returned goods lower what the order is worth. With a subtotal of 1000, VAT of 100, fees
        // of 50 and returns of 200 the total is 950, so an order with 960 already paid is refused.
        const double total = ((((stored.subtotal + stored.vat_total) + fees[0]) + fees[1]) + fees[2]) - returns;
        if (stored.paid > total + 0.01) throw purchase_smaller_total(total, stored.paid);
        // Gives NULL for a fee that was not sent, so that COALESCE in the UPDATE keeps the column.
        auto held = [&](int i) -> std::optional<double> {
            if (!*given[i]) return std::nullopt;
            return fees[i];
        };
        // Through COALESCE a missing value means "keep", so this statement can overwrite these
        // header fields but cannot set one back to NULL. Total, remaining and status are not
        // touched here; the new total goes to settle below.
        tx.exec("UPDATE purchase_orders SET supplier_id = COALESCE($1, supplier_id), order_date = COALESCE($2, order_date),"
                " supplier_invoice_no = COALESCE($3, supplier_invoice_no),"
                " supplier_invoice_date = COALESCE($4, supplier_invoice_date), note = COALESCE($5, note),"
                " extra_fee_1 = COALESCE($9, extra_fee_1), extra_fee_2 = COALESCE($10, extra_fee_2),"
                " extra_fee_3 = COALESCE($11, extra_fee_3), updated_by = $6, updated_at = $7 WHERE id = $8",
                req.supplier_id, req.order_date, req.supplier_invoice_no, req.supplier_invoice_date, req.note, user_id,
                stamp, id, held(0), held(1), held(2));
        w.settle(documents::OrderKind::purchase, documents::SettleEvent::purchase_header_edited,
             {id, 0, 0, total}, stamp);
        bool fees_changed = false;
        for (int i = 0; i < 3 && !fees_changed; ++i)
            fees_changed = *given[i] && std::fabs(fees[i] - stored.fees[i]) > 0.004;
        // Takes no fee amounts as arguments, so it has to run after the UPDATE has stored them. It
        // also runs when the fees drop to 0, because the share added earlier must come out of the
        // cost again.
        if (fees_changed && fee_in_cost) w.recost(recost_purchase_movements(tx, id, true));
    } else {
        // Counted again under the row lock: a return committed since the
        // first count would be lost from the payable when `total` is rewritten.
        if (const auto count = tx.query_one("SELECT COUNT(*) FROM purchase_returns WHERE purchase_order_id = $1", id)
                                   .get<std::int64_t>(0);
            count > 0)
            throw purchase_update_returns_blocker(tx, count, id);
        struct StoredLine {
            std::string product_id, unit, lot, warehouse_id;
            double quantity;
        };
        std::vector<StoredLine> stored_lines;
        for (const auto& r : tx.query("SELECT product_id, unit, quantity, lot_serial,"
                                      " COALESCE(NULLIF(TRIM(warehouse_id), ''), $2) FROM purchase_order_items"
                                      " WHERE purchase_order_id = $1",
                                      id, stored.warehouse_id))
            stored_lines.push_back({r.get<std::string>(0), r.get<std::string>(1),
                                    stored_purchase_lot(r.get<std::optional<std::string>>(3)), r.get<std::string>(4),
                                    r.get<double>(2)});
        // Sums the old lines in base units by product, warehouse and lot: two lines of one lot
        // with 24 and 6 pieces become a single entry of 30.
        stock_checks::LotQuantities stored_qty;
        for (const auto& l : stored_lines)
            stored_qty[{l.product_id, l.warehouse_id, l.lot}] +=
                db::unit_factor_or_one(tx, l.product_id, l.unit, l.quantity);
        // The lines were read again under the row lock. If another save has meanwhile moved one to
        // a product or warehouse outside the locked set, going on would change stock that this
        // write does not hold, so the user has to reload.
        if (any_key_outside_locks(stored_qty, lock_keys))
            throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
        // Taken before the reversal, while the old lines still count in stock; the check after the
        // rebuild compares against it.
        const auto snapshot = stock_checks::check_stock_availability(tx, stored_qty);
        // Pairs already on the order are let through the "still in use" checks below, so an old
        // order stays editable after its warehouse or product was retired.
        std::set<core::StockKey> stored_pairs;
        for (const auto& l : stored_lines) stored_pairs.insert({l.product_id, l.warehouse_id});
        w.reverse_stock("purchase", id);
        // Old keys are handed over for recosting as well, since a lot dropped from the order gets
        // no new movement that would bring it in.
        for (const auto& l : stored_lines) w.recost({l.product_id, l.warehouse_id, l.lot});
        tx.exec("DELETE FROM purchase_order_items WHERE purchase_order_id = $1", id);
        // Only a warehouse named by the line itself is looked up. Lines without one take the
        // order's warehouse, which was checked earlier if it changed.
        for (const auto& l : *req.items)
            if (l.warehouse_id && !stored_pairs.contains({l.product_id, *l.warehouse_id}) &&
                tx.query_one("SELECT COUNT(*) FROM warehouses WHERE id = $1 AND is_active = TRUE", *l.warehouse_id)
                        .get<std::int64_t>(0) < 1)
                throw AppError::not_found("Kho nhập của dòng hàng không tồn tại hoặc đã ngừng sử dụng");
        for (const auto& l : *req.items) {
            auto unit_row = tx.query_opt("SELECT unit FROM products WHERE id = $1", l.product_id);
            const std::string base_unit = unit_row && !unit_row->is_null(0) ? unit_row->get<std::string>(0) : "";
            if (tx.query_one("SELECT COUNT(*) FROM units_must_round WHERE unit_name = $1", base_unit)
                    .get<std::int64_t>(0) < 1)
                continue;
            const double b = db::unit_factor_or_one(tx, l.product_id, l.unit, l.quantity);
            if (!(std::fabs(b - std::round(b)) < 1e-9))
                throw AppError::bad_request(
                    fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn",
                                base_unit, core::format_quantity(b)));
        }
        std::vector<PricedPurchaseLine> priced;
        double subtotal = 0, vat_total = 0;
        std::size_t n = 0;
        for (const auto& l : *req.items) {
            ++n;
            const std::string line_warehouse = l.warehouse_id.value_or(order_warehouse);
            auto p = tx.query_opt("SELECT COALESCE(track_lot_serial, FALSE), COALESCE(is_active, TRUE),"
                                  " COALESCE(code, ''), COALESCE(name, '') FROM products WHERE id = $1",
                                  l.product_id);
            if (!p) throw AppError::not_found(fmt::format("Dòng {}: mặt hàng không tồn tại", n));
            // A retired product may stay where it was: if the order held it in warehouse A, a line
            // for A passes, while moving that line to warehouse B is refused.
            if (!p->get<bool>(1) && !stored_pairs.contains({l.product_id, line_warehouse}))
                throw AppError::bad_request(fmt::format("Dòng {}: mặt hàng {} – {} đã ngừng kinh doanh", n,
                                                        p->get<std::string>(2), p->get<std::string>(3)));
            const bool tracks = p->get<bool>(0);
            if ((tracks || lot_costing) && !l.lot_serial)
                throw lot_required_error(tracks, p->get<std::string>(2), p->get<std::string>(3));
            const auto amounts = purchase_line_discount(l);
            PricedPurchaseLine pl;
            pl.line = l;
            pl.warehouse_id = line_warehouse;
            pl.net = amounts.net;
            pl.vat_amount = amounts.vat_amount;
            pl.line_total = amounts.line_total;
            pl.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(n - 1));
            // Uses the VAT choice stored with the order, not the shop's current one, so rewriting
            // the lines does not switch its costing method.
            pl.unit_cost = purchase_costs::purchase_line_unit_cost(l.quantity, l.unit_price, l.vat_pct.value_or(0),
                                                                   amounts.vat_amount, amounts.line_total,
                                                                   stored.cost_includes_vat);
            pl.base_qty = db::unit_factor_or_one(tx, l.product_id, l.unit, l.quantity);
            subtotal += amounts.net;
            vat_total += amounts.vat_amount;
            priced.push_back(std::move(pl));
        }
        // Has no returns to subtract, unlike the header path, because the count above has just
        // refused an order that has them.
        const double total = (((subtotal + vat_total) + fees[0]) + fees[1]) + fees[2];
        if (stored.paid > total + 0.01) throw purchase_smaller_total(total, stored.paid);
        // For a total of 500, paid 0 gives pending, 200 partial and 500 paid. The paid amount is
        // tested first, so an unpaid order with a total of 0 stays pending. Paid may exceed the
        // total by up to 0.01, which is why remaining is held at 0 or above.
        const std::string status = stored.paid <= 0 ? "pending" : (total - stored.paid <= 0 ? "paid" : "partial");
        tx.exec("UPDATE purchase_orders SET supplier_id = COALESCE($1, supplier_id), warehouse_id = $2,"
                " order_date = COALESCE($3, order_date), supplier_invoice_no = COALESCE($4, supplier_invoice_no),"
                " supplier_invoice_date = COALESCE($5, supplier_invoice_date), note = COALESCE($6, note),"
                " subtotal = $7, vat_total = $8, total = $9, remaining = $10, status = $11, extra_fee_1 = $12,"
                " extra_fee_2 = $13, extra_fee_3 = $14, updated_by = $15, updated_at = $16 WHERE id = $17",
                req.supplier_id, order_warehouse, req.order_date, req.supplier_invoice_no, req.supplier_invoice_date,
                req.note, subtotal, vat_total, total, std::max(total - stored.paid, 0.0), status, fees[0], fees[1],
                fees[2], user_id, stamp, id);
        // The new movements keep the order's original creation time. Stamped with now, the goods
        // would seem to arrive after the sales that already drew on them. A created_at below 1
        // counts as missing.
        const std::int64_t movement_at = stored.created_at >= 1 ? stored.created_at : now;
        std::vector<documents::stock_ledger::Movement> movements;
        for (const auto& p : priced) {
            // Lines get fresh ids, so an item id does not survive a rewrite.
            tx.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
                    " vat_pct, vat_amount, line_total, lot_serial, note, sort_order, warehouse_id)"
                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                    core::new_ulid(), id, p.line.product_id, p.line.unit, p.line.quantity, p.line.unit_price,
                    p.line.vat_pct.value_or(0), p.vat_amount, p.line_total, p.line.lot_serial, p.line.note,
                    p.sort_order, p.warehouse_id);
            movements.push_back(purchase_stock_movement({p.line.product_id, p.warehouse_id, p.line.lot_serial,
                                                         p.base_qty, p.unit_cost * p.line.quantity, p.unit_cost,
                                                         p.line.expires_at}));
        }
        post_purchase_stock(w, id, movements, movement_at);
        // The movements were just posted without fees, so this step adds them. With fees of 0
        // there is nothing to add, unlike the header path, where an earlier share may have to be
        // removed.
        if (fee_in_cost && fees[0] + fees[1] + fees[2] > 0) w.recost(recost_purchase_movements(tx, id, true));
        // The check below reads the rebuilt stock rows.
        w.recompute_now();
        // Passes the old lines' keys, since those are the ones that can lose stock; a key found
        // only in the new lines gains it.
        if (!skip_check)
            stock_checks::check_stock_sufficient(tx, snapshot, stored_qty, "đổi kho/giảm số lượng/đổi lô của đơn mua");
    }

    if (req.paid) {
        // Read again because the branches above may have changed both the total and the supplier.
        auto p1 = tx.query_one("SELECT total, paid, order_no, supplier_id FROM purchase_orders WHERE id = $1", id);
        const double order_total = p1.get<double>(0), order_paid = p1.get<double>(1);
        // The request states the whole amount paid, not an addition: 500 against 300 already paid
        // books a voucher for 200.
        const double d = *req.paid - order_paid;
        if (d < -0.01) {
            // Paid money lives in its vouchers, so an edit cannot lower it: 200 against 300 paid
            // on a total of 500 is refused. A figure within 0.01 of the smaller of paid and total
            // passes and books nothing.
            if (*req.paid + 0.01 < std::min(order_paid, order_total))
                throw AppError::bad_request(fmt::format("Không giảm được số đã thanh toán ({}) khi sửa đơn. Muốn "
                                                        "giảm thì sửa hoặc xoá phiếu chi của đơn.",
                                                        core::format_money(order_paid)));
        } else if (d > 0.01) {
            if (*req.paid > order_total + 0.01)
                throw AppError::bad_request(fmt::format("Số tiền thanh toán ({}) vượt quá tổng đơn ({}).",
                                                        core::format_money(*req.paid), core::format_money(order_total)));
            const std::string account =
                topup_account ? *topup_account : accounts::resolve_payment_account(tx, req.payment_account_id, settings);
            accounts::check_negative_balance(tx, account, d, req.confirm_negative_balance.value_or(false), settings);
            // The voucher is dated now, so today's period must be open too, whatever the order's
            // own date.
            period_lock::check_period_lock(tx, now);
            const std::string supplier = p1.get<std::string>(3);
            const std::string description = fmt::format("Chi bổ sung khi sửa đơn mua {}", p1.get<std::string>(2));
            w.book_cash({documents::cash_vouchers::Direction::payment, "supplier", supplier, account, d, description,
                         now, user_id, now, std::string_view(id), std::nullopt});
            w.settle(documents::OrderKind::purchase, documents::SettleEvent::paid_topped_up,
                 {id, d, 0, std::nullopt}, stamp);
        }
    }
    // Runs after the new total and the top-up are in place, so the limit is judged on the debt
    // this save leaves behind. The note it may return goes into the audit entry.
    const auto note = check_supplier_credit_limit(tx, req.over_limit_reason, req.confirm_over_limit.value_or(false),
                                                  effective_supplier, user_id, debt_before, settings);
    const std::string order_no =
        tx.query_one("SELECT order_no FROM purchase_orders WHERE id = $1", id).get<std::string>(0);
    doc_edit::audit_document_write(w, user_id, "PUT", fmt::format("/api/purchases/{}", id), "purchase_orders", id,
                                   order_no, note);
    // Written on both paths; labels that were not sent stay as they are.
    if (req.fee_labels)
        tx.exec("UPDATE purchase_orders SET fee_labels = $1 WHERE id = $2", normalize_fee_labels(*req.fee_labels), id);
    // Flushing comes before the read-back so that work still queued on the write shows in the
    // answer. Reading before the commit makes the answer this save's own result, not that of a
    // later one.
    w.flush();
    auto answer = saved_purchase_answer(tx, id);
    w.commit();
    return answer;
}

}  // namespace mervane::handlers::purchases_api
