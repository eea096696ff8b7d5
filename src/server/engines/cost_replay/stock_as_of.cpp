/*
 * Answers what one stock position held at the end of a local day and what unit cost a surplus
 * found there enters at. A day not yet over is read from the inventory balance table; a finished
 * one is replayed from ledger rows and period anchors cut at the day's last second. With
 * company-wide costing, a position without a lot keeps its own quantity but takes the company
 * average. That position then feeds the surplus choice, which queries purchase history or the
 * wider fallback only when it gets that far.
 */
#include "platform/core/business_time.hpp"
#include "engines/cost_replay/stock_as_of.hpp"

#include <string>

#include "platform/core/app_error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_mode/on_hand_cost.hpp"
#include "engines/cost_replay/company_replay.hpp"

namespace mervane::cost_replay {

namespace {

// Negative quantities weigh nothing: 10 at 100, 30 at 200 and -5 at 900 give 7000 / 40 = 175. With
// no positive quantity, NULLIF avoids a division by zero and the highest stored average is used,
// or 0 when no row matches.
constexpr std::string_view kAsOfWeightedAvg =
    "COALESCE(SUM(GREATEST(quantity,0)*avg_cost)/NULLIF(SUM(GREATEST(quantity,0)),0), MAX(avg_cost), 0)::float8";

std::optional<std::string_view> as_of_lot(std::optional<std::string_view> lot) {
    if (!lot) return std::nullopt;
    const auto first = lot->find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return std::nullopt;
    return lot;
}

}  // namespace

std::optional<std::int64_t> end_of_local_day(std::int64_t t) noexcept {
    // floor((t + offset) / 86400) * 86400 + 61199 without an overflowing step.
    std::int64_t shifted = 0;
    if (__builtin_add_overflow(t, core::kBusinessUtcOffsetSeconds, &shifted)) return std::nullopt;
    std::int64_t day = shifted / 86400;
    // Integer division rounds toward zero, so a negative remainder needs one day less: t = -30000
    // shifts to -4800, day 0 becomes -1 and the result is -25201, still the last second of a UTC+7
    // day.
    if (shifted % 86400 < 0) --day;
    std::int64_t start = 0, end = 0;
    if (__builtin_mul_overflow(day, 86400, &start)) return std::nullopt;
    // 61199 is 86399 less the 25200 seconds of UTC+7, which turns the local day's last second back
    // into UTC. t = 0 gives 61199, while t = 61200 is already the next local day and gives 147599.
    if (__builtin_add_overflow(start, 61199, &end)) return std::nullopt;
    return end;
}

Position stock_as_of(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                     std::optional<std::string_view> lot_in, std::int64_t as_of, std::int64_t now) {
    const auto cutoff = end_of_local_day(as_of);
    if (!cutoff) throw core::AppError::bad_request("Ngày chứng từ không hợp lệ");
    const auto lot = as_of_lot(lot_in);
    if (*cutoff >= now) {
        auto r = db.query_one(db::NamedStatement{"cost_replay.as_of_on_hand",
                                                 "SELECT COALESCE(SUM(quantity), 0)::float8, " +
                                                     std::string(kAsOfWeightedAvg) +
                                                     " FROM inventory WHERE product_id = $1 AND warehouse_id = $2 AND"
                                                     " COALESCE(lot_serial,'') = COALESCE($3,'')"},
                              product_id, warehouse_id, lot);
        Position p{r.get<double>(0), r.get<double>(1)};
        if (!lot && shop_settings::company_cost_scope(db))
            p.avg_cost = cost_mode::on_hand_avg_cost(db, product_id, warehouse_id, std::nullopt);
        return p;
    }
    auto rows = db::ledger_rows(db, product_id, warehouse_id, lot, *cutoff);
    auto anchors = db::period_anchors(db, product_id, warehouse_id, lot);
    // A month closing after the cutoff would bring in costs from later than the day asked about;
    // one closing exactly on the cutoff is kept.
    std::erase_if(anchors, [&](const db::PeriodAnchor& a) { return a.period_end > *cutoff; });
    Position p = replay_key(rows, anchors);
    if (!lot && shop_settings::company_cost_scope(db)) p.avg_cost = company_replay(db, product_id, *cutoff).avg_cost;
    return p;
}

double last_purchase_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                          std::int64_t cutoff) {
    const std::string date = db::movement_date_sql("m");
    // The second pass drops the warehouse condition but still mentions $2, so both statements take
    // the same three parameters.
    for (const char* extra : {" AND m.warehouse_id = $2", " AND $2::text IS NOT NULL"}) {
        auto row = db.query_opt(
            db::NamedStatement::shaped("cost_replay.as_of_last_purchase_cost",
                                       "SELECT m.unit_cost FROM inventory_movements m WHERE m.product_id = $1 AND"
                                       " m.movement_type = 'in' AND m.ref_type = 'purchase' AND m.unit_cost > 0 AND " +
                                           date + " <= $3" + extra + " ORDER BY " + date +
                                           " DESC, m.created_at DESC, m.id DESC LIMIT 1"),
            product_id, warehouse_id, cutoff);
        if (row) return row->get<double>(0);
    }
    return 0;
}

double fallback_cost(db::Session& db, std::string_view product_id) {
    const double avg =
        db.query_one(db::NamedStatement{"cost_replay.fallback_avg_cost", "SELECT " + std::string(kAsOfWeightedAvg) +
                                                                             " FROM inventory WHERE product_id = $1"},
                     product_id)
            .get<double>(0);
    if (avg > 0) return avg;
    // Purchase receipts are tried first. Newest goes by when the row was created, not by document
    // date, and no cutoff applies.
    for (const char* extra : {"AND ref_type = 'purchase'", ""}) {
        auto row = db.query_opt(
            db::NamedStatement::shaped("cost_replay.fallback_in_cost",
                                       std::string("SELECT unit_cost FROM inventory_movements WHERE product_id = $1 AND"
                                                   " movement_type = 'in' AND unit_cost > 0 ") +
                                           extra + " ORDER BY created_at DESC, id DESC LIMIT 1"),
            product_id);
        if (row) return row->get<double>(0);
    }
    return 0;
}

std::string_view surplus_cost_source_label(SurplusCostSource s) noexcept {
    switch (s) {
        case SurplusCostSource::last_purchase: return "last_purchase";
        case SurplusCostSource::avg_cost: return "avg_cost";
        case SurplusCostSource::fallback: break;
    }
    return "fallback";
}

SurplusCost choose_surplus_cost(bool prefer_last_purchase, const Position& position, const SurplusCostReads& reads) {
    // The tolerance lets rounding residue count as nothing on hand, and negative stock qualifies
    // too. With the setting on, a last purchase of 120 and an average of 100, quantity 0 gives 120
    // and quantity 5 gives 100.
    if (prefer_last_purchase && position.quantity <= 1e-9) {
        const double lp = reads.last_purchase(reads.ctx);
        if (lp > 0) return {lp, SurplusCostSource::last_purchase};
    }
    if (position.avg_cost > 0) return {position.avg_cost, SurplusCostSource::avg_cost};
    return {reads.fallback(reads.ctx), SurplusCostSource::fallback};
}

SurplusCost surplus_cost(db::Session& db, bool prefer_last_purchase, const Position& position,
                         std::string_view product_id, std::string_view warehouse_id, std::int64_t cutoff) {
    // Captureless lambdas convert to the plain function pointers, so their arguments travel
    // through this struct on the stack. That works because choose_surplus_cost finishes its reads
    // before it returns; the pointer must not be kept beyond that.
    struct Ctx {
        db::Session& db;
        std::string_view product;
        std::string_view warehouse;
        std::int64_t cutoff;
    } ctx{db, product_id, warehouse_id, cutoff};
    SurplusCostReads reads;
    reads.ctx = &ctx;
    reads.last_purchase = [](void* p) {
        auto& c = *static_cast<Ctx*>(p);
        return last_purchase_cost(c.db, c.product, c.warehouse, c.cutoff);
    };
    reads.fallback = [](void* p) {
        auto& c = *static_cast<Ctx*>(p);
        return fallback_cost(c.db, c.product);
    };
    return choose_surplus_cost(prefer_last_purchase, position, reads);
}

}  // namespace mervane::cost_replay
