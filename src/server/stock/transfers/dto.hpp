#pragma once
// The records of the stock transfer routes: the body both writes send, the
// list query, and the header and line rows every answer is built from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::stock_transfers_api {

// One line as the client sends it; blank warehouses and lots mean "none".
struct CreateTransferItemRequest {
    std::string product_id;
    std::string unit;
    double quantity = 0;
    std::optional<std::string> lot_serial;
    std::optional<std::string> from_warehouse_id;
    std::optional<std::string> to_warehouse_id;
};
MERVANE_RECORD(CreateTransferItemRequest, (product_id, unit, quantity, lot_serial, from_warehouse_id, to_warehouse_id))

// POST /api/stock-transfers and PUT /api/stock-transfers/:id. The header
// warehouses are the defaults of lines that name none of their own.
struct CreateStockTransferRequest {
    std::optional<std::int64_t> transfer_date;
    std::optional<std::string> from_warehouse_id;
    std::optional<std::string> to_warehouse_id;
    std::vector<CreateTransferItemRequest> items;
    std::optional<std::string> note;
    std::optional<std::int64_t> expected_updated_at;
};
MERVANE_RECORD(CreateStockTransferRequest,
               (transfer_date, from_warehouse_id, to_warehouse_id, items, note, expected_updated_at))

struct StockTransferListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> from_warehouse_id;
    std::optional<std::string> to_warehouse_id;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(StockTransferListQuery,
               (page, limit, search, from_warehouse_id, to_warehouse_id, from_date, to_date, sort_by, sort_dir))

// A stored line; unit and quantity as entered, not in base units.
struct StockTransferItemRow {
    std::string id;
    std::string transfer_id;
    std::string product_id;
    std::optional<std::string> product_name;
    std::optional<std::string> product_code;
    std::string unit;
    double quantity = 0;
    std::optional<std::string> lot_serial;
    std::optional<std::string> from_warehouse_id;
    std::optional<std::string> from_warehouse_name;
    std::optional<std::string> to_warehouse_id;
    std::optional<std::string> to_warehouse_name;
};
MERVANE_RECORD(StockTransferItemRow,
               (id, transfer_id, product_id, product_name, product_code, unit, quantity, lot_serial, from_warehouse_id,
                from_warehouse_name, to_warehouse_id, to_warehouse_name))

// A stored header; items stay absent in list rows.
struct StockTransferRow {
    std::string id;
    std::string transfer_no;
    std::int64_t transfer_date = 0;
    std::string from_warehouse_id;
    std::optional<std::string> from_warehouse_name;
    std::string to_warehouse_id;
    std::optional<std::string> to_warehouse_name;
    std::optional<std::string> note;
    std::optional<std::string> created_by;
    std::int64_t created_at = 0;
    std::optional<std::vector<StockTransferItemRow>> items;
};
MERVANE_RECORD(StockTransferRow, (id, transfer_no, transfer_date, from_warehouse_id, from_warehouse_name,
                                  to_warehouse_id, to_warehouse_name, note, created_by, created_at, items))

}  // namespace mervane::handlers::stock_transfers_api
