#pragma once
// The line rules every write of a stock transfer shares: validation of the
// request lines, the source stock check, the header warehouses, and the
// writer of the lines with their paired movements.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/stock_key.hpp"
#include "handlers/stock_transfers/dto.hpp"
#include "stock_checks/lot_key.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::documents {
class DocumentWrite;
}

namespace mervane::handlers::stock_transfers_api {

// One validated line: warehouses resolved (never equal), the lot trimmed
// (absent when blank), the quantity also in the product's base unit.
struct TransferLine {
    std::string product_id;
    std::string unit;
    std::string from_warehouse_id;
    std::string to_warehouse_id;
    std::optional<std::string> lot_serial;
    double quantity = 0;
    double base_qty = 0;
};

// The lines in request order, or BadRequest with the first failing check of
// the first failing line. Reads the catalogue in three batched statements.
std::vector<TransferLine> validate_transfer_request(db::Session& db, const CreateStockTransferRequest& req);

// Unless negative stock is allowed: every source (product, warehouse, lot)
// must hold what the lines together take out of it; the first short key in
// byte order is refused. Guards a write only when run under the stock locks.
void group_transfer_lines(db::Session& db, const std::vector<TransferLine>& lines, bool allow_negative);

// The header warehouse of one side: the request's (already non-blank) value,
// else the first line's warehouse of that side, else "".
std::string header_warehouse_fallback(const std::optional<std::string>& header, const std::vector<TransferLine>& lines,
                                      bool source_side);

// Writes the lines and, per line, an 'out' movement at the source and an 'in'
// movement at the target, both at the source's average cost as the earlier
// lines left it. Every key written has its balance rebuilt from the ledger
// (by the write) before the call returns. Needs the header row and the stock
// locks of every source and target pair.
void insert_transfer_items(documents::DocumentWrite& w, const std::string& transfer_id,
                           const std::vector<TransferLine>& lines, std::int64_t created_at);

// The (product, warehouse) pairs the transfer locks: both sides of each line.
void add_transfer_lock_pairs(const std::vector<TransferLine>& lines, std::set<core::StockKey>& pairs);

}  // namespace mervane::handlers::stock_transfers_api
