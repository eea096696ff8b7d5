#pragma once
// The one way a document list reads its rows: filters joined with AND, every
// value bound as a parameter, one statement for the count of all matching
// rows and one for the page itself, both over the same conditions.
//
//   db::DocListQuery list("sales.list", " FROM sale_orders so JOIN customers c ON so.customer_id = c.id");
//   if (q.status) list.where("so.status = ${}", *q.status);
//   const auto total = list.count(c);
//   for (const auto& r : list.page(c, kSelectSql, order, paging.limit, paging.offset)) ...
//
// Every statement it sends is named after the list (db::NamedStatement::shaped):
// "sales.list.count", "sales.list.page", and "sales.list.search" for a search
// place's lookup in another table, so a slow list in the server's log says
// which list and which of its statements it was. Their texts vary with the
// filters, so the name stands for a shape, never for one text.
#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::db {

class DocListQuery {
public:
    // `name`: the list's, in its resource's scheme ("sales.list"); a name
    // that could not name its statements is refused here, before anything is
    // sent (std::invalid_argument). `count_from`: the FROM clause (with the
    // joins the conditions need) that the count runs over.
    DocListQuery(std::string_view name, std::string count_from);

    // Adds " AND <condition>"; every "{}" or "{0}" in the condition becomes
    // the number of the parameter bound to `value` (written "${}" in SQL).
    template <class T> DocListQuery& where(std::string_view condition, const T& value) {
        params_.add(value);
        append(condition);
        return *this;
    }
    // A condition without a value of its own.
    DocListQuery& where(std::string_view condition);
    // The list's text search (core::TextSearch); nothing for an empty
    // search. Its places in other tables are read by the first count() or
    // page(), on that session, and their values bound as arrays.
    DocListQuery& search(core::TextSearch text);

    std::int64_t count(Session& session) const;
    // `select`: the SELECT with its own FROM and joins; the conditions, the
    // order and the paging are appended to it.
    Result page(Session& session, std::string_view select, std::string_view order_by, std::int64_t limit,
                std::int64_t offset) const;
    // The same rows, a deep page found by `key` (the listed row's unique
    // column) over the count's FROM first: the rows skipped are only
    // counted off in key order, never read with every column of the select.
    // `order_by` must name only columns of the count's FROM and be a total
    // order (ending in a unique column).
    Result keyed_page(Session& session, std::string_view select, std::string_view key, std::string_view order_by,
                      std::int64_t limit, std::int64_t offset) const;

private:
    // What each statement's name adds to the list's.
    static constexpr std::string_view kCount = ".count";
    static constexpr std::string_view kPage = ".page";
    static constexpr std::string_view kSearch = ".search";

    void append(std::string_view condition);
    void resolve_search(Session& session) const;
    // `sql` sent as the list's statement `<name><what>`.
    Result send(Session& session, std::string_view what, const std::string& sql, const ParamList& params) const;

    std::string name_;
    std::string count_from_;
    // The search joins the conditions when it is first needed (mutable: the
    // reads are const).
    mutable std::string where_ = " WHERE TRUE";
    mutable ParamList params_;
    mutable std::optional<core::TextSearch> search_;
};

// (Defined here: a few lines over light headers, so no source file of its own.)
inline DocListQuery::DocListQuery(std::string_view name, std::string count_from)
    : name_(name), count_from_(std::move(count_from)) {
    // The name itself, and the longest of its statements' names:
    // NamedStatement refuses a bad one.
    (void)NamedStatement::shaped(name_, "");
    const std::string longest = name_ + std::string(kSearch);
    (void)NamedStatement::shaped(longest, "");
}

inline Result DocListQuery::send(Session& session, std::string_view what, const std::string& sql,
                                 const ParamList& params) const {
    const std::string name = name_ + std::string(what);
    return session.run(NamedStatement::shaped(name, sql), params);
}

inline DocListQuery& DocListQuery::where(std::string_view condition) {
    where_.append(" AND ").append(condition);
    return *this;
}

inline DocListQuery& DocListQuery::search(core::TextSearch text) {
    if (!text.empty()) search_ = std::move(text);
    return *this;
}

// Each word (one for a phrase) must match one place; an exact place matches
// the whole text instead. A place in another table is read here, once.
inline void DocListQuery::resolve_search(Session& session) const {
    if (!search_) return;
    const core::TextSearch text = std::move(*search_);
    search_.reset();
    auto place_sql = [&](const core::SearchPlace& place, const std::string& value) {
        if (place.from.empty()) {
            params_.add(value);
            return core::search_match_sql(place, static_cast<int>(params_.size()));
        }
        std::vector<std::string> found;
        for (const auto& r :
             send(session, kSearch, core::search_fill(place.from, core::search_match_sql(place, 1)), ParamList(value)))
            if (!r.is_null(0)) found.push_back(r.get<std::string>(0));
        params_.add(found);
        return core::search_fill(place.via, "$" + std::to_string(params_.size()) + "::text[]");
    };
    std::string out;
    for (const auto& pattern : text.patterns()) {
        std::string any;
        for (const auto& place : text.places()) {
            if (place.exact) continue;
            if (!any.empty()) any += " OR ";
            any += place_sql(place, pattern);
        }
        if (!out.empty()) out += " AND ";
        out += "(" + any + ")";
    }
    for (const auto& place : text.places())
        if (place.exact) out += " OR " + place_sql(place, text.whole());
    where_.append(" AND (").append(out).append(")");
}

inline void DocListQuery::append(std::string_view condition) {
    const std::string number = std::to_string(params_.size());
    where_.append(" AND ");
    for (std::size_t i = 0; i < condition.size();) {
        if (condition.compare(i, 2, "{}") == 0) {
            where_ += number;
            i += 2;
        } else if (condition.compare(i, 3, "{0}") == 0) {
            where_ += number;
            i += 3;
        } else {
            where_ += condition[i++];
        }
    }
}

inline std::int64_t DocListQuery::count(Session& session) const {
    resolve_search(session);
    return send(session, kCount, "SELECT COUNT(*)" + count_from_ + where_, params_)[0].get<std::int64_t>(0);
}

inline Result DocListQuery::page(Session& session, std::string_view select, std::string_view order_by,
                                 std::int64_t limit, std::int64_t offset) const {
    resolve_search(session);
    ParamList params = params_;
    params.add(limit);
    params.add(offset);
    std::string sql(select);
    sql.append(where_).append(" ").append(order_by);
    sql.append(" LIMIT $").append(std::to_string(params.size() - 1));
    sql.append(" OFFSET $").append(std::to_string(params.size()));
    return send(session, kPage, sql, params);
}

inline Result DocListQuery::keyed_page(Session& session, std::string_view select, std::string_view key,
                                       std::string_view order_by, std::int64_t limit, std::int64_t offset) const {
    if (offset <= 0) return page(session, select, order_by, limit, offset);
    resolve_search(session);
    ParamList params = params_;
    params.add(limit);
    params.add(offset);
    std::string sql(select);
    sql.append(" WHERE ").append(key).append(" IN (SELECT ").append(key).append(count_from_).append(where_);
    sql.append(" ").append(order_by).append(" LIMIT $").append(std::to_string(params.size() - 1));
    sql.append(" OFFSET $").append(std::to_string(params.size())).append(") ").append(order_by);
    return send(session, kPage, sql, params);
}

}  // namespace mervane::db
