#pragma once
// What a stock transfer save decides without the database: its request lines
// checked against the catalogue and resolved, the stock each source must
// hold, the header warehouses and the pairs it locks.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/stock_key.hpp"
#include "engines/checks/lot_key.hpp"
#include "engines/checks/stock_labels.hpp"
#include "stock/transfers/dto.hpp"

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

// What validation needs of the catalogue, read once for all lines.
struct TransferCatalogue {
    std::unordered_map<std::string, std::string> base_unit;        // product id -> base unit name
    std::map<std::pair<std::string, std::string>, double> factor;  // (product, unit) -> factor above 0
    std::unordered_set<std::string> must_round;                    // base unit names that take whole quantities only
    std::unordered_set<std::string> warehouses;                    // the request's warehouses that exist
};

// The lines in request order, or BadRequest with the first failing check of
// the first failing line; an unknown warehouse is refused once every line
// passed.
std::vector<TransferLine> plan_transfer_lines(const CreateStockTransferRequest& req, const TransferCatalogue& cat);

// What the lines together take out of each source (product, warehouse, lot),
// in key order.
std::map<checks::LotKey, double> transfer_source_needs(const std::vector<TransferLine>& lines);

// The first source in key order that holds less than its need; `balances`
// runs beside `needs`.
struct TransferShortfall {
    checks::LotKey key;
    double balance = 0;
    double need = 0;
};
std::optional<TransferShortfall> first_transfer_shortfall(const std::map<checks::LotKey, double>& needs,
                                                          const std::vector<double>& balances);

// "Kho {warehouse} không đủ tồn cho hàng {code} – {name}[ lô {lot}] (còn
// {balance} {unit}, cần {need} {unit}). Bật 'Cho phép tồn kho âm' trong Cài
// đặt nếu muốn."
std::string transfer_shortfall_message(const TransferShortfall& s, const checks::ProductLabel& product,
                                       const std::string& warehouse);

// The header warehouse of one side: the request's (already non-blank) value,
// else the first line's warehouse of that side, else "".
std::string header_warehouse_fallback(const std::optional<std::string>& header, const std::vector<TransferLine>& lines,
                                      bool source_side);

// The (product, warehouse) pairs the transfer locks: both sides of each line.
void add_transfer_lock_pairs(const std::vector<TransferLine>& lines, std::set<core::StockKey>& pairs);

}  // namespace mervane::handlers::stock_transfers_api
