#include "reports/debt/routes.hpp"

#include "reports/debt/handlers.hpp"

namespace mervane::handlers::debt_reports_api {

std::vector<app::Route> routes() {
    return {
        {"GET", "/api/reports/customer-aging", "customer_aging_report", customer_aging_report, app::need::view("reports.read"), app::Work::heavy},
        {"GET", "/api/reports/supplier-aging", "supplier_aging_report", supplier_aging_report, app::need::view("reports.finance"), app::Work::heavy},
        {"GET", "/api/reports/customer-debt", "customer_debt_report", customer_debt_report, app::need::view("reports.read"), app::Work::heavy},
        {"GET", "/api/reports/supplier-debt", "supplier_debt_report", supplier_debt_report, app::need::view("reports.finance"), app::Work::heavy},
        {"GET", "/api/reports/customer-statement", "customer_statement_report", customer_statement_report, app::need::view("reports.read"), app::Work::heavy},
        {"GET", "/api/reports/supplier-statement", "supplier_statement_report", supplier_statement_report, app::need::view("reports.finance"), app::Work::heavy},
    };
}

}  // namespace mervane::handlers::debt_reports_api
