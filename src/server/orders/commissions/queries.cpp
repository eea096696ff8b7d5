/*
 * Runs the commission SQL on the caller's session and turns rows into JSON or small structs.
 * Columns are read by position, so a select list and the indexes that read it must change
 * together. Nothing here begins or commits a transaction: the row locks protect a save only while
 * the caller's transaction stays open. A group-rate save calls lock_groups first, then reads each
 * group's current period and history, and then changes periods by the id it read.
 */
#include "orders/commissions/queries.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string_view>

#include "platform/core/json_row_text.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::commissions_api::queries {

namespace {

// Each join also tests target_type, so a product rule cannot pick up a group that has the same id.
// The joins are left joins, so a rule whose target row is gone is still listed, with a null name.
constexpr db::NamedStatement kListRules{
    "commissions.list_rules", "SELECT pc.commission_type, pc.created_at, pc.id,"
                              " CASE WHEN pc.target_type = 'group' THEN NULL ELSE p.code END,"
                              " pc.target_id,"
                              " CASE WHEN pc.target_type = 'group' THEN g.name ELSE p.name END,"
                              " pc.target_type, pc.valid_from, pc.valid_to, pc.value::float8"
                              " FROM product_commissions pc"
                              " LEFT JOIN products p ON pc.target_type = 'product' AND p.id = pc.target_id"
                              " LEFT JOIN product_groups g ON pc.target_type = 'group' AND g.id = pc.target_id"
                              " ORDER BY pc.valid_from DESC"};

// Two windows meet when each starts no later than the other ends, both ends included. An existing
// rule from 100 with no end leaves [50, 99] free but collides with [50, 100]. COALESCE puts the
// open-end value in place of a null end on either side, since a comparison with null would never
// match.
constexpr db::NamedStatement kFindOverlappingRule{
    "commissions.find_overlapping_rule",
    "SELECT valid_from, valid_to, commission_type, value::float8 FROM product_commissions"
    " WHERE target_type = $1 AND target_id = $2 AND valid_from <= COALESCE($4, $5::int8)"
    " AND $3 <= COALESCE(valid_to, $5::int8) ORDER BY valid_from ASC LIMIT 1"};

constexpr db::NamedStatement kInsertRule{
    "commissions.insert_rule",
    "INSERT INTO product_commissions (id, product_id, target_type, target_id, commission_type, value,"
    " valid_from, valid_to, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"};

constexpr db::NamedStatement kDeleteRule{"commissions.delete_rule", "DELETE FROM product_commissions WHERE id = $1"};

// The lateral subquery picks at most one period per group, the latest started among those covering
// $1; ON TRUE with a left join keeps groups that have none. Reading code through to_jsonb gives
// null instead of an SQL error if the table has no such column.
constexpr db::NamedStatement kListGroupRates{
    "commissions.list_group_rates",
    "SELECT to_jsonb(g)->>'code', g.id, g.name, cur.pct::float8, cur.valid_from,"
    " (SELECT COUNT(*) FROM products p WHERE p.product_group_id = g.id)::int8"
    " FROM product_groups g"
    " LEFT JOIN LATERAL (SELECT r.pct, r.valid_from FROM group_commission_rates r"
    "   WHERE r.product_group_id = g.id AND r.valid_from <= $1 AND (r.valid_to IS NULL OR r.valid_to >= $1)"
    "   ORDER BY r.valid_from DESC LIMIT 1) cur ON TRUE"
    " ORDER BY g.name"};

// An id given twice locks its row once, and an unknown id matches nothing without an error, so
// existence needs its own check.
constexpr db::NamedStatement kLockGroups{
    "commissions.lock_groups", "SELECT id FROM product_groups WHERE id = ANY($1::text[]) ORDER BY id FOR UPDATE"};

constexpr db::NamedStatement kGroupExists{"commissions.group_exists", "SELECT 1 FROM product_groups WHERE id = $1"};

// valid_to is inclusive, so a period closed at the second before today's start no longer matches
// any time today.
constexpr db::NamedStatement kLockCurrentGroupRate{"commissions.lock_current_group_rate",
                                                   "SELECT id, pct::float8, valid_from FROM group_commission_rates"
                                                   " WHERE product_group_id = $1 AND valid_from <= $2"
                                                   " AND (valid_to IS NULL OR valid_to >= $2)"
                                                   " ORDER BY valid_from DESC LIMIT 1 FOR UPDATE"};

// Looks at periods of any date, closed ones included. That tells a group whose rate was cleared,
// where a new rate starts today, from one that never had a rate, where it starts at 0.
constexpr db::NamedStatement kGroupHasRates{"commissions.group_has_rates",
                                            "SELECT 1 FROM group_commission_rates WHERE product_group_id = $1 LIMIT 1"};

constexpr db::NamedStatement kSetGroupRatePct{"commissions.set_group_rate_pct",
                                              "UPDATE group_commission_rates SET pct = $1 WHERE id = $2"};

constexpr db::NamedStatement kDeleteGroupRate{"commissions.delete_group_rate",
                                              "DELETE FROM group_commission_rates WHERE id = $1"};

constexpr db::NamedStatement kCloseGroupRate{"commissions.close_group_rate",
                                             "UPDATE group_commission_rates SET valid_to = $1 WHERE id = $2"};

constexpr db::NamedStatement kInsertGroupRate{
    "commissions.insert_group_rate",
    "INSERT INTO group_commission_rates (id, product_group_id, pct, valid_from, valid_to,"
    " created_at) VALUES ($1, $2, $3, $4, NULL, $5)"};

}  // namespace

boost::json::array list_rules(db::Session& s) {
    boost::json::array rows;
    for (const auto& r : s.query(kListRules)) {
        boost::json::object o;
        o["commission_type"] = r.get<std::string>(0);
        o["created_at"] = r.get<std::int64_t>(1);
        o["id"] = r.get<std::string>(2);
        o["target_code"] = core::text_or_null(r, 3);
        o["target_id"] = core::text_or_null(r, 4);
        o["target_name"] = core::text_or_null(r, 5);
        o["target_type"] = r.get<std::string>(6);
        o["valid_from"] = r.get<std::int64_t>(7);
        // An open end is sent as an explicit null, so the key is present in every row.
        if (auto to = r.get<std::optional<std::int64_t>>(8))
            o["valid_to"] = *to;
        else
            o["valid_to"] = nullptr;
        o["value"] = r.get<double>(9);
        rows.push_back(std::move(o));
    }
    return rows;
}

std::optional<OverlappingRule> find_overlapping_rule(db::Session& s, const std::string& target_type,
                                                     const std::string& target_id, const CommissionRuleRequest& body,
                                                     std::int64_t open_end) {
    // A missing body.valid_to must reach the statement as null, because COALESCE there turns it
    // into open_end.
    auto hit = s.query_opt(kFindOverlappingRule, target_type, target_id, body.valid_from, body.valid_to, open_end);
    if (!hit) return std::nullopt;
    // The select order matches the field order of OverlappingRule, which this positional
    // initialisation depends on.
    return OverlappingRule{hit->get<std::int64_t>(0), hit->get<std::optional<std::int64_t>>(1),
                           hit->get<std::string>(2), hit->get<double>(3)};
}

void insert_rule(db::Session& s, const std::string& id, const std::string& target_type, const std::string& target_id,
                 const CommissionRuleRequest& body, std::int64_t now) {
    // target_id is stored for both kinds of rule; product_id gets the same id for a product and
    // null for a group.
    s.exec(kInsertRule, id, target_type == "product" ? std::optional<std::string>(target_id) : std::nullopt,
           target_type, target_id, body.commission_type, body.value, body.valid_from, body.valid_to, now);
}

std::int64_t delete_rule(db::Session& s, const std::string& id) { return s.exec(kDeleteRule, id); }

boost::json::array list_group_rates(db::Session& s, std::int64_t at) {
    boost::json::array rows;
    for (const auto& r : s.query(kListGroupRates, at)) {
        boost::json::object o;
        o["group_code"] = core::text_or_null(r, 0);
        o["group_id"] = r.get<std::string>(1);
        o["group_name"] = r.get<std::string>(2);
        // pct and valid_from come from the same lateral row, so a group with no rate in force has
        // null for both.
        if (auto pct = r.get<std::optional<double>>(3))
            o["pct"] = *pct;
        else
            o["pct"] = nullptr;
        o["product_count"] = r.get<std::int64_t>(5);
        if (auto from = r.get<std::optional<std::int64_t>>(4))
            o["valid_from"] = *from;
        else
            o["valid_from"] = nullptr;
        rows.push_back(std::move(o));
    }
    return rows;
}

// The selected ids are dropped; the call is made for its locks, which last until the caller's
// transaction ends.
void lock_groups(db::Session& s, const std::vector<std::string>& group_ids) { s.query(kLockGroups, group_ids); }

bool group_exists(db::Session& s, const std::string& group_id) {
    return s.query_opt(kGroupExists, group_id).has_value();
}

// Pass the current time as `at`, not the day start: the planner compares the returned valid_from
// with the day start to tell today's period from an older one.
std::optional<CurrentGroupRate> lock_current_group_rate(db::Session& s, const std::string& group_id, std::int64_t at) {
    auto r = s.query_opt(kLockCurrentGroupRate, group_id, at);
    if (!r) return std::nullopt;
    return CurrentGroupRate{r->get<std::string>(0), r->get<double>(1), r->get<std::int64_t>(2)};
}

bool group_has_rates(db::Session& s, const std::string& group_id) {
    return s.query_opt(kGroupHasRates, group_id).has_value();
}

void set_group_rate_pct(db::Session& s, const std::string& rate_id, double pct) {
    s.exec(kSetGroupRatePct, pct, rate_id);
}

// Used for a period that started today: closing it at the second before today would leave it
// ending before it began.
void delete_group_rate(db::Session& s, const std::string& rate_id) { s.exec(kDeleteGroupRate, rate_id); }

// valid_to is the last second covered. The save passes day_start - 1, so with a day start of
// 1'741'626'000 the old period ends at 1'741'625'999 and a new one can follow with no gap or
// overlap.
void close_group_rate(db::Session& s, const std::string& rate_id, std::int64_t valid_to) {
    s.exec(kCloseGroupRate, valid_to, rate_id);
}

void insert_group_rate(db::Session& s, const std::string& id, const std::string& group_id, double pct,
                       std::int64_t valid_from, std::int64_t now) {
    // now fills only created_at; valid_from may lie far earlier, down to 0 for a group's first
    // rate. valid_to is left null, so the new period is open.
    s.exec(kInsertGroupRate, id, group_id, pct, valid_from, now);
}

}  // namespace mervane::handlers::commissions_api::queries
