#pragma once
// The records of the opening stock routes: the entry body and the list query.
// Quantities and costs are stored in base units whatever unit was entered.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::opening_stocks_api {

// POST /api/opening-stocks: one (product, warehouse, lot) entered or replaced.
struct UpsertOpeningStockRequest {
    std::string product_id;
    std::string warehouse_id;
    double quantity = 0;
    double unit_cost = 0;
    std::optional<std::string> unit;
    std::optional<std::string> lot_serial;
    std::optional<std::int64_t> expires_at;
};
MERVANE_RECORD(UpsertOpeningStockRequest, (product_id, warehouse_id, quantity, unit_cost, unit, lot_serial, expires_at))

struct OpeningStockListQuery {
    std::optional<std::string> warehouse_id;
    std::optional<std::string> product_id;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    std::optional<std::string> search;
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
};
MERVANE_RECORD(OpeningStockListQuery, (warehouse_id, product_id, sort_by, sort_dir, search, page, limit))

struct OpeningStockRow {
    std::string id;
    std::string product_id;
    std::optional<std::string> product_name;
    std::optional<std::string> product_code;
    std::string warehouse_id;
    std::optional<std::string> warehouse_name;
    double quantity = 0;
    std::optional<double> unit_cost;
    std::optional<std::string> lot_serial;
    std::optional<std::int64_t> expires_at;
    std::int64_t created_at = 0;
    std::optional<std::string> unit;
    std::optional<double> unit_factor;
};
MERVANE_RECORD(OpeningStockRow, (id, product_id, product_name, product_code, warehouse_id, warehouse_name, quantity,
                                 unit_cost, lot_serial, expires_at, created_at, unit, unit_factor))

struct OpeningStockIdAnswer {
    std::string id;
};
MERVANE_RECORD(OpeningStockIdAnswer, (id))

}  // namespace mervane::handlers::opening_stocks_api
