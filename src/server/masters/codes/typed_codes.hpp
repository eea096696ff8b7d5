#pragma once
// Codes that clerks type (a product code, a customer code, a group code) are
// compared without regard to letter case: "ab01" and "AB01" name the same
// record. Some tables only have a case-sensitive unique index (stored codes
// may already differ only in case), so the check alone would let two
// creations of ab01 and AB01 both pass when they run at the same moment. The
// check therefore first takes a transaction-scoped advisory lock on the
// lower-cased code: a second writer of the same code, in any case, queues
// until the first commits, and then sees its row.
#include <string>
#include <string_view>

namespace mervane::db {
class Tx;
}

#include "masters/codes/master_codes.hpp"

namespace mervane::codes {

// Locks `code` (lower-cased by the database, as the check compares it) in
// `table` until `tx` ends, then tells whether a row of `table` other than
// `except_id` (empty: none excepted) already has that code in any letter
// case. `table` must be one of the master tables with a `code` column
// (products, product_groups, customers, suppliers, customer_groups,
// supplier_groups, warehouses, accounts, expense_codes); any other name is a
// programming error and throws std::invalid_argument before any SQL runs.
// A database failure propagates as db::Error.
bool typed_code_taken(db::Tx& tx, std::string_view table, std::string_view code, std::string_view except_id = {});

// Serialises the generators of one code series until `tx` ends: taken before
// next_code on the same transaction, two creations never draw one number.
void lock_code_series(db::Tx& tx, const CodeSeries& series);

// A generated code of `series` for a creation on `tx` that no other row
// holds: the series is locked first (until `tx` ends, so creations at the same
// moment draw one number each), then the number drawn is locked and checked
// as a typed code is, and a code typed by a clerk a moment ago is stepped over
// rather than answered as a duplicate. A database failure propagates.
std::string allocate_code(db::Tx& tx, const CodeSeries& series);

}  // namespace mervane::codes
