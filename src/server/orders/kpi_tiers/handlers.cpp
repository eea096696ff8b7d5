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
#include "orders/kpi_tiers/queries.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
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
    auto c = st.pool->acquire();
    boost::json::array rows = queries::list_tiers(c);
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
    if (auto hit = queries::find_overlapping_tier(tx, employee, body, kKpiOpenEnd))
        throw AppError::conflict(commissions::kpi_overlap_message(hit->pct, hit->valid_from, hit->valid_to));
    const std::string id = core::new_ulid();
    queries::insert_tier(tx, id, employee, body, core::unix_now_seconds());
    tx.commit();
    boost::json::object o;
    o["id"] = id;
    return http::json_value_response(kpi_tier_data(std::move(o)));
}

// DELETE /api/kpi-tiers/:id
http::Response delete_kpi_tier(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    if (queries::delete_tier(c, id) == 0) throw AppError::not_found("Không tìm thấy bậc hoa hồng");
    boost::json::object o;
    o["deleted"] = true;
    return http::json_value_response(kpi_tier_data(std::move(o)));
}

}  // namespace mervane::handlers::kpi_tiers_api
