// Deposits as the deposit page and the sale form read them: the list, one
// deposit with what sale orders took of its lines, and the open deposits of
// a customer with the prices they still hold.
#include "money/deposits/handlers.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "money/deposits/deposit_reads.hpp"
#include "money/deposits/deposit_rules.hpp"
#include "money/deposits/dto.hpp"
#include "money/deposits/queries.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

// GET /api/deposits
http::Response list_deposits(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<DepositListQuery>(req);
    // A negative limit is an empty page, never a statement the database
    // refuses; the offset saturates instead of overflowing.
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);
    // A salesperson lists the deposits of their own customers only.
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    const auto page = queries::list_deposits(c, q, scope, paging);
    return http::page_response(page, core::PageEcho::total_page_limit);
}

// GET /api/deposits/:id
http::Response get_deposit(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    scope.require_sees(c, permissions::SalesRecord::deposit, id, kDepositGone);
    auto head = queries::find_deposit(c, id);
    if (!head) throw AppError::not_found(std::string(kDepositGone));
    DepositRow deposit = std::move(*head);

    const auto lines = queries::deposit_lines(c, id);
    struct LineExtra {
        std::optional<std::string> unit;
        double used_qty = 0;
    };
    std::vector<LineExtra> extras;
    deposit.items.emplace();
    for (const auto& line : lines) {
        const auto factor = deposits::deposit_unit_factor(c, line.row.product_id, line.unit.value_or(""));
        extras.push_back({line.unit, line.used_base / factor.value_or(1.0)});
        deposit.items->push_back(line.row);
    }
    auto order_list = queries::deposit_orders(c, id);
    auto refund_list = queries::deposit_refunds(c, id);

    boost::json::value v = boost::json::parse(core::encode_json(deposit));
    auto& items = v.as_object()["items"].as_array();
    for (std::size_t i = 0; i < items.size() && i < extras.size(); ++i) {
        auto& o = items[i].as_object();
        const double quantity = deposit.items->at(i).quantity;
        o["unit"] = extras[i].unit ? boost::json::value(*extras[i].unit) : boost::json::value(nullptr);
        o["used_qty"] = core::finite_or_null(extras[i].used_qty);
        o["remaining_qty"] = core::finite_or_null(std::max(quantity - extras[i].used_qty, 0.0));
    }
    v.as_object()["orders"] = std::move(order_list);
    v.as_object()["refunds"] = std::move(refund_list);
    boost::json::object answer;
    answer["data"] = std::move(v);
    return http::json_value_response(answer);
}

// GET /api/sales/deposit-preview/:customer_id
http::Response deposit_preview(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string customer_id(req.param("customer_id"));
    // The sale form's view of the customer's deposits: refused as the form's
    // customer information is for a customer in a colleague's charge.
    if (const auto scope = permissions::SalesScope::of(*st.pool, user.id()); scope.limited()) {
        auto c = st.pool->acquire();
        if (auto owner = queries::customer_owner(c, customer_id); owner && !scope.may_sell_to(owner->sales_employee_id))
            throw core::AppError::forbidden("Khách này do nhân viên khác phụ trách");
    }
    const auto q = http::query_params<DepositPreviewQuery>(req);
    const std::int64_t at = q.order_date.value_or(auth::unix_now());
    auto c = st.pool->acquire();
    auto list = queries::open_deposits(c, customer_id, at);
    boost::json::object answer;
    answer["data"] = boost::json::object{{"deposits", std::move(list)}};
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::deposits_api
