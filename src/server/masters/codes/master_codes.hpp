#pragma once
// The next free code of a master record series: a fixed prefix and a number
// one above the highest already stored with that prefix (HH000011 after
// HH000010). Nothing is reserved here: two reads at the same moment get the
// same code, so a creation draws its code with allocate_code
// (typed_codes.hpp), which holds the series first.
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::codes {

// A series: the table whose `code` column is read, the prefix, the minimum
// number of digits.
struct CodeSeries {
    std::string_view table;
    std::string_view prefix;
    int min_digits;
};

inline constexpr CodeSeries kProductCodes{"products", "HH", 6};
inline constexpr CodeSeries kCustomerCodes{"customers", "KH", 6};
inline constexpr CodeSeries kSupplierCodes{"suppliers", "NCC", 6};
inline constexpr CodeSeries kCustomerGroupCodes{"customer_groups", "NKH", 3};
inline constexpr CodeSeries kSupplierGroupCodes{"supplier_groups", "NNCC", 3};
inline constexpr CodeSeries kProductGroupCodes{"product_groups", "NSP", 3};
inline constexpr CodeSeries kAccountCodes{"accounts", "TK", 6};
inline constexpr CodeSeries kWarehouseCodes{"warehouses", "KHO", 6};
inline constexpr CodeSeries kExpenseCodes{"expense_codes", "CP", 3};

// The prefix followed by (highest stored number + 1), zero-padded to the
// series' minimum width; only codes made of exactly the prefix (in any letter
// case, as codes are compared) and ASCII digits count, and the number may
// have any length. A failed read counts as no code. Never throws.
std::string next_code(db::Session& db, const CodeSeries& series) noexcept;

inline std::string next_product_code(db::Session& db) noexcept { return next_code(db, kProductCodes); }
inline std::string next_customer_code(db::Session& db) noexcept { return next_code(db, kCustomerCodes); }
inline std::string next_supplier_code(db::Session& db) noexcept { return next_code(db, kSupplierCodes); }

}  // namespace mervane::codes
