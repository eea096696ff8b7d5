#pragma once
// The records of the stocktake routes: the body both writes read, the list
// query (documents or the on-hand stock of one warehouse) and the query of
// the surplus cost proposal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::stock_adjustments_api {

struct AdjustmentItemDto {
    std::string product_id;
    double actual_qty = 0;
    std::optional<std::string> lot_serial;
    std::optional<std::string> unit;
    std::optional<std::string> warehouse_id;
    std::optional<double> unit_cost;
};
MERVANE_RECORD(AdjustmentItemDto, (product_id, actual_qty, lot_serial, unit, warehouse_id, unit_cost))

struct CreateAdjustmentRequest {
    std::optional<std::string> warehouse_id;
    std::optional<std::string> note;
    std::optional<std::int64_t> adjust_date;
    std::vector<AdjustmentItemDto> items;
};
MERVANE_RECORD(CreateAdjustmentRequest, (warehouse_id, note, adjust_date, items))

struct AdjustmentListQuery {
    std::optional<std::string> q;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> page;
    std::optional<std::string> search;
    std::optional<std::string> on_hand_warehouse_id;
    std::optional<std::int64_t> as_of;
};
MERVANE_RECORD(AdjustmentListQuery, (q, from, to, limit, offset, page, search, on_hand_warehouse_id, as_of))

struct SuggestCostQuery {
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot_serial;
    std::optional<std::int64_t> as_of;
};
MERVANE_RECORD(SuggestCostQuery, (product_id, warehouse_id, lot_serial, as_of))

}  // namespace mervane::handlers::stock_adjustments_api
