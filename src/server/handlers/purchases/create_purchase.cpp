// Creating a purchase order: checks on the pool, then one transaction that
// writes the header, lines, stock, landed cost, the payment and the audit
// note, and reads the saved order back before it commits.
#include <cmath>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/ulid.hpp"
#include "cost_replay/stock_recompute.hpp"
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
#include "handlers/purchases/purchase_rules.hpp"
#include "handlers/purchases/purchase_store.hpp"
#include "handlers/purchases/purchase_writes.hpp"
#include "period_lock/period_lock.hpp"
#include "purchase_costs/order_cost_totals.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

// Prices the lines into priced on pooled connections first, so that the transaction, which holds
// the locks, has no pricing left to do. req is taken by value because its lines are normalized in
// place. A refusal is thrown as AppError before the commit.
boost::json::object create_purchase_order_tx(db::Pool& pool, const std::string& user_id,
                                             CreatePurchaseOrderRequest req) {
    normalize_purchase_lines(req.items);
    validate_purchase_lines(req.items);
    validate_purchase_fees(req.extra_fee_1, req.extra_fee_2, req.extra_fee_3);

    std::string header_warehouse;
    std::vector<PricedPurchaseLine> priced;
    double subtotal = 0, vat_total = 0;
    bool includes_vat = false;
    {
        // The block ends this connection's use before the next calls ask the pool for their own.
        auto c = pool.acquire();
        auto supplier = c.query_opt("SELECT is_active FROM suppliers WHERE id = $1", req.supplier_id);
        if (!supplier) throw AppError::not_found("Không tìm thấy nhà cung cấp");
        if (!supplier->get<bool>(0)) throw AppError::bad_request("Nhà cung cấp đã ngừng giao dịch");
        header_warehouse =
            core::require_line_warehouse(resolve_purchase_header_warehouse(req.warehouse_id, req.items, std::nullopt));
        auto active = [&](const std::string& w) {
            return c.query_one("SELECT COUNT(*) FROM warehouses WHERE id = $1 AND is_active = TRUE", w)
                       .get<std::int64_t>(0) > 0;
        };
        if (!active(header_warehouse)) throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
        // Lines without a warehouse use the header's, which was just checked.
        for (const auto& l : req.items)
            if (l.warehouse_id && !active(*l.warehouse_id))
                throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    }
    const std::int64_t now = auth::unix_now();
    const std::int64_t order_date = req.order_date.value_or(now);
    period_lock::check_period_lock(pool, order_date);
    const auto settings = app_settings::ShopSettings::read(pool);
    // The flag is saved on the order as cost_includes_vat; a return against the order reads it
    // there and not from the setting.
    includes_vat = settings.on(app_settings::Flag::gia_von_gom_vat);
    const bool lot_costing = settings.text(app_settings::Text::cost_method) == "specific";
    {
        // One read each for the products, their rounding rules and their unit
        // factors, whatever the number of lines.
        auto c = pool.acquire();
        std::vector<std::string> product_ids;
        for (const auto& l : req.items) product_ids.push_back(l.product_id);
        struct PurchaseProductFacts {
            std::string base_unit, code, name;
            bool tracks = false, active = false;
        };
        // A product the query does not return has no entry here, which the line loop below
        // reports.
        std::unordered_map<std::string, PurchaseProductFacts> facts;
        std::vector<std::string> base_units;
        for (const auto& r : c.query("SELECT id, COALESCE(unit, ''), COALESCE(track_lot_serial, FALSE),"
                                     " COALESCE(code, ''), COALESCE(name, ''), COALESCE(is_active, FALSE)"
                                     " FROM products WHERE id = ANY($1)",
                                     product_ids)) {
            facts[r.get<std::string>(0)] = {r.get<std::string>(1), r.get<std::string>(3), r.get<std::string>(4),
                                            r.get<bool>(2), r.get<bool>(5)};
            base_units.push_back(r.get<std::string>(1));
        }
        base_units.emplace_back();  // a missing product's base unit is the empty text
        std::set<std::string> rounding_units;
        for (const auto& r : c.query("SELECT unit_name FROM units_must_round WHERE unit_name = ANY($1)", base_units))
            rounding_units.insert(r.get<std::string>(0));
        const auto factors = purchase_unit_factors(c, product_ids);
        for (const auto& l : req.items) {
            auto f = facts.find(l.product_id);
            const std::string base_unit = f == facts.end() ? std::string() : f->second.base_unit;
            if (!rounding_units.contains(base_unit)) continue;
            // Half a box of 12 is 6 base units and passes; 0.3 of it is 3.6 and is refused when
            // the base unit must be whole. The negated test also refuses a quantity that is not a
            // number.
            const double b = l.quantity * purchase_unit_factor(factors, l.product_id, l.unit);
            if (!(std::fabs(b - std::round(b)) < 1e-9))
                throw AppError::bad_request(
                    fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn",
                                base_unit, core::format_quantity(b)));
        }
        // Counts from 1 for the messages, so the default sort_order is n - 1 and starts at 0.
        std::size_t n = 0;
        for (const auto& l : req.items) {
            ++n;
            auto f = facts.find(l.product_id);
            if (f == facts.end() || !f->second.active)
                throw AppError::not_found(
                    fmt::format("Dòng {}: mặt hàng không tồn tại hoặc đã ngừng kinh doanh", n));
            const bool tracks = f->second.tracks;
            // Specific costing needs a lot on each line, even when the product does not track
            // lots.
            if ((tracks || lot_costing) && !l.lot_serial) throw lot_required_error(tracks, f->second.code, f->second.name);
            const auto amounts = purchase_line_discount(l);
            PricedPurchaseLine pl;
            pl.line = l;
            pl.warehouse_id = l.warehouse_id.value_or(header_warehouse);
            pl.net = amounts.net;
            pl.vat_amount = amounts.vat_amount;
            pl.line_total = amounts.line_total;
            pl.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(n - 1));
            // The unit cost is per line unit, while base_qty is in base units. The movement
            // further down gets its value as unit cost times line quantity: 2 boxes of 12 at
            // 60,000, with no discount or VAT, make 24 base units worth 120,000.
            pl.unit_cost = purchase_costs::purchase_line_unit_cost(l.quantity, l.unit_price, l.vat_pct.value_or(0),
                                                                   amounts.vat_amount, amounts.line_total,
                                                                   includes_vat);
            pl.base_qty = l.quantity * purchase_unit_factor(factors, l.product_id, l.unit);
            subtotal += amounts.net;
            vat_total += amounts.vat_amount;
            priced.push_back(std::move(pl));
        }
    }
    const double fee_1 = req.extra_fee_1.value_or(0), fee_2 = req.extra_fee_2.value_or(0),
                 fee_3 = req.extra_fee_3.value_or(0);
    // Fees are part of the order's total whether or not they enter the goods' cost: net 100,000,
    // VAT 8,000 and fees of 5,000 give 113,000.
    const double total = (((subtotal + vat_total) + fee_1) + fee_2) + fee_3;
    // The id is made before any row exists because the daily lock check takes it.
    const std::string order_id = core::new_ulid();
    const bool fee_in_cost = settings.on(app_settings::Flag::phi_mua_vao_gia_von);
    daily_lock::check_daily_lock(pool, settings, user_id, "purchase", order_id, order_date);
    const double paid = req.paid.value_or(0);
    // The slack of 0.01 absorbs rounding; a larger excess is refused before the document's locks
    // are taken.
    if (paid > total + 0.01)
        throw AppError::bad_request(fmt::format("Số tiền thanh toán ({}) vượt quá tổng đơn ({})",
                                                core::format_money(paid), core::format_money(total)));

    // Lock order: the cash account, the stock keys (sorted), the supplier's
    // money key, then counters. The supplier key keeps two orders of one
    // supplier from both passing its credit limit on the same old debt.
    documents::DocLocks locks;
    // An order without a payment puts no cash account in the locks, and account below stays empty
    // and unread.
    if (paid > 0) {
        auto c = pool.acquire();
        locks.accounts.push_back(accounts::resolve_payment_account(c, req.payment_account_id, settings));
    }
    // The set drops duplicates, so two lines of one product in one warehouse ask for one lock.
    for (const auto& p : priced) locks.stock.insert({p.line.product_id, p.warehouse_id});
    locks.suppliers.push_back(req.supplier_id);
    db::Tx tx = documents::begin_document_write(pool, locks, {order_date}, {user_id, "purchase", order_id, {order_date}, &settings});
    // Resolved again under the locks: an account changed since is locked by
    // the voucher writer, late but still locked.
    std::string account;
    if (paid > 0) account = accounts::resolve_payment_account(tx, req.payment_account_id, settings);
    // Read once the supplier's key is held and before this order is inserted, so it is the debt
    // without this order, which the credit limit check takes as its starting figure.
    const double debt_before = debt::current_supplier_debt(tx, req.supplier_id);
    const std::string order_no = doc_numbers::allocate_doc_number(tx, doc_numbers::kPurchaseOrderNumbers,
                                                                  doc_numbers::numbering_month(order_date, now));
    // The order starts with paid 0, remaining equal to total (both are $8) and 'pending', even
    // when money is paid now. settle_order applies the payment below; writing paid here as well
    // would count it twice.
    tx.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, subtotal, vat_total,"
            " total, paid, remaining, status, supplier_invoice_no, supplier_invoice_date, note, created_by, updated_by,"
            " created_at, updated_at, extra_fee_1, extra_fee_2, extra_fee_3, cost_includes_vat, fee_in_cost)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, $8, 'pending', $9, $10, $11, $12, $12, $13, $13, $14, $15,"
            " $16, $17, $18)",
            order_id, order_no, order_date, req.supplier_id, header_warehouse, subtotal, vat_total, total,
            req.supplier_invoice_no, req.supplier_invoice_date, req.note, user_id, now, fee_1, fee_2, fee_3,
            includes_vat, fee_in_cost);
    // Collected first and posted in one call after the line rows are written.
    std::vector<documents::stock_ledger::Movement> movements;
    for (const auto& p : priced) {
        tx.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
                " vat_pct, vat_amount, line_total, lot_serial, note, sort_order, warehouse_id)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                core::new_ulid(), order_id, p.line.product_id, p.line.unit, p.line.quantity, p.line.unit_price,
                p.line.vat_pct.value_or(0), p.vat_amount, p.line_total, p.line.lot_serial, p.line.note, p.sort_order,
                p.warehouse_id);
        movements.push_back(purchase_stock_movement({p.line.product_id, p.warehouse_id, p.line.lot_serial, p.base_qty,
                                                     p.unit_cost * p.line.quantity, p.unit_cost, p.line.expires_at}));
    }
    PurchaseTouchedKeys touched = post_purchase_stock(tx, order_id, movements, now);
    // The fees change the cost of movements already posted, so this has to follow the posting. The
    // cells it returns must join touched before the recompute, which would otherwise miss those
    // whose cost changed.
    if (fee_in_cost && fee_1 + fee_2 + fee_3 > 0)
        for (auto& k : recost_purchase_movements(tx, order_id, true)) touched.insert(k);
    // Runs once for the whole order, after the goods and the fees have set the movement costs.
    cost_replay::recompute_stock_costs(tx, touched);
    if (paid > 0) {
        // The balance is checked while paid is still in the account, before the voucher is booked.
        // A missing confirmation counts as a no.
        accounts::check_negative_balance(tx, account, paid, req.confirm_negative_balance.value_or(false), settings);
        const std::string description = fmt::format("Chi tiền đơn mua {}", order_no);
        documents::cash_vouchers::book_linked(
            tx, {documents::cash_vouchers::Direction::payment, "supplier", req.supplier_id, account, paid, description,
                 order_date, user_id, now, std::string_view(order_id), std::nullopt});
        // The voucher records the cash, and this call applies the same amount to the order row
        // inserted as unpaid.
        documents::settle_order(tx, documents::OrderKind::purchase, documents::SettleEvent::paid_at_purchase_create,
                                {order_id, paid, 0, std::nullopt}, now);
    }
    // Comes after the settlement so that the debt includes both the order and what was paid on it:
    // with 113,000 ordered and 50,000 paid, the order adds 63,000. The confirmation and the reason
    // come from the request, and the note goes into the audit entry.
    const auto note = check_supplier_credit_limit(tx, req.over_limit_reason, req.confirm_over_limit.value_or(false),
                                                  req.supplier_id, user_id, debt_before, settings);
    doc_edit::audit_document_write(tx, user_id, "POST", "/api/purchases", "purchase_orders", order_id, order_no, note);
    // Without labels in the request the column is left as the insert made it.
    if (req.fee_labels)
        tx.exec("UPDATE purchase_orders SET fee_labels = $1 WHERE id = $2", normalize_fee_labels(*req.fee_labels),
                order_id);
    // Read back before commit: once committed the order is reported as saved.
    auto answer = saved_purchase_answer(tx, order_id);
    tx.commit();
    return answer;
}

}  // namespace mervane::handlers::purchases_api
