#pragma once
// The query records shared by list, check and deletion routes, and the three
// builders that turn list options into pieces of SQL. An absent member stays
// absent: defaults are applied by the builders and the paging, never by the record.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/record.hpp"

namespace mervane::core {

// Paged lists of products, customers and suppliers.
struct MasterListQuery {
    std::optional<int64_t> page;
    std::optional<int64_t> limit;
    std::optional<std::string> search;
    std::optional<std::string> group_id;
    std::optional<bool> is_active;
    std::optional<bool> all;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(MasterListQuery, (page, limit, search, group_id, is_active, all, sort_by, sort_dir))

// Unpaged lists (warehouses, cash accounts).
struct ActiveListQuery {
    std::optional<std::string> search;
    std::optional<bool> is_active;
    std::optional<bool> all;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(ActiveListQuery, (search, is_active, all, sort_by, sort_dir))

// Tax-code checks; exclude_id is the record being edited.
struct TaxCodeCheckQuery {
    std::string tax_code;
    std::optional<std::string> exclude_id;
};
MERVANE_RECORD(TaxCodeCheckQuery, (tax_code, exclude_id))

// Deletions that may leave a cash account below zero; absent = not confirmed.
struct ConfirmQuery {
    std::optional<bool> confirm_negative_balance;
};
MERVANE_RECORD(ConfirmQuery, (confirm_negative_balance))

// (sort key, SQL column expression). Only the expressions, written by us,
// ever reach SQL; request text merely selects one of them.
using SortWhitelist = std::span<const std::pair<std::string_view, std::string_view>>;

// "ORDER BY <column> ASC|DESC" for a key found byte for byte in the whitelist
// ("DESC" only for exactly "desc"); otherwise a copy of the default clause.
std::string build_order_by(std::optional<std::string_view> sort_by, std::optional<std::string_view> sort_dir,
                           SortWhitelist whitelist, std::string_view default_clause);

// "" when all is true; else " AND <column> = FALSE" when is_active is false,
// " AND <column> = TRUE" otherwise. The caller appends it to its WHERE clause.
std::string active_filter_sql(std::optional<bool> all, std::optional<bool> is_active, std::string_view column);

// "%<text>%" from q (even empty) or else search, trimmed of white space.
// "%" and "_" inside stay wildcards. Bound as a parameter, never spliced.
std::string search_like_pattern(std::optional<std::string_view> q, std::optional<std::string_view> search);

// A condition that holds when every blank-separated word of the text bound as
// $<param> occurs somewhere in <haystack> (an SQL text expression that is
// never null), in any order, without regard to accents or case: "bia 330"
// finds "Bia Sài Gòn lon 330ml". An empty text holds for every row. "%" and
// "_" inside a word stay wildcards, as in search_like_pattern.
std::string every_word_matches_sql(std::string_view haystack, int param);

// Effective paging: the page and limit echoed in the answer, and the rows to skip.
struct Paging {
    int64_t page;
    int64_t limit;
    int64_t offset;
};

// Page below 2 -> 1; limit absent -> default_limit, else held within 1..max_limit.
// Expects 1 <= default_limit <= max_limit.
Paging paging(std::optional<int64_t> page, std::optional<int64_t> limit, int64_t default_limit, int64_t max_limit);

// As paging, except that the limit is only capped above and a negative limit
// is held at 0 (an empty page with the true total), never refused by the
// database. The offset saturates instead of overflowing.
Paging paging_from_zero(std::optional<int64_t> page, std::optional<int64_t> limit, int64_t default_limit,
                        int64_t max_limit);
// The products, customers and suppliers lists: 20 rows by default, at most 5000.
Paging master_paging(std::optional<int64_t> page, std::optional<int64_t> limit);

}  // namespace mervane::core
