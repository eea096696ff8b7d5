// Saving a stocktake: every counted line stored beside what the books held
// for it at the document's date, and the difference posted as a movement (a
// surplus in at a cost that is given or derived, a shortage out at the book
// average). An update takes its old movements back, rebuilds the balances
// and posts again, all under the stock locks of every key it touches.
#include "stock/adjustments/adjustment_save.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cfloat>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "documents/doc_edit/doc_edit.hpp"
#include "documents/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "stock/checks/negative_stock.hpp"
#include "stock/cost_replay/company_replay.hpp"
#include "stock/cost_replay/position_replay.hpp"
#include "stock/cost_replay/stock_as_of.hpp"
#include "stock/cost_replay/stock_recompute.hpp"
#include "stock/disposals/stock_doc_lines.hpp"
#include "stock/disposals/stock_doc_reads.hpp"
#include "stock/disposals/stock_doc_write.hpp"

namespace mervane::handlers::stock_adjustments_api {

using core::AppError;
using stock_checks::LotKey;

namespace {

// What the books held of the key just before this document's own instant:
// every other movement dated earlier, or on the same instant under a smaller
// document id, with the closed months' costs passed on the way.
cost_replay::Position adjustment_book_state(db::Session& tx, const std::string& product, const std::string& warehouse,
                                            const std::optional<std::string>& lot, std::int64_t date,
                                            const std::string& doc_id) {
    static const std::string sql = [] {
        const std::string d = db::movement_date_sql("m");
        const auto eff = db::effective_movement_sql("m");
        return "SELECT " + d + ", " + eff.direction + ", " + eff.quantity +
               ", m.unit_cost FROM inventory_movements m WHERE m.product_id = $1 AND m.warehouse_id = $2 AND"
               " COALESCE(m.lot_serial, '') = COALESCE($3, '') AND COALESCE(m.ref_id, '') <> $5 AND (" +
               d + " < $4 OR (" + d + " = $4 AND COALESCE(m.ref_id, '') < $5)) ORDER BY " + db::movement_order_sql("m");
    }();
    std::vector<db::LedgerRow> rows;
    for (const auto& r : tx.query(sql, product, warehouse, lot, date, doc_id))
        rows.push_back({r.get<std::int64_t>(0), r.get<std::string>(1), r.get<double>(2), r.get<double>(3)});
    auto anchors = db::period_anchors(tx, product, warehouse, lot);
    std::erase_if(anchors, [&](const db::PeriodAnchor& a) { return a.period_end >= date; });
    cost_replay::Position p = cost_replay::replay_key(rows, anchors);
    if (!lot && cost_mode::company_cost_scope(tx)) {
        const auto company = cost_replay::company_replay(tx, product, date - 1);
        if (company.avg_cost > 0) p.avg_cost = company.avg_cost;
    }
    return p;
}

// The header row: a new stocktake inserted under a new number; an edit keeps
// the book quantities its stored lines counted (when its date stays, so a
// line counted again compares with what it was compared with before), gives
// the stored lines back and updates the row. Answers the number.
std::string write_adjustment_header(stock_disposals_api::StockDocWrite& write,
                                    const stock_disposals_api::StockDocKind& kind, bool edit,
                                    const stock_disposals_api::StockDocDates& dates,
                                    const stock_disposals_api::StockDocPlaces& places,
                                    const CreateAdjustmentRequest& req, std::int64_t now,
                                    std::unordered_map<LotKey, std::deque<double>>& reuse) {
    db::Tx& tx = write.doc.tx();
    const std::int64_t date = dates.date;
    const std::string& id = dates.id;
    if (!edit) {
        const std::string number = doc_numbers::allocate_doc_no(tx, doc_numbers::kStockAdjustmentNumbers,
                                                                doc_numbers::numbering_month(date, now));
        tx.exec("INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_by, created_at)"
                " VALUES ($1,$2,$3,$4,$5,$6,$7)",
                id, number, date, places.doc_warehouse, req.note, dates.user_id, now);
        return number;
    }
    auto v = tx.query_one("SELECT adjust_no, adjust_date FROM stock_adjustments WHERE id = $1", id);
    if (v.get<std::int64_t>(1) == date)
        for (const auto& r : tx.query("SELECT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id),''), a.warehouse_id),"
                                      " i.lot_serial, i.system_qty FROM stock_adjustment_items i JOIN"
                                      " stock_adjustments a ON a.id = i.adjust_id WHERE i.adjust_id = $1"
                                      " ORDER BY i.id",
                                      id))
            reuse[LotKey{r.get<std::string>(0), r.get<std::string>(1),
                         core::lot_text(core::normalize_lot(r.get<std::optional<std::string>>(2)))}]
                .push_back(r.get<double>(3));
    stock_disposals_api::take_back_stored_lines(write, kind, id);
    tx.exec("UPDATE stock_adjustments SET adjust_date = $2, warehouse_id = $3, note = $4,"
            " updated_at = GREATEST($5, COALESCE(updated_at, created_at) + 1) WHERE id = $1",
            id, date, places.doc_warehouse, req.note, now);
    return v.get<std::string>(0);
}

struct AdjustmentLineRules {
    bool edit = false;
    bool may_cost = false;              // a surplus may carry the cost the line gives
    bool prefer_last_purchase = false;  // a surplus without one takes the last purchase price
    std::int64_t day_end = 0;
    std::int64_t now = 0;
};

// Each counted line stored beside its book quantity, its difference posted
// line by line: the next line's book state reads the stock this one left.
void write_adjustment_lines(stock_disposals_api::StockDocWrite& write, const CreateAdjustmentRequest& req,
                            const stock_disposals_api::StockDocPlaces& places,
                            const stock_disposals_api::StockDocDates& dates, const AdjustmentLineRules& rules,
                            std::unordered_map<LotKey, std::deque<double>>& reuse) {
    db::Tx& tx = write.doc.tx();
    const std::int64_t date = dates.date;
    const std::string& id = dates.id;
    std::unordered_map<LotKey, double> pending;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        const auto& wh = places.warehouses[i];
        const auto& lot = places.lots[i];
        const bool has_unit = l.unit && !l.unit->empty();
        const double base = has_unit ? db::unit_factor_or_one(tx, l.product_id, *l.unit, l.actual_qty) : l.actual_qty;
        const cost_replay::Position book =
            rules.edit ? adjustment_book_state(tx, l.product_id, wh, lot, date, id)
                       : cost_replay::stock_as_of(tx, l.product_id, wh, lot, date, rules.now);
        const LotKey key{l.product_id, wh, core::lot_text(lot)};
        double system_qty = book.quantity;
        if (auto q = reuse.find(key); q != reuse.end() && !q->second.empty()) {
            system_qty = q->second.front();
            q->second.pop_front();
        } else if (rules.edit) {
            system_qty += pending[key];
        }
        const double diff = base - system_qty;
        pending[key] += diff;
        double unit_cost = book.avg_cost;
        if (diff > 0) {
            if (rules.may_cost && l.unit_cost) unit_cost = *l.unit_cost;
            else
                unit_cost = cost_replay::surplus_cost(tx, rules.prefer_last_purchase, {system_qty, book.avg_cost},
                                                      l.product_id, wh, rules.day_end)
                                .unit_cost;
        }
        std::optional<std::string> unit;
        if (l.unit && !core::trim_unicode_space(*l.unit).empty()) unit = std::string(core::trim_unicode_space(*l.unit));
        tx.exec("INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty,"
                " unit_cost, lot_serial, warehouse_id, unit) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10)",
                core::new_ulid(), id, l.product_id, system_qty, base, diff, unit_cost, lot, wh, unit);
        if (std::fabs(diff) > DBL_EPSILON)
            write.doc.post_stock({"adjustment", id, rules.now, std::nullopt},
                                 {{l.product_id, wh, lot, diff > 0, std::fabs(diff), unit_cost, std::nullopt}});
    }
}

}  // namespace

boost::json::object save_stock_adjustment(db::Pool& pool, const std::string& user_id,
                                          const std::optional<AdjustmentEditTarget>& target,
                                          CreateAdjustmentRequest req) {
    const stock_disposals_api::StockDocKind& kind = stock_disposals_api::kAdjustmentDocKind;
    if (req.items.empty()) throw AppError::bad_request("Phiếu kiểm kê phải có ít nhất 1 dòng");
    for (const auto& l : req.items)
        if (!std::isfinite(l.actual_qty) || l.actual_qty < 0)
            throw AppError::bad_request("Số lượng thực đếm không được âm");
    std::vector<stock_disposals_api::StockDocPlaceInput> place_inputs;
    for (const auto& l : req.items) place_inputs.push_back({&l.warehouse_id, &l.lot_serial});
    const auto places = stock_disposals_api::stock_doc_places(kind.no_warehouse, req.warehouse_id, place_inputs);
    const auto& line_wh = places.warehouses;
    const auto& lots = places.lots;
    std::vector<stock_disposals_api::StockDocLine> check_lines;
    for (const auto& l : req.items) check_lines.push_back({l.product_id, l.actual_qty, l.unit});
    const auto catalogue = [&] {
        auto c = pool.acquire();
        return stock_disposals_api::read_stock_doc_catalogue(c, check_lines);
    }();
    stock_disposals_api::check_stock_doc_catalogue(catalogue, check_lines, lots,
                                                   "Sản phẩm trên phiếu kiểm kê không tồn tại", "kiểm kê");
    const std::int64_t now = auth::unix_now();

    const auto dates = stock_disposals_api::stock_doc_dates(
        pool, user_id, kind, target ? std::optional<std::string>(target->id) : std::nullopt, req.adjust_date, now);
    const std::int64_t date = dates.date;
    const std::string& id = dates.id;
    const auto& shop = dates.shop;
    const bool allow_negative = shop.on(app_settings::Flag::allow_negative_stock);
    const bool prefer_last_purchase = shop.on(app_settings::Flag::kiem_ke_thua_gia_nhap_gan_nhat);
    const bool may_cost = permissions::can_view_finance(pool, user_id);
    for (const auto& l : req.items)
        if (l.unit_cost && (!std::isfinite(*l.unit_cost) || *l.unit_cost < 0))
            throw AppError::bad_request("Đơn giá vốn phần kiểm kê thừa không được âm");
    const std::int64_t day_end = cost_replay::end_of_local_day(date).value_or(std::numeric_limits<std::int64_t>::max());

    std::vector<LotKey> line_keys;
    for (std::size_t i = 0; i < req.items.size(); ++i)
        line_keys.push_back({req.items[i].product_id, line_wh[i], core::lot_text(lots[i])});
    auto write = stock_disposals_api::begin_stock_doc_write(pool, kind, target, dates, line_keys);
    std::unordered_map<LotKey, std::deque<double>> reuse;
    const std::string number = write_adjustment_header(write, kind, target.has_value(), dates, places, req, now, reuse);
    write_adjustment_lines(write, req, places, dates, {target.has_value(), may_cost, prefer_last_purchase, day_end, now},
                           reuse);
    stock_disposals_api::finish_stock_doc_write(write, kind, target.has_value(), allow_negative);
    boost::json::object data;
    data["adjust_no"] = number;
    data["id"] = id;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::stock_adjustments_api
