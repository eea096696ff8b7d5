#pragma once
// The records of the internal transfer routes: the body both writes read and
// the list query.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::internal_transfers_api {

// POST /api/internal-transfers and PUT /api/internal-transfers/:id.
struct CreateInternalTransferRequest {
    std::optional<std::int64_t> transfer_date;
    std::string from_account_id;
    std::string to_account_id;
    double amount = 0;
    std::optional<std::string> description;
};
MERVANE_RECORD(CreateInternalTransferRequest, (transfer_date, from_account_id, to_account_id, amount, description))

struct InternalTransferListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> account_id;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(InternalTransferListQuery, (page, limit, search, account_id, from_date, to_date, sort_by, sort_dir))

}  // namespace mervane::handlers::internal_transfers_api
