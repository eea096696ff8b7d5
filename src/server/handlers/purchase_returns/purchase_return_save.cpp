/*
 * Checks and prices goods sent back to a supplier, takes them out of stock and lowers the source
 * purchase order by the return's total. Base quantities, settings and dates are worked out on
 * pooled connections and pick the locks; the writes then run in one transaction. With a source
 * order, prices are checked against it and warehouses, discount and VAT come from it; without one,
 * the request's lines decide. An edit undoes the stored return and then joins the create's path.
 * The vectors base, prices and splits share the index of r.items, so its order must stay fixed.
 */
#include "handlers/purchase_returns/purchase_return_save.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "app_settings/readers.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/stock_key.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "cost_replay/stock_recompute.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/inventory_ledger.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "doc_tables/doc_tables.hpp"
#include "documents/document_write.hpp"
#include "documents/stock_ledger.hpp"
#include "partners/partner_locks.hpp"
#include "period_lock/period_lock.hpp"
#include "returns/return_checks.hpp"
#include "returns/return_rules.hpp"
#include "returns/return_save_steps.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_checks/stock_labels.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::purchase_returns {

using core::AppError;
using returns::CreatePurchaseReturnItemRequest;

namespace {

// Gives 0 when the cell has no inventory row. lot must be the empty text for goods without a lot,
// since the query turns a NULL lot into '' before comparing.
double purchase_return_on_hand(db::Session& tx, const std::string& product, const std::string& warehouse,
                               const std::string& lot) {
    return tx.query_one("SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory WHERE product_id = $1"
                        " AND warehouse_id = $2 AND COALESCE(lot_serial, '') = $3",
                        product, warehouse, lot)
        .get<double>(0);
}

// The shortage refusal, read on the save's own transaction: the names it
// shows are those of the stock it checked.
AppError supplier_return_stock_refusal(db::Session& tx, const std::string& product, const std::string& warehouse,
                                       const std::string& lot, double on_hand, double needed) {
    const auto label = stock_checks::product_label(tx, product);
    const auto wh = stock_checks::warehouse_label(tx, warehouse);
    return AppError::bad_request(fmt::format(
        "Tồn kho không đủ để trả NCC: {} – {}{} ở kho {} chỉ còn {} {}, phiếu cần {} (cộng mọi dòng). Bật 'Cho phép "
        "tồn kho âm' trong Cài đặt nếu muốn.",
        label.code, label.name, core::is_blank(lot) ? std::string() : " lô " + lot, wh,
        core::format_quantity(on_hand), label.unit, core::format_quantity(needed)));
}

}  // namespace

// 12.34567 becomes 12.3457, while 12.0000004 is within 1e-6 of 12 and becomes 12.
double round4(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::round(x);
    if (std::abs(x - r) >= 1e-6) r = std::round(x * 10000) / 10000;
    // -0.0 equals 0 too, so a tiny negative such as -0.00001 comes out as plain 0.0.
    return r == 0 ? 0.0 : r;
}

// Adding 200 back to an order with total 800 and paid 300 gives total 1000, remaining 700 and
// 'partial'; with paid 1000 it gives remaining 0 and 'paid'.
void restore_purchase_order_totals(db::Session& tx, std::string_view order_id, double amount, std::int64_t now) {
    tx.exec("UPDATE purchase_orders SET total = total + $1, remaining = GREATEST(0, (total + $1) - paid),"
            " status = CASE WHEN GREATEST(0, (total + $1) - paid) <= 0.01 THEN 'paid' WHEN paid > 0 THEN 'partial'"
            " ELSE 'pending' END, updated_at = $2 WHERE id = $3",
            amount, now, order_id);
}

// r is taken by value because its lines are normalized in place. A set edit means an edit, an
// empty one a create. Refusals are thrown as AppError before the commit at the end.
boost::json::value save_purchase_return(db::Pool& pool, const std::string& user_id,
                                        returns::CreatePurchaseReturnRequest r,
                                        const std::optional<returns::ReturnEdit>& edit) {
    // Phase 1, on pooled connections.
    returns::normalize_return_lines(r.items);
    returns::check_return_line_values(r.items, [](const CreatePurchaseReturnItemRequest& l) { return l.cost_price; });
    // Quantities in the product's base unit: 3 boxes with a factor of 12 give 36. Stock is counted
    // in these, money in the line's own quantity and price.
    std::vector<double> base(r.items.size());
    {
        auto c = pool.acquire();
        for (std::size_t n = 0; n < r.items.size(); ++n)
            base[n] = r.items[n].quantity * returns::return_line_unit_factor(c, r.items[n].product_id, r.items[n].unit);
        returns::check_whole_base_units(c, r.items, base);
        returns::check_return_masters(
            c, r.items, r.warehouse_id,
            {"purchase_order_items", "purchase_order_id", r.purchase_order_id ? std::optional(core::trimmed(*r.purchase_order_id)) : std::nullopt});
    }
    std::optional<std::string> order_id = core::non_blank(r.purchase_order_id);
    if (order_id) order_id = core::trimmed(*order_id);

    std::optional<std::int64_t> stored_date;
    if (edit)
        stored_date = returns::check_stored_return(pool, returns::kPurchaseReturnSave, user_id, edit->id, order_id);
    bool ky_tra = false, price_editable = false;
    std::string supplier;
    // With an order the supplier comes from the order's booking, and r.supplier_id is ignored.
    if (order_id) {
        auto booking = returns::source_order_booking(pool, returns::kPurchaseReturnSave, *order_id);
        ky_tra = booking.ky_tra;
        supplier = std::move(booking.partner_id);
        price_editable = app_settings::read_bool_setting(pool, "tra_ncc_cho_sua_gia", true);
    } else {
        if (!r.supplier_id || core::is_blank(*r.supplier_id))
            throw AppError::bad_request("Chọn nhà cung cấp khi trả hàng không theo đơn");
        supplier = core::trimmed(*r.supplier_id);
    }
    const bool allow_negative = app_settings::read_bool_setting(pool, "allow_negative_stock", false);
    // An order has its own cost_includes_vat flag, read further down, so changing the setting
    // later does not alter the cost of what is returned against it.
    const bool cost_with_vat = !order_id && app_settings::read_bool_setting(pool, "gia_von_gom_vat", false);
    const std::int64_t now = mervane::auth::unix_now();
    // An edit that sends no date keeps the stored one; a create without a date gets the current
    // time.
    const std::int64_t return_date = r.return_date.value_or(stored_date.value_or(now));
    period_lock::check_period_lock(pool, return_date);
    const std::string id = edit ? edit->id : core::new_ulid();
    mervane::daily_lock::check_daily_lock(pool, user_id, "purchase_return", id, return_date);

    // Lines are summed per product, warehouse and lot because they draw on the same goods: two
    // lines of 6 would each fit a cell holding 10, but their sum of 12 does not. It stays empty
    // for a return against an order, whose warehouses are chosen under the locks.
    std::map<stock_checks::LotKey, double> needed;
    if (!order_id)
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            needed[{l.product_id, core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id).warehouse_id,
                    core::lot_text(l.lot_serial)}] += base[n];
        }

    // Phase 2: one transaction in the one lock order: the stock keys (of the
    // new content and of what the stored return moved), then the suppliers'
    // money keys (the return's and, on an edit, the one it had: a payment or
    // netting of the same supplier changes the same debt, and this return
    // decides on what they committed), then the order row, then the return
    // row. The keys are read first and checked again under the row lock.
    documents::DocLocks locks;
    locks.suppliers.push_back(supplier);
    {
        auto c = pool.acquire();
        // The split over warehouses is not known yet for an order, so the keys are asked for by
        // order, products and header warehouse. Without an order the cells in needed are enough.
        if (order_id) {
            std::vector<std::string> products;
            for (const auto& l : r.items) products.push_back(l.product_id);
            locks.stock =
                returns::order_return_stock_keys(c, returns::kPurchaseReturnSave, *order_id, products, r.warehouse_id);
        } else {
            for (const auto& [k, q] : needed) locks.stock.insert({k.product_id, k.warehouse_id});
        }
        if (edit) {
            for (const auto& k : returns::movement_stock_keys(c, "purchase_return", id)) locks.stock.insert(k);
            if (auto was = c.query_opt("SELECT supplier_id FROM purchase_returns WHERE id = $1", id);
                was && !was->is_null(0))
                locks.suppliers.push_back(was->get<std::string>(0));
        }
    }
    // When an edit moves the return to another date, the old date goes in as well, because that
    // day loses the return.
    documents::DocDates dates{return_date};
    if (stored_date && *stored_date != return_date) dates.push_back(*stored_date);
    db::Tx tx = documents::begin_document_write(pool, locks, dates);
    const std::set<core::StockKey>& keys = locks.stock;
    if (order_id) doc_edit::lock_document_row(tx, doc_tables::kPurchaseOrders, *order_id, "Đơn mua gốc");

    std::string return_no;
    std::int64_t new_updated_at = now;
    std::optional<returns::StoredReturn> stored;
    if (edit) {
        stored = returns::check_return_unchanged(tx, doc_tables::kPurchaseReturns, "purchase_return",
                                                 edit->expected_updated_at, id, keys);
        returns::check_legacy_unitless_lines(tx, "purchase_returns", "purchase_return_items", "purchase_return_id", id);
        return_no = stored->return_no;
        // updated_at must grow even within one clock tick: stored 1000 and now 1000 give 1001.
        // Otherwise a second editor still holding 1000 could not be told from one who saw this
        // edit.
        new_updated_at = std::max(now, stored->updated_at + 1);
    }
    // What the stored return took out, per cell. It has to be read before reverse_doc_movements
    // undoes those movements, and the last stock check needs it.
    stock_checks::LotQuantities stored_out;
    std::optional<stock_checks::StockSnapshot> snapshot;
    if (!allow_negative) {
        if (edit)
            for (const auto& m : tx.query("SELECT product_id, warehouse_id, lot_serial, quantity::float8"
                                          " FROM inventory_movements WHERE ref_type = 'purchase_return'"
                                          " AND ref_id = $1 AND movement_type = 'out'",
                                          id))
                stored_out[{m.get<std::string>(0), m.get<std::string>(1),
                            core::lot_text(core::normalize_lot(m.get<std::optional<std::string>>(2)))}] +=
                    m.get<double>(3);
        // Adds the cells the new lines may draw on, over the locked warehouses of the same
        // product. try_emplace leaves a cell from stored_out at its quantity: one with 5 stays at
        // 5, a new one starts at 0.
        auto watched = stored_out;
        for (const auto& l : r.items)
            for (const auto& k : keys)
                if (k.product_id == l.product_id) watched.try_emplace({k.product_id, k.warehouse_id, core::lot_text(l.lot_serial)}, 0.0);
        // Must be taken before this transaction's first stock change, since the last check
        // compares with it. It stays empty when negative stock is allowed, which also skips that
        // check.
        snapshot = stock_checks::check_stock_availability(tx, watched);
    }
    // Undone before the returnable and stock checks, so that the stored return's own quantities do
    // not count against its new content.
    if (edit) {
        returns::reverse_doc_movements(tx, "purchase_return", id);
        // An order that the stored return lowered from 1000 to 800 goes back to 1000 here; a new
        // total of 150, taken off at the end, leaves 850.
        if (order_id) restore_purchase_order_totals(tx, *order_id, stored->total, now);
        tx.exec("DELETE FROM purchase_return_items WHERE purchase_return_id = $1", id);
    }

    // Against the source order, product by product in byte order of the id.
    std::vector<double> prices;
    for (const auto& l : r.items) prices.push_back(l.cost_price);
    if (order_id) {
        // Lines of one product share what the order still allows, so lines of 4 and 3 are checked
        // as 7.
        std::map<std::string, double> requested;
        for (std::size_t n = 0; n < r.items.size(); ++n) requested[r.items[n].product_id] += base[n];
        std::vector<std::optional<double>> corrected(r.items.size());
        for (const auto& [product, wanted] : requested) {
            const auto bought =
                returns::check_returnable_product(tx, returns::kPurchaseReturnSave, *order_id, product, wanted);
            const double top = bought.top_base_price;
            const auto& candidates = bought.base_prices;
            for (std::size_t n = 0; n < r.items.size(); ++n) {
                const auto& l = r.items[n];
                if (l.product_id != product) continue;
                const double f = returns::return_line_unit_factor(tx, product, l.unit);
                // Order prices are per base unit, the line's price per its own unit: a base price
                // of 5,000 and a factor of 12 give 60,000 for a box.
                std::vector<double> scaled;
                for (double c : candidates) scaled.push_back(c * f);
                const double s = returns::snap_to_candidate(l.cost_price, scaled);
                // The snapped price goes into the total and the saved line, while the checks below
                // judge the price as it was sent.
                if (s != l.cost_price) corrected[n] = s;
                const double m = f * top;
                const double c = l.cost_price;
                // With m at 60,000, a price of 60,000.5 passes and 60,001 is refused, whether or
                // not prices may be edited. A price below 59,999.5 is refused only when they may
                // not.
                if (!price_editable && std::abs(c - m) > 0.5)
                    throw AppError::bad_request(fmt::format(
                        "Dòng {}: giá trả phải bằng giá mua gốc ({}) — muốn sửa giá hãy bật \"Trả NCC được sửa giá\" "
                        "trong Cài đặt",
                        n + 1, core::format_money(m)));
                if (price_editable && c > m + 0.5)
                    throw AppError::bad_request(fmt::format("Dòng {}: giá trả ({}) không được cao hơn giá mua gốc ({})",
                                                            n + 1, core::format_money(c), core::format_money(m)));
            }
        }
        for (std::size_t n = 0; n < r.items.size(); ++n)
            if (corrected[n]) prices[n] = *corrected[n];
    } else if (!allow_negative) {
        // Runs after the undo, so an edit may use again what its stored version took. The 1e-9
        // absorbs floating point dust, as when 0.1 + 0.2 is asked of a cell holding 0.3.
        for (const auto& [k, q] : needed) {
            const double on_hand = purchase_return_on_hand(tx, k.product_id, k.warehouse_id, k.lot);
            if (q > on_hand + 1e-9)
                throw supplier_return_stock_refusal(tx, k.product_id, k.warehouse_id, k.lot, on_hand, q);
        }
    }

    // Placement over warehouses.
    std::vector<std::vector<returns::Placement>> splits(r.items.size());
    if (order_id) {
        // Two tallies of what earlier lines took: against the order per product and warehouse,
        // against the stock also per lot. Both are needed because the inventory rows do not change
        // until the movements are posted.
        returns::TakenMap taken_from_order;
        std::map<std::string, double> taken_from_stock;
        auto stock_key = [](const std::string& p, const std::string& w, const std::string& lot) {
            return p + "|" + w + "|" + lot;
        };
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            const std::string lot = core::lot_text(l.lot_serial);
            auto candidates = returns::order_line_warehouse_qty(tx, "purchase", *order_id, l.product_id, l.lot_serial);
            if (!allow_negative)
                for (auto& c : candidates) {
                    const double on_hand = purchase_return_on_hand(tx, l.product_id, c.warehouse_id, lot);
                    const double from_order = taken_from_order[l.product_id + "|" + c.warehouse_id];
                    // Caps the order's quantity by the stock left after earlier lines. from_order
                    // is added back because the split takes that tally off again: with 10 from the
                    // order, 7 on hand and 4 already taken, the cap is 3 + 4 = 7, which leaves 3.
                    c.quantity = std::min(c.quantity, std::max(on_hand - taken_from_stock[stock_key(l.product_id, c.warehouse_id, lot)], 0.0) + from_order);
                }
            auto split = returns::split_return_qty_by_warehouse(l.product_id, candidates, base[n], taken_from_order);
            if (split.rest > 1e-6) {
                // What no candidate could hold goes to the first candidate's warehouse, or to the
                // header's when there is no candidate. With negative stock allowed, a line of 10
                // split as 6 in A, the first, and 2 in B ends as 8 in A and 2 in B.
                const std::string w = candidates.empty() ? r.warehouse_id : candidates.front().warehouse_id;
                if (!allow_negative)
                    throw supplier_return_stock_refusal(tx, l.product_id, w, lot,
                                                        purchase_return_on_hand(tx, l.product_id, w, lot),
                                                        taken_from_stock[stock_key(l.product_id, w, lot)] + base[n]);
                auto it = std::find_if(split.placements.begin(), split.placements.end(),
                                       [&](const returns::Placement& p) { return p.warehouse_id == w; });
                if (it != split.placements.end()) it->quantity += split.rest;
                else split.placements.push_back({w, split.rest});
            }
            for (const auto& p : split.placements) taken_from_stock[stock_key(l.product_id, p.warehouse_id, lot)] += p.quantity;
            splits[n] = std::move(split.placements);
        }
    } else {
        for (std::size_t n = 0; n < r.items.size(); ++n)
            splits[n] = {{core::stock_key_of(r.items[n].product_id, r.items[n].warehouse_id, r.warehouse_id).warehouse_id,
                          base[n]}};
    }

    if (!edit)
        return_no = mervane::doc_numbers::allocate_doc_number(
            tx, mervane::doc_numbers::kPurchaseReturnNumbers, mervane::doc_numbers::numbering_month(return_date, now));

    // Total and credit cost.
    double total = 0, credit_cost = 0;
    // total is money, rounded to whole dong at each step; credit_cost is built from a unit cost
    // kept to four decimals. For 3 at 10,000 with 10% discount and 8% VAT, net is 27,000, VAT
    // 2,160 and total 29,160. The unit cost is 9,000, or 9,720 when the order's cost includes VAT,
    // so credit_cost is 27,000 or 29,160.
    if (order_id) {
        const bool includes_vat =
            tx.query_one("SELECT COALESCE(cost_includes_vat, FALSE) FROM purchase_orders WHERE id = $1", *order_id)
                .get<bool>(0);
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto basis = returns::purchase_line_cost_basis(tx, *order_id, r.items[n].product_id);
            const double a = returns::round_dong(r.items[n].quantity * prices[n]);
            const double net = a - returns::round_dong(basis.discount_pct * a / 100);
            total += net + returns::round_dong(basis.vat_pct * net / 100);
            double u = (1 - basis.discount_pct / 100) * prices[n];
            if (includes_vat) u *= basis.vat_pct / 100 + 1;
            credit_cost += r.items[n].quantity * round4(u);
        }
        const double t = tx.query_one("SELECT total::float8 FROM purchase_orders WHERE id = $1 FOR UPDATE", *order_id)
                             .get<double>(0);
        // The return cannot take more than the order still has: 29,160 against an order total of
        // 29,000 is saved as 29,000. The saved figure is then what is taken off the order and what
        // a later edit adds back.
        total = std::max(0.0, std::min(total, std::max(t, 0.0)));
    } else {
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            const double a = returns::round_dong(l.quantity * prices[n]);
            total += a + returns::round_dong(std::clamp(l.vat_pct.value_or(0), 0.0, 100.0) * a / 100);
            const double u = cost_with_vat && l.vat_pct ? prices[n] * (1 + *l.vat_pct / 100) : prices[n];
            credit_cost += l.quantity * round4(u);
        }
    }

    if (!edit)
        tx.exec("INSERT INTO purchase_returns (id, return_no, return_date, purchase_order_id, supplier_id, warehouse_id,"
                " total, note, created_by, created_at, ky_tra, credit_cost, updated_at)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $10)",
                id, return_no, return_date, order_id, supplier, r.warehouse_id, total, r.note, user_id, now, ky_tra,
                credit_cost);
    else
        tx.exec("UPDATE purchase_returns SET return_date = $1, supplier_id = $2, warehouse_id = $3, total = $4,"
                " note = $5, ky_tra = $6, credit_cost = $7, updated_at = $8 WHERE id = $9",
                return_date, supplier, r.warehouse_id, total, r.note, ky_tra, credit_cost, new_updated_at, id);

    std::unordered_set<db::StockPositionKey> touched;
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        // Lines of an order store a VAT rate of 0, since the total takes the rate from the order.
        // line_total is before discount and VAT.
        tx.exec("INSERT INTO purchase_return_items (id, purchase_return_id, product_id, quantity, cost_price, line_total,"
                " lot_serial, vat_pct, unit) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                core::new_ulid(), id, l.product_id, l.quantity, prices[n], returns::round_dong(l.quantity * prices[n]),
                l.lot_serial, order_id ? 0.0 : l.vat_pct.value_or(0), returns::return_line_unit(tx, l.product_id, l.unit));
        // Split by split: the next one's cost reads the row this one left.
        for (const auto& p : splits[n]) {
            double cost = returns::current_avg_cost(tx, l.product_id, p.warehouse_id, l.lot_serial);
            // Without a positive average cost, the line's price is brought to the base unit: 2
            // boxes at 60,000 with a base of 24 give 5,000. The test on base avoids dividing by
            // zero.
            if (!(cost > 0))
                cost = std::abs(base[n]) <= 1e-12 ? prices[n] : prices[n] * l.quantity / base[n];
            for (auto& k : documents::stock_ledger::post(
                     tx, {"purchase_return", id, now, std::nullopt},
                     {{l.product_id, p.warehouse_id, l.lot_serial, false, p.quantity, cost, std::nullopt}}))
                touched.insert(std::move(k));
        }
    }
    // The ledger rebuilds every touched cell, creating its row where the
    // goods left a cell that had none (negative stock allowed).
    cost_replay::recompute_stock_costs(tx, touched);
    // Comes after the recompute so that it judges the stock as this save leaves it.
    if (snapshot)
        returns::check_inbound_still_covered(tx, *snapshot, stored_out,
                                             edit ? "sửa phiếu trả hàng NCC" : "lập phiếu trả hàng NCC");
    // The expressions read the row's old values. With total 1,000, paid 600 and remaining 400, a
    // return of 400 leaves total 600, remaining 0 and 'paid'. An order with nothing paid keeps its
    // status, even when its remaining amount drops to 0.
    if (order_id)
        tx.exec("UPDATE purchase_orders SET total = GREATEST(0, total - $1), remaining = GREATEST(0, remaining - $1),"
                " status = CASE WHEN paid > 0.01 AND GREATEST(0, remaining - $1) <= 0.01 THEN 'paid'"
                " WHEN paid > 0 THEN 'partial' ELSE status END, updated_at = $2 WHERE id = $3",
                total, now, *order_id);
    tx.commit();
    boost::json::object data;
    data["id"] = id;
    data["return_no"] = return_no;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::purchase_returns
