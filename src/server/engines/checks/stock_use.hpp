#pragma once
// The ledger check run after a stock change, inside the same transaction:
// replaying each touched lot as it now stands, the change is refused when the
// balance would drop below where it already was at some moment, naming the
// later outgoing documents that lose their cover.
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/checks/lot_key.hpp"
#include "engines/checks/stock_shortfalls.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::checks {

// The lot's movements in replay order. Database errors throw db::Error.
std::vector<LotMovement> lot_movement_ledger(db::Session& db, const LotKey& key);

// Each key's sum of inventory.quantity (0 without a row), one statement for
// all of them. Database errors throw db::Error.
std::unordered_map<LotKey, double> on_hand_of(db::Session& db, const std::vector<LotKey>& keys);

// Each key's lowest running ledger balance from 0 (never above 0: a key
// without movements gives 0), as ledger_low over lot_movement_ledger gives it
// bit for bit: the running sums are taken in the same order, one movement
// after another. One statement for the keys read whole; only one row per key comes
// back, however long the keys' histories are. A key whose latest cost mark
// holds its walk is read from there on only (what came after the last write's
// cost step); else one whose warehouse's latest on-hand month set holds it,
// from there on; so the check does not cost the key's whole history. Database
// errors throw db::Error.
std::unordered_map<LotKey, double> ledger_lows(db::Session& db, const std::vector<LotKey>& keys);

// Keys of snapshot.on_hand in ascending order, each against its ledger_low
// (0 when absent); the first lot that runs short gives AppError::blocked
// "Không thể <action>: sau thay đổi, kho … sẽ âm … từ ngày …[ do …]. Hãy xử lý
// các chứng từ xuất này trước." with the refs of up to ten named documents.
void stock_in_use_message(db::Session& db, const StockSnapshot& snapshot, std::string_view action);

}  // namespace mervane::checks
