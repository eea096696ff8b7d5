#pragma once
// Request records of the routes under /api/daily-lock.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::daily_lock_api {

// POST /api/daily-lock/requests. The document named here is not checked: the
// approver judges the request, the lock matches it by kind and id.
struct UnlockRequestBody {
    std::optional<std::string> voucher_type;
    std::optional<std::string> voucher_id;
    std::int64_t target_date = 0;  // the document's date as the client saw it; kept for the approver
    std::optional<std::string> reason;
};
MERVANE_RECORD(UnlockRequestBody, (voucher_type, voucher_id, target_date, reason))

}  // namespace mervane::handlers::daily_lock_api
