#pragma once
// Stock of one lot: (product, warehouse, lot), the lot "" for stock without a
// lot (a NULL lot_serial and an empty one are the same stock). The unit of the
// negative-stock checks and of the cost recompute. Ordered product, warehouse,
// lot, byte by byte.
#include <unordered_map>

#include "platform/db/inventory_ledger.hpp"

namespace mervane::checks {

using LotKey = db::StockPositionKey;
using LotKeyHash = db::StockPositionKeyHash;

// Taken after the stock locks and before the change, checked after it.
struct StockSnapshot {
    std::unordered_map<LotKey, double> on_hand;     // sum of inventory.quantity
    std::unordered_map<LotKey, double> ledger_low;  // lowest running ledger balance, never above 0
};

}  // namespace mervane::checks
