// Saving a stocktake: every counted line stored beside what the books held
// for it at the document's date, and the difference posted as a movement (a
// surplus in at a cost that is given or derived, a shortage out at the book
// average). An update takes its old movements back, rebuilds the balances
// and posts again, all under the stock locks of every key it touches.
#include "stock/adjustments/adjustment_save.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <utility>

#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "stock/adjustments/adjustment_plan.hpp"
#include "stock/adjustments/adjustment_reads.hpp"
#include "engines/cost_replay/stock_as_of.hpp"
#include "stock/disposals/stock_doc_lines.hpp"
#include "stock/disposals/stock_doc_reads.hpp"
#include "stock/disposals/stock_doc_write.hpp"

namespace mervane::handlers::stock_adjustments_api {

using checks::LotKey;

namespace {

constexpr db::NamedStatement kInsertAdjustment{
    "stock_adjustments.insert",
    "INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, note, created_by, created_at)"
    " VALUES ($1,$2,$3,$4,$5,$6,$7)"};
constexpr db::NamedStatement kUpdateAdjustment{
    "stock_adjustments.update", "UPDATE stock_adjustments SET adjust_date = $2, warehouse_id = $3, note = $4,"
                                " updated_at = GREATEST($5, COALESCE(updated_at, created_at) + 1) WHERE id = $1"};
constexpr db::NamedStatement kInsertAdjustmentLines{
    "stock_adjustments.insert_lines",
    "INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty,"
    " unit_cost, lot_serial, warehouse_id, unit) SELECT x.i, $2, x.p, x.s, x.a, x.d, x.c, NULLIF(x.l, ''),"
    " x.w, NULLIF(x.u, '') FROM unnest($1::text[], $3::text[], $4::float8[], $5::float8[], $6::float8[],"
    " $7::float8[], $8::text[], $9::text[], $10::text[]) WITH ORDINALITY AS x(i, p, s, a, d, c, l, w, u, n)"
    " ORDER BY x.n"};

// The header row: a new stocktake inserted under a new number; an edit gives
// its stored lines back and updates the row under its stored number.
std::string write_adjustment_header(stock_disposals_api::StockDocWrite& write, const AdjustmentContext& ctx,
                                    const stock_disposals_api::StockDocDates& dates,
                                    const stock_disposals_api::StockDocPlaces& places,
                                    const CreateAdjustmentRequest& req, std::int64_t now) {
    db::Tx& tx = write.doc.tx();
    if (!ctx.stored) {
        const std::string number = numbering::allocate_doc_no(tx, numbering::kStockAdjustmentNumbers,
                                                              numbering::numbering_month(dates.date, now));
        tx.exec(kInsertAdjustment, dates.id, number, dates.date, places.doc_warehouse, req.note, dates.user_id, now);
        return number;
    }
    stock_disposals_api::take_back_stored_lines(write, stock_disposals_api::kAdjustmentDocKind, dates.id);
    tx.exec(kUpdateAdjustment, dates.id, dates.date, places.doc_warehouse, req.note, now);
    return ctx.stored->number;
}

// The movements of the given lines (all of them when `round` is none), in
// request order.
void post_adjustment_lines(stock_disposals_api::StockDocWrite& write, const std::string& id, const AdjustmentPlan& plan,
                           const std::vector<std::size_t>* round, std::int64_t now) {
    std::vector<documents::stock_ledger::Movement> movements;
    std::size_t next = 0;
    for (const auto& p : plan.lines) {
        if (round) {
            if (next == round->size()) break;
            if (p.line != (*round)[next]) continue;
            ++next;
        }
        if (p.movement) movements.push_back(*p.movement);
    }
    if (!movements.empty()) write.doc.post_stock({"adjustment", id, now, std::nullopt}, movements);
}

// Every counted line in request order, beside its book quantity.
void write_adjustment_lines(db::Tx& tx, const std::string& id, const AdjustmentPlan& plan) {
    std::vector<std::string> ids, products, lots, warehouses, units;
    std::vector<double> system_qty, actual_qty, diff_qty, unit_cost;
    // The lines read back in id order are the lines as counted: one thread's
    // ids follow each other, within a millisecond too.
    for (std::size_t i = 0; i < plan.lines.size(); ++i) ids.push_back(core::new_ulid());
    for (const auto& p : plan.lines) {
        products.push_back(p.product_id);
        system_qty.push_back(p.system_qty);
        actual_qty.push_back(p.actual_qty);
        diff_qty.push_back(p.diff_qty);
        unit_cost.push_back(p.unit_cost);
        lots.push_back(p.lot.value_or(""));
        warehouses.push_back(p.warehouse_id);
        units.push_back(p.unit.value_or(""));
    }
    // A lot and a unit are never blank once planned: '' stands for none.
    tx.exec(kInsertAdjustmentLines, ids, id, products, system_qty, actual_qty, diff_qty, unit_cost, lots, warehouses,
            units);
}

// The header, then the books, the lines decided and their movements posted;
// the lines stored last. Answers the number. A count dated today reads the
// stock rows of its products once and its plan folds each line's movement
// into them, an edit's books leave the document out: both read every book
// once, so the work grows with the lines. A count dated earlier reads the
// ledger's replay at its date, which its own earlier lines change: round by
// round, the first line of every product, then the second, and so on.
std::string write_adjustment(stock_disposals_api::StockDocWrite& write, AdjustmentContext& ctx,
                             const CreateAdjustmentRequest& req, const stock_disposals_api::StockDocPlaces& places,
                             const stock_disposals_api::StockDocDates& dates, std::int64_t now) {
    const std::string number = write_adjustment_header(write, ctx, dates, places, req, now);
    const AdjustmentBookDates at{
        dates.id, dates.date,
        cost_replay::end_of_local_day(dates.date).value_or(std::numeric_limits<std::int64_t>::max()), now};
    AdjustmentPlan plan;
    const bool today = cost_replay::end_of_local_day(dates.date).has_value() && at.day_end >= at.now;
    if (ctx.stored || today) {
        load_adjustment_stock(write.doc.tx(), req, places, at, ctx);
        plan = plan_adjustment(req, places, ctx);
        post_adjustment_lines(write, dates.id, plan, nullptr, now);
    } else {
        for (const auto& round : adjustment_rounds(req)) {
            load_adjustment_books(write.doc.tx(), req, places, round, at, ctx);
            plan = plan_adjustment(req, places, ctx);
            post_adjustment_lines(write, dates.id, plan, &round, now);
        }
    }
    write_adjustment_lines(write.doc.tx(), dates.id, plan);
    return number;
}

}  // namespace

boost::json::object save_stock_adjustment(db::Pool& pool, const std::string& user_id,
                                          const std::optional<AdjustmentEditTarget>& target,
                                          CreateAdjustmentRequest req) {
    const stock_disposals_api::StockDocKind& kind = stock_disposals_api::kAdjustmentDocKind;
    check_adjustment_counts(req);
    std::vector<stock_disposals_api::StockDocPlaceInput> place_inputs;
    for (const auto& l : req.items) place_inputs.push_back({&l.warehouse_id, &l.lot_serial});
    const auto places = stock_disposals_api::stock_doc_places(kind.no_warehouse, req.warehouse_id, place_inputs);
    std::vector<stock_disposals_api::StockDocLine> check_lines;
    for (const auto& l : req.items) check_lines.push_back({l.product_id, l.actual_qty, l.unit});
    auto catalogue = [&] {
        auto c = pool.acquire();
        return stock_disposals_api::read_stock_doc_catalogue(c, check_lines);
    }();
    stock_disposals_api::check_stock_doc_catalogue(catalogue, check_lines, places.lots,
                                                   "Sản phẩm trên phiếu kiểm kê không tồn tại", "kiểm kê");
    const std::int64_t now = auth::unix_now();

    const auto dates = stock_disposals_api::stock_doc_dates(
        pool, user_id, kind, target ? std::optional<std::string>(target->id) : std::nullopt, req.adjust_date, now);
    const bool allow_negative = dates.shop.on(shop_settings::Flag::allow_negative_stock);
    const bool prefer_last_purchase = dates.shop.on(shop_settings::Flag::kiem_ke_thua_gia_nhap_gan_nhat);
    const bool may_cost = permissions::can_view_finance(pool, user_id);
    check_adjustment_costs(req);

    std::vector<LotKey> line_keys;
    for (std::size_t i = 0; i < req.items.size(); ++i)
        line_keys.push_back({req.items[i].product_id, places.warehouses[i], core::lot_text(places.lots[i])});
    auto write = stock_disposals_api::begin_stock_doc_write(pool, kind, target, dates, line_keys, places.doc_warehouse);
    auto ctx = load_adjustment_context(write.doc.tx(), req, std::move(catalogue), may_cost, prefer_last_purchase,
                                       target ? std::optional<std::string>(dates.id) : std::nullopt, dates.date);
    const std::string number = write_adjustment(write, ctx, req, places, dates, now);
    stock_disposals_api::finish_stock_doc_write(write, kind, target.has_value(), allow_negative);
    boost::json::object data;
    data["adjust_no"] = number;
    data["id"] = dates.id;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::stock_adjustments_api
