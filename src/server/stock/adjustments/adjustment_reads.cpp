/*
 * Gathers what plan_adjustment works from into one AdjustmentContext, on the save's own session.
 * load_adjustment_context comes first: it sizes the per-line books and, for an edit, keeps the
 * stored document, whose presence tells the later loaders how to read. Books then arrive round by
 * round through load_adjustment_books, or at once through load_adjustment_stock, which also reads
 * the products' inventory rows and latest inbound costs. An edit's quantities come from replaying
 * movements up to the document's own place in the ledger.
 */
#include "stock/adjustments/adjustment_reads.hpp"

#include <map>
#include <unordered_map>
#include <utility>

#include "platform/core/sorted_distinct.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/stock_as_of.hpp"

namespace mervane::handlers::stock_adjustments_api {

using checks::LotKey;

namespace {

constexpr db::NamedStatement kAdjustmentNoDate{"stock_adjustments.no_and_date",
                                               "SELECT adjust_no, adjust_date FROM stock_adjustments WHERE id = $1"};
// A line with a blank warehouse takes the document's, so its key names a real place. The id order
// matters: counts of one key are queued in it and matched to the edited lines in turn.
constexpr db::NamedStatement kAdjustmentLineKeys{
    "stock_adjustments.line_keys", "SELECT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id),''), a.warehouse_id),"
                                   " i.lot_serial, i.system_qty FROM stock_adjustment_items i JOIN"
                                   " stock_adjustments a ON a.id = i.adjust_id WHERE i.adjust_id = $1"
                                   " ORDER BY i.id"};
constexpr db::NamedStatement kAdjustmentInventory{
    "stock_adjustments.inventory_rows", "SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), quantity::float8,"
                                        " avg_cost::float8 FROM inventory WHERE product_id = ANY($1::text[])"};

// What the books held of the key just before this document's own instant:
// every other movement dated earlier, or on the same instant under a smaller
// document id, with the closed months' costs passed on the way.
cost_replay::Position adjustment_book_state(db::Session& tx, const std::string& product, const std::string& warehouse,
                                            const std::optional<std::string>& lot, std::int64_t date,
                                            const std::string& doc_id) {
    // Built once, on the first call. The id in $5 both drops the document's own movements and
    // breaks ties on its instant: for document b dated 100, a movement of a at 100 counts, one of
    // c at 100 does not, and one without a document counts because an empty id sorts first. The
    // replay needs ledger order, since a running average depends on sequence.
    static const std::string sql = [] {
        const std::string d = db::movement_date_sql("m");
        const auto eff = db::effective_movement_sql("m");
        return "SELECT " + d + ", " + eff.direction + ", " + eff.quantity +
               ", m.unit_cost FROM inventory_movements m WHERE m.product_id = $1 AND m.warehouse_id = $2 AND"
               " COALESCE(m.lot_serial, '') = COALESCE($3, '') AND COALESCE(m.ref_id, '') <> $5 AND (" +
               d + " < $4 OR (" + d + " = $4 AND COALESCE(m.ref_id, '') < $5)) ORDER BY " + db::movement_order_sql("m");
    }();
    std::vector<db::LedgerRow> rows;
    for (const auto& r :
         tx.query(db::NamedStatement{"stock_adjustments.book_state_rows", sql}, product, warehouse, lot, date, doc_id))
        rows.push_back({r.get<std::int64_t>(0), r.get<std::string>(1), r.get<double>(2), r.get<double>(3)});
    auto anchors = db::period_anchors(tx, product, warehouse, lot);
    // An anchor closing on or after the document's date lies past the point asked for: with a date
    // of 100, one ending at 100 goes and one ending at 99 stays.
    std::erase_if(anchors, [&](const db::PeriodAnchor& a) { return a.period_end >= date; });
    cost_replay::Position p = cost_replay::replay_key(rows, anchors);
    // Under company-wide costing a lot-less line keeps its own warehouse's quantity and takes just
    // the average from the company replay. A company average of 0 leaves the key's own in place.
    if (!lot && shop_settings::company_cost_scope(tx)) {
        const auto company = cost_replay::company_replay(tx, product, date - 1);
        if (company.avg_cost > 0) p.avg_cost = company.avg_cost;
    }
    return p;
}

}  // namespace

AdjustmentContext load_adjustment_context(db::Session& tx, const CreateAdjustmentRequest& req,
                                          stock_disposals_api::StockDocCatalogue catalogue, bool may_cost,
                                          bool prefer_last_purchase, const std::optional<std::string>& edited_id,
                                          std::int64_t date) {
    AdjustmentContext ctx;
    ctx.catalogue = std::move(catalogue);
    ctx.may_cost = may_cost;
    ctx.prefer_last_purchase = prefer_last_purchase;
    // One empty slot per request line; the later loaders write by index through at(), which throws
    // if the slots are missing.
    ctx.books.resize(req.items.size());
    if (!edited_id) return ctx;
    auto v = tx.query_one(kAdjustmentNoDate, *edited_id);
    StoredAdjustment& stored = ctx.stored.emplace();
    stored.number = v.get<std::string>(0);
    stored.date = v.get<std::int64_t>(1);
    // A line counted again on the same date compares with what it was
    // compared with before.
    if (stored.date == date)
        for (const auto& r : tx.query(kAdjustmentLineKeys, *edited_id))
            stored
                .counted[LotKey{r.get<std::string>(0), r.get<std::string>(1),
                                core::lot_text(core::normalize_lot(r.get<std::optional<std::string>>(2)))}]
                .push_back(r.get<double>(3));
    return ctx;
}

// For a new document, the movements of one round must be posted before the next round is read, or
// a product's later line would miss what its earlier one changed.
void load_adjustment_books(db::Session& tx, const CreateAdjustmentRequest& req,
                           const stock_disposals_api::StockDocPlaces& places, const std::vector<std::size_t>& round,
                           const AdjustmentBookDates& at, AdjustmentContext& ctx) {
    for (const std::size_t i : round) {
        const auto& l = req.items[i];
        const auto& wh = places.warehouses[i];
        const auto& lot = places.lots[i];
        AdjustmentBook book;
        book.position = ctx.stored ? adjustment_book_state(tx, l.product_id, wh, lot, at.date, at.id)
                                   : cost_replay::stock_as_of(tx, l.product_id, wh, lot, at.date, at.now);
        // A surplus with a cost of its own never reaches the rule.
        if (!(ctx.may_cost && l.unit_cost)) {
            if (ctx.prefer_last_purchase)
                book.last_purchase = cost_replay::last_purchase_cost(tx, l.product_id, wh, at.day_end);
            // An average of 0 or below gives a surplus no cost to enter at, so the product's
            // fallback is read too.
            if (!(book.position.avg_cost > 0)) book.fallback = cost_replay::fallback_cost(tx, l.product_id);
        }
        ctx.books.at(i) = book;
    }
}

void load_adjustment_stock(db::Session& tx, const CreateAdjustmentRequest& req,
                           const stock_disposals_api::StockDocPlaces& places, const AdjustmentBookDates& at,
                           AdjustmentContext& ctx) {
    // A new document takes its quantities from the rows read here, so its books keep a zero
    // position; an edit gets a replayed one.
    ctx.books_from_rows = !ctx.stored;
    ctx.company_scope = shop_settings::company_cost_scope(tx);
    std::vector<std::string> products;
    for (const auto& l : req.items) products.push_back(l.product_id);
    products = core::sorted_distinct(std::move(products));
    // Gives even a product with no rows and no inbound movement an entry, so the plan finds it
    // empty rather than missing. A missing one would send it to the book's fallback, which this
    // loader does not fill.
    for (const auto& p : products) ctx.stock[p];
    for (const auto& r : tx.query(kAdjustmentInventory, products))
        ctx.stock[r.get<std::string>(0)].rows[{r.get<std::string>(1), r.get<std::string>(2)}] = {r.get<double>(3),
                                                                                                 r.get<double>(4)};
    // The first pass reads purchases, the second any inbound movement. DISTINCT ON keeps the first
    // row per product, here the newest, with ties going to the larger id. After a purchase at 90
    // and a later non-purchase receipt at 100, last_purchase_in is 90 and last_in is 100.
    for (const bool purchase : {true, false}) {
        const std::string sql = std::string("SELECT DISTINCT ON (product_id) product_id, unit_cost::float8 FROM"
                                            " inventory_movements WHERE product_id = ANY($1::text[]) AND"
                                            " movement_type = 'in' AND unit_cost > 0") +
                                (purchase ? " AND ref_type = 'purchase'" : "") +
                                " ORDER BY product_id, created_at DESC, id DESC";
        for (const auto& r : tx.query(db::NamedStatement::shaped("stock_adjustments.last_in_costs", sql), products)) {
            auto& s = ctx.stock[r.get<std::string>(0)];
            (purchase ? s.last_purchase_in : s.last_in) = r.get<double>(1);
        }
    }
    // Lines sharing a key share one replay. Reuse holds because nothing is posted inside this
    // loop; the plan itself adds what earlier lines moved.
    std::unordered_map<LotKey, cost_replay::Position> positions;
    // Keyed without the lot, because last_purchase_cost is asked by product and warehouse.
    std::map<std::pair<std::string, std::string>, double> last_purchases;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        const auto& wh = places.warehouses[i];
        const auto& lot = places.lots[i];
        AdjustmentBook book;
        if (ctx.stored) {
            const LotKey key{l.product_id, wh, core::lot_text(lot)};
            auto it = positions.find(key);
            if (it == positions.end())
                it = positions.emplace(key, adjustment_book_state(tx, l.product_id, wh, lot, at.date, at.id)).first;
            book.position = it->second;
        }
        if (!(ctx.may_cost && l.unit_cost) && ctx.prefer_last_purchase) {
            auto it = last_purchases.find({l.product_id, wh});
            if (it == last_purchases.end())
                it = last_purchases
                         .emplace(std::pair{l.product_id, wh},
                                  cost_replay::last_purchase_cost(tx, l.product_id, wh, at.day_end))
                         .first;
            book.last_purchase = it->second;
        }
        // Stored even when nothing was filled in, because the plan leaves out a line that has no
        // book.
        ctx.books.at(i) = book;
    }
}

}  // namespace mervane::handlers::stock_adjustments_api
