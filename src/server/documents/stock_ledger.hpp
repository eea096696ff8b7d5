#pragma once
// The one writer of the stock tables: a document's movements go in, or come
// out again, only through here, and each call changes the stock rows the
// movements name in the same step, so `inventory` never tells a different
// quantity from the ledger between two statements of a write.
//
// A document calls these through its DocumentWrite (document_write.hpp),
// which holds the stock keys and rebuilds the cost of the keys returned
// (cost_replay) when it commits: the stock rows written here carry the
// quantities and a provisional average that later checks of the same write
// may read, the rebuilt average is the one that stays.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/db/inventory_ledger.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::documents::stock_ledger {

// The document the movements belong to (their ref_type and ref_id).
struct DocRef {
    std::string_view type;
    std::string_view id;
    // Stamped on every movement as its created_at.
    std::int64_t created_at = 0;
    // The movements' effective date when the caller knows it; without it the
    // stored rule of the table fills it from the document row.
    std::optional<std::int64_t> date;
};

struct Movement {
    std::string product_id;
    std::string warehouse_id;
    // Stored as given; the stock row is the one of its trimmed lot text
    // (no lot and a blank lot are one row).
    std::optional<std::string> lot;
    bool in = false;      // "in" adds to the row, "out" takes from it
    double quantity = 0;  // base units, never negative
    double unit_cost = 0;
    // An inbound expiry date replaces the row's; none keeps it, and a row
    // of a lot left without one takes the lot's date (carry_lot_expiry).
    std::optional<std::int64_t> expires_at{};
};

// What an inbound movement does to the row's stored average.
enum class CostFold {
    keep,      // the average stays (the cost rebuild sets it)
    weighted,  // the moving average of the row and the goods coming in
};

using Keys = std::unordered_set<db::StockPositionKey>;

// Inserts the movements (one statement) and applies them to the stock rows
// in their order (one statement): an inbound movement on a key without a
// row creates it at its cost; an outbound one on a key without a row leaves
// the row to the cost rebuild. Then carry_lot_expiry. Returns the keys touched.
Keys post(db::Session& tx, const DocRef& doc, const std::vector<Movement>& movements, CostFold fold = CostFold::keep);

// Inserts the movements (one statement) and leaves the stock rows alone:
// only for a write that rebuilds the keys returned from the ledger right
// after, before any statement reads them (DocumentWrite::post_stock_rebuilt),
// so each row is written once, by the rebuild. A movement with an expiry
// throws: the expiry lives on the row, which the rebuild does not date.
Keys insert_movements(db::Session& tx, const DocRef& doc, const std::vector<Movement>& movements);

// An expiry date belongs to the lot, not to the warehouse: the stock row an
// inbound movement of a lot without a date of its own brought goods into
// (a transfer's target, a return, a count's surplus) takes the lot's date
// when it has none, one statement. The date is the one of the row the same
// movements took that lot out of (a transfer's source), else the earliest
// the product's other rows of the lot hold. The rows must exist (after
// post, or after the rebuild of insert_movements).
void carry_lot_expiry(db::Session& tx, const std::vector<Movement>& movements);

// Takes the document's movements of that kind off the stock rows (an
// outbound one gives its quantity back, an inbound one takes its quantity
// and its value out of the average) and deletes them, one statement each.
// Returns the keys touched (none when the document had no movements).
Keys reverse(db::Session& tx, std::string_view ref_type, std::string_view ref_id);

// Deletes the document's movements of that kind (one statement) and leaves
// the stock rows alone: only for a write that rebuilds the keys returned
// from the ledger right after, before any statement reads them
// (DocumentWrite::reverse_stock_rebuilt). Returns the keys the movements
// named (none when the document had no movements).
Keys delete_movements(db::Session& tx, std::string_view ref_type, std::string_view ref_id);

// Sets the expiry date of a stock row that exists (an entry that changes a
// row's expiry without moving goods).
void stamp_expiry(db::Session& tx, const db::StockPositionKey& key, std::int64_t expires_at);

// Sets the unit cost of the document's movements of each key (a cost spread
// over the lines after they went in, such as landed purchase fees), one
// statement. The caller rebuilds the cost of those keys.
void set_unit_costs(db::Session& tx, std::string_view ref_type, std::string_view ref_id,
                    const std::vector<std::pair<db::StockPositionKey, double>>& costs);

// Sets the unit cost of single movements by id (the month's average cost
// the close writes back, the weighted-average replay's corrected costs), in
// pieces of a few thousand rows a statement. The caller holds the ledger
// lock it needs and keeps the stock rows' costs in step.
void set_movement_costs(db::Session& tx, const std::vector<std::string>& ids, const std::vector<double>& costs);

// Gives the lot `old_lot` of a product in one warehouse the code `new_lot`
// in its stock row and in every movement of it (stored lots compared as
// they are, no lot reading as the empty text). The caller holds the stock key of
// (product, warehouse) and has checked that nothing consumed the lot. The
// movements keep their ids and effective dates: the table's own rules then
// drop the cost marks and month checkpoints of the product from the first
// movement on, as for any changed movement. A new lot that already has a
// stock row throws the unique violation (db::Error) for the caller to word.
void rename_lot(db::Session& tx, std::string_view product_id, std::string_view warehouse_id, std::string_view old_lot,
                std::string_view new_lot);

// Deletes the product's stock rows that hold nothing (quantity exactly 0),
// for a product that goes for good. The caller holds the stock keys of the
// product's rows and its product row, and has made sure no movement of it
// is left: a row with stock or a history is never dropped here.
void drop_empty_rows(db::Session& tx, std::string_view product_id);

}  // namespace mervane::documents::stock_ledger
