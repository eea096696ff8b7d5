#pragma once
// The checks that keep a stock change from leaving a lot with less than
// nothing, at the end (inventory) or at any earlier moment (the ledger in
// date order). A handler takes the stock locks, then the snapshot over every
// lot key the change touches, writes the change, then runs the check with
// the same snapshot before commit; a refusal rolls the transaction back.
//
// Two families: stock documents (disposals, adjustments, transfers) and
// inbound documents (purchases, returns, opening stock), differing only in
// their refusal texts and in how the negative-stock setting is honoured.
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engines/checks/lot_key.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::checks {

using LotQuantities = std::unordered_map<LotKey, double>;

// Snapshot over the keys (two statements per key); errors throw db::Error.
StockSnapshot check_stock_not_negative(db::Session& db, const std::unordered_set<LotKey>& keys);
// The same over the keys of the document quantities.
StockSnapshot check_stock_availability(db::Session& db, const LotQuantities& quantities);

// Stock-document family. With allow_negative nothing is read. First the
// ledger check (AppError::blocked, 409), then the final balance of each key in
// key order: refused (400) when it ends below −1e-6 and below what it was.
void negative_stock_error(db::Session& db, const StockSnapshot& snapshot, std::string_view action, bool allow_negative);

// Inbound family: the same two checks with the texts that name how much of
// the document's quantity was already issued. Callers skip it when negative
// stock is allowed.
void check_stock_sufficient(db::Session& db, const StockSnapshot& snapshot, const LotQuantities& quantities,
                            std::string_view action);

}  // namespace mervane::checks
