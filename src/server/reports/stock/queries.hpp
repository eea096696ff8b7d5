#pragma once
// SQL of the stock ledger reports, each statement named for its shape
// (db::NamedStatement::shaped).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Session;
}  // namespace mervane::db

namespace mervane::handlers::stock_reports_api::queries {

// Purchase lines dated from..to (of that supplier, of that product, when
// given), the latest first, at most `limit`.
db::Result purchase_detail(db::Session& db, std::int64_t from, std::int64_t to,
                           const std::optional<std::string>& supplier_id, const std::optional<std::string>& product_id,
                           std::int64_t limit);
// Every price noted, of that type and with that code fragment when given;
// with `own_id`, the sale prices of that salesperson's own sales only.
db::Result price_history(db::Session& db, const std::optional<std::string>& type,
                         const std::optional<std::string>& product_code, const std::optional<std::string>& own_id,
                         std::int64_t limit);
// The movements dated from..to that left their stock below zero, replayed
// over the whole ledger, the latest first, at most `limit`.
db::Result negative_stock_entries(db::Session& db, std::int64_t from, std::int64_t to, std::int64_t limit);

}  // namespace mervane::handlers::stock_reports_api::queries
