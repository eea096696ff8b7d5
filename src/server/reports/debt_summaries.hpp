#pragma once
// The rows of the customer and supplier debt summaries over plain figures:
// closing balance and credit of the period, and which dormant partners are
// left out.
#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace mervane::reports {

struct CustomerDebtFigures {
    std::string id, code, name;
    bool is_active = true;
    std::optional<std::string> group_name, employee_name;
    double opening_balance = 0, period_sales = 0, period_receipts = 0, period_netting = 0, period_deposit_applied = 0,
           period_returns = 0;
};

struct SupplierDebtFigures {
    std::string id, code, name;
    bool is_active = true;
    std::optional<std::string> group_name;
    double opening_balance = 0, period_purchases = 0, period_payments = 0, period_netting = 0, period_returns = 0;
};

// Absent for an inactive partner whose every figure is within 0.01 of zero:
// an old partner with nothing going on is noise in the list; an active one
// stays even with zeros.
std::optional<boost::json::object> customer_debt_summary_row(const CustomerDebtFigures& f);
std::optional<boost::json::object> supplier_debt_summary_row(const SupplierDebtFigures& f);

}  // namespace mervane::reports
