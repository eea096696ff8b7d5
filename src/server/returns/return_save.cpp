// One save and one deletion for both kinds of return. The story of a save:
// the lines' own values, the catalogue, the stored return an edit replaces,
// the source order and the partner, the dates; then one transaction in the
// one lock order (stock keys, the partner's money key, the order row, the
// return row), the stored return undone, the new content checked against
// the order, placed over warehouses, priced, written and posted, the order's
// figures brought down, the stock cover checked, the answer.
#include "returns/return_save.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "app_settings/shop_settings.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/sorted_distinct.hpp"
#include "core/stock_key.hpp"
#include "core/ulid.hpp"
#include "cost_replay/stock_recompute.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/inventory_ledger.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "doc_edit/doc_edit.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "documents/document_write.hpp"
#include "documents/order_settlement.hpp"
#include "documents/stock_ledger.hpp"
#include "period_lock/period_lock.hpp"
#include "returns/return_checks.hpp"
#include "returns/return_rules.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_checks/stock_labels.hpp"
#include "permissions/sales_scope.hpp"

namespace mervane::returns {

using core::AppError;

namespace {

// The settings a save reads before its transaction, from one read of the
// shop's settings.
struct ReturnSaveSettings {
    bool allow_negative = false;
    // A supplier return against an order may change the order's price.
    bool price_editable = false;
    // A supplier return without an order costs its goods with their VAT.
    bool cost_with_vat = false;
};

// The order's average sale cost of each product, in each warehouse and over
// all of them, counting only lines that carry a cost: one read for the whole
// return. The lines come in the order one product's read would see them, and
// each average adds them up in that order, as the database's average does.
class OrderCosts {
public:
    OrderCosts(db::Session& tx, std::string_view order_id, const std::vector<std::string>& products) {
        for (const auto& r : tx.query("SELECT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id), ''), o.warehouse_id),"
                                      " i.cost_price::float8 FROM sale_order_items i JOIN sale_orders o"
                                      " ON o.id = i.sale_order_id WHERE i.sale_order_id = $1 AND i.product_id = ANY($2)"
                                      " AND i.cost_price > 0",
                                      order_id, products)) {
            const double cost = r.get<double>(2);
            auto& all = sums_[{r.get<std::string>(0), std::nullopt}];
            all.first += cost;
            all.second += 1;
            auto& own = sums_[{r.get<std::string>(0), r.get<std::string>(1)}];
            own.first += cost;
            own.second += 1;
        }
    }
    // In one warehouse, or over all of them (none); nothing when no line
    // carries a cost or the average is not above 0.
    std::optional<double> of(const std::string& product_id, const std::optional<std::string>& warehouse) const {
        auto it = sums_.find({product_id, warehouse});
        if (it == sums_.end()) return std::nullopt;
        const double v = it->second.first / it->second.second;
        return v > 0 ? std::optional(v) : std::nullopt;
    }

private:
    std::map<std::pair<std::string, std::optional<std::string>>, std::pair<double, double>> sums_;
};

double return_on_hand(db::Session& tx, const std::string& product, const std::string& warehouse,
                      const std::string& lot) {
    return tx.query_one("SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory WHERE product_id = $1"
                        " AND warehouse_id = $2 AND COALESCE(lot_serial, '') = $3",
                        product, warehouse, lot)
        .get<double>(0);
}

// The shortage refusal of goods sent back to the supplier, read on the save's
// own transaction: the names it shows are those of the stock it checked.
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

// The quantities the stored return moved in the kind's direction, by key.
stock_checks::LotQuantities stored_return_moves(db::Session& tx, const ReturnSaveKind& kind, const std::string& id) {
    stock_checks::LotQuantities out;
    for (const auto& m : tx.query("SELECT product_id, warehouse_id, lot_serial, quantity::float8"
                                  " FROM inventory_movements WHERE ref_type = $2 AND ref_id = $1"
                                  " AND movement_type = $3",
                                  id, kind.tables.ref_type, std::string_view(kind.goods_in ? "in" : "out")))
        out[{m.get<std::string>(0), m.get<std::string>(1),
             core::lot_text(core::normalize_lot(m.get<std::optional<std::string>>(2)))}] += m.get<double>(3);
    return out;
}

void give_back_order(db::Session& tx, const ReturnSaveKind& kind, const std::string& order_id, const std::string& id,
                     double stored_total, std::int64_t now) {
    if (kind.goods_in) give_back_sale_order(tx, order_id, id, stored_total, now);
    else restore_purchase_order_totals(tx, order_id, stored_total, now);
}

// The price of a line against the order's: a sale return may not pass the
// price the goods were sold at; a supplier return keeps the purchase price,
// or may go below it where the setting lets it.
void check_return_price(const ReturnSaveKind& kind, std::size_t n, const ReturnLine& l, double order_price,
                        bool price_editable) {
    if (kind.goods_in) {
        if (l.price > order_price + 0.5)
            throw AppError::bad_request(fmt::format("Giá trả ({}) không được vượt giá bán gốc ({}{})",
                                                    whole_even(l.price), whole_even(order_price),
                                                    l.unit && !core::is_blank(*l.unit) ? "/" + *l.unit : std::string()));
        return;
    }
    const double c = l.price;
    if (!price_editable && std::abs(c - order_price) > 0.5)
        throw AppError::bad_request(fmt::format(
            "Dòng {}: giá trả phải bằng giá mua gốc ({}) — muốn sửa giá hãy bật \"Trả NCC được sửa giá\" trong Cài đặt",
            n + 1, core::format_money(order_price)));
    if (price_editable && c > order_price + 0.5)
        throw AppError::bad_request(fmt::format("Dòng {}: giá trả ({}) không được cao hơn giá mua gốc ({})", n + 1,
                                                core::format_money(c), core::format_money(order_price)));
}

// Each line spread over the order's warehouses. Goods sent back to the
// supplier can only leave stock that is there (unless negative stock is
// allowed); what the order's warehouses cannot take goes to the first one.
std::vector<std::vector<Placement>> place_order_return(db::Session& tx, const ReturnSaveKind& kind,
                                                       const ReturnInput& r, const std::string& order_id,
                                                       const std::vector<std::string>& products,
                                                       const std::vector<double>& base, bool allow_negative,
                                                       const std::unordered_map<std::string, OrderProductCells>& cells) {
    std::vector<std::vector<Placement>> splits(r.items.size());
    TakenMap taken_from_order;
    std::map<std::string, double> taken_from_stock;
    const bool limit_by_stock = !kind.goods_in && !allow_negative;
    const double rest_tolerance = kind.goods_in ? 1e-9 : 1e-6;
    auto stock_key = [](const std::string& p, const std::string& w, const std::string& lot) {
        return p + "|" + w + "|" + lot;
    };
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        const std::string lot = core::lot_text(l.lot_serial);
        const auto found = cells.find(l.product_id);
        auto candidates =
            found == cells.end() ? WarehouseQuantities{} : order_line_warehouse_qty(found->second, l.lot_serial);
        if (limit_by_stock)
            for (auto& c : candidates) {
                const double on_hand = return_on_hand(tx, l.product_id, c.warehouse_id, lot);
                const double from_order = taken_from_order[l.product_id + "|" + c.warehouse_id];
                c.quantity = std::min(
                    c.quantity,
                    std::max(on_hand - taken_from_stock[stock_key(l.product_id, c.warehouse_id, lot)], 0.0) + from_order);
            }
        auto split = split_return_qty_by_warehouse(l.product_id, candidates, base[n], taken_from_order);
        if (split.rest > rest_tolerance) {
            const std::string w = candidates.empty() ? r.warehouse_id : candidates.front().warehouse_id;
            if (limit_by_stock)
                throw supplier_return_stock_refusal(tx, l.product_id, w, lot, return_on_hand(tx, l.product_id, w, lot),
                                                    taken_from_stock[stock_key(l.product_id, w, lot)] + base[n]);
            auto it = std::find_if(split.placements.begin(), split.placements.end(),
                                   [&](const Placement& p) { return p.warehouse_id == w; });
            if (it != split.placements.end()) it->quantity += split.rest;
            else split.placements.push_back({w, split.rest});
        }
        for (const auto& p : split.placements)
            taken_from_stock[stock_key(l.product_id, p.warehouse_id, lot)] += p.quantity;
        splits[n] = std::move(split.placements);
    }
    return splits;
}

// (total, figure): the return's total and, for a customer return, the
// revenue it cuts, for a supplier return the cost it credits.
// `units` are the lines' stored units: a line is valued at the terms of its
// unit on the order.
std::pair<double, double> return_totals(db::Session& tx, const ReturnSaveKind& kind, const ReturnInput& r,
                                        const std::optional<std::string>& order_id, const std::vector<double>& prices,
                                        const std::vector<std::optional<std::string>>& units, bool cost_with_vat) {
    double total = 0, figure = 0;
    if (kind.goods_in) {
        if (order_id) {
            std::vector<LineAmount> amounts;
            for (std::size_t n = 0; n < r.items.size(); ++n)
                amounts.push_back({r.items[n].product_id, r.items[n].quantity, prices[n], units[n]});
            const auto cuts = sale_return_cuts(tx, *order_id, amounts);
            double t = tx.query_one("SELECT total::float8 FROM sale_orders WHERE id = $1 FOR UPDATE", *order_id)
                           .get<double>(0);
            if (!(t > 0)) t = 0;
            total = std::max(std::min(cuts.gross, t), 0.0);
            figure = cuts.gross > 1e-9 ? total * cuts.net / cuts.gross : cuts.net;
        } else {
            for (std::size_t n = 0; n < r.items.size(); ++n) {
                const double a = round_dong(r.items[n].quantity * prices[n]);
                const double v = round_dong(std::clamp(r.items[n].vat_pct.value_or(0), 0.0, 100.0) * a / 100);
                figure += a;
                total += a + v;
            }
        }
        return {total, figure};
    }
    if (order_id) {
        const bool includes_vat =
            tx.query_one("SELECT COALESCE(cost_includes_vat, FALSE) FROM purchase_orders WHERE id = $1", *order_id)
                .get<bool>(0);
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto basis = purchase_line_cost_basis(tx, *order_id, r.items[n].product_id, units[n]);
            const double a = round_dong(r.items[n].quantity * prices[n]);
            const double net = a - round_dong(basis.discount_pct * a / 100);
            total += net + round_dong(basis.vat_pct * net / 100);
            double u = (1 - basis.discount_pct / 100) * prices[n];
            if (includes_vat) u *= basis.vat_pct / 100 + 1;
            figure += r.items[n].quantity * round4(u);
        }
        const double t = tx.query_one("SELECT total::float8 FROM purchase_orders WHERE id = $1 FOR UPDATE", *order_id)
                             .get<double>(0);
        total = std::max(0.0, std::min(total, std::max(t, 0.0)));
    } else {
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            const double a = round_dong(l.quantity * prices[n]);
            total += a + round_dong(std::clamp(l.vat_pct.value_or(0), 0.0, 100.0) * a / 100);
            const double u = cost_with_vat && l.vat_pct ? prices[n] * (1 + *l.vat_pct / 100) : prices[n];
            figure += l.quantity * round4(u);
        }
    }
    return {total, figure};
}

// The movements of a save's lines, posted together: one post (three
// statements) for the whole document instead of one per line. A cost read of
// a product first posts what is pending, when any of it is that product's:
// every cost a line reads (the stock row's average, the last purchase cost)
// is read over that product's rows alone, so it sees exactly what line-by-line
// posting would have shown it. One post of many movements folds them into
// the rows in the same order as one post each.
struct PendingStock {
    std::string_view ref_type;
    std::string_view id;
    std::int64_t now = 0;
    documents::stock_ledger::CostFold fold = documents::stock_ledger::CostFold::keep;
    std::vector<documents::stock_ledger::Movement> movements;

    void post(db::Session& tx, std::unordered_set<db::StockPositionKey>& touched) {
        if (movements.empty()) return;
        for (auto& k : documents::stock_ledger::post(tx, {ref_type, id, now, std::nullopt}, movements, fold))
            touched.insert(std::move(k));
        movements.clear();
    }
    void post_before_reading(db::Session& tx, std::string_view product_id,
                             std::unordered_set<db::StockPositionKey>& touched) {
        for (const auto& m : movements)
            if (m.product_id == product_id) return post(tx, touched);
    }
};

// The goods of one line into stock, at the cost the order sold them at
// (in the placement's warehouse, else over the order), else the current
// average, else the purchase price; without an order, at the current
// average, else the purchase price. The next line's cost may read the
// average this one left, so a cost read posts the product's pending goods.
void post_customer_return_line(db::Session& tx, const ReturnInput& r, const ReturnLine& l, double base,
                               const std::optional<std::string>& order_id, const OrderCosts* order_costs,
                               const std::vector<Placement>& split, PendingStock& pending,
                               std::unordered_set<db::StockPositionKey>& touched) {
    struct PlanEntry {
        std::string warehouse_id;
        double quantity = 0;
        double cost = 0;
    };
    std::vector<PlanEntry> plan;
    if (!order_id) {
        const std::string w = core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id).warehouse_id;
        pending.post_before_reading(tx, l.product_id, touched);
        double cost = current_avg_cost(tx, l.product_id, w, l.lot_serial);
        if (!(cost > 0)) cost = purchase_unit_cost(tx, l.product_id).value_or(0);
        plan.push_back({w, base, cost});
    } else {
        for (const auto& p : split) {
            auto cost = order_costs->of(l.product_id, p.warehouse_id);
            if (!cost) cost = order_costs->of(l.product_id, std::nullopt);
            if (!cost) {
                pending.post_before_reading(tx, l.product_id, touched);
                const double avg = current_avg_cost(tx, l.product_id, p.warehouse_id, l.lot_serial);
                if (avg > 0) cost = avg;
            }
            if (!cost) cost = purchase_unit_cost(tx, l.product_id).value_or(0);
            plan.push_back({p.warehouse_id, p.quantity, *cost});
        }
    }
    for (const auto& e : plan)
        pending.movements.push_back(
            {l.product_id, e.warehouse_id, l.lot_serial, true, e.quantity, e.cost, std::nullopt});
}

// The goods of one line out of stock at the current average, else at the
// line's price per base unit. Split by split: the next one's cost reads the
// row this one left, so each cost read posts the product's pending goods.
void post_supplier_return_line(db::Session& tx, const ReturnLine& l, double base, double price,
                               const std::vector<Placement>& split, PendingStock& pending,
                               std::unordered_set<db::StockPositionKey>& touched) {
    for (const auto& p : split) {
        pending.post_before_reading(tx, l.product_id, touched);
        double cost = current_avg_cost(tx, l.product_id, p.warehouse_id, l.lot_serial);
        if (!(cost > 0)) cost = std::abs(base) <= 1e-12 ? price : price * l.quantity / base;
        pending.movements.push_back({l.product_id, p.warehouse_id, l.lot_serial, false, p.quantity, cost, std::nullopt});
    }
}

// The order's figures come down by the return; 'paid' only when money was
// collected.
void bring_order_down(db::Session& tx, const ReturnSaveKind& kind, const std::string& order_id, double total,
                      double figure, std::int64_t now) {
    if (kind.goods_in)
        tx.exec("UPDATE sale_orders SET revenue = GREATEST(0, revenue - $2), vat_total = GREATEST(0, vat_total - ($1 - $2))"
                " WHERE id = $3",
                total, figure, order_id);
    documents::settle_order(tx, kind.goods_in ? documents::OrderKind::sale : documents::OrderKind::purchase,
                            documents::SettleEvent::return_saved, {order_id, 0, -total, std::nullopt}, now);
}

void lock_partner(documents::DocLocks& locks, const ReturnSaveKind& kind, const std::string& partner) {
    (kind.goods_in ? locks.customers : locks.suppliers).push_back(partner);
}

}  // namespace

ReturnInput return_input(CreateSaleReturnRequest request) {
    ReturnInput out{request.return_date, std::move(request.sale_order_id), std::move(request.customer_id),
                    std::move(request.warehouse_id), {}, std::move(request.note)};
    for (auto& l : request.items)
        out.items.push_back({std::move(l.product_id), std::move(l.unit), l.quantity, l.unit_price,
                             std::move(l.warehouse_id), std::move(l.lot_serial), l.vat_pct});
    return out;
}

ReturnInput return_input(CreatePurchaseReturnRequest request) {
    ReturnInput out{request.return_date, std::move(request.purchase_order_id), std::move(request.supplier_id),
                    std::move(request.warehouse_id), {}, std::move(request.note)};
    for (auto& l : request.items)
        out.items.push_back({std::move(l.product_id), std::move(l.unit), l.quantity, l.cost_price,
                             std::move(l.warehouse_id), std::move(l.lot_serial), l.vat_pct});
    return out;
}

boost::json::value save_return(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind, ReturnInput r,
                               const std::optional<ReturnEdit>& edit, const permissions::SalesScope* scope) {
    const auto& t = kind.tables;
    // 1. Line values, before any database work.
    normalize_return_lines(r.items);
    check_return_line_values(r.items, [](const ReturnLine& l) { return l.price; });

    // 2. Base quantities (one unit rule for checks and writes), whole where the
    // base unit must round; the products, units and warehouses must exist.
    std::vector<double> base(r.items.size());
    std::vector<std::string> products;
    for (const auto& l : r.items) products.push_back(l.product_id);
    products = core::sorted_distinct(std::move(products));
    UnitFactors factors;
    {
        auto c = pool.acquire();
        factors = UnitFactors::read(c, products);
        for (std::size_t n = 0; n < r.items.size(); ++n)
            base[n] = r.items[n].quantity * factors.of(r.items[n].product_id, r.items[n].unit);
        check_whole_base_units(c, r.items, base);
        check_return_masters(c, r.items, r.warehouse_id,
                             {kind.order_items_table, t.order_column,
                              r.order_id ? std::optional(core::trimmed(*r.order_id)) : std::nullopt});
    }
    std::optional<std::string> order_id = core::non_blank(r.order_id);
    if (order_id) order_id = core::trimmed(*order_id);

    // The switches this save reads, in one statement.
    const auto shop = app_settings::ShopSettings::read(pool);

    // 3. The stored return an edit replaces.
    std::optional<std::int64_t> stored_date;
    if (edit) stored_date = check_stored_return(pool, shop, kind, user_id, edit->id, order_id);

    // 4. Source order, booking period and partner.
    bool ky_tra = false;
    std::string partner;
    ReturnSaveSettings settings;
    if (order_id) {
        auto booking = source_order_booking(pool, kind, shop, *order_id);
        ky_tra = booking.ky_tra;
        partner = std::move(booking.partner_id);
        if (!kind.goods_in) settings.price_editable = shop.on(app_settings::Flag::tra_ncc_cho_sua_gia);
    } else {
        if (!r.partner_id || core::is_blank(*r.partner_id)) throw AppError::bad_request(std::string(kind.no_partner));
        partner = core::trimmed(*r.partner_id);
    }
    settings.allow_negative = shop.on(app_settings::Flag::allow_negative_stock);
    settings.cost_with_vat = !kind.goods_in && !order_id && shop.on(app_settings::Flag::gia_von_gom_vat);

    // 5. Date, id.
    const std::int64_t now = mervane::auth::unix_now();
    const std::int64_t return_date = r.return_date.value_or(stored_date.value_or(now));
    period_lock::check_period_lock(pool, return_date);
    const std::string id = edit ? edit->id : core::new_ulid();
    mervane::daily_lock::check_daily_lock(pool, shop, user_id, t.ref_type, id, return_date);

    // What each key must still hold for goods sent back without an order.
    std::map<stock_checks::LotKey, double> needed;
    if (!kind.goods_in && !order_id)
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            needed[{l.product_id, core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id).warehouse_id,
                    core::lot_text(l.lot_serial)}] += base[n];
        }

    // 6. One transaction in the one lock order: the stock keys (of the new
    // content and of what the stored return moved), then the partners' money
    // keys (the return's and, on an edit, the one it had: a voucher or a
    // netting of the same partner changes the same debt, and this return
    // decides on what they committed), then the order row, then the return
    // row. The keys are read first and checked again under the row lock.
    documents::DocLocks locks;
    lock_partner(locks, kind, partner);
    {
        auto c = pool.acquire();
        if (order_id) {
            locks.stock = order_return_stock_keys(c, kind, *order_id, products, r.warehouse_id);
        } else {
            for (const auto& l : r.items)
                locks.stock.insert(core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id));
        }
        if (edit) {
            for (const auto& k : movement_stock_keys(c, t.ref_type, id)) locks.stock.insert(k);
            if (auto was = c.query_opt(fmt::format("SELECT {} FROM {} WHERE id = $1", t.partner_column, t.table), id);
                was && !was->is_null(0))
                lock_partner(locks, kind, was->get<std::string>(0));
        }
    }
    documents::DocDates dates{return_date};
    if (stored_date && *stored_date != return_date) dates.push_back(*stored_date);
    // The daily lock again on the transaction, in the order the checks above
    // ran: the stored date, then the new one.
    documents::DailyLock daily{user_id, std::string(t.ref_type), id, {}, &shop};
    if (stored_date) daily.dates.push_back(*stored_date);
    if (!stored_date || *stored_date != return_date) daily.dates.push_back(return_date);
    db::Tx tx = documents::begin_document_write(pool, locks, dates, daily);
    const std::set<core::StockKey>& keys = locks.stock;
    if (order_id) doc_edit::lock_document_row(tx, kind.order_doc, *order_id, kind.order_label);
    // Whose return, order and customer, under the locks: a salesperson
    // returns goods of their own sales only.
    if (scope) {
        if (edit) scope->require_sees(tx, permissions::SalesRecord::sale_return, id, t.not_found);
        if (order_id) scope->require_link(tx, permissions::SalesRecord::sale_order, *order_id);
        else scope->require_link(tx, permissions::SalesRecord::customer, partner);
    }

    // 7. Undo the stored return, with the stock it moved watched: goods it
    // brought in may have been issued since, goods it sent out may be owed.
    std::string return_no;
    std::int64_t new_updated_at = now;
    std::optional<StoredReturn> stored;
    if (edit) {
        stored = check_return_unchanged(tx, kind.doc, t.ref_type, edit->expected_updated_at, id, keys);
        check_legacy_unitless_lines(tx, t.table, t.items_table, t.ref_column, id);
        return_no = stored->return_no;
        new_updated_at = std::max(now, stored->updated_at + 1);
    }
    stock_checks::LotQuantities stored_moves;
    std::optional<stock_checks::StockSnapshot> snapshot;
    std::unordered_set<db::StockPositionKey> touched;
    if (kind.goods_in) {
        if (edit) {
            stored_moves = stored_return_moves(tx, kind, id);
            snapshot = stock_checks::check_stock_availability(tx, stored_moves);
            // The cells it leaves are rebuilt once, with those the new content touches.
            reverse_doc_movements(tx, t.ref_type, id, &touched);
        }
    } else {
        if (!settings.allow_negative) {
            if (edit) stored_moves = stored_return_moves(tx, kind, id);
            auto watched = stored_moves;
            for (const auto& l : r.items)
                for (const auto& k : keys)
                    if (k.product_id == l.product_id)
                        watched.try_emplace({k.product_id, k.warehouse_id, core::lot_text(l.lot_serial)}, 0.0);
            snapshot = stock_checks::check_stock_availability(tx, watched);
        }
        // Rebuilt at once: the goods leaving below are costed at the average
        // the stored return no longer holds.
        if (edit) reverse_doc_movements(tx, t.ref_type, id);
    }
    if (edit) {
        if (order_id) give_back_order(tx, kind, *order_id, id, stored->total, now);
        tx.exec(fmt::format("DELETE FROM {} WHERE {} = $1", t.items_table, t.ref_column), id);
    }

    // 8. Against the source order, product by product in byte order of the
    // id: the first failing product is the one reported. Prices within 0.01
    // of one the order used snap to it.
    std::vector<double> prices;
    for (const auto& l : r.items) prices.push_back(l.price);
    const ReturnProducts product_rows = read_return_products(tx, products);
    std::unordered_map<std::string, OrderProductCells> order_cells;
    if (order_id) {
        std::map<std::string, double> requested;
        for (std::size_t n = 0; n < r.items.size(); ++n) requested[r.items[n].product_id] += base[n];
        std::vector<std::optional<double>> corrected(r.items.size());
        order_cells = read_order_product_cells(tx, kind.goods_in ? "sale" : "purchase", *order_id, products);
        const OrderTraded order_traded = read_order_traded(tx, kind, *order_id, products, order_cells);
        for (const auto& [product, wanted] : requested) {
            const auto traded = check_returnable_product(order_traded, kind, factors, product_rows, product, wanted);
            for (std::size_t n = 0; n < r.items.size(); ++n) {
                const auto& l = r.items[n];
                if (l.product_id != product) continue;
                const auto value =
                    return_line_value(traded, return_line_unit(product_rows, product, l.unit), factors.of(product, l.unit));
                const double s = snap_to_candidate(l.price, value.candidates);
                if (s != l.price) corrected[n] = s;
                check_return_price(kind, n, l, value.ceiling, settings.price_editable);
            }
        }
        for (std::size_t n = 0; n < r.items.size(); ++n)
            if (corrected[n]) prices[n] = *corrected[n];
    } else if (!settings.allow_negative) {
        for (const auto& [k, q] : needed) {
            const double on_hand = return_on_hand(tx, k.product_id, k.warehouse_id, k.lot);
            if (q > on_hand + 1e-9)
                throw supplier_return_stock_refusal(tx, k.product_id, k.warehouse_id, k.lot, on_hand, q);
        }
    }

    // 9. Placement over warehouses.
    std::vector<std::vector<Placement>> splits(r.items.size());
    if (order_id) splits = place_order_return(tx, kind, r, *order_id, products, base, settings.allow_negative, order_cells);
    else if (!kind.goods_in)
        for (std::size_t n = 0; n < r.items.size(); ++n)
            splits[n] = {
                {core::stock_key_of(r.items[n].product_id, r.items[n].warehouse_id, r.warehouse_id).warehouse_id,
                 base[n]}};

    // 10. The number: a new return takes the next of its date's UTC month.
    if (!edit)
        return_no = mervane::doc_numbers::allocate_doc_number(tx, kind.numbers,
                                                              mervane::doc_numbers::numbering_month(return_date, now));

    // 11. Totals.
    std::vector<std::optional<std::string>> stored_units;
    for (const auto& l : r.items) stored_units.push_back(return_line_unit(product_rows, l.product_id, l.unit));
    const auto [total, figure] = return_totals(tx, kind, r, order_id, prices, stored_units, settings.cost_with_vat);

    // 12. The header.
    if (!edit)
        tx.exec(fmt::format("INSERT INTO {} (id, return_no, return_date, {}, {}, warehouse_id, total, note, created_by,"
                            " created_at, ky_tra, {}, updated_at)"
                            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $10)",
                            t.table, t.order_column, t.partner_column, kind.figure_column),
                id, return_no, return_date, order_id, partner, r.warehouse_id, total, r.note, user_id, now, ky_tra,
                figure);
    else
        tx.exec(fmt::format("UPDATE {} SET return_date = $1, {} = $2, warehouse_id = $3, total = $4, note = $5,"
                            " ky_tra = $6, {} = $7, updated_at = $8 WHERE id = $9",
                            t.table, t.partner_column, kind.figure_column),
                return_date, partner, r.warehouse_id, total, r.note, ky_tra, figure, new_updated_at, id);

    // 13. Lines and stock: the lines in one statement, the goods in as few
    // posts as the costs allow.
    {
        std::vector<std::string> ids, products, units, lots;
        std::vector<double> quantities, line_prices, totals, vats;
        std::vector<std::int64_t> has_lot, has_unit;
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            ids.push_back(core::new_ulid());
            products.push_back(l.product_id);
            quantities.push_back(l.quantity);
            line_prices.push_back(prices[n]);
            totals.push_back(round_dong(l.quantity * prices[n]));
            lots.push_back(l.lot_serial.value_or(""));
            has_lot.push_back(l.lot_serial ? 1 : 0);
            vats.push_back(order_id ? 0.0 : l.vat_pct.value_or(0));
            const auto unit = return_line_unit(product_rows, l.product_id, l.unit);
            units.push_back(unit.value_or(""));
            has_unit.push_back(unit ? 1 : 0);
        }
        if (!ids.empty())
            tx.exec(fmt::format("INSERT INTO {} (id, {}, product_id, quantity, {}, line_total, lot_serial, vat_pct,"
                                " unit) SELECT u.i, $1, u.p, u.q, u.c, u.t, CASE WHEN u.hl = 1 THEN u.l END, u.v,"
                                " CASE WHEN u.hu = 1 THEN u.u END"
                                " FROM unnest($2::text[], $3::text[], $4::float8[], $5::float8[], $6::float8[],"
                                " $7::text[], $8::int8[], $9::float8[], $10::text[], $11::int8[])"
                                " WITH ORDINALITY AS u(i, p, q, c, t, l, hl, v, u, hu, n) ORDER BY u.n",
                                t.items_table, t.ref_column, t.price_column),
                    id, ids, products, quantities, line_prices, totals, lots, has_lot, vats, units, has_unit);
    }
    PendingStock pending{t.ref_type, id, now,
                         kind.goods_in ? documents::stock_ledger::CostFold::weighted
                                       : documents::stock_ledger::CostFold::keep,
                         {}};
    std::optional<OrderCosts> order_costs;
    if (kind.goods_in && order_id) order_costs.emplace(tx, *order_id, products);
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        if (kind.goods_in)
            post_customer_return_line(tx, r, l, base[n], order_id, order_costs ? &*order_costs : nullptr, splits[n],
                                      pending, touched);
        else post_supplier_return_line(tx, l, base[n], prices[n], splits[n], pending, touched);
    }
    pending.post(tx, touched);
    // The ledger rebuilds every touched cell, creating its row where the
    // goods left a cell that had none (negative stock allowed).
    cost_replay::recompute_stock_costs(tx, touched);

    // 14. Stock issued since the stored return (or owed by this one) keeps
    // its cover, then the order's figures come down.
    if (!kind.goods_in && snapshot)
        check_inbound_still_covered(tx, *snapshot, stored_moves, edit ? kind.edit_action : kind.create_action);
    if (kind.goods_in && edit && !settings.allow_negative)
        check_inbound_still_covered(tx, *snapshot, stored_moves, kind.edit_action);
    if (order_id) bring_order_down(tx, kind, *order_id, total, figure, now);

    tx.commit();
    boost::json::object data;
    data["id"] = id;
    data["return_no"] = return_no;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

boost::json::value delete_return(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                                 const std::string& id, const permissions::SalesScope* scope) {
    const auto& t = kind.tables;
    std::optional<std::string> order_id;
    std::int64_t return_date = 0;
    bool ky_tra = false;
    std::optional<std::string> partner;
    std::set<core::StockKey> first_keys;
    {
        auto c = pool.acquire();
        auto row = c.query_opt(fmt::format("SELECT {}, return_date, COALESCE(ky_tra, FALSE), {} FROM {} WHERE id = $1",
                                           t.order_column, t.partner_column, t.table),
                               id);
        if (!row) throw AppError::not_found(std::string(t.not_found));
        if (scope) scope->require_sees(c, permissions::SalesRecord::sale_return, id, t.not_found);
        order_id = row->get<std::optional<std::string>>(0);
        return_date = row->get<std::int64_t>(1);
        ky_tra = row->get<bool>(2);
        partner = row->get<std::optional<std::string>>(3);
        // The keys to lock; read again under the row lock.
        first_keys = movement_stock_keys(c, t.ref_type, id);
    }
    // The shop's settings, read once for the whole delete.
    const auto shop = app_settings::ShopSettings::read(pool);
    period_lock::check_period_lock(pool, return_date);
    mervane::daily_lock::check_daily_lock(pool, shop, user_id, t.ref_type, id, return_date);
    if (order_id && !ky_tra) {
        auto c = pool.acquire();
        if (auto o = c.query_opt(fmt::format("SELECT order_date FROM {} WHERE id = $1", t.order_table), *order_id))
            period_lock::check_period_lock(c, o->get<std::int64_t>(0));
    }
    const std::int64_t now = mervane::auth::unix_now();
    const bool check_cover = !kind.delete_action.empty();
    const bool allow_negative =
        check_cover && shop.on(app_settings::Flag::allow_negative_stock);

    // The stock keys, the partner's money key, the order row, the return row.
    documents::DocLocks locks;
    locks.stock = first_keys;
    if (partner) lock_partner(locks, kind, *partner);
    if (order_id)
        locks.rows = [&](db::Tx& tx) { doc_edit::lock_document_row(tx, kind.order_doc, *order_id, kind.order_label); };
    db::Tx tx =
        documents::begin_document_write(pool, locks, {return_date}, {user_id, std::string(t.ref_type), id, {return_date}, &shop});
    doc_edit::lock_document_row(tx, kind.doc, id, kind.row_label);
    if (scope) scope->require_sees(tx, permissions::SalesRecord::sale_return, id, t.not_found);
    // Lock, then read: an edit committed before the row lock may have changed
    // the total; what is handed back is what the return holds now.
    auto head = tx.query_one(
        fmt::format("SELECT {}, total::float8, {} FROM {} WHERE id = $1", t.order_column, t.partner_column, t.table),
        id);
    if (head.get<std::optional<std::string>>(0) != order_id || head.get<std::optional<std::string>>(2) != partner)
        throw AppError::conflict(std::string(kind.edited_elsewhere));
    const double stored_total = head.get<double>(1);
    for (const auto& k : movement_stock_keys(tx, t.ref_type, id))
        if (!first_keys.contains(k)) throw AppError::conflict(std::string(kind.edited_elsewhere));
    // Goods the return brought in leave again: what was issued since must
    // keep its cover.
    stock_checks::LotQuantities removal;
    std::optional<stock_checks::StockSnapshot> snapshot;
    if (check_cover) {
        removal = stored_return_moves(tx, kind, id);
        snapshot = stock_checks::check_stock_availability(tx, removal);
    }
    reverse_doc_movements(tx, t.ref_type, id);
    if (snapshot && !allow_negative) check_inbound_still_covered(tx, *snapshot, removal, kind.delete_action);
    if (order_id) give_back_order(tx, kind, *order_id, id, stored_total, now);
    tx.exec(fmt::format("DELETE FROM {} WHERE {} = $1", t.items_table, t.ref_column), id);
    tx.exec(fmt::format("DELETE FROM {} WHERE id = $1", t.table), id);
    tx.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu trả hàng";
    return answer;
}

}  // namespace mervane::returns
