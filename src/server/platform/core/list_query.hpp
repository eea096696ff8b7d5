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
#include <vector>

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

// The one text search of every list. The searched columns are compared in an
// accent-free form, mervane_fold(), an immutable function of the migrations
// that the lists' trigram indexes are built over, so a substring search reads
// an index instead of every row: a column named here is matched as
// "mervane_fold(<column>) ILIKE mervane_fold($n)", the form those indexes serve.
//
// How the text is matched, as each list always has:
enum class SearchMode {
    phrase,      // the trimmed text anywhere in one column; "%" and "_" stay wildcards
    every_word,  // each blank-separated word anywhere in one column, in any order ("bia 330")
    literal,     // the trimmed text anywhere in one column, "%", "_" and "\" meaning themselves
};

// Where a list looks. `columns` are SQL text expressions of our own; any one
// that matches is enough. With `from` empty they are the listed row's (or a
// joined row's) columns. Otherwise they are another table's: `from` selects
// one text column of the rows that match, "{}" standing for the match over
// the columns ("SELECT cs.id FROM customers cs WHERE {}"), and `via` is the
// listed row's condition on what it found, "{}" standing for the found values
// as a text array ("so.customer_id = ANY({})"). A list reads those few values
// first and binds them, so that the planner of the list's statement knows
// how many rows they name. `exact`: a column must equal the whole text, case
// aside (a product code named on a document's lines), never hold a part of it.
struct SearchPlace {
    std::vector<std::string> columns;
    std::string from{};
    std::string via{};
    bool exact = false;
};

// A list's search text over its places, read once: the values to bind and
// the conditions that name them. An empty text (or one of blanks only)
// filters nothing.
class TextSearch {
public:
    TextSearch(std::optional<std::string_view> text, SearchMode mode, std::span<const SearchPlace> places);
    bool empty() const noexcept { return patterns_.empty(); }
    std::span<const SearchPlace> places() const noexcept { return places_; }
    // One LIKE pattern per word (one for a phrase); a row must match each.
    const std::vector<std::string>& patterns() const noexcept { return patterns_; }
    // The whole text, for the exact places.
    const std::string& whole() const noexcept { return whole_; }
    // The values of sql(), bound in this order from its first parameter.
    std::vector<std::string> values() const;
    // The whole condition with its values numbered from $first, the rows of
    // other tables read inside it; "TRUE" when empty().
    std::string sql(int first) const;

private:
    std::span<const SearchPlace> places_;
    std::vector<std::string> patterns_;
    std::string whole_;
    bool any_exact_ = false;
};

// The match of one place's columns against the value bound as $param: the
// accent-free substring test, or for an exact place the whole value.
std::string search_match_sql(const SearchPlace& place, int param);
// Replaces the first "{}" of `text` by `with`.
std::string search_fill(std::string_view text, std::string_view with);

// The digits of a phone column alone, as an SQL text expression: a phone
// typed "0903112233" finds the one stored "0903 112 233".
std::string phone_digits_sql(std::string_view column);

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
