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
#include "orders/commissions/queries.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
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
    auto c = st.pool->acquire();
    boost::json::array rows = queries::list_rules(c);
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
    if (auto hit = queries::find_overlapping_rule(tx, target_type, *target_id, body, kCommissionOpenEnd))
        throw AppError::conflict(commissions::commission_overlap_message(target_type == "group", hit->commission_type,
                                                                         hit->value, hit->valid_from, hit->valid_to));
    const std::string id = core::new_ulid();
    queries::insert_rule(tx, id, target_type, *target_id, body, core::unix_now_seconds());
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
    auto c = st.pool->acquire();
    if (queries::delete_rule(c, id) == 0) throw AppError::not_found("Không tìm thấy quy tắc hoa hồng");
    boost::json::object o;
    o["deleted"] = true;
    return http::json_value_response(commission_data(std::move(o)));
}

// GET /api/product-commissions/group-rates: every group with the rate in
// force now.
http::Response list_group_commission_rates(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::int64_t now = core::unix_now_seconds();
    auto c = st.pool->acquire();
    boost::json::array rows = queries::list_group_rates(c, now);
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
    queries::lock_groups(tx, ids);
    std::int64_t updated = 0;
    for (const auto& e : body.rates) {
        if (!queries::group_exists(tx, e.group_id)) throw AppError::not_found("Không tìm thấy nhóm sản phẩm");
        const auto new_rate = rate_brought(e.pct);
        const std::optional<CurrentGroupRate> current = queries::lock_current_group_rate(tx, e.group_id, now);
        const bool had_rows = queries::group_has_rates(tx, e.group_id);
        const auto plan = plan_group_rate(current, new_rate, had_rows, day_start);
        switch (plan.step) {
            case GroupRateStep::keep: continue;
            case GroupRateStep::replace_pct: queries::set_group_rate_pct(tx, current->id, *new_rate); break;
            case GroupRateStep::remove: queries::delete_group_rate(tx, current->id); break;
            case GroupRateStep::close:
            case GroupRateStep::insert:
                if (plan.close_current) queries::close_group_rate(tx, current->id, day_start - 1);
                if (plan.step == GroupRateStep::insert)
                    queries::insert_group_rate(tx, core::new_ulid(), e.group_id, *new_rate, plan.insert_from, now);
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
