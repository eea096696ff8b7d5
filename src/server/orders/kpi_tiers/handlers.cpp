// Revenue tiers of one employee: while a tier is valid, revenue that reaches
// its threshold earns its percentage. Tiers are created and deleted, never
// changed; two tiers of one employee at the same threshold never share an
// instant.
#include "orders/kpi_tiers/handlers.hpp"

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "orders/commissions/commission_rules.hpp"
#include "orders/commissions/commission_texts.hpp"
#include "orders/kpi_tiers/dto.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::kpi_tiers_api {

using core::AppError;

namespace {

constexpr std::int64_t kKpiOpenEnd = 9'223'372'036'854'775'807;

boost::json::value kpi_tier_data(boost::json::value v) {
    boost::json::object o;
    o["data"] = std::move(v);
    return o;
}

}  // namespace

// GET /api/kpi-tiers
http::Response list_kpi_tiers(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    boost::json::array rows;
    for (const auto& r : st.pool->acquire().query(
             "SELECT t.created_at, t.employee_id, u.full_name, t.id, t.pct::float8, t.revenue_from::float8,"
             " t.valid_from, t.valid_to FROM kpi_tiers t LEFT JOIN local_users u ON u.id = t.employee_id"
             " ORDER BY t.valid_from DESC, t.revenue_from DESC")) {
        boost::json::object o;
        o["created_at"] = r.get<std::int64_t>(0);
        o["employee_id"] = r.get<std::string>(1);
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
    return http::json_value_response(kpi_tier_data(std::move(rows)));
}

// POST /api/kpi-tiers
http::Response create_kpi_tier(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<KpiTierRequest>(req);
    const std::string employee = core::trimmed(body.employee_id);
    if (employee.empty()) throw AppError::bad_request("Phải chọn nhân viên");
    if (body.revenue_from < 0) throw AppError::bad_request("Ngưỡng doanh thu không được âm");
    if (body.pct < 0) throw AppError::bad_request("Phần trăm hoa hồng không được âm");
    if (body.valid_to && *body.valid_to < body.valid_from)
        throw AppError::bad_request("Ngày kết thúc phải sau hoặc bằng ngày bắt đầu");

    // One key per employee around the check and the insert: two clerks
    // adding the same tier at once cannot both find the window free.
    db::Tx tx = st.pool->begin();
    tx.advisory_lock(commissions::kpi_employee_lock_key(employee));
    named_refs::require_named_employee(tx, employee);
    if (auto hit = tx.query_opt("SELECT valid_from, valid_to, pct::float8 FROM kpi_tiers"
                                " WHERE employee_id = $1 AND abs(revenue_from - $2::float8) < 0.5"
                                " AND valid_from <= COALESCE($4, $5::int8) AND $3 <= COALESCE(valid_to, $5::int8)"
                                " ORDER BY valid_from ASC LIMIT 1",
                                employee, body.revenue_from, body.valid_from, body.valid_to, kKpiOpenEnd))
        throw AppError::conflict(commissions::kpi_overlap_message(hit->get<double>(2), hit->get<std::int64_t>(0),
                                                                  hit->get<std::optional<std::int64_t>>(1)));
    const std::string id = core::new_ulid();
    tx.exec("INSERT INTO kpi_tiers (id, employee_id, valid_from, valid_to, revenue_from, pct, created_at)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7)",
            id, employee, body.valid_from, body.valid_to, body.revenue_from, body.pct, core::unix_now_seconds());
    tx.commit();
    boost::json::object o;
    o["id"] = id;
    return http::json_value_response(kpi_tier_data(std::move(o)));
}

// DELETE /api/kpi-tiers/:id
http::Response delete_kpi_tier(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    if (st.pool->acquire().exec("DELETE FROM kpi_tiers WHERE id = $1", id) == 0)
        throw AppError::not_found("Không tìm thấy bậc hoa hồng");
    boost::json::object o;
    o["deleted"] = true;
    return http::json_value_response(kpi_tier_data(std::move(o)));
}

}  // namespace mervane::handlers::kpi_tiers_api
