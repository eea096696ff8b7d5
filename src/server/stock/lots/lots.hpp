#pragma once
// Lot and serial codes of stock: whether later documents have taken goods out
// of a lot, and the correction of a lot's code where nothing has used it yet.
// A null lot and an empty one both mean "no lot".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "write_kit/document_write.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::lots {

// Whether the product's lot (trimmed, not empty) was used since it came in,
// in any warehouse: on a sale, transfer, disposal, stock-reducing adjustment,
// customer-return or supplier-return line, or by an outgoing movement that is
// not an opening entry or its reversal. A failed read throws db::Error.
bool lot_consumed(db::Session& db, std::string_view product_id, std::string_view lot_serial);
bool lot_consumed(db::Pool& pool, std::string_view product_id, std::string_view lot_serial);

// Who corrects a lot, and the daily lock of the document row they opened;
// the rename repeats those rules on its own transaction.
struct LotRenameBy {
    std::string user_id;
    // The settings the request read once; none: read on the transaction.
    const shop_settings::ShopSettings* shop = nullptr;
    std::int64_t now = 0;
    // The daily lock of the purchase the clerk opened (none for an
    // opening-stock row, whose rules are those of every opening row below).
    write_kit::DailyLock opened;
};

// Gives the product's lot `old_lot` in `warehouse_id` the code `new_lot`
// (trimmed, not empty) in stock rows, movements, opening stock and purchase
// lines at once. One transaction that first takes the stock key of
// (product, warehouse) and then decides everything on what it reads there,
// so a document taking the lot meanwhile is either seen or waits:
// - every purchase whose lines change passes the closed-month check of its
//   date, and an opening row that changes passes the opening-stock lock;
// - the lot must be unused: neither consumed (any warehouse) nor carried by a
//   line or movement of another kind of document in this warehouse (a stock
//   count that added to it), whose text the rename would leave behind;
// - the new code must not hold stock there or have a stock or opening row.
// Refusals (AppError): the lock refusals, BadRequest when there is no old lot
// or it is in use, Conflict for the new code. Succeeds without writing when
// the codes are equal.
void rename_lot(db::Pool& pool, const LotRenameBy& by, std::string_view product_id, std::string_view warehouse_id,
                std::string_view new_lot, std::optional<std::string_view> old_lot);

}  // namespace mervane::lots
