#include "reports/debt/routes.hpp"

#include "reports/debt/handlers.hpp"

namespace mervane::handlers::debt_reports_api {

std::vector<app::Route> routes() {
    return {
        app::scope::filter({"GET", "/api/reports/customer-aging", "customer_aging_report", customer_aging_report,
                            app::need::view("reports.read"), app::Work::heavy}),
        app::scope::outside("suppliers (finance right, which includes the all-sales right)",
                            {"GET", "/api/reports/supplier-aging", "supplier_aging_report", supplier_aging_report,
                             app::need::view("reports.finance"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/customer-debt", "customer_debt_report", customer_debt_report,
                            app::need::view("reports.read"), app::Work::heavy}),
        app::scope::outside("suppliers (finance right, which includes the all-sales right)",
                            {"GET", "/api/reports/supplier-debt", "supplier_debt_report", supplier_debt_report,
                             app::need::view("reports.finance"), app::Work::heavy}),
        app::scope::by_id({"GET", "/api/reports/customer-statement", "customer_statement_report",
                           customer_statement_report, app::need::view("reports.read"), app::Work::heavy}),
        app::scope::outside("suppliers (finance right, which includes the all-sales right)",
                            {"GET", "/api/reports/supplier-statement", "supplier_statement_report",
                             supplier_statement_report, app::need::view("reports.finance"), app::Work::heavy}),
    };
}

}  // namespace mervane::handlers::debt_reports_api
