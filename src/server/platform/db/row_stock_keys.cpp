/*
 * Collects the distinct stock keys of a result's rows, leaving the choice between line and
 * document warehouse to core::stock_key_of.
 */
#include "platform/db/row_stock_keys.hpp"

#include <optional>
#include <stdexcept>

namespace mervane::db {

std::unordered_set<core::StockKey> row_stock_keys(const Result& rows, std::string_view doc_warehouse) {
    std::unordered_set<core::StockKey> keys;
    for (const Row& row : rows) {
        std::optional<std::string> warehouse;
        try {
            warehouse = row.get<std::optional<std::string>>("warehouse_id");
        } catch (const std::exception&) {
            // No such column: the document's warehouse.
        }
        // Read outside the try, so a missing or NULL product_id reaches the caller; repeated keys
        // collapse in the set.
        keys.insert(core::stock_key_of(row.get<std::string>("product_id"), warehouse, doc_warehouse));
    }
    return keys;
}

}  // namespace mervane::db
