#pragma once
// The statements that give one customer's or supplier's current debt ($1 =
// the partner id), as the shared debt rules define them.
#include <string>

namespace mervane::handlers::active_toggle_api {

std::string customer_debt_statement();
std::string supplier_debt_statement();

}  // namespace mervane::handlers::active_toggle_api
