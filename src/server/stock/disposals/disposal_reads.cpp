/*
 * Gathers what the disposal decision needs in a fixed handful of statements, however many lines
 * the request has. The lines are first spread into parallel arrays, and stock and costs are then
 * read back in that same order. Names are fetched once per distinct id and stored by id.
 */
#include "stock/disposals/disposal_reads.hpp"

#include <vector>

#include "platform/core/sorted_distinct.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "engines/cost_mode/on_hand_cost.hpp"

namespace mervane::handlers::stock_disposals_api {

namespace {

// Returns one row per array position, in order, and 0 for a key with no stock rows. The ordinality
// column is what guarantees the order the reader counts on.
constexpr db::NamedStatement kDisposalOnHand{
    "stock_disposals.on_hand", "SELECT (SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory"
                               " WHERE product_id = k.p AND warehouse_id = k.w AND COALESCE(lot_serial,'') = k.l)"
                               " FROM unnest($1::text[], $2::text[], $3::text[]) WITH ORDINALITY AS k(p, w, l, n)"
                               " ORDER BY k.n"};
// Null columns become empty text, so the row can be read as plain strings.
constexpr db::NamedStatement kDisposalProducts{
    "stock_disposals.products", "SELECT id, COALESCE(code,''), COALESCE(name,''), COALESCE(unit,'') FROM products"
                                " WHERE id = ANY($1::text[])"};
// A warehouse without a name is skipped, so a refusal shows it as deleted.
constexpr db::NamedStatement kDisposalWarehouses{
    "stock_disposals.warehouses", "SELECT id, name FROM warehouses WHERE id = ANY($1::text[]) AND name IS NOT NULL"};
constexpr db::NamedStatement kDisposalNo{"stock_disposals.disposal_no",
                                         "SELECT disposal_no FROM stock_disposals WHERE id = $1"};

}  // namespace

using checks::LotKey;

DisposalContext load_disposal_context(db::Session& tx, const CreateDisposalRequest& req, const StockDocPlaces& places,
                                      StockDocCatalogue catalogue, bool allow_negative,
                                      const std::optional<std::string>& edited_id) {
    DisposalContext ctx;
    ctx.catalogue = std::move(catalogue);
    ctx.allow_negative = allow_negative;
    std::vector<std::string> ps, ws, ls;
    std::vector<cost_mode::OnHandCostKey> cost_keys;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        ps.push_back(req.items[i].product_id);
        ws.push_back(places.warehouses[i]);
        ls.push_back(core::lot_text(places.lots[i]));
        cost_keys.push_back({req.items[i].product_id, places.warehouses[i], places.lots[i]});
    }
    // Rows carry no key of their own and are matched to the arrays by position. Two lines of one
    // key write the same figure twice, which is harmless because the value is assigned, not added.
    std::size_t at = 0;
    for (const auto& r : tx.query(kDisposalOnHand, ps, ws, ls)) {
        ctx.on_hand[LotKey{ps[at], ws[at], ls[at]}] = r.get<double>(0);
        ++at;
    }
    // One cost per request line, repeated keys included, since the plan picks them by line index.
    ctx.unit_costs = cost_mode::on_hand_avg_costs(tx, cost_keys);
    for (const auto& r : tx.query(kDisposalProducts, core::sorted_distinct(ps)))
        ctx.products[r.get<std::string>(0)] = {r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3)};
    for (const auto& r : tx.query(kDisposalWarehouses, core::sorted_distinct(ws)))
        ctx.warehouses[r.get<std::string>(0)] = r.get<std::string>(1);
    // A new disposal leaves stored_number empty.
    if (edited_id) ctx.stored_number = tx.query_one(kDisposalNo, *edited_id).get<std::string>(0);
    return ctx;
}

}  // namespace mervane::handlers::stock_disposals_api
