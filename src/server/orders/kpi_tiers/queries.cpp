/*
 * Runs the SQL behind the tier routes on whichever session the caller passes. The create handler
 * calls the overlap search and the insert on one transaction, under the employee's lock, because
 * neither statement protects itself against a second writer. Listing and deleting are single
 * statements that need no such frame. Results are read by column position, so each select list and
 * the code that reads it must change together.
 */
#include "orders/kpi_tiers/queries.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string_view>

#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::kpi_tiers_api::queries {

namespace {

// The left join keeps a tier whose employee has no user row; an inner join would drop it from the
// list.
constexpr db::NamedStatement kListTiers{
    "kpi_tiers.list_tiers",
    "SELECT t.created_at, t.employee_id, u.full_name, t.id, t.pct::float8, t.revenue_from::float8,"
    " t.valid_from, t.valid_to FROM kpi_tiers t LEFT JOIN local_users u ON u.id = t.employee_id"
    " ORDER BY t.valid_from DESC, t.revenue_from DESC"};

// Two inclusive windows meet when each starts no later than the other ends. $3 and $4 are the new
// window and $5 stands in for a null end on either side, so a stored open tier from 100 meets a
// new window 50..100 but not 50..99.
constexpr db::NamedStatement kFindOverlappingTier{
    "kpi_tiers.find_overlapping_tier",
    "SELECT valid_from, valid_to, pct::float8 FROM kpi_tiers"
    " WHERE employee_id = $1 AND abs(revenue_from - $2::float8) < 0.5"
    " AND valid_from <= COALESCE($4, $5::int8) AND $3 <= COALESCE(valid_to, $5::int8)"
    " ORDER BY valid_from ASC LIMIT 1"};

// The placeholders follow the column list, and insert_tier binds its arguments in that same order.
constexpr db::NamedStatement kInsertTier{
    "kpi_tiers.insert_tier",
    "INSERT INTO kpi_tiers (id, employee_id, valid_from, valid_to, revenue_from, pct, created_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7)"};

constexpr db::NamedStatement kDeleteTier{"kpi_tiers.delete_tier", "DELETE FROM kpi_tiers WHERE id = $1"};

}  // namespace

boost::json::array list_tiers(db::Session& s) {
    boost::json::array rows;
    for (const auto& r : s.query(kListTiers)) {
        boost::json::object o;
        o["created_at"] = r.get<std::int64_t>(0);
        o["employee_id"] = r.get<std::string>(1);
        // The key is written even without a name, as an explicit null, so each row has the same
        // set of keys; valid_to below does the same.
        if (auto name = r.get<std::optional<std::string>>(2))
            o["employee_name"] = *name;
        else
            o["employee_name"] = nullptr;
        o["id"] = r.get<std::string>(3);
        o["pct"] = r.get<double>(4);
        o["revenue_from"] = r.get<double>(5);
        o["valid_from"] = r.get<std::int64_t>(6);
        if (auto to = r.get<std::optional<std::int64_t>>(7))
            o["valid_to"] = *to;
        else
            o["valid_to"] = nullptr;
        rows.push_back(std::move(o));
    }
    return rows;
}

// Returns the window and percentage of the tier in the way, which the handler puts into its
// conflict message.
std::optional<OverlappingTier> find_overlapping_tier(db::Session& s, const std::string& employee,
                                                     const KpiTierRequest& body, std::int64_t open_end) {
    auto hit = s.query_opt(kFindOverlappingTier, employee, body.revenue_from, body.valid_from, body.valid_to, open_end);
    if (!hit) return std::nullopt;
    return OverlappingTier{hit->get<std::int64_t>(0), hit->get<std::optional<std::int64_t>>(1), hit->get<double>(2)};
}

void insert_tier(db::Session& s, const std::string& id, const std::string& employee, const KpiTierRequest& body,
                 std::int64_t now) {
    s.exec(kInsertTier, id, employee, body.valid_from, body.valid_to, body.revenue_from, body.pct, now);
}

// The handler turns a count of 0 into its 404, so deleting the same tier twice fails the second
// time.
std::int64_t delete_tier(db::Session& s, const std::string& id) { return s.exec(kDeleteTier, id); }

}  // namespace mervane::handlers::kpi_tiers_api::queries
