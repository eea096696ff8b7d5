// Commission rules per product and product group, and the dated commission
// percentage of each product group. Rules are never edited: a change is a
// delete and a new rule, and no two windows of one target may meet.
#include "orders/commissions/handlers.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "orders/commissions/commission_rules.hpp"
#include "orders/commissions/commission_texts.hpp"
#include "orders/commissions/dto.hpp"
#include "orders/commissions/group_rate_plan.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_row_text.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::commissions_api {

using core::AppError;

namespace {

constexpr std::int64_t kCommissionOpenEnd = 9'223'372'036'854'775'807;

boost::json::value commission_data(boost::json::value v) {
    boost::json::object o;
    o["data"] = std::move(v);
    return o;
}

}  // namespace

// GET /api/product-commissions
http::Response list_product_commissions(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    boost::json::array rows;
    auto c = st.pool->acquire();
    for (const auto& r : c.query("SELECT pc.commission_type, pc.created_at, pc.id,"
                                 " CASE WHEN pc.target_type = 'group' THEN NULL ELSE p.code END,"
                                 " pc.target_id,"
                                 " CASE WHEN pc.target_type = 'group' THEN g.name ELSE p.name END,"
                                 " pc.target_type, pc.valid_from, pc.valid_to, pc.value::float8"
                                 " FROM product_commissions pc"
                                 " LEFT JOIN products p ON pc.target_type = 'product' AND p.id = pc.target_id"
                                 " LEFT JOIN product_groups g ON pc.target_type = 'group' AND g.id = pc.target_id"
                                 " ORDER BY pc.valid_from DESC")) {
        boost::json::object o;
        o["commission_type"] = r.get<std::string>(0);
        o["created_at"] = r.get<std::int64_t>(1);
        o["id"] = r.get<std::string>(2);
        o["target_code"] = core::text_or_null(r, 3);
        o["target_id"] = core::text_or_null(r, 4);
        o["target_name"] = core::text_or_null(r, 5);
        o["target_type"] = r.get<std::string>(6);
        o["valid_from"] = r.get<std::int64_t>(7);
        if (auto to = r.get<std::optional<std::int64_t>>(8))
            o["valid_to"] = *to;
        else
            o["valid_to"] = nullptr;
        o["value"] = r.get<double>(9);
        rows.push_back(std::move(o));
    }
    return http::json_value_response(commission_data(std::move(rows)));
}

// POST /api/product-commissions
http::Response create_product_commission(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<CommissionRuleRequest>(req);
    if (body.commission_type != "pct" && body.commission_type != "fixed")
        throw AppError::bad_request("commission_type phải là 'pct' hoặc 'fixed'");
    if (body.value < 0) throw AppError::bad_request("Giá trị hoa hồng không được âm");
    if (body.valid_to && *body.valid_to < body.valid_from)
        throw AppError::bad_request("Ngày kết thúc phải sau hoặc bằng ngày bắt đầu");
    const std::string target_type = body.target_type.value_or("product");
    if (target_type != "product" && target_type != "group")
        throw AppError::bad_request("target_type phải là 'product' hoặc 'group'");
    // A given target_id is the target even when blank: the older product_id
    // never overrides what the form sent under the newer name.
    const std::optional<std::string> target_id = body.target_id ? body.target_id : body.product_id;
    if (!target_id || core::is_blank(*target_id)) throw AppError::bad_request("Phải chọn sản phẩm hoặc nhóm sản phẩm");

    // The check and the insert run under one key per target, so two saves
    // for one product cannot both find the window free.
    db::Tx tx = st.pool->begin();
    tx.advisory_lock(commissions::commission_target_lock_key(target_type, *target_id));
    if (target_type == "product" && !named_refs::hold_named_row(tx, named_refs::RefTable::product, *target_id))
        throw AppError::bad_request(fmt::format("Sản phẩm '{}' không tồn tại", *target_id));
    if (auto hit = tx.query_opt("SELECT valid_from, valid_to, commission_type, value::float8 FROM product_commissions"
                                " WHERE target_type = $1 AND target_id = $2 AND valid_from <= COALESCE($4, $5::int8)"
                                " AND $3 <= COALESCE(valid_to, $5::int8) ORDER BY valid_from ASC LIMIT 1",
                                target_type, *target_id, body.valid_from, body.valid_to, kCommissionOpenEnd))
        throw AppError::conflict(commissions::commission_overlap_message(
            target_type == "group", hit->get<std::string>(2), hit->get<double>(3), hit->get<std::int64_t>(0),
            hit->get<std::optional<std::int64_t>>(1)));
    const std::string id = core::new_ulid();
    tx.exec("INSERT INTO product_commissions (id, product_id, target_type, target_id, commission_type, value,"
            " valid_from, valid_to, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
            id, target_type == "product" ? target_id : std::optional<std::string>(), target_type, *target_id,
            body.commission_type, body.value, body.valid_from, body.valid_to, core::unix_now_seconds());
    tx.commit();
    boost::json::object o;
    o["id"] = id;
    return http::json_value_response(commission_data(std::move(o)));
}

// DELETE /api/product-commissions/:id. Amounts already computed on sale
// orders stay as they were.
http::Response delete_product_commission(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    if (st.pool->acquire().exec("DELETE FROM product_commissions WHERE id = $1", id) == 0)
        throw AppError::not_found("Không tìm thấy quy tắc hoa hồng");
    boost::json::object o;
    o["deleted"] = true;
    return http::json_value_response(commission_data(std::move(o)));
}

// GET /api/product-commissions/group-rates: every group with the rate in
// force now.
http::Response list_group_commission_rates(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::int64_t now = core::unix_now_seconds();
    boost::json::array rows;
    for (const auto& r : st.pool->acquire().query(
             "SELECT to_jsonb(g)->>'code', g.id, g.name, cur.pct::float8, cur.valid_from,"
             " (SELECT COUNT(*) FROM products p WHERE p.product_group_id = g.id)::int8"
             " FROM product_groups g"
             " LEFT JOIN LATERAL (SELECT r.pct, r.valid_from FROM group_commission_rates r"
             "   WHERE r.product_group_id = g.id AND r.valid_from <= $1 AND (r.valid_to IS NULL OR r.valid_to >= $1)"
             "   ORDER BY r.valid_from DESC LIMIT 1) cur ON TRUE"
             " ORDER BY g.name",
             now)) {
        boost::json::object o;
        o["group_code"] = core::text_or_null(r, 0);
        o["group_id"] = r.get<std::string>(1);
        o["group_name"] = r.get<std::string>(2);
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
    return http::json_value_response(commission_data(std::move(rows)));
}

// PUT /api/product-commissions/group-rates: all entries or none.
http::Response save_group_commission_rates(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<GroupRatesSaveRequest>(req);
    if (!permissions::has_feature(*st.pool, user.id(), "admin.system_config"))
        throw AppError::forbidden("Chỉ người có quyền Cấu hình hệ thống mới đổi được % hoa hồng theo nhóm hàng.");
    for (const auto& e : body.rates)
        if (rate_out_of_range(e.pct)) throw AppError::bad_request("Phần trăm hoa hồng phải từ 0 đến 100");
    const std::int64_t now = core::unix_now_seconds();
    const std::int64_t day_start = start_of_business_day(now);

    db::Tx tx = st.pool->begin();
    // The groups' own rows are locked first, in id order, so that two saves
    // of one group queue even when it has no open period to lock yet, and
    // never wait on each other in a circle.
    std::vector<std::string> ids;
    for (const auto& e : body.rates) ids.push_back(e.group_id);
    tx.query("SELECT id FROM product_groups WHERE id = ANY($1::text[]) ORDER BY id FOR UPDATE", ids);
    std::int64_t updated = 0;
    for (const auto& e : body.rates) {
        if (!tx.query_opt("SELECT 1 FROM product_groups WHERE id = $1", e.group_id))
            throw AppError::not_found("Không tìm thấy nhóm sản phẩm");
        const auto new_rate = rate_brought(e.pct);
        std::optional<CurrentGroupRate> current;
        if (auto r = tx.query_opt("SELECT id, pct::float8, valid_from FROM group_commission_rates"
                                  " WHERE product_group_id = $1 AND valid_from <= $2"
                                  " AND (valid_to IS NULL OR valid_to >= $2)"
                                  " ORDER BY valid_from DESC LIMIT 1 FOR UPDATE",
                                  e.group_id, now))
            current = CurrentGroupRate{r->get<std::string>(0), r->get<double>(1), r->get<std::int64_t>(2)};
        const bool had_rows =
            tx.query_opt("SELECT 1 FROM group_commission_rates WHERE product_group_id = $1 LIMIT 1", e.group_id)
                .has_value();
        const auto plan = plan_group_rate(current, new_rate, had_rows, day_start);
        switch (plan.step) {
            case GroupRateStep::keep: continue;
            case GroupRateStep::replace_pct:
                tx.exec("UPDATE group_commission_rates SET pct = $1 WHERE id = $2", *new_rate, current->id);
                break;
            case GroupRateStep::remove: tx.exec("DELETE FROM group_commission_rates WHERE id = $1", current->id); break;
            case GroupRateStep::close:
            case GroupRateStep::insert:
                if (plan.close_current)
                    tx.exec("UPDATE group_commission_rates SET valid_to = $1 WHERE id = $2", day_start - 1,
                            current->id);
                if (plan.step == GroupRateStep::insert)
                    tx.exec("INSERT INTO group_commission_rates (id, product_group_id, pct, valid_from, valid_to,"
                            " created_at) VALUES ($1, $2, $3, $4, NULL, $5)",
                            core::new_ulid(), e.group_id, *new_rate, plan.insert_from, now);
                break;
        }
        ++updated;
    }
    tx.commit();
    boost::json::object o;
    o["updated"] = updated;
    return http::json_value_response(commission_data(std::move(o)));
}

}  // namespace mervane::handlers::commissions_api
