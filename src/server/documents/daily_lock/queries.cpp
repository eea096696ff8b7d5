/*
 * Stores the unlock requests in daily_unlock_requests and reads them back as JSON rows. A request
 * starts as 'pending' and leaves that state through one guarded UPDATE, whose row count tells the
 * caller whether the decision took hold. The list has two query shapes, everybody's and one
 * user's, that share one column order and one loop to build the answer. Each function borrows a
 * connection for its own statement, so no transaction spans two calls.
 */
#include "documents/daily_lock/queries.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "documents/daily_lock/daily_lock.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::daily_lock_api::queries {

namespace {

// The literal 'pending' must match the WHERE of both updates below; a request stored with another
// status could not be approved or denied.
constexpr db::NamedStatement kDailyLockInsertRequest{
    "daily_lock.insert_request",
    "INSERT INTO daily_unlock_requests (id, requested_by, target_date, voucher_type, voucher_id, reason, status,"
    " created_at) VALUES ($1,$2,$3,$4,$5,$6,'pending',$7)"};
// The id is $4, after the three values to store, so approve_pending binds its arguments in another
// order than it receives them.
constexpr db::NamedStatement kDailyLockApprovePending{
    "daily_lock.approve_pending",
    "UPDATE daily_unlock_requests SET status='approved', approved_by=$1, approved_at=$2, unlock_until=$3"
    " WHERE id=$4 AND status='pending'"};
// A denial stores the denier in approved_by and the time in approved_at, so the full list shows
// whoever refused a request as its approver_name.
constexpr db::NamedStatement kDailyLockDenyPending{
    "daily_lock.deny_pending", "UPDATE daily_unlock_requests SET status='denied', approved_by=$1, approved_at=$2 WHERE "
                               "id=$3 AND status='pending'"};

}  // namespace
namespace {

boost::json::value text_or_null(const db::Row& row, int col) {
    auto v = row.get<std::optional<std::string>>(col);
    return v ? boost::json::value(*v) : boost::json::value(nullptr);
}

boost::json::value int_or_null(const db::Row& row, int col) {
    auto v = row.get<std::optional<std::int64_t>>(col);
    return v ? boost::json::value(*v) : boost::json::value(nullptr);
}

// Ends in a comma: each query shape goes on from here with columns 9 to 13. Rows are read by
// position, so a column added here shifts the reads after it.
constexpr std::string_view kColumns =
    "SELECT r.id, r.requested_by, u1.full_name AS requester_name, r.target_date, r.reason, r.voucher_type,"
    " r.voucher_id, r.status, r.approved_by, ";

}  // namespace

boost::json::array list_requests(db::Pool& pool, std::optional<std::string_view> own_user_id) {
    std::string sql(kColumns);
    auto conn = pool.acquire();
    db::Result rows = [&] {
        if (!own_user_id) {
            // The LEFT JOIN keeps undecided requests, whose approved_by is still null; an inner
            // join would drop them from the list.
            sql += "u2.full_name AS approver_name, r.approved_at, r.unlock_until, r.used_at, r.created_at"
                   " FROM daily_unlock_requests r JOIN local_users u1 ON u1.id = r.requested_by"
                   " LEFT JOIN local_users u2 ON u2.id = r.approved_by ORDER BY r.created_at DESC LIMIT 200";
            return conn.query(db::NamedStatement::shaped("daily_lock.list_requests", sql));
        }
        // NULL AS approver_name holds place 9, so approved_at stays column 10 in this shape too.
        sql += "NULL AS approver_name, r.approved_at, r.unlock_until, r.used_at, r.created_at"
               " FROM daily_unlock_requests r JOIN local_users u1 ON u1.id = r.requested_by"
               " WHERE r.requested_by = $1 ORDER BY r.created_at DESC LIMIT 50";
        return conn.query(db::NamedStatement::shaped("daily_lock.list_requests_2", sql), *own_user_id);
    }();
    boost::json::array out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        boost::json::object o;
        o["id"] = row.get<std::string>(0);
        o["requested_by"] = row.get<std::string>(1);
        o["requester_name"] = row.get<std::string>(2);
        o["target_date"] = row.get<std::int64_t>(3);
        o["reason"] = text_or_null(row, 4);
        o["voucher_type"] = text_or_null(row, 5);
        o["voucher_id"] = text_or_null(row, 6);
        o["status"] = row.get<std::string>(7);
        // approved_by (column 8) stays inside: the name is what people read.
        o["approver_name"] = text_or_null(row, 9);
        o["approved_at"] = int_or_null(row, 10);
        o["unlock_until"] = int_or_null(row, 11);
        o["used_at"] = int_or_null(row, 12);
        o["created_at"] = row.get<std::int64_t>(13);
        out.emplace_back(std::move(o));
    }
    return out;
}

void insert_request(db::Pool& pool, std::string_view id, std::string_view user_id, const UnlockRequestBody& body,
                    std::int64_t now) {
    pool.acquire().exec(kDailyLockInsertRequest, id, user_id, body.target_date, body.voucher_type, body.voucher_id,
                        body.reason, now);
}

std::int64_t approve_pending(db::Pool& pool, std::string_view id, std::string_view approver, std::int64_t now,
                             std::int64_t unlock_until) {
    return pool.acquire().exec(kDailyLockApprovePending, approver, now, unlock_until, id);
}

std::int64_t deny_pending(db::Pool& pool, std::string_view id, std::string_view denier, std::int64_t now) {
    return pool.acquire().exec(kDailyLockDenyPending, denier, now, id);
}

}  // namespace mervane::handlers::daily_lock_api::queries
