#pragma once
// The steps every write of a stock transfer shares on its transaction: the
// source stock check and the writer of the lines with their paired movements.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/stock_key.hpp"
#include "engines/checks/lot_key.hpp"
#include "stock/transfers/dto.hpp"
#include "stock/transfers/transfer_plan.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::handlers::stock_transfers_api {

// Unless negative stock is allowed: every source (product, warehouse, lot)
// must hold what the lines together take out of it; the first short key in
// byte order is refused. Guards a write only when run under the stock locks.
void check_transfer_sources(db::Session& db, const std::vector<TransferLine>& lines, bool allow_negative);

// The transfer whose lines are written: its id, its date (the date of its
// movements) and the time its rows are stamped with.
struct TransferDoc {
    std::string id;
    std::int64_t transfer_date = 0;
    std::int64_t created_at = 0;
};

// Writes the lines and, per line, an 'out' movement at the source and an 'in'
// movement at the target, both at the source's average cost as the earlier
// lines left it. Every key written has its balance rebuilt from the ledger
// (by the write) before the call returns. Needs the header row and the stock
// locks of every source and target pair.
void insert_transfer_items(write_kit::DocumentWrite& w, const TransferDoc& doc, const std::vector<TransferLine>& lines);

}  // namespace mervane::handlers::stock_transfers_api
