#pragma once
// Whose sale orders and customers a caller works with. A caller who holds
// neither the finance right nor the all-sales right (can_view_all_sales)
// sees and writes only their own: the orders whose employee_id is the
// caller and the customers whose sales_employee_id is the caller. A record
// with nobody in charge is nobody's own. The lists filter on this rule and
// every route that opens one such record by id asks it, so that a record a
// list hides cannot be read, changed or deleted by guessing its id.
//
// The checks read the caller's rights and the record's owner on pooled
// connections of their own; database failures throw AppError InternalError.
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::permissions {

class SalesScope {
public:
    // The caller's scope as the rights stand now (nothing is cached).
    static SalesScope of(db::Pool& pool, std::string_view user_id);

    // True when the caller works only with their own records.
    bool limited() const { return own_.has_value(); }
    // The caller's id when limited: the value a list binds to its owner
    // column. Empty when the caller sees every employee's records.
    const std::optional<std::string>& own_id() const { return own_; }
    // Whether a record whose owner column holds `owner` lies in the scope.
    bool covers(const std::optional<std::string>& owner) const;
    // The sale form may also sell to a customer nobody is in charge of.
    bool may_sell_to(const std::optional<std::string>& owner) const { return covers(owner) || !owner; }

private:
    std::optional<std::string> own_;
};

// The records the scope applies to, with their owner column.
enum class SalesRecord {
    sale_order,  // sale_orders.employee_id
    customer,    // customers.sales_employee_id
};

// For a route that reads or writes one record by id. A caller limited to
// their own records gets NotFound with the route's own `not_found` text when
// the record is missing or someone else's: to the caller it does not exist.
// Callers with the wider right pass without a read.
void require_in_sales_scope(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                            std::string_view not_found);

// The owner an update asks for: `given` false keeps the stored one; `to`
// empty when the update leaves the record with nobody in charge.
struct OwnerChange {
    bool given = false;
    std::optional<std::string> to;
};

// For an update that may rename the record's owner. For a limited caller,
// in this order: a missing record is NotFound; someone else's record that
// the update would hand to the caller (a takeover) is Forbidden; any other
// record outside the scope is NotFound; an own record handed to another
// employee, or to nobody, is Forbidden. Every other update passes.
void require_sales_owner_write(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                               const OwnerChange& change, std::string_view not_found);

}  // namespace mervane::permissions
