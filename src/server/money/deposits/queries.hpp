#pragma once
// SQL of the deposit read routes: the list, one deposit's lines, orders and
// refunds, and the sale form's preview of a customer's open deposits.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "money/deposits/dto.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Session;
}
namespace mervane::permissions {
class SalesScope;
}

namespace mervane::handlers::deposits_api::queries {

// One page, newest first, the deposits of the caller's own customers only
// for a salesperson.
core::Page<DepositRow> list_deposits(db::Session& s, const DepositListQuery& q, const permissions::SalesScope& scope,
                                     const core::Paging& paging);

std::optional<DepositRow> find_deposit(db::Session& s, const std::string& id);

// A line with its unit (the product's when the line names none) and what
// sale orders drew of it in base units, in one statement.
struct DepositLine {
    DepositItemRow row;
    std::optional<std::string> unit;
    double used_base = 0;
};
std::vector<DepositLine> deposit_lines(db::Session& s, const std::string& deposit_id);

// The sale orders that drew on the deposit, oldest first, and its refund
// vouchers by date, rows as the detail answers them.
boost::json::array deposit_orders(db::Session& s, const std::string& deposit_id);
boost::json::array deposit_refunds(db::Session& s, const std::string& deposit_id);

// The salesperson in charge of a customer (null for none); nothing for a
// customer gone.
struct CustomerOwner {
    std::optional<std::string> sales_employee_id;
};
std::optional<CustomerOwner> customer_owner(db::Session& s, const std::string& customer_id);

// The customer's open received deposits, oldest first, each with the
// products of its lines and the price slots still left at `at` (a sale order
// being edited counts its own draws as used), as the preview answers them.
boost::json::array open_deposits(db::Session& s, const std::string& customer_id, std::int64_t at);

}  // namespace mervane::handlers::deposits_api::queries
