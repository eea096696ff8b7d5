/*
 * Reads what an opening entry is judged and planned from, in two steps. The first runs before the
 * locks and gathers catalogue facts and any existing row's entry date; the second reads the row
 * again inside the write transaction, and its quantity and cost are the ones the plan uses.
 */
#include "stock/opening/opening_reads.hpp"

#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::opening_stocks_api {

namespace {

// Gives one row even when neither id exists. COALESCE sits inside the subquery, so an unset flag
// reads as false and NULL is left to mean no such product.
constexpr db::NamedStatement kOpeningTargets{
    "opening_stocks.targets", "SELECT (SELECT COALESCE(track_lot_serial, FALSE) FROM products WHERE id = $1),"
                              " EXISTS (SELECT 1 FROM warehouses WHERE id = $2)"};
// A row without a lot stores NULL, which `=` would never match, so both sides use the empty
// string.
constexpr db::NamedStatement kOpeningRowOfKey{"opening_stocks.row_of_key",
                                              "SELECT id, created_at FROM opening_stocks WHERE product_id = $1"
                                              " AND warehouse_id = $2 AND COALESCE(lot_serial, '') = $3"};
// FOR UPDATE locks only a row that exists. Two first entries of a key are kept apart by the stock
// lock, which the caller must already hold.
constexpr db::NamedStatement kLockOpeningRow{"opening_stocks.lock_row",
                                             "SELECT id, quantity, unit_cost FROM opening_stocks WHERE product_id = $1"
                                             " AND warehouse_id = $2 AND COALESCE(lot_serial, '') = $3 FOR UPDATE"};

}  // namespace

OpeningEntryFacts read_opening_entry_facts(db::Session& db, const UpsertOpeningStockRequest& body,
                                           std::string_view lot_key) {
    OpeningEntryFacts facts;
    auto r = db.query_one(kOpeningTargets, body.product_id, body.warehouse_id);
    facts.product_tracks_lot = r.get<std::optional<bool>>(0);
    facts.warehouse_found = r.get<bool>(1);
    if (auto row = db.query_opt(kOpeningRowOfKey, body.product_id, body.warehouse_id, lot_key)) {
        facts.existing_id = row->get<std::string>(0);
        facts.existing_created_at = row->get<std::int64_t>(1);
    }
    // Trimmed as the plan trims it, so the factor belongs to the unit that gets stored.
    if (const auto unit = core::non_blank(body.unit))
        facts.factor = db::unit_factor(db, body.product_id, core::trimmed(*unit));
    return facts;
}

std::optional<OpeningStoredRow> load_opening_row(db::Session& tx, const UpsertOpeningStockRequest& body,
                                                 std::string_view lot_key) {
    auto row = tx.query_opt(kLockOpeningRow, body.product_id, body.warehouse_id, lot_key);
    if (!row) return std::nullopt;
    return OpeningStoredRow{row->get<std::string>(0), row->get<double>(1), row->get<double>(2)};
}

}  // namespace mervane::handlers::opening_stocks_api
