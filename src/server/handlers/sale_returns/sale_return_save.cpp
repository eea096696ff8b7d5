/*
 * Saves a customer return, new or edited, and hands a stored return's amounts back to its sale
 * order. Lines, order and customer are checked on pooled connections; everything that writes then
 * runs in one transaction. An edit first undoes the stored return's stock and order cut, so the
 * later steps treat new and edited returns nearly alike: check what is returnable, spread goods
 * over warehouses, compute totals, write rows and movements, lower the order's figures. Stock
 * works in base units and amounts in the line's own unit, and the line index ties the parallel
 * vectors together.
 */
#include "handlers/sale_returns/sale_return_save.hpp"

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

namespace mervane::handlers::sale_returns {

using core::AppError;
using returns::CreateSaleReturnItemRequest;

namespace {

// One warehouse's share of a return line: the quantity in base units and the unit cost at which it
// enters stock. A line gets several entries when its goods go back to several warehouses.
struct SaleReturnPlanEntry {
    std::string warehouse_id;
    double quantity = 0;
    double cost = 0;
};

// The order's average sale cost of a product, in one warehouse or over all
// of them, counting only lines that carry a cost.
std::optional<double> sale_return_order_cost(db::Session& tx, std::string_view order_id, std::string_view product_id,
                                             const std::optional<std::string>& warehouse) {
    // A null $3 switches the warehouse filter off. Otherwise a line counts under its own
    // warehouse, or under the order's when its own is null or blank. The average is per line and
    // not weighted: lines costing 10 and 20 give 15 whatever their quantities.
    auto r = tx.query_one("SELECT AVG(i.cost_price)::float8 FROM sale_order_items i JOIN sale_orders o"
                          " ON o.id = i.sale_order_id WHERE i.sale_order_id = $1 AND i.product_id = $2"
                          " AND i.cost_price > 0 AND ($3::text IS NULL"
                          " OR COALESCE(NULLIF(TRIM(i.warehouse_id), ''), o.warehouse_id) = $3)",
                          order_id, product_id, warehouse);
    // AVG over no rows still yields one row, holding null, so query_one succeeds and the empty
    // result tells the caller to try its next cost source.
    if (r.is_null(0)) return std::nullopt;
    const double v = r.get<double>(0);
    return v > 0 ? std::optional(v) : std::nullopt;
}

}  // namespace

void give_back_sale_order(db::Session& tx, std::string_view order_id, std::string_view return_id, double stored_total,
                          std::int64_t now) {
    std::vector<returns::LineAmount> lines;
    // The lines come from the stored return, so callers must run this before they delete its
    // sale_return_items. Quantity and price are both per the line's own unit.
    for (const auto& r : tx.query("SELECT product_id, quantity::float8, unit_price::float8 FROM sale_return_items"
                                  " WHERE sale_return_id = $1",
                                  return_id))
        lines.push_back({r.get<std::string>(0), r.get<double>(1), r.get<double>(2)});
    const auto cuts = returns::sale_return_cuts(tx, order_id, lines);
    const double back = std::max(0.0, stored_total);
    // The stored total can be below the gross, because saving caps it at the order's total. With
    // gross 110, net 100 and a stored total of 55 the factor is 0.5, so revenue gets 50 back and
    // VAT the other 5. The factor never exceeds 1, and a gross near zero skips the division.
    const double revenue_back = cuts.gross > 1e-9 ? cuts.net * std::min(back / cuts.gross, 1.0) : cuts.net;
    // SQL evaluates every right-hand side on the old row, which is why total + $1 is repeated for
    // remaining and status. With total 900, paid 600 and 100 given back, the order ends at total
    // 1000, remaining 400 and status 'partial'. A remainder of up to 0.01 counts as paid.
    tx.exec("UPDATE sale_orders SET total = total + $1, revenue = revenue + $2, vat_total = vat_total + ($1 - $2),"
            " remaining = GREATEST(0, (total + $1) - paid), status = CASE WHEN GREATEST(0, (total + $1) - paid) <= 0.01"
            " THEN 'paid' WHEN paid > 0 THEN 'partial' ELSE 'pending' END, updated_at = $3 WHERE id = $4",
            back, revenue_back, now, order_id);
}

boost::json::value save_sale_return(db::Pool& pool, const std::string& user_id, returns::CreateSaleReturnRequest r,
                                    const std::optional<returns::ReturnEdit>& edit) {
    // 1. Line values, before any database work.
    returns::normalize_return_lines(r.items);
    returns::check_return_line_values(r.items, [](const CreateSaleReturnItemRequest& l) { return l.unit_price; });

    // 2. Base quantities (one unit rule for checks and writes), whole where the
    // base unit must round; the products, units and warehouses must exist.
    std::vector<double> base(r.items.size());
    {
        auto c = pool.acquire();
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            // 2 boxes at a factor of 12 become 24 base units. base is matched to r.items by index,
            // so lines must not be reordered or removed after this.
            base[n] = l.quantity * returns::return_line_unit_factor(c, l.product_id, l.unit);
        }
        returns::check_whole_base_units(c, r.items, base);
        returns::check_return_masters(
            c, r.items, r.warehouse_id,
            {"sale_order_items", "sale_order_id", r.sale_order_id ? std::optional(core::trimmed(*r.sale_order_id)) : std::nullopt});
    }

    // A blank order id counts as no order at all, and a real one is trimmed, so the lookups, the
    // locks and the stored column all use the same text.
    std::optional<std::string> order_id = core::non_blank(r.sale_order_id);
    if (order_id) order_id = core::trimmed(*order_id);

    // 3. The stored return and its locks.
    std::optional<std::int64_t> stored_date;
    // The stored date found here has two later uses: it is the default when the edit sends no
    // date, and a second date for the transaction when the edit moves the return.
    if (edit) stored_date = returns::check_stored_return(pool, returns::kSaleReturnSave, user_id, edit->id, order_id);

    // 4. Source order, booking period and customer.
    bool ky_tra = false;
    std::string customer;
    if (order_id) {
        // With an order, the customer is the order's; a customer_id in the request is not used.
        auto booking = returns::source_order_booking(pool, returns::kSaleReturnSave, *order_id);
        ky_tra = booking.ky_tra;
        customer = std::move(booking.partner_id);
    } else {
        // Without an order nothing else names the customer, so the request must. ky_tra stays
        // false on this path.
        if (!r.customer_id || core::is_blank(*r.customer_id))
            throw AppError::bad_request("Chọn khách hàng khi trả hàng không theo đơn");
        customer = core::trimmed(*r.customer_id);
    }

    // 5. Date, id, the locks of the new content.
    const std::int64_t now = mervane::auth::unix_now();
    // The date sent wins, then the stored date of an edit, then the present moment.
    const std::int64_t return_date = r.return_date.value_or(stored_date.value_or(now));
    period_lock::check_period_lock(pool, return_date);
    // A new id is made before any row exists because the daily lock check already takes it.
    const std::string id = edit ? edit->id : core::new_ulid();
    mervane::daily_lock::check_daily_lock(pool, user_id, "sale_return", id, return_date);
    const bool allow_negative = app_settings::read_bool_setting(pool, "allow_negative_stock", false);

    // 6. One transaction in the one lock order: the stock keys (of the new
    // content and of what the stored return moved), then the customers' money
    // keys (the return's and, on an edit, the one it had: a receipt, payment
    // or credit application of the same customer changes the same debt, and
    // this return decides on what they committed), then the order row, then
    // the return row. The keys are read first and checked again under the
    // return's row lock.
    documents::DocLocks locks;
    locks.customers.push_back(customer);
    {
        auto c = pool.acquire();
        if (order_id) {
            std::vector<std::string> products;
            for (const auto& l : r.items) products.push_back(l.product_id);
            // With an order, step 9 may send goods back to any warehouse the order sold from, so
            // the keys are looked up from the order and its products and not from the lines' own
            // warehouses.
            locks.stock =
                returns::order_return_stock_keys(c, returns::kSaleReturnSave, *order_id, products, r.warehouse_id);
        } else {
            // A line without a warehouse falls back to the return's. Step 14 finds the warehouse
            // through the same stock_key_of call, so the cell that is locked is the cell that is
            // written.
            for (const auto& l : r.items)
                locks.stock.insert(core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id));
        }
        if (edit) {
            for (const auto& k : returns::movement_stock_keys(c, "sale_return", id)) locks.stock.insert(k);
            if (auto was = c.query_opt("SELECT customer_id FROM sale_returns WHERE id = $1", id); was && !was->is_null(0))
                locks.customers.push_back(was->get<std::string>(0));
        }
    }
    documents::DocDates dates{return_date};
    // An edit that moves the return to another day affects both days, so the transaction start
    // gets the old date as well.
    if (stored_date && *stored_date != return_date) dates.push_back(*stored_date);
    db::Tx tx = documents::begin_document_write(pool, locks, dates);
    // This is a reference into locks and not a copy, so locks.stock must stay as it is until
    // check_return_unchanged has been given the keys.
    const std::set<core::StockKey>& keys = locks.stock;
    std::string order_warehouse;
    // The lock is held to the end. The returnable check, the cap on the total and the final update
    // of the order all rely on no other return of this order getting in between.
    if (order_id) doc_edit::lock_document_row(tx, doc_tables::kSaleOrders, *order_id, "Đơn bán gốc");

    // 7. Undo the stored return.
    std::string return_no;
    std::int64_t new_updated_at = now;
    stock_checks::LotQuantities stored_in;
    std::optional<stock_checks::StockSnapshot> snapshot;
    // The stock cells whose costs step 15 rebuilds. The reversal of an edit and the new postings
    // both add to it, and the set keeps a cell from being listed twice.
    std::unordered_set<db::StockPositionKey> touched;
    if (edit) {
        // The number, the stamp and the total that the edit carries on with come from this read
        // inside the transaction, not from the earlier reads on the pool.
        const auto stored =
            returns::check_return_unchanged(tx, doc_tables::kSaleReturns, "sale_return", edit->expected_updated_at, id, keys);
        returns::check_legacy_unitless_lines(tx, "sale_returns", "sale_return_items", "sale_return_id", id);
        return_no = stored.return_no;
        // The stamp moves forward even if the clock has not: stored 1000 and now 1000 give 1001. A
        // copy read before this edit can therefore be told apart from the new state.
        new_updated_at = std::max(now, stored.updated_at + 1);
        // Sums what the stored return brought in per product, warehouse and lot. It has to be read
        // before the reversal, and step 17 uses it to test whether later issues are still covered.
        for (const auto& m : tx.query("SELECT product_id, warehouse_id, lot_serial, quantity::float8"
                                      " FROM inventory_movements WHERE ref_type = 'sale_return' AND ref_id = $1"
                                      " AND movement_type = 'in'",
                                      id))
            stored_in[{m.get<std::string>(0), m.get<std::string>(1),
                       core::lot_text(core::normalize_lot(m.get<std::optional<std::string>>(2)))}] += m.get<double>(3);
        // Taken while the stored goods are still in stock, so that step 17 knows the state before
        // the edit.
        snapshot = stock_checks::check_stock_availability(tx, stored_in);
        // The cells it leaves are rebuilt once, with those the new content touches.
        returns::reverse_doc_movements(tx, "sale_return", id, &touched);
        // Must come before the DELETE, as it reads the stored lines. It also puts the order back
        // to where it stood without this return, which the cap in step 11 and the subtraction in
        // step 16 build on; without it an edit would cut the order twice.
        if (order_id) give_back_sale_order(tx, *order_id, id, stored.total, now);
        // Only the lines go. The header row stays, with its id and number, and is updated in step
        // 13.
        tx.exec("DELETE FROM sale_return_items WHERE sale_return_id = $1", id);
    }

    // 8. What is still returnable, and the price ceiling, product by product
    // in byte order of the id: the first failing product is the one reported.
    std::vector<double> prices;
    for (const auto& l : r.items) prices.push_back(l.unit_price);
    if (order_id) {
        std::map<std::string, double> requested;
        // Lines of the same product are added up first: two lines of 3 have to be checked as 6
        // against what is left, since each alone might pass.
        for (std::size_t n = 0; n < r.items.size(); ++n) requested[r.items[n].product_id] += base[n];
        std::vector<std::optional<double>> corrected(r.items.size());
        for (const auto& [product, wanted] : requested) {
            const auto sold = returns::check_returnable_product(tx, returns::kSaleReturnSave, *order_id, product, wanted);
            const double top = sold.top_base_price;
            const auto& candidates = sold.base_prices;
            for (std::size_t n = 0; n < r.items.size(); ++n) {
                const auto& l = r.items[n];
                if (l.product_id != product) continue;
                // The order's prices are per base unit while the line's price is per its own unit.
                // Candidates and ceiling are therefore scaled by the unit's factor: a base price
                // of 10 and a factor of 12 are compared as 120.
                const double f = returns::return_line_unit_factor(tx, product, l.unit);
                std::vector<double> scaled;
                for (double c : candidates) scaled.push_back(c * f);
                const double s = returns::snap_to_candidate(l.unit_price, scaled);
                // The snapped price is only set aside here. The ceiling below is tested on the
                // price that was sent, and prices changes only after every product has passed.
                if (s != l.unit_price) corrected[n] = s;
                const double ceiling = f * top;
                // The allowance of 0.5 lets a price rounded to a whole amount through: a base
                // price of 33.33 at factor 3 has a ceiling of 99.99, so 100 passes and 101 is
                // refused.
                if (l.unit_price > ceiling + 0.5)
                    throw AppError::bad_request(fmt::format(
                        "Giá trả ({}) không được vượt giá bán gốc ({}{})", returns::whole_even(l.unit_price),
                        returns::whole_even(ceiling),
                        l.unit && !core::is_blank(*l.unit) ? "/" + *l.unit : std::string()));
            }
        }
        for (std::size_t n = 0; n < r.items.size(); ++n)
            if (corrected[n]) prices[n] = *corrected[n];
    }

    // 9. Spread each line over the order's warehouses.
    std::vector<std::vector<returns::Placement>> splits(r.items.size());
    // Without an order the splits stay empty, and step 14 uses the line's or the return's
    // warehouse instead.
    if (order_id) {
        // One map serves all the lines, so the split of a later line can take into account what
        // earlier lines of the same product have already placed.
        returns::TakenMap taken;
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            const auto candidates = returns::order_line_warehouse_qty(tx, "sale", *order_id, l.product_id, l.lot_serial);
            auto split = returns::split_return_qty_by_warehouse(l.product_id, candidates, base[n], taken);
            // What the split could not place is not dropped. If 10 come back and 8 are placed, the
            // other 2 go to the first candidate warehouse, or to the return's own when there are
            // no candidates, joining an existing placement there if there is one.
            if (split.rest > 1e-9) {
                const std::string w = candidates.empty() ? r.warehouse_id : candidates.front().warehouse_id;
                auto it = std::find_if(split.placements.begin(), split.placements.end(),
                                       [&](const returns::Placement& p) { return p.warehouse_id == w; });
                if (it != split.placements.end()) it->quantity += split.rest;
                else split.placements.push_back({w, split.rest});
            }
            splits[n] = std::move(split.placements);
        }
    }

    // 10. The number: a new return takes the next of its date's UTC month.
    if (!edit)
        return_no = mervane::doc_numbers::allocate_doc_number(
            tx, mervane::doc_numbers::kSaleReturnNumbers, mervane::doc_numbers::numbering_month(return_date, now));

    // 11, 12. Totals.
    double total = 0, revenue_cut = 0;
    if (order_id) {
        std::vector<returns::LineAmount> amounts;
        for (std::size_t n = 0; n < r.items.size(); ++n)
            amounts.push_back({r.items[n].product_id, r.items[n].quantity, prices[n]});
        // The cuts are computed from the same quantities and corrected prices that are stored in
        // the lines, by the helper give_back_sale_order also calls, so a later edit or delete has
        // the same inputs to work from.
        const auto cuts = returns::sale_return_cuts(tx, *order_id, amounts);
        double t = tx.query_one("SELECT total::float8 FROM sale_orders WHERE id = $1 FOR UPDATE", *order_id)
                       .get<double>(0);
        // Written as a negated comparison so that NaN becomes 0 as well as a negative total.
        if (!(t > 0)) t = 0;
        total = std::max(std::min(cuts.gross, t), 0.0);
        // When the order's total caps the return, revenue shrinks in the same proportion: gross
        // 110, net 100 and a total capped at 55 cut revenue by 50, and the other 5 is VAT.
        revenue_cut = cuts.gross > 1e-9 ? total * cuts.net / cuts.gross : cuts.net;
    } else {
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const double a = returns::round_dong(r.items[n].quantity * prices[n]);
            // Amount and VAT are rounded separately for each line: 2 at 50000 with 10 percent adds
            // 100000 to revenue_cut and 110000 to total. A missing rate counts as 0, and one
            // outside 0 to 100 is clamped.
            const double v = returns::round_dong(std::clamp(r.items[n].vat_pct.value_or(0), 0.0, 100.0) * a / 100);
            revenue_cut += a;
            total += a + v;
        }
    }

    // 13. The header.
    if (!edit) {
        // $10 fills both created_at and updated_at, so a new return starts with equal stamps.
        tx.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, total,"
                " note, created_by, created_at, ky_tra, revenue_cut, updated_at)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $10)",
                id, return_no, return_date, order_id, customer, r.warehouse_id, total, r.note, user_id, now, ky_tra,
                revenue_cut);
    } else {
        // The number, the order and the creator are left out of the SET list, so an edit keeps
        // them as they were first stored.
        tx.exec("UPDATE sale_returns SET return_date = $1, customer_id = $2, warehouse_id = $3, total = $4, note = $5,"
                " ky_tra = $6, revenue_cut = $7, updated_at = $8 WHERE id = $9",
                return_date, customer, r.warehouse_id, total, r.note, ky_tra, revenue_cut, new_updated_at, id);
    }

    // 14. Lines and stock.
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        std::vector<SaleReturnPlanEntry> plan;
        if (!order_id) {
            const std::string w = core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id).warehouse_id;
            // Without an order there is no sale cost to go by. The goods enter at the current
            // average cost, at the purchase cost when that average is not above zero, and at 0
            // when neither is known.
            double cost = returns::current_avg_cost(tx, l.product_id, w, l.lot_serial);
            if (!(cost > 0)) cost = returns::purchase_unit_cost(tx, l.product_id).value_or(0);
            plan.push_back({w, base[n], cost});
        } else {
            for (const auto& p : splits[n]) {
                // Cost sources are tried from the nearest to the farthest: the order's average in
                // this warehouse, its average over all warehouses, the current stock average, the
                // purchase cost, then 0. Starting with the sale brings goods back near the cost
                // they were sold at, not at today's average.
                auto cost = sale_return_order_cost(tx, *order_id, l.product_id, p.warehouse_id);
                if (!cost) cost = sale_return_order_cost(tx, *order_id, l.product_id, std::nullopt);
                if (!cost) {
                    const double avg = returns::current_avg_cost(tx, l.product_id, p.warehouse_id, l.lot_serial);
                    if (avg > 0) cost = avg;
                }
                if (!cost) cost = returns::purchase_unit_cost(tx, l.product_id).value_or(0);
                plan.push_back({p.warehouse_id, p.quantity, *cost});
            }
        }
        // With an order, VAT is the difference between total and revenue_cut, so the line's own
        // rate plays no part and 0 is stored.
        const double vat = order_id ? 0.0 : l.vat_pct.value_or(0);
        // The row keeps the quantity in the unit it was entered in, at the corrected price; the
        // movements posted below carry base units.
        tx.exec("INSERT INTO sale_return_items (id, sale_return_id, product_id, quantity, unit_price, line_total,"
                " lot_serial, vat_pct, unit) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                core::new_ulid(), id, l.product_id, l.quantity, prices[n], returns::round_dong(l.quantity * prices[n]),
                l.lot_serial, vat, returns::return_line_unit(tx, l.product_id, l.unit));
        // Line by line: the next line's cost may read the average this one left.
        std::vector<documents::stock_ledger::Movement> movements;
        for (const auto& e : plan)
            movements.push_back({l.product_id, e.warehouse_id, l.lot_serial, true, e.quantity, e.cost, std::nullopt});
        for (auto& k : documents::stock_ledger::post(tx, {"sale_return", id, now, std::nullopt}, movements,
                                                     documents::stock_ledger::CostFold::weighted))
            touched.insert(std::move(k));
    }
    // 15.
    cost_replay::recompute_stock_costs(tx, touched);

    // 16. The order's figures come down; 'paid' only when money was collected.
    if (order_id)
        tx.exec("UPDATE sale_orders SET total = GREATEST(0, total - $1), revenue = GREATEST(0, revenue - $2),"
                " vat_total = GREATEST(0, vat_total - ($1 - $2)), remaining = GREATEST(0, remaining - $1),"
                " status = CASE WHEN paid > 0.01 AND GREATEST(0, remaining - $1) <= 0.01 THEN 'paid'"
                " WHEN paid > 0 THEN 'partial' ELSE status END, updated_at = $3 WHERE id = $4",
                total, revenue_cut, now, *order_id);

    // 17. An edit may not leave stock issued since without cover.
    if (edit && !allow_negative) returns::check_inbound_still_covered(tx, *snapshot, stored_in, "sửa phiếu khách trả hàng");

    // A refusal in any step leaves the function before this line, so a failed edit also discards
    // the undoing in step 7 and the stored return stays as it was.
    tx.commit();
    boost::json::object data;
    data["id"] = id;
    data["return_no"] = return_no;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::sale_returns
