// Saving a stocktake: every counted line stored beside what the books held
// for it at the document's date, and the difference posted as a movement (a
// surplus in at a cost that is given or derived, a shortage out at the book
// average). An update takes its old movements back, rebuilds the balances
// and posts again, all under the stock locks of every key it touches.
#include "handlers/stock_adjustments/adjustment_save.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cfloat>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "app_settings/readers.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/stock_key.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "cost_mode/cost_settings.hpp"
#include "cost_replay/company_replay.hpp"
#include "cost_replay/position_replay.hpp"
#include "cost_replay/stock_as_of.hpp"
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
#include "handlers/stock_disposals/stock_doc_lines.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/permission_checks.hpp"
#include "stock_checks/negative_stock.hpp"
#include "stock_locks/stock_locks.hpp"

namespace mervane::handlers::stock_adjustments {

using core::AppError;
using stock_checks::LotKey;

namespace {

bool adjustment_blank(const std::optional<std::string>& s) { return !s || core::trim_unicode_space(*s).empty(); }

// The warehouse on the header, used for stored lines that name none of their own. A document that
// does not exist gives an empty string and no error.
std::string adjustment_doc_warehouse(db::Session& tx, const std::string& id) {
    auto row = tx.query_opt("SELECT warehouse_id FROM stock_adjustments WHERE id = $1", id);
    return row ? row->get<std::string>(0) : std::string();
}

// What the books held of the key just before this document's own instant:
// every other movement dated earlier, or on the same instant under a smaller
// document id, with the closed months' costs passed on the way.
cost_replay::Position adjustment_book_state(db::Session& tx, const std::string& product, const std::string& warehouse,
                                            const std::optional<std::string>& lot, std::int64_t date,
                                            const std::string& doc_id) {
    // Built once, on the first call, since the text does not depend on the arguments. $5 serves
    // twice: it leaves out this document's own movements and breaks ties on its instant. For a
    // document B dated 100, a movement of A at 100 counts and one of C at 100 does not. A NULL lot
    // and an empty one are the same stock.
    static const std::string sql = [] {
        const std::string d = db::movement_date_sql("m");
        const auto eff = db::effective_movement_sql("m");
        return "SELECT " + d + ", " + eff.direction + ", " + eff.quantity +
               ", m.unit_cost FROM inventory_movements m WHERE m.product_id = $1 AND m.warehouse_id = $2 AND"
               " COALESCE(m.lot_serial, '') = COALESCE($3, '') AND COALESCE(m.ref_id, '') <> $5 AND (" +
               d + " < $4 OR (" + d + " = $4 AND COALESCE(m.ref_id, '') < $5)) ORDER BY " + db::movement_order_sql("m");
    }();
    std::vector<db::LedgerRow> rows;
    // The columns are read by position, so their order must stay that of the SELECT: date,
    // direction, quantity, unit cost.
    for (const auto& r : tx.query(sql, product, warehouse, lot, date, doc_id))
        rows.push_back({r.get<std::int64_t>(0), r.get<std::string>(1), r.get<double>(2), r.get<double>(3)});
    auto anchors = db::period_anchors(tx, product, warehouse, lot);
    // A period that ends at or after the document's date must not shape the cost before it. For a
    // date of 100, an end at 99 stays and an end at 100 is dropped.
    std::erase_if(anchors, [&](const db::PeriodAnchor& a) { return a.period_end >= date; });
    cost_replay::Position p = cost_replay::replay_key(rows, anchors);
    // Under company-wide costing only the average is replaced; the quantity stays that of this
    // warehouse. A stock with a lot keeps its own average, and so does one for which the company
    // average is not above zero.
    if (!lot && cost_mode::company_cost_scope(tx)) {
        const auto company = cost_replay::company_replay(tx, product, date - 1);
        if (company.avg_cost > 0) p.avg_cost = company.avg_cost;
    }
    return p;
}

}  // namespace

// Creates a stocktake when target is empty and rewrites the stored one otherwise. The work runs in
// a fixed order: check the request, collect the stock keys, open the transaction with its locks,
// take the old state back, post line by line, rebuild the balances, commit. Once the transaction
// is open, every query goes through it and none through the pool.
boost::json::object save_stock_adjustment(db::Pool& pool, const std::string& user_id,
                                          const std::optional<AdjustmentEditTarget>& target,
                                          CreateAdjustmentRequest req) {
    if (req.items.empty()) throw AppError::bad_request("Phiếu kiểm kê phải có ít nhất 1 dòng");
    // The finite test is needed beside the comparison, because NaN < 0 is false and would let NaN
    // through.
    for (const auto& l : req.items)
        if (!std::isfinite(l.actual_qty) || l.actual_qty < 0)
            throw AppError::bad_request("Số lượng thực đếm không được âm");
    const auto header_wh = core::non_blank(req.warehouse_id);
    // Holds one warehouse per request line, at the same index as the line and as its entry in
    // lots; the loops below rely on that. A line's own warehouse goes before the header's.
    std::vector<std::string> line_wh;
    for (const auto& l : req.items) {
        if (!adjustment_blank(l.warehouse_id)) line_wh.push_back(*l.warehouse_id);
        else if (header_wh) line_wh.push_back(*header_wh);
        else throw AppError::bad_request("Thiếu kho cho một dòng kiểm kê");
    }
    // The one lot rule at the edge: the rows, the balances, the book lookup,
    // the snapshot and the repeated-line matching all name one stock.
    std::vector<std::optional<std::string>> lots;
    std::vector<stock_disposals::StockDocLine> check_lines;
    for (const auto& l : req.items) {
        lots.push_back(core::normalize_lot(l.lot_serial));
        check_lines.push_back({l.product_id, l.actual_qty, l.unit});
    }
    stock_disposals::check_stock_doc_catalogue(pool, check_lines, lots, "Sản phẩm trên phiếu kiểm kê không tồn tại",
                                               "kiểm kê");
    // The first line's warehouse stands in for a missing one on the header. front() is valid
    // because an empty list of items was refused above.
    const std::string doc_wh = header_wh ? *header_wh : line_wh.front();
    const std::int64_t now = mervane::auth::unix_now();

    const auto dates = stock_disposals::stock_doc_dates(
        pool, user_id, stock_disposals::kAdjustmentDocKind,
        target ? std::optional<std::string>(target->id) : std::nullopt, req.adjust_date, now);
    const std::optional<std::int64_t> stored_date = dates.stored_date;
    const std::int64_t date = dates.date;
    // A reference into dates, which therefore has to live as long as id is used.
    const std::string& id = dates.id;
    const bool allow_negative = app_settings::read_bool_setting(pool, "allow_negative_stock", false);
    const bool prefer_last_purchase = app_settings::read_bool_setting(pool, "kiem_ke_thua_gia_nhap_gan_nhat", true);
    const bool may_cost = mervane::permissions::can_view_finance(pool, user_id);
    // Checked on every line, even where the cost will not be used because there is no surplus or
    // the user lacks the finance right.
    for (const auto& l : req.items)
        if (l.unit_cost && (!std::isfinite(*l.unit_cost) || *l.unit_cost < 0))
            throw AppError::bad_request("Đơn giá vốn phần kiểm kê thừa không được âm");
    // The limit for the last-purchase lookup is the end of the count's day and not its exact time.
    // When that end cannot be represented, the largest value stands in and sets no limit.
    const std::int64_t day_end = cost_replay::end_of_local_day(date).value_or(std::numeric_limits<std::int64_t>::max());

    // The stock keys of the new lines and of the stored ones (read first,
    // checked again under the row lock), then the dates on the transaction:
    // a month closed while this save waited for the stock locks refuses it.
    std::unordered_set<LotKey> old_keys;
    if (target) {
        // The inner block gives this connection up before the transaction asks for one, so a save
        // does not hold two at once.
        auto c = pool.acquire();
        old_keys = stock_disposals::stored_stock_doc_keys(c, stock_disposals::kAdjustmentItemKeysSql, "adjustment", id,
                                                          adjustment_doc_warehouse(c, id));
    }
    // Locks go by product and warehouse, without the lot, so several lots of one product share a
    // lock. The stored keys are needed too, since taking the old movements back changes those
    // balances.
    documents::DocLocks locks;
    for (std::size_t i = 0; i < req.items.size(); ++i) locks.stock.insert({req.items[i].product_id, line_wh[i]});
    for (const auto& k : old_keys) locks.stock.insert({k.product_id, k.warehouse_id});
    const std::set<core::StockKey>& lock_set = locks.stock;
    documents::DocDates doc_dates{date};
    // An update is checked against both dates, the stored one and the new one, because it changes
    // the stock of both.
    if (stored_date) doc_dates.insert(doc_dates.begin(), *stored_date);
    db::Tx tx = documents::begin_document_write(pool, locks, doc_dates);

    std::string number;
    stock_checks::StockSnapshot baseline;
    // The stored book quantities per stock, queued in row order, so that a product repeated on
    // several lines gets them back one by one.
    std::unordered_map<LotKey, std::deque<double>> reuse;
    if (!target) {
        number = mervane::doc_numbers::allocate_doc_no(tx, mervane::doc_numbers::kStockAdjustmentNumbers,
                                                       mervane::doc_numbers::numbering_month(date, now));
        tx.exec("INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_by, created_at)"
                " VALUES ($1,$2,$3,$4,$5,$6,$7)",
                id, number, date, doc_wh, req.note, user_id, now);
    } else {
        // Has to come before the second read of the keys: the row lock it takes keeps the lines
        // from changing between that read and the reversal.
        doc_edit::check_document_version(tx, doc_tables::kStockAdjustments, id, target->expected_updated_at,
                                         "Phiếu kiểm kê");
        // Re-read under the row lock: a save committed since the first read
        // may have moved the document onto stock whose lock is not held.
        old_keys = stock_disposals::stored_stock_doc_keys(tx, stock_disposals::kAdjustmentItemKeysSql, "adjustment",
                                                          id, adjustment_doc_warehouse(tx, id));
        for (const auto& k : old_keys)
            if (!lock_set.contains({k.product_id, k.warehouse_id}))
                throw AppError::conflict("Phiếu kiểm kê vừa được người khác sửa — tải lại rồi sửa lại.");
        std::unordered_set<LotKey> snapshot_keys = old_keys;
        for (std::size_t i = 0; i < req.items.size(); ++i)
            snapshot_keys.insert({req.items[i].product_id, line_wh[i], core::lot_text(lots[i])});
        // Taken before anything is reversed, so that the check at the end can compare with the
        // balances as they were before this save. It covers the old keys and the new ones.
        baseline = stock_checks::check_stock_not_negative(tx, snapshot_keys);
        auto v = tx.query_one("SELECT adjust_no, adjust_date FROM stock_adjustments WHERE id = $1", id);
        number = v.get<std::string>(0);
        // A stored book quantity belongs to its date, so it is used again only if the date stays.
        // If p2 was stored on two lines with 0 and 2, the first p2 line gets 0 and the second 2.
        // After a change of date all of them are worked out anew.
        if (v.get<std::int64_t>(1) == date)
            for (const auto& r : tx.query("SELECT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id),''), a.warehouse_id),"
                                          " i.lot_serial, i.system_qty FROM stock_adjustment_items i JOIN"
                                          " stock_adjustments a ON a.id = i.adjust_id WHERE i.adjust_id = $1"
                                          " ORDER BY i.id",
                                          id))
                reuse[LotKey{r.get<std::string>(0), r.get<std::string>(1),
                             core::lot_text(core::normalize_lot(r.get<std::optional<std::string>>(2)))}]
                    .push_back(r.get<double>(3));
        const auto reversed = documents::stock_ledger::reverse(tx, "adjustment", id);
        // The reversal reports the keys it really touched; they join the ones read from the lines
        // so that no changed balance is missed.
        old_keys.insert(reversed.begin(), reversed.end());
        tx.exec("DELETE FROM stock_adjustment_items WHERE adjust_id = $1", id);
        // Rebuilt before the new lines are worked out, because a surplus may take its cost from
        // the books, which must no longer contain the old posting.
        cost_replay::recompute_stock_costs(tx, old_keys);
        // The timestamp always moves forward, even for two saves within one second: with 100
        // stored and a clock at 100 it becomes 101. A client still holding 100 can then be told
        // apart.
        tx.exec("UPDATE stock_adjustments SET adjust_date = $2, warehouse_id = $3, note = $4,"
                " updated_at = GREATEST($5, COALESCE(updated_at, created_at) + 1) WHERE id = $1",
                id, date, doc_wh, req.note, now);
    }

    // Starts with the old keys, so a stock that the update drops from the document is rebuilt as
    // well.
    std::unordered_set<LotKey> touched = old_keys;
    std::unordered_map<LotKey, double> pending;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        const auto& wh = line_wh[i];
        const auto& lot = lots[i];
        const bool has_unit = l.unit && !l.unit->empty();
        const double base = has_unit ? db::unit_factor_or_one(tx, l.product_id, *l.unit, l.actual_qty) : l.actual_qty;
        // An update looks at the books just before its own place in the order and leaves its own
        // movements out. A new stocktake reads the stock as of its date, including what its
        // earlier lines have posted.
        const cost_replay::Position book =
            target ? adjustment_book_state(tx, l.product_id, wh, lot, date, id)
                   : cost_replay::stock_as_of(tx, l.product_id, wh, lot, date, now);
        const LotKey key{l.product_id, wh, core::lot_text(lot)};
        double system_qty = book.quantity;
        if (auto q = reuse.find(key); q != reuse.end() && !q->second.empty()) {
            system_qty = q->second.front();
            q->second.pop_front();
        } else if (target) {
            // The book state of an update does not show this document's earlier lines, so their
            // differences are added here. With 5 on the books, a first line counting 7 adds 2; a
            // second counting 6 then starts from 7 and posts a shortage of 1, which leaves 6.
            system_qty += pending[key];
        }
        const double diff = base - system_qty;
        pending[key] += diff;
        // A shortage, or a line without a difference, keeps the book average. Only a surplus looks
        // for another cost.
        double unit_cost = book.avg_cost;
        if (diff > 0) {
            // A cost sent by a user without the finance right is passed over without an error, and
            // the derived one is used.
            if (may_cost && l.unit_cost) unit_cost = *l.unit_cost;
            else
                unit_cost = cost_replay::surplus_cost(tx, prefer_last_purchase, {system_qty, book.avg_cost},
                                                      l.product_id, wh, day_end)
                                .unit_cost;
        }
        std::optional<std::string> unit;
        if (l.unit && !core::trim_unicode_space(*l.unit).empty()) unit = std::string(core::trim_unicode_space(*l.unit));
        // Stored even when nothing differs, so the document shows every counted line. A unit made
        // of blanks only goes in as NULL.
        tx.exec("INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty,"
                " unit_cost, lot_serial, warehouse_id, unit) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10)",
                core::new_ulid(), id, l.product_id, system_qty, base, diff, unit_cost, lot, wh, unit);
        // A difference no larger than rounding noise posts no movement. The sign picks the
        // direction and the quantity is always positive: a difference of -5 goes out as 5.
        if (std::fabs(diff) > DBL_EPSILON) {
            // Line by line: the next line's book state reads the stock this one left.
            documents::stock_ledger::post(tx, {"adjustment", id, now, std::nullopt},
                                          {{l.product_id, wh, lot, diff > 0, std::fabs(diff), unit_cost, std::nullopt}});
            touched.insert(key);
        }
    }
    cost_replay::recompute_stock_costs(tx, touched);
    // Needs the rebuilt balances, so it follows the recompute, and it comes before the commit. A
    // new stocktake has taken no baseline and skips it.
    if (target) stock_checks::negative_stock_error(tx, baseline, "sửa phiếu kiểm kê", allow_negative);
    tx.commit();
    boost::json::object data;
    data["adjust_no"] = number;
    data["id"] = id;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::stock_adjustments
