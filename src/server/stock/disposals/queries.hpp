#pragma once
// SQL of the stock disposal routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/doc_list_query.hpp"
#include "platform/db/result.hpp"
#include "stock/disposals/dto.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::stock_disposals_api::queries {

// The list's conditions (search, dates) over the disposals and their
// warehouse; its count and page run on the caller's connection.
db::DocListQuery disposal_list(const DisposalListQuery& q);
// One page of the list, newest first.
db::Result disposal_page(db::Session& s, const db::DocListQuery& list, std::int64_t limit, std::int64_t offset);
// The disposal's head with its warehouse's name.
std::optional<db::Row> find_disposal(db::Session& s, const std::string& id);
// Its lines with their warehouse, product and the unit's conversion factor.
db::Result disposal_lines(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::stock_disposals_api::queries
