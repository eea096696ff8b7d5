#pragma once
// The stock keys of stored document lines, by the same rule as lines read
// from a request (core::stock_key_of).
#include <string_view>
#include <unordered_set>

#include "platform/core/stock_key.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {

// Every row must have the text column "product_id" (a row without it is a
// programming fault: it throws and stops the request). A missing, null or
// blank "warehouse_id" falls back to the document's warehouse.
std::unordered_set<core::StockKey> row_stock_keys(const Result& rows, std::string_view doc_warehouse);

}  // namespace mervane::db
