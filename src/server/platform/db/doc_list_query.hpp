#pragma once
// The one way a document list reads its rows: filters joined with AND, every
// value bound as a parameter, one statement for the count of all matching
// rows and one for the page itself, both over the same conditions.
//
//   db::DocListQuery list(" FROM sale_orders so JOIN customers c ON so.customer_id = c.id");
//   if (q.status) list.where("so.status = ${}", *q.status);
//   const auto total = list.count(c);
//   for (const auto& r : list.page(c, kSelectSql, order, paging.limit, paging.offset)) ...
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/params.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::db {

class DocListQuery {
public:
    // `count_from`: the FROM clause (with the joins the conditions need)
    // that the count runs over.
    explicit DocListQuery(std::string count_from);

    // Adds " AND <condition>"; every "{}" or "{0}" in the condition becomes
    // the number of the parameter bound to `value` (written "${}" in SQL).
    template <class T> DocListQuery& where(std::string_view condition, const T& value) {
        params_.add(value);
        append(condition);
        return *this;
    }
    // A condition without a value of its own.
    DocListQuery& where(std::string_view condition);

    std::int64_t count(Session& session) const;
    // `select`: the SELECT with its own FROM and joins; the conditions, the
    // order and the paging are appended to it.
    Result page(Session& session, std::string_view select, std::string_view order_by, std::int64_t limit,
                std::int64_t offset) const;

private:
    void append(std::string_view condition);

    std::string count_from_;
    std::string where_ = " WHERE TRUE";
    ParamList params_;
};

// (Defined here: a few lines over light headers, so no source file of its own.)
inline DocListQuery::DocListQuery(std::string count_from) : count_from_(std::move(count_from)) {}

inline DocListQuery& DocListQuery::where(std::string_view condition) {
    where_.append(" AND ").append(condition);
    return *this;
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
    return session.run("SELECT COUNT(*)" + count_from_ + where_, params_)[0].get<std::int64_t>(0);
}

inline Result DocListQuery::page(Session& session, std::string_view select, std::string_view order_by,
                                 std::int64_t limit, std::int64_t offset) const {
    ParamList params = params_;
    params.add(limit);
    params.add(offset);
    std::string sql(select);
    sql.append(where_).append(" ").append(order_by);
    sql.append(" LIMIT $").append(std::to_string(params.size() - 1));
    sql.append(" OFFSET $").append(std::to_string(params.size()));
    return session.run(sql, params);
}

}  // namespace mervane::db
