/*
 * Plain records that the handlers decode request bodies and query strings into. An optional field
 * left empty means the caller did not send it, and the code using it picks the fallback.
 * MERVANE_RECORD repeats the field names, so the two lists have to be changed together.
 */
#pragma once
// The records of the debt netting routes: the netting body (create and
// update), the list query and the balances query.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::debt_nettings_api {

struct CreateDebtNettingRequest {
    // When absent, a create uses the current time and an update keeps the stored date.
    std::optional<std::int64_t> netting_date;
    std::string customer_id;
    std::string supplier_id;
    // Zero is refused by check_netting_entries, so an amount left at its default never becomes a
    // netting.
    double receivable_amount = 0;
    double payable_amount = 0;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreateDebtNettingRequest,
               (netting_date, customer_id, supplier_id, receivable_amount, payable_amount, note))

struct DebtNettingListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> entity_id;
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    std::optional<std::string> kind;
};
MERVANE_RECORD(DebtNettingListQuery, (page, limit, search, entity_id, from_date, to_date, sort_by, sort_dir, kind))

struct DebtBalanceQuery {
    std::optional<std::string> customer_id;
    std::optional<std::string> supplier_id;
};
MERVANE_RECORD(DebtBalanceQuery, (customer_id, supplier_id))

}  // namespace mervane::handlers::debt_nettings_api
