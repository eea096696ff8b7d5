/*
 * Turns optional request values into ORDER BY and WHERE text, LIKE patterns and paging numbers,
 * applying the defaults for absent ones. Column expressions come from the callers and are spliced
 * into the SQL, while search text is handed out as values to bind. A TextSearch is prepared once
 * by its constructor; sql() then numbers its parameters in the order values() returns them, so the
 * two must change together.
 */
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
    // An optional compared with true is equal only when present and true: absent and false both go
    // on to the filter.
    if (all == true) return {};
    std::string out = " AND ";
    out += column;
    out += is_active == false ? " = FALSE" : " = TRUE";
    return out;
}

std::string search_like_pattern(std::optional<std::string_view> q, std::optional<std::string_view> search) {
    // A present but empty q still hides search, giving "%%", which matches any text that is not
    // NULL.
    std::string_view text = q ? *q : search ? *search : std::string_view{};
    std::string out = "%";
    out += trim_unicode_space(text);
    out += '%';
    return out;
}

namespace {

std::string escaped_like(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The backslash is LIKE's default escape character, so it needs escaping itself; 5%_a
        // becomes 5\%\_a.
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// The words of a text between runs of white space (Unicode's, as trimming).
std::vector<std::string_view> search_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        if (const std::size_t n = unicode_space_at_front(text.substr(i))) {
            if (i > start) words.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (i > start) words.push_back(text.substr(start, i - start));
    return words;
}

}  // namespace

std::string search_fill(std::string_view text, std::string_view with) {
    std::string out(text);
    // Searched once, so a "{}" inside the inserted text stays untouched; a text without the mark
    // comes back unchanged.
    if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, with);
    return out;
}

std::string search_match_sql(const SearchPlace& place, int param) {
    const std::string value = "$" + std::to_string(param) + "::text";
    std::string any;
    for (const auto& column : place.columns) {
        if (!any.empty()) any += " OR ";
        any += place.exact ? "lower(" + column + ") = lower(" + value + ")"
                           : "mervane_fold(" + column + ") ILIKE mervane_fold(" + value + ")";
    }
    return place.columns.size() > 1 ? "(" + any + ")" : any;
}

// Keeps a view of places, not a copy, so the caller's array must outlive this object. The patterns
// own their text.
TextSearch::TextSearch(std::optional<std::string_view> text, SearchMode mode, std::span<const SearchPlace> places)
    : places_(places) {
    const std::string_view t = text ? trim_unicode_space(*text) : std::string_view{};
    if (t.empty()) return;
    switch (mode) {
        case SearchMode::phrase: patterns_.push_back("%" + std::string(t) + "%"); break;
        case SearchMode::literal: patterns_.push_back("%" + escaped_like(t) + "%"); break;
        case SearchMode::every_word:
            for (auto w : search_words(t)) patterns_.push_back("%" + std::string(w) + "%");
            break;
    }
    whole_ = std::string(t);
    any_exact_ = std::any_of(places.begin(), places.end(), [](const SearchPlace& p) { return p.exact; });
}

std::vector<std::string> TextSearch::values() const {
    std::vector<std::string> out = patterns_;
    // The whole text goes after the patterns, where sql() expects it, and only when an exact place
    // will name it.
    if (any_exact_ && !empty()) out.push_back(whole_);
    return out;
}

std::string TextSearch::sql(int first) const {
    if (empty()) return "TRUE";
    auto place_sql = [](const SearchPlace& place, int param) {
        const std::string match = search_match_sql(place, param);
        if (place.from.empty()) return match;
        // The match goes into from first and that query into via, giving so.customer_id =
        // ANY(ARRAY(SELECT cs.id FROM customers cs WHERE ...)).
        return search_fill(place.via, "ARRAY(" + search_fill(place.from, match) + ")");
    };
    std::string words;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        std::string any;
        for (const auto& place : places_) {
            if (place.exact) continue;
            if (!any.empty()) any += " OR ";
            any += place_sql(place, first + static_cast<int>(i));
        }
        if (!words.empty()) words += " AND ";
        words += "(" + any + ")";
    }
    // With first = 3 and two words, the words use $3 and $4 and exact places $5. AND binds tighter
    // than OR, so an exact match alone is enough.
    std::string out = words;
    for (const auto& place : places_)
        if (place.exact) out += " OR " + place_sql(place, first + static_cast<int>(patterns_.size()));
    return "(" + out + ")";
}

std::string phone_digits_sql(std::string_view column) {
    // NULL becomes empty text, so the expression does not yield NULL for it; the 'g' flag strips
    // every non-digit, not just the first.
    return "regexp_replace(COALESCE(" + std::string(column) + ", ''), '[^0-9]', '', 'g')";
}

Paging paging(std::optional<int64_t> page, std::optional<int64_t> limit, int64_t default_limit, int64_t max_limit) {
    Paging p{};
    p.page = page && *page >= 2 ? *page : 1;
    // A limit of 0 or -7 gives 1, and 999999 with a ceiling of 5000 gives 5000; the default is
    // taken as it is, without bounds.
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
    // clamp needs max_limit to be at least 0. A limit of 0 makes the offset 0 on every page.
    p.limit = limit ? std::clamp<int64_t>(*limit, 0, max_limit) : default_limit;
    if (__builtin_mul_overflow(p.page - 1, p.limit, &p.offset)) p.offset = std::numeric_limits<int64_t>::max();
    return p;
}

Paging master_paging(std::optional<int64_t> page, std::optional<int64_t> limit) {
    return paging(page, limit, 20, 5000);
}

}  // namespace mervane::core
