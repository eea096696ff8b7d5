#pragma once
// Lot and serial codes of stock: whether later documents have taken goods out
// of a lot, and the correction of a lot's code where nothing has used it yet.
// A null lot and an empty one both mean "no lot".
#include <optional>
#include <string_view>

namespace mervane::db {
class Pool;
class Session;
}

namespace mervane::lots {

// Whether the product's lot (trimmed, not empty) was used since it came in,
// in any warehouse: on a sale, transfer, disposal, stock-reducing adjustment,
// customer-return or supplier-return line, or by an outgoing movement that is
// not an opening entry or its reversal. Throws AppError InternalError.
bool lot_consumed(db::Session& db, std::string_view product_id, std::string_view lot_serial);
bool lot_consumed(db::Pool& pool, std::string_view product_id, std::string_view lot_serial);

// Gives the product's lot `old_lot` in `warehouse_id` the code `new_lot`
// (trimmed, not empty) in stock rows, movements, opening stock and purchase
// lines at once. One transaction that first takes the stock lock of
// (product, warehouse), so a document taking the lot meanwhile is either seen
// by the consumption check or waits for the rename. Refusals (AppError):
// BadRequest when there is no old lot or it was consumed, Conflict when the
// new lot holds stock there or already has a stock or opening-stock row.
// Succeeds without writing when the codes are equal.
void rename_lot(db::Pool& pool, std::string_view product_id, std::string_view warehouse_id, std::string_view new_lot,
                std::optional<std::string_view> old_lot);

}  // namespace mervane::lots
