#pragma once
// The stock of one product in one warehouse: the unit in which documents lock
// stock while they change it. Keys compare field by field, byte by byte, so
// the lock order is the same on every thread.
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervane::core {

struct StockKey {
    std::string product_id;
    std::string warehouse_id;

    friend auto operator<=>(const StockKey&, const StockKey&) = default;
    friend bool operator==(const StockKey&, const StockKey&) = default;
};

struct StockKeyHash {
    std::size_t operator()(const StockKey& key) const noexcept;
};

// A line's key: its own warehouse when given and not blank (used unchanged),
// else the document's warehouse. Lines read from a request and lines read back
// from the database both go through this one rule.
StockKey stock_key_of(std::string product_id, const std::optional<std::string>& line_warehouse,
                      std::string_view doc_warehouse);

// The keys of a document's lines (product id, optional warehouse id), sorted
// and without duplicates: the order in which their locks are taken.
// The one lot rule of every stock document: the lot text trimmed of white
// space, and a blank lot (or none) is no lot. Checks, stock rows, movements,
// cost keys and expiry tests all take the lot through this, so " L1 " and
// "L1" never name two stocks.
std::optional<std::string> normalize_lot(const std::optional<std::string>& lot);
// The lot as the stock tables key it: "" for no lot.
std::string lot_text(const std::optional<std::string>& lot);

// Every white-space character a lot is trimmed of, as one UTF-8 text for
// SQL's btrim: a lot an older release stored untrimmed is the same lot.
const std::string& lot_trim_characters();

std::set<StockKey> stock_key_set(std::vector<std::pair<std::string, std::optional<std::string>>> lines,
                                 std::string_view doc_warehouse);

}  // namespace mervane::core

template <> struct std::hash<mervane::core::StockKey> : mervane::core::StockKeyHash {};
