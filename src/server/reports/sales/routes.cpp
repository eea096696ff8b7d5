#include "reports/sales/routes.hpp"

#include "reports/sales/handlers.hpp"

namespace mervane::handlers::sales_reports_api {

std::vector<app::Route> routes() {
    return {
        app::scope::filter({"GET", "/api/reports/kpi-paid-only", "kpi_paid_only_report", kpi_paid_only_report,
                            app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter(
            {"GET", "/api/reports/kpi", "kpi_report", kpi_report, app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/revenue-by-employee", "revenue_by_employee_report",
                            revenue_by_employee_report, app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/revenue-by-product-group", "revenue_by_product_group_report",
                            revenue_by_product_group_report, app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/sales-ranking", "sales_ranking_report", sales_ranking_report,
                            app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/sales-by-employee.csv", "sales_by_employee_csv", sales_by_employee_csv,
                            app::need::view("reports.read"), app::Work::heavy}),
    };
}

}  // namespace mervane::handlers::sales_reports_api
