#include "platform/core/list_query.hpp"

#include <algorithm>
#include <limits>

#include "platform/core/unicode_space.hpp"

namespace mervane::core {

std::string build_order_by(std::optional<std::string_view> sort_by, std::optional<std::string_view> sort_dir,
                           SortWhitelist whitelist, std::string_view default_clause) {
    if (!sort_by) return std::string(default_clause);
    auto match =
        std::find_if(whitelist.begin(), whitelist.end(), [&](const auto& entry) { return entry.first == *sort_by; });
    if (match == whitelist.end()) return std::string(default_clause);
    std::string_view direction = sort_dir == std::string_view("desc") ? "DESC" : "ASC";
    std::string out = "ORDER BY ";
    out += match->second;
    out += ' ';
    out += direction;
    return out;
}

std::string active_filter_sql(std::optional<bool> all, std::optional<bool> is_active, std::string_view column) {
    if (all == true) return {};
    std::string out = " AND ";
    out += column;
    out += is_active == false ? " = FALSE" : " = TRUE";
    return out;
}

std::string search_like_pattern(std::optional<std::string_view> q, std::optional<std::string_view> search) {
    std::string_view text = q ? *q : search ? *search : std::string_view{};
    std::string out = "%";
    out += trim_unicode_space(text);
    out += '%';
    return out;
}

std::string every_word_matches_sql(std::string_view haystack, int param) {
    const std::string text = "$" + std::to_string(param) + "::text";
    return "NOT EXISTS (SELECT 1 FROM regexp_split_to_table(btrim(" + text +
           "), '\\s+') AS w(word) WHERE w.word <> '' AND unaccent(" + std::string(haystack) +
           ") NOT ILIKE '%' || unaccent(w.word) || '%')";
}

Paging paging(std::optional<int64_t> page, std::optional<int64_t> limit, int64_t default_limit, int64_t max_limit) {
    Paging p{};
    p.page = page && *page >= 2 ? *page : 1;
    p.limit = limit ? std::max<int64_t>(1, std::min(*limit, max_limit)) : default_limit;
    // A page far beyond the last one is not an error: it is an empty page with
    // the true total, like any page past the end. So when (page - 1) * limit
    // does not fit, the offset is held at the largest value, which still skips
    // every row (the database takes a 64-bit offset), instead of refusing.
    if (__builtin_mul_overflow(p.page - 1, p.limit, &p.offset)) p.offset = std::numeric_limits<int64_t>::max();
    return p;
}

Paging paging_from_zero(std::optional<int64_t> page, std::optional<int64_t> limit, int64_t default_limit,
                        int64_t max_limit) {
    Paging p{};
    p.page = page && *page >= 2 ? *page : 1;
    p.limit = limit ? std::clamp<int64_t>(*limit, 0, max_limit) : default_limit;
    if (__builtin_mul_overflow(p.page - 1, p.limit, &p.offset)) p.offset = std::numeric_limits<int64_t>::max();
    return p;
}

Paging master_paging(std::optional<int64_t> page, std::optional<int64_t> limit) {
    return paging(page, limit, 20, 5000);
}

}  // namespace mervane::core
