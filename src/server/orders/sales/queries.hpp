#pragma once
// SQL of the sale order routes that sale_reads.cpp does not hold: the list,
// the printed order's returns and customer check, and the sale form's
// customer panel.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "orders/sales/dto.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Session;
}
namespace mervane::permissions {
class SalesScope;
}

namespace mervane::handlers::sales_api::queries {

// One page of the list; a limited clerk sees only the orders they sold.
core::Page<boost::json::value> list_sales(db::Session& s, const SaleListQuery& q, const permissions::SalesScope& scope,
                                          const core::Paging& paging);

// The rest of the transaction reads one snapshot and writes nothing.
void read_only_snapshot(db::Session& s);

// What the order's returns took off its stored total and revenue.
struct ReturnedFigures {
    double total = 0;
    double revenue = 0;
};
ReturnedFigures returned_figures(db::Session& s, const std::string& sale_order_id);

// Whether the customer is in the user's charge.
bool customer_in_charge_of(db::Session& s, const std::string& customer_id, const std::string& user_id);

// The customer's code (blank for none), name, credit days (0 for none) and
// salesperson in charge; nothing for a customer gone.
struct CustomerPanel {
    std::string code;
    std::string name;
    std::int64_t credit_days = 0;
    std::optional<std::string> sales_employee_id;
};
std::optional<CustomerPanel> customer_panel(db::Session& s, const std::string& customer_id);

}  // namespace mervane::handlers::sales_api::queries
