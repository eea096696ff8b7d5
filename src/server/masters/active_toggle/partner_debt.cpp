/*
 * Passes on the debt engine's queries unchanged, so the switch-off guards follow the shared debt
 * rule.
 */
#include "masters/active_toggle/partner_debt.hpp"

#include "engines/debt/debt_sql.hpp"

namespace mervane::handlers::active_toggle_api {

std::string customer_debt_statement() { return debt::customer_debt_query(); }
std::string supplier_debt_statement() { return debt::supplier_debt_query(); }

}  // namespace mervane::handlers::active_toggle_api
