/*
 * Judges an opening entry and works out its effect from values already read, touching no database.
 * The check runs before the locks on the request and catalogue facts; the plan is made afterwards
 * from the row read under the stock lock, and the handler then carries it out.
 */
#include "stock/opening/opening_plan.hpp"

#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::opening_stocks_api {

using core::AppError;

namespace {

// Nothing below this moves into the ledger.
constexpr double kOpeningPlanEpsilon = 2.220446049250313e-16;

}  // namespace

void check_opening_entry(const UpsertOpeningStockRequest& body, const std::optional<std::string>& lot,
                         const OpeningEntryFacts& facts) {
    if (!facts.product_tracks_lot) throw AppError::not_found("Không tìm thấy mặt hàng");
    if (!facts.warehouse_found) throw AppError::not_found("Không tìm thấy kho");
    // NaN compares false with `< 0`, so finiteness is tested separately.
    if (!std::isfinite(body.quantity) || body.quantity < 0)
        throw AppError::bad_request("Số lượng tồn đầu kỳ không được âm");
    if (!std::isfinite(body.unit_cost) || body.unit_cost < 0)
        throw AppError::bad_request("Giá vốn tồn đầu kỳ không được âm");
    // Dereferencing is valid here because a missing product was refused above.
    if (*facts.product_tracks_lot && !lot)
        throw AppError::bad_request("Hàng theo dõi theo lô/serial — bắt buộc nhập Lô/Serial");
}

OpeningPlan plan_opening(const UpsertOpeningStockRequest& body, const std::optional<std::string>& lot,
                         const OpeningEntryFacts& facts, const std::optional<OpeningStoredRow>& stored, bool sees_cost,
                         bool allow_negative, const std::string& new_id) {
    OpeningPlan plan;
    const auto entered_unit = core::non_blank(body.unit);
    if (entered_unit) plan.unit = core::trimmed(*entered_unit);
    const double factor = facts.factor > 0 ? facts.factor : 1;
    plan.base_qty = body.quantity * factor;
    // Cost divides where quantity multiplies, keeping the total: 2 boxes of 12 at 120 become 24 at
    // 10, still 240.
    plan.base_cost = body.unit_cost / factor;
    const double previous = stored ? stored->quantity : 0.0;
    if (stored && !sees_cost) plan.base_cost = stored->unit_cost;
    plan.update = stored.has_value();
    plan.id = stored ? stored->id : new_id;
    // Zero for a new row, so the key is present in the snapshot either way.
    plan.previous = {{checks::LotKey{body.product_id, body.warehouse_id, core::lot_text(lot)}, previous}};
    plan.post = plan.base_qty > kOpeningPlanEpsilon;
    plan.stamp_expiry = !plan.post && body.expires_at.has_value();
    // Compared in base units: 4 over a stored 10 gives -6 and is checked.
    plan.check_shrink = !allow_negative && plan.base_qty - previous < 0;
    return plan;
}

}  // namespace mervane::handlers::opening_stocks_api
