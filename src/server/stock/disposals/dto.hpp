/*
 * Holds the data that requests bring to the disposal routes: a body with its lines, which the save
 * checks and plans, and a filter, which the list turns into conditions and paging. Optional fields
 * may stay unset, and the code that uses them picks the fallback.
 */
#pragma once
// The records of the stock disposal routes: the body both writes read and
// the list query.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::stock_disposals_api {

struct DisposalItemDto {
    std::string product_id;
    // Starts at 0, which the save refuses, so a quantity that was never set cannot be stored.
    double quantity = 0;
    std::optional<std::string> lot_serial;
    std::optional<std::string> unit;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(DisposalItemDto, (product_id, quantity, lot_serial, unit, warehouse_id))

struct CreateDisposalRequest {
    std::optional<std::string> warehouse_id;
    std::optional<std::string> reason;
    std::optional<std::string> note;
    // When unset, an update keeps its stored date and a creation takes the current time.
    std::optional<std::int64_t> disposal_date;
    std::vector<DisposalItemDto> items;
};
MERVANE_RECORD(CreateDisposalRequest, (warehouse_id, reason, note, disposal_date, items))

struct DisposalListQuery {
    // Used as the search text only when search is unset.
    std::optional<std::string> q;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> page;
    std::optional<std::string> search;
};
MERVANE_RECORD(DisposalListQuery, (q, from, to, limit, offset, page, search))

}  // namespace mervane::handlers::stock_disposals_api
