/*
 * Turns one row of kDepositSelectSql into a DepositRow. Columns are read by position, so adding or
 * reordering one in that statement means changing the indexes here as well.
 */
#include "handlers/deposits/deposit_store.hpp"

#include "db/result.hpp"

namespace mervane::handlers::deposits_api {

DepositRow deposit_from_row(const db::Row& r) {
    DepositRow d;
    d.id = r.get<std::string>(0);
    d.deposit_no = r.get<std::string>(1);
    d.deposit_date = r.get<std::int64_t>(2);
    d.direction = r.get<std::string>(3);
    d.entity_id = r.get<std::string>(4);
    d.account_id = r.get<std::optional<std::string>>(5);
    d.total_value = r.get<double>(6);
    d.paid_amount = r.get<double>(7);
    d.used_amount = r.get<double>(8);
    d.remaining = r.get<double>(9);
    d.status = r.get<std::string>(10);
    d.note = r.get<std::optional<std::string>>(11);
    d.created_by = r.get<std::optional<std::string>>(12);
    d.created_at = r.get<std::int64_t>(13);
    // Both names come from LEFT JOINs, so they are empty when the partner or account row is not
    // found.
    d.entity_name = r.get<std::optional<std::string>>(14);
    d.account_name = r.get<std::optional<std::string>>(15);
    d.price_hold_until = r.get<std::optional<std::int64_t>>(16);
    return d;
}

}  // namespace mervane::handlers::deposits_api
