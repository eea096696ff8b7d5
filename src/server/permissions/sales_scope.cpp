#include "permissions/sales_scope.hpp"

#include "core/app_error.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "permissions/permission_checks.hpp"

namespace mervane::permissions {
namespace {

struct ScopedTable {
    std::string_view owner_sql;  // $1 the record id; one row, the owner column
    std::string_view takeover_refusal;
    std::string_view move_refusal;
};

const ScopedTable& scoped_table(SalesRecord record) {
    static const ScopedTable kSaleOrders{
        "SELECT employee_id FROM sale_orders WHERE id = $1",
        "Bạn không thể nhận về mình đơn bán không do bạn phụ trách.",
        "Bạn chỉ được ghi đơn bán cho chính mình — không thể chuyển đơn sang nhân viên khác hoặc bỏ trống nhân "
        "viên bán hàng."};
    static const ScopedTable kCustomers{
        "SELECT sales_employee_id FROM customers WHERE id = $1",
        "Bạn không thể nhận về mình khách hàng không do bạn phụ trách.",
        "Bạn chỉ được giữ khách mình phụ trách — không thể chuyển khách sang nhân viên khác hoặc bỏ trống người "
        "phụ trách."};
    return record == SalesRecord::sale_order ? kSaleOrders : kCustomers;
}

// The record's owner column; no value when the record is missing.
std::optional<std::optional<std::string>> sales_scope_owner(db::Pool& pool, SalesRecord record, std::string_view id) {
    try {
        auto row = pool.acquire().query_opt(scoped_table(record).owner_sql, id);
        if (!row) return std::nullopt;
        return row->get<std::optional<std::string>>(0);
    } catch (const core::AppError&) {
        throw;
    } catch (...) {
        throw core::AppError::internal_current();
    }
}

}  // namespace

SalesScope SalesScope::of(db::Pool& pool, std::string_view user_id) {
    SalesScope s;
    if (!can_view_all_sales(pool, user_id)) s.own_ = std::string(user_id);
    return s;
}

bool SalesScope::covers(const std::optional<std::string>& owner) const {
    return !own_ || (owner && *owner == *own_);
}

void require_in_sales_scope(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                            std::string_view not_found) {
    const auto scope = SalesScope::of(pool, user_id);
    if (!scope.limited()) return;
    const auto owner = sales_scope_owner(pool, record, id);
    if (!owner || !scope.covers(*owner)) throw core::AppError::not_found(std::string(not_found));
}

void require_sales_owner_write(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                               const OwnerChange& change, std::string_view not_found) {
    const auto scope = SalesScope::of(pool, user_id);
    if (!scope.limited()) return;
    const auto owner = sales_scope_owner(pool, record, id);
    if (!owner) throw core::AppError::not_found(std::string(not_found));
    const bool to_caller = change.given && change.to == scope.own_id();
    if (!scope.covers(*owner)) {
        if (to_caller) throw core::AppError::forbidden(std::string(scoped_table(record).takeover_refusal));
        throw core::AppError::not_found(std::string(not_found));
    }
    if (change.given && !to_caller) throw core::AppError::forbidden(std::string(scoped_table(record).move_refusal));
}

}  // namespace mervane::permissions
