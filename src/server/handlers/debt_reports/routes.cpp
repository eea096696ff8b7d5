/*
 * Puts the debt, statement and aging report handlers into the registry under their own function
 * names, a customer and a supplier variant of each, so that they can be looked up by text.
 */
#include "handlers/debt_reports/routes.hpp"

#include "handlers/debt_reports/handlers.hpp"

namespace mervane::handlers::debt_reports_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("customer_debt_report", customer_debt_report);
    r.emplace("supplier_debt_report", supplier_debt_report);
    r.emplace("customer_statement_report", customer_statement_report);
    r.emplace("supplier_statement_report", supplier_statement_report);
    r.emplace("customer_aging_report", customer_aging_report);
    r.emplace("supplier_aging_report", supplier_aging_report);
}

}  // namespace mervane::handlers::debt_reports_api
