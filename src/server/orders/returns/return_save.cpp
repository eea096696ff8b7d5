// One save and one deletion for both kinds of return. The story of a save:
// the lines' own values, the catalogue, the stored return an edit replaces,
// the source order and the partner, the dates; then one transaction in the
// one lock order (stock keys, the partner's money key, the order row, the
// return row), the stored return undone, everything the decision needs read
// in one go, the plan (checked against the order, placed over warehouses,
// priced), written and posted, the order's figures brought down, the stock
// cover checked, the answer.
#include "orders/returns/return_save.hpp"

#include <algorithm>
#include <set>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/order_settlement.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "orders/returns/return_checks.hpp"
#include "orders/returns/return_plan.hpp"
#include "orders/returns/return_reads.hpp"
#include "orders/returns/return_rules.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/negative_stock.hpp"

namespace mervane::returns {

using core::AppError;

namespace {

constexpr db::NamedStatement kReturnOwnMovements{"returns.own_movements",
                                                 "SELECT product_id, warehouse_id, lot_serial, quantity::float8"
                                                 " FROM inventory_movements WHERE ref_type = $2 AND ref_id = $1"
                                                 " AND movement_type = $3"};
constexpr db::NamedStatement kReduceSaleOrderRevenue{
    "sale_returns.reduce_order_revenue",
    "UPDATE sale_orders SET revenue = GREATEST(0, revenue - $2), vat_total = GREATEST(0, vat_total - ($1 - $2))"
    " WHERE id = $3"};

// What a save settles before its transaction: the request as the plan takes
// it, the catalogue's unit factors, the partner, the dates and the id.
struct ReturnSavePrep {
    ReturnPlanRequest request;
    UnitFactors factors;
    std::vector<std::string> products;  // sorted, distinct
    shop_settings::ShopSettings shop;
    std::string user_id;
    std::string id;
    std::string partner;
    bool ky_tra = false;
    std::int64_t now = 0;
    std::int64_t return_date = 0;
    std::optional<std::int64_t> stored_date;
};

// What undoing the stored return of an edit leaves for the write: its number
// and version, and the stock it moved, watched for cover.
struct ReturnUndo {
    std::string return_no;
    std::int64_t updated_at = 0;
    checks::LotQuantities stored_moves;
    std::optional<checks::StockSnapshot> snapshot;
};

// The quantities the stored return moved in the kind's direction, by key.
checks::LotQuantities stored_return_moves(db::Session& tx, const ReturnSaveKind& kind, const std::string& id) {
    checks::LotQuantities out;
    for (const auto& m :
         tx.query(kReturnOwnMovements, id, kind.tables.ref_type, std::string_view(kind.goods_in ? "in" : "out")))
        out[{m.get<std::string>(0), m.get<std::string>(1),
             core::lot_text(core::normalize_lot(m.get<std::optional<std::string>>(2)))}] += m.get<double>(3);
    return out;
}

void give_back_order(write_kit::DocumentWrite& w, const ReturnSaveKind& kind, const std::string& order_id,
                     const std::string& id, double stored_total, std::int64_t now) {
    if (kind.goods_in)
        give_back_sale_order(w, order_id, id, stored_total, now);
    else
        restore_purchase_order_totals(w, order_id, stored_total, now);
}

void lock_partner(write_kit::DocLocks& locks, const ReturnSaveKind& kind, const std::string& partner) {
    (kind.goods_in ? locks.customers : locks.suppliers).push_back(partner);
}

// 1-2. The lines' own values before any database work; base quantities (one
// unit rule for checks and writes), whole where the base unit must round;
// the products, units and warehouses must exist.
ReturnSavePrep prepare_return_lines(db::Pool& pool, const ReturnSaveKind& kind, ReturnInput r) {
    const auto& t = kind.tables;
    normalize_return_lines(r.items);
    check_return_line_values(r.items, [](const ReturnLine& l) { return l.price; });
    ReturnSavePrep prep;
    prep.request.kind = &kind;
    prep.request.base.resize(r.items.size());
    for (const auto& l : r.items) prep.products.push_back(l.product_id);
    prep.products = core::sorted_distinct(std::move(prep.products));
    {
        auto c = pool.acquire();
        prep.factors = UnitFactors::read(c, prep.products);
        for (std::size_t n = 0; n < r.items.size(); ++n)
            prep.request.base[n] = r.items[n].quantity * prep.factors.of(r.items[n].product_id, r.items[n].unit);
        check_whole_base_units(c, r.items, prep.request.base);
        check_return_masters(c, r.items, r.warehouse_id,
                             {kind.order_items_table, t.order_column,
                              r.order_id ? std::optional(core::trimmed(*r.order_id)) : std::nullopt});
    }
    auto& order_id = prep.request.order_id;
    order_id = core::non_blank(r.order_id);
    if (order_id) order_id = core::trimmed(*order_id);
    prep.request.input = std::move(r);
    return prep;
}

// 3-5. The stored return an edit replaces, the source order with its booking
// period and partner, the switches, the date and the id, with the period and
// daily locks checked on pooled connections.
void check_return_source(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                         const std::optional<ReturnEdit>& edit, ReturnSavePrep& prep) {
    const auto& r = prep.request.input;
    const auto& order_id = prep.request.order_id;
    auto& settings = prep.request.settings;
    // The switches this save reads, in one statement.
    prep.shop = shop_settings::ShopSettings::read(pool);
    const auto& shop = prep.shop;
    if (edit) prep.stored_date = check_stored_return(pool, shop, kind, user_id, edit->id, order_id);
    if (order_id) {
        auto booking = source_order_booking(pool, kind, shop, *order_id);
        prep.ky_tra = booking.ky_tra;
        prep.partner = std::move(booking.partner_id);
        if (!kind.goods_in) settings.price_editable = shop.on(shop_settings::Flag::tra_ncc_cho_sua_gia);
    } else {
        if (!r.partner_id || core::is_blank(*r.partner_id)) throw AppError::bad_request(std::string(kind.no_partner));
        prep.partner = core::trimmed(*r.partner_id);
    }
    settings.allow_negative = shop.on(shop_settings::Flag::allow_negative_stock);
    settings.cost_with_vat = !kind.goods_in && !order_id && shop.on(shop_settings::Flag::gia_von_gom_vat);
    prep.user_id = user_id;
    prep.now = mervane::auth::unix_now();
    prep.return_date = r.return_date.value_or(prep.stored_date.value_or(prep.now));
    period_lock::check_period_lock(pool, prep.return_date);
    prep.id = edit ? edit->id : core::new_ulid();
    mervane::daily_lock::check_daily_lock(pool, shop, user_id, kind.tables.ref_type, prep.id, prep.return_date);
}

// 6. The locks in the one order: the stock keys (of the new content and of
// what the stored return moved), then the partners' money keys (the
// return's and, on an edit, the one it had: a voucher or a netting of the
// same partner changes the same debt, and this return decides on what they
// committed), then the order row, then the return row. The keys are read
// first and checked again under the row lock.
write_kit::DocumentWrite begin_return_write(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                                            const std::optional<ReturnEdit>& edit, const ReturnSavePrep& prep) {
    const auto& t = kind.tables;
    const auto& r = prep.request.input;
    const auto& order_id = prep.request.order_id;
    write_kit::DocLocks locks;
    lock_partner(locks, kind, prep.partner);
    {
        auto c = pool.acquire();
        if (order_id) {
            locks.stock = order_return_stock_keys(c, kind, *order_id, prep.products, r.warehouse_id);
        } else {
            for (const auto& l : r.items)
                locks.stock.insert(core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id));
        }
        if (edit) {
            for (const auto& k : movement_stock_keys(c, t.ref_type, prep.id)) locks.stock.insert(k);
            if (auto was = c.query_opt(
                    db::NamedStatement::shaped("returns.stored_partner", fmt::format("SELECT {} FROM {} WHERE id = $1",
                                                                                     t.partner_column, t.table)),
                    prep.id);
                was && !was->is_null(0))
                lock_partner(locks, kind, was->get<std::string>(0));
        }
    }
    write_kit::DocDates dates{prep.return_date};
    if (prep.stored_date && *prep.stored_date != prep.return_date) dates.push_back(*prep.stored_date);
    // The daily lock again on the transaction, in the order the checks ran:
    // the stored date, then the new one.
    write_kit::DailyLock daily{user_id, std::string(t.ref_type), prep.id, {}, &prep.shop};
    if (prep.stored_date) daily.dates.push_back(*prep.stored_date);
    if (!prep.stored_date || *prep.stored_date != prep.return_date) daily.dates.push_back(prep.return_date);
    return write_kit::begin_document_write(pool, locks, dates, daily);
}

// The order row, then whose return, order and customer under the locks: a
// salesperson returns goods of their own sales only.
void lock_return_rows(db::Tx& tx, const ReturnSaveKind& kind, const ReturnSavePrep& prep,
                      const std::optional<ReturnEdit>& edit, const permissions::SalesScope* scope) {
    const auto& order_id = prep.request.order_id;
    if (order_id) doc_edit::lock_document_row(tx, kind.order_doc, *order_id, kind.order_label);
    if (!scope) return;
    if (edit) scope->require_sees(tx, permissions::SalesRecord::sale_return, prep.id, kind.tables.not_found);
    if (order_id)
        scope->require_link(tx, permissions::SalesRecord::sale_order, *order_id);
    else
        scope->require_link(tx, permissions::SalesRecord::customer, prep.partner);
}

// 7. Undo the stored return, with the stock it moved watched: goods it
// brought in may have been issued since, goods it sent out may be owed. Its
// cut goes back to the order and its lines go.
ReturnUndo undo_stored_return(write_kit::DocumentWrite& w, const ReturnSaveKind& kind, const ReturnSavePrep& prep,
                              const std::optional<ReturnEdit>& edit) {
    const auto& t = kind.tables;
    const auto& id = prep.id;
    db::Tx& tx = w.tx();
    ReturnUndo undo;
    undo.updated_at = prep.now;
    std::optional<StoredReturn> stored;
    if (edit) {
        stored = check_return_unchanged(tx, kind.doc, t.ref_type, edit->expected_updated_at, id, w.stock_keys());
        check_legacy_unitless_lines(tx, t.table, t.items_table, t.ref_column, id);
        undo.return_no = stored->return_no;
        undo.updated_at = std::max(prep.now, stored->updated_at + 1);
    }
    if (kind.goods_in) {
        if (edit) {
            undo.stored_moves = stored_return_moves(tx, kind, id);
            undo.snapshot = checks::check_stock_availability(tx, undo.stored_moves);
            // The cells it leaves are rebuilt once, with those the new content touches.
            reverse_doc_movements(w, t.ref_type, id, false);
        }
    } else {
        if (!prep.request.settings.allow_negative) {
            if (edit) undo.stored_moves = stored_return_moves(tx, kind, id);
            auto watched = undo.stored_moves;
            for (const auto& l : prep.request.input.items)
                for (const auto& k : w.stock_keys())
                    if (k.product_id == l.product_id)
                        watched.try_emplace({k.product_id, k.warehouse_id, core::lot_text(l.lot_serial)}, 0.0);
            undo.snapshot = checks::check_stock_availability(tx, watched);
        }
        // Rebuilt at once: the goods leaving below are costed at the average
        // the stored return no longer holds.
        if (edit) reverse_doc_movements(w, t.ref_type, id);
    }
    if (edit) {
        if (prep.request.order_id) give_back_order(w, kind, *prep.request.order_id, id, stored->total, prep.now);
        tx.exec(db::NamedStatement::shaped("returns.delete_lines",
                                           fmt::format("DELETE FROM {} WHERE {} = $1", t.items_table, t.ref_column)),
                id);
    }
    return undo;
}

// The header: a new return takes the next number of its date's UTC month.
void write_return_header(db::Tx& tx, const ReturnSaveKind& kind, const ReturnSavePrep& prep, bool is_edit,
                         ReturnUndo& undo, const ReturnPlan& plan) {
    const auto& t = kind.tables;
    const auto& r = prep.request.input;
    if (is_edit) {
        tx.exec(db::NamedStatement::shaped(
                    "returns.update",
                    fmt::format("UPDATE {} SET return_date = $1, {} = $2, warehouse_id = $3, total = $4, note = $5,"
                                " ky_tra = $6, {} = $7, updated_at = $8 WHERE id = $9",
                                t.table, t.partner_column, kind.figure_column)),
                prep.return_date, prep.partner, r.warehouse_id, plan.total, r.note, prep.ky_tra, plan.figure,
                undo.updated_at, prep.id);
        return;
    }
    undo.return_no = mervane::numbering::allocate_doc_number(
        tx, kind.numbers, mervane::numbering::numbering_month(prep.return_date, prep.now));
    tx.exec(db::NamedStatement::shaped(
                "returns.insert",
                fmt::format("INSERT INTO {} (id, return_no, return_date, {}, {}, warehouse_id, total, note, created_by,"
                            " created_at, ky_tra, {}, updated_at)"
                            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $10)",
                            t.table, t.order_column, t.partner_column, kind.figure_column)),
            prep.id, undo.return_no, prep.return_date, prep.request.order_id, prep.partner, r.warehouse_id, plan.total,
            r.note, prep.user_id, prep.now, prep.ky_tra, plan.figure);
}

// The lines in one statement, in request order.
void write_return_lines(db::Tx& tx, const ReturnSaveKind& kind, const std::string& id, const ReturnPlan& plan) {
    const auto& t = kind.tables;
    if (plan.lines.empty()) return;
    std::vector<std::string> ids, products, units, lots;
    std::vector<double> quantities, prices, totals, vats;
    std::vector<std::int64_t> has_lot, has_unit;
    for (const auto& l : plan.lines) {
        ids.push_back(core::new_ulid());
        products.push_back(l.product_id);
        quantities.push_back(l.quantity);
        prices.push_back(l.price);
        totals.push_back(l.line_total);
        lots.push_back(l.lot.value_or(""));
        has_lot.push_back(l.lot ? 1 : 0);
        vats.push_back(l.vat_pct);
        units.push_back(l.unit.value_or(""));
        has_unit.push_back(l.unit ? 1 : 0);
    }
    tx.exec(db::NamedStatement::shaped(
                "returns.insert_lines",
                fmt::format("INSERT INTO {} (id, {}, product_id, quantity, {}, line_total, lot_serial, vat_pct,"
                            " unit) SELECT u.i, $1, u.p, u.q, u.c, u.t, CASE WHEN u.hl = 1 THEN u.l END, u.v,"
                            " CASE WHEN u.hu = 1 THEN u.u END"
                            " FROM unnest($2::text[], $3::text[], $4::float8[], $5::float8[], $6::float8[],"
                            " $7::text[], $8::int8[], $9::float8[], $10::text[], $11::int8[])"
                            " WITH ORDINALITY AS u(i, p, q, c, t, l, hl, v, u, hu, n) ORDER BY u.n",
                            t.items_table, t.ref_column, t.price_column)),
            id, ids, products, quantities, prices, totals, lots, has_lot, vats, units, has_unit);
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

    void post(write_kit::DocumentWrite& w) {
        if (movements.empty()) return;
        w.post_stock({ref_type, id, now, std::nullopt}, movements, fold);
        movements.clear();
    }
    void post_before_reading(write_kit::DocumentWrite& w, std::string_view product_id) {
        for (const auto& m : movements)
            if (m.product_id == product_id) return post(w);
    }
};

// The cost a planned movement moves at: its known cost, else the cell's
// average as the product's earlier movements left it, else its fallback.
double return_movement_cost(write_kit::DocumentWrite& w, PendingStock& pending, const PlannedMovement& m) {
    if (m.cost.known) return *m.cost.known;
    pending.post_before_reading(w, m.product_id);
    const double avg = current_avg_cost(w.tx(), m.product_id, m.warehouse_id, m.lot);
    if (avg > 0) return avg;
    return m.cost.fallback_purchase ? purchase_unit_cost(w.tx(), m.product_id).value_or(0) : m.cost.fallback;
}

// The goods of the plan in and out of stock. Goods coming in are costed a
// line at a time (its placements before any of them is posted); goods going
// out a placement at a time, each reading the row the one before left. The
// ledger then rebuilds every touched cell, creating its row where the goods
// left a cell that had none (negative stock allowed), before the cover
// checks read them.
void post_return_movements(write_kit::DocumentWrite& w, const ReturnSaveKind& kind, const std::string& id,
                           std::int64_t now, const ReturnPlan& plan) {
    PendingStock pending{kind.tables.ref_type,
                         id,
                         now,
                         kind.goods_in ? documents::stock_ledger::CostFold::weighted
                                       : documents::stock_ledger::CostFold::keep,
                         {}};
    const auto& moves = plan.movements;
    for (std::size_t i = 0; i < moves.size();) {
        std::size_t end = i + 1;
        if (kind.goods_in)
            while (end < moves.size() && moves[end].line == moves[i].line) ++end;
        std::vector<documents::stock_ledger::Movement> line;
        for (std::size_t k = i; k < end; ++k) {
            const auto& m = moves[k];
            line.push_back({m.product_id, m.warehouse_id, m.lot, m.in, m.quantity, return_movement_cost(w, pending, m),
                            std::nullopt});
        }
        pending.movements.insert(pending.movements.end(), line.begin(), line.end());
        i = end;
    }
    pending.post(w);
    w.recompute_now();
}

// 14. Stock issued since the stored return (or owed by this one) keeps its
// cover, then the order's figures come down by the return ('paid' only
// when money was collected).
void finish_return(write_kit::DocumentWrite& w, const ReturnSaveKind& kind, const ReturnSavePrep& prep, bool is_edit,
                   const ReturnUndo& undo, const ReturnPlan& plan) {
    db::Tx& tx = w.tx();
    if (!kind.goods_in && undo.snapshot)
        check_inbound_still_covered(tx, *undo.snapshot, undo.stored_moves,
                                    is_edit ? kind.edit_action : kind.create_action);
    if (kind.goods_in && is_edit && !prep.request.settings.allow_negative)
        check_inbound_still_covered(tx, *undo.snapshot, undo.stored_moves, kind.edit_action);
    const auto& order_id = prep.request.order_id;
    if (!order_id) return;
    if (kind.goods_in) tx.exec(kReduceSaleOrderRevenue, plan.total, plan.figure, *order_id);
    w.settle(kind.goods_in ? documents::OrderKind::sale : documents::OrderKind::purchase,
             documents::SettleEvent::return_saved, {*order_id, 0, -plan.total, std::nullopt}, prep.now);
}

// The plan written: header, lines, stock, the order's figures.
void write_return(write_kit::DocumentWrite& w, const ReturnSaveKind& kind, const ReturnSavePrep& prep, bool is_edit,
                  ReturnUndo& undo, const ReturnPlan& plan) {
    write_return_header(w.tx(), kind, prep, is_edit, undo, plan);
    write_return_lines(w.tx(), kind, prep.id, plan);
    post_return_movements(w, kind, prep.id, prep.now, plan);
    finish_return(w, kind, prep, is_edit, undo, plan);
}

}  // namespace

ReturnInput return_input(CreateSaleReturnRequest request) {
    ReturnInput out{request.return_date,
                    std::move(request.sale_order_id),
                    std::move(request.customer_id),
                    std::move(request.warehouse_id),
                    {},
                    std::move(request.note)};
    for (auto& l : request.items)
        out.items.push_back({std::move(l.product_id), std::move(l.unit), l.quantity, l.unit_price,
                             std::move(l.warehouse_id), std::move(l.lot_serial), l.vat_pct});
    return out;
}

ReturnInput return_input(CreatePurchaseReturnRequest request) {
    ReturnInput out{request.return_date,
                    std::move(request.purchase_order_id),
                    std::move(request.supplier_id),
                    std::move(request.warehouse_id),
                    {},
                    std::move(request.note)};
    for (auto& l : request.items)
        out.items.push_back({std::move(l.product_id), std::move(l.unit), l.quantity, l.cost_price,
                             std::move(l.warehouse_id), std::move(l.lot_serial), l.vat_pct});
    return out;
}

boost::json::value save_return(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind, ReturnInput r,
                               const std::optional<ReturnEdit>& edit, const permissions::SalesScope* scope) {
    auto prep = prepare_return_lines(pool, kind, std::move(r));
    check_return_source(pool, user_id, kind, edit, prep);
    auto w = begin_return_write(pool, user_id, kind, edit, prep);
    lock_return_rows(w.tx(), kind, prep, edit, scope);
    auto undo = undo_stored_return(w, kind, prep, edit);
    const auto context = load_return_context(w.tx(), prep.request, prep.factors);
    const auto plan = plan_return(prep.request, context);
    write_return(w, kind, prep, edit.has_value(), undo, plan);
    w.commit();
    boost::json::object data;
    data["id"] = prep.id;
    data["return_no"] = undo.return_no;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

namespace {

// A stored return about to be deleted, read before the locks: its source
// order, date, booking, partner and the stock keys its movements hold (read
// again under the row lock), with its period and daily locks checked.
struct ReturnToDelete {
    std::optional<std::string> order_id;
    std::int64_t return_date = 0;
    bool ky_tra = false;
    std::optional<std::string> partner;
    std::set<core::StockKey> keys;
    shop_settings::ShopSettings shop;
};

ReturnToDelete check_return_to_delete(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                                      const std::string& id, const permissions::SalesScope* scope) {
    const auto& t = kind.tables;
    ReturnToDelete out;
    {
        auto c = pool.acquire();
        auto row =
            c.query_opt(db::NamedStatement::shaped(
                            "returns.delete_head",
                            fmt::format("SELECT {}, return_date, COALESCE(ky_tra, FALSE), {} FROM {} WHERE id = $1",
                                        t.order_column, t.partner_column, t.table)),
                        id);
        if (!row) throw AppError::not_found(std::string(t.not_found));
        if (scope) scope->require_sees(c, permissions::SalesRecord::sale_return, id, t.not_found);
        out.order_id = row->get<std::optional<std::string>>(0);
        out.return_date = row->get<std::int64_t>(1);
        out.ky_tra = row->get<bool>(2);
        out.partner = row->get<std::optional<std::string>>(3);
        out.keys = movement_stock_keys(c, t.ref_type, id);
    }
    // The shop's settings, read once for the whole delete.
    out.shop = shop_settings::ShopSettings::read(pool);
    period_lock::check_period_lock(pool, out.return_date);
    mervane::daily_lock::check_daily_lock(pool, out.shop, user_id, t.ref_type, id, out.return_date);
    if (out.order_id && !out.ky_tra) {
        auto c = pool.acquire();
        if (auto o = c.query_opt(
                db::NamedStatement::shaped("returns.order_date",
                                           fmt::format("SELECT order_date FROM {} WHERE id = $1", t.order_table)),
                *out.order_id))
            period_lock::check_period_lock(c, o->get<std::int64_t>(0));
    }
    return out;
}

}  // namespace

boost::json::value delete_return(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                                 const std::string& id, const permissions::SalesScope* scope) {
    const auto& t = kind.tables;
    const auto stored = check_return_to_delete(pool, user_id, kind, id, scope);
    const auto& order_id = stored.order_id;
    const auto& partner = stored.partner;
    const auto& first_keys = stored.keys;
    const auto& shop = stored.shop;
    const auto return_date = stored.return_date;
    const std::int64_t now = mervane::auth::unix_now();
    const bool check_cover = !kind.delete_action.empty();
    const bool allow_negative = check_cover && shop.on(shop_settings::Flag::allow_negative_stock);

    // The stock keys, the partner's money key, the order row, the return row.
    write_kit::DocLocks locks;
    locks.stock = first_keys;
    if (partner) lock_partner(locks, kind, *partner);
    if (order_id)
        locks.rows = [&](db::Tx& tx) { doc_edit::lock_document_row(tx, kind.order_doc, *order_id, kind.order_label); };
    auto w = write_kit::begin_document_write(pool, locks, {return_date},
                                             {user_id, std::string(t.ref_type), id, {return_date}, &shop});
    db::Tx& tx = w.tx();
    doc_edit::lock_document_row(tx, kind.doc, id, kind.row_label);
    if (scope) scope->require_sees(tx, permissions::SalesRecord::sale_return, id, t.not_found);
    // Lock, then read: an edit committed before the row lock may have changed
    // the total; what is handed back is what the return holds now.
    auto head =
        tx.query_one(db::NamedStatement::shaped("returns.delete_recheck",
                                                fmt::format("SELECT {}, total::float8, {} FROM {} WHERE id = $1",
                                                            t.order_column, t.partner_column, t.table)),
                     id);
    if (head.get<std::optional<std::string>>(0) != order_id || head.get<std::optional<std::string>>(2) != partner)
        throw AppError::conflict(std::string(kind.edited_elsewhere));
    const double stored_total = head.get<double>(1);
    for (const auto& k : movement_stock_keys(tx, t.ref_type, id))
        if (!first_keys.contains(k)) throw AppError::conflict(std::string(kind.edited_elsewhere));
    // Goods the return brought in leave again: what was issued since must
    // keep its cover.
    checks::LotQuantities removal;
    std::optional<checks::StockSnapshot> snapshot;
    if (check_cover) {
        removal = stored_return_moves(tx, kind, id);
        snapshot = checks::check_stock_availability(tx, removal);
    }
    reverse_doc_movements(w, t.ref_type, id);
    if (snapshot && !allow_negative) check_inbound_still_covered(tx, *snapshot, removal, kind.delete_action);
    if (order_id) give_back_order(w, kind, *order_id, id, stored_total, now);
    tx.exec(db::NamedStatement::shaped("returns.delete_lines",
                                       fmt::format("DELETE FROM {} WHERE {} = $1", t.items_table, t.ref_column)),
            id);
    tx.exec(db::NamedStatement::shaped("returns.delete", fmt::format("DELETE FROM {} WHERE id = $1", t.table)), id);
    w.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu trả hàng";
    return answer;
}

}  // namespace mervane::returns
