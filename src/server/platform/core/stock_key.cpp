/*
 * Builds the product and warehouse keys that stock is grouped by, and brings lot numbers to one
 * form. A document line's own warehouse wins over the document's, and the set builder applies that
 * rule to a whole list of lines. Lot functions treat absent and blank alike.
 */
#include "platform/core/stock_key.hpp"

#include "platform/core/unicode_space.hpp"

namespace mervane::core {

std::size_t StockKeyHash::operator()(const StockKey& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.product_id);
    // Mixes the second field in so that swapped fields hash apart.
    return h ^ (std::hash<std::string>{}(key.warehouse_id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

StockKey stock_key_of(std::string product_id, const std::optional<std::string>& line_warehouse,
                      std::string_view doc_warehouse) {
    // Blankness is only tested; a warehouse id that passes is copied as it stands, surrounding
    // spaces included.
    if (line_warehouse && !is_blank(*line_warehouse)) return {std::move(product_id), *line_warehouse};
    return {std::move(product_id), std::string(doc_warehouse)};
}

// Gives trimmed text or nothing, never an empty string, so callers need a single test for "no
// lot".
std::optional<std::string> normalize_lot(const std::optional<std::string>& lot) {
    if (!lot) return std::nullopt;
    std::string t = trimmed(*lot);
    if (t.empty()) return std::nullopt;
    return t;
}

std::string lot_text(const std::optional<std::string>& lot) { return normalize_lot(lot).value_or(""); }

const std::string& lot_trim_characters() {
    // Built once on first use; later calls return a reference to the same string.
    static const std::string out = [] {
        std::string chars;
        for (char32_t c = 0; c <= 0x3000; ++c) {
            if (!is_unicode_space(c)) continue;
            // Encodes the code point as UTF-8 by hand; the loop's upper limit keeps it within
            // three bytes. U+3000 becomes E3 80 80.
            if (c < 0x80) {
                chars += static_cast<char>(c);
            } else if (c < 0x800) {
                chars += static_cast<char>(0xC0 | (c >> 6));
                chars += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                chars += static_cast<char>(0xE0 | (c >> 12));
                chars += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                chars += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return chars;
    }();
    return out;
}

// By value: the product ids are moved into the keys (clang-tidy 14 does not
// see a move through a structured binding).
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::set<StockKey> stock_key_set(std::vector<std::pair<std::string, std::optional<std::string>>> lines,
                                 std::string_view doc_warehouse) {
    // Being a set, it drops repeated keys and yields them in sorted order.
    std::set<StockKey> keys;
    for (auto& [product_id, warehouse] : lines)
        keys.insert(stock_key_of(std::move(product_id), warehouse, doc_warehouse));
    return keys;
}

}  // namespace mervane::core
