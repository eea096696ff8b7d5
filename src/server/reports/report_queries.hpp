#pragma once
// The query records of the report and alert routes. They only carry what the
// query string said: every member is optional (absent = the key never
// appeared; an empty text is present and empty) except `entity_id` of
// EntityDateRangeQuery. Which value an absent member takes, and how a route
// clamps a limit, belongs to the route.
//
// Dates are Unix seconds; integers are signed 64-bit, except `year` and
// `month` of PeriodQuery. In these records a raw '+' in a number is a space,
// as everywhere in a form-encoded value: "limit=+20" is refused with "invalid
// digit found in string", "limit=%2B20" is 20.
//
//   auto q = http::query_params<reports::DateRangeQuery>(req);
#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace mervane::reports {

struct DateRangeQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
};
MERVANE_RECORD(DateRangeQuery, (from_date, to_date))

struct ProductWarehouseQuery {
    std::optional<std::string> product_id;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(ProductWarehouseQuery, (product_id, warehouse_id))

struct EntityDateRangeQuery {
    std::string entity_id;  // required: a statement is always of one partner
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
};
MERVANE_RECORD(EntityDateRangeQuery, (entity_id, from_date, to_date))

struct WarehouseDateRangeQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(WarehouseDateRangeQuery, (from_date, to_date, warehouse_id))

struct DateRangeLimitQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::int64_t> limit;
};
MERVANE_RECORD(DateRangeLimitQuery, (from_date, to_date, limit))

struct PurchaseReportQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> supplier_id;
    std::optional<std::string> product_id;
    std::optional<std::int64_t> limit;
};
MERVANE_RECORD(PurchaseReportQuery, (from_date, to_date, supplier_id, product_id, limit))

struct ProductWarehouseReportQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> product_id;
    std::optional<std::string> warehouse_id;
    std::optional<std::int64_t> limit;
};
MERVANE_RECORD(ProductWarehouseReportQuery, (from_date, to_date, product_id, warehouse_id, limit))

struct AccountDateRangeQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> account_id;
};
MERVANE_RECORD(AccountDateRangeQuery, (from_date, to_date, account_id))

struct FromToQuery {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};
MERVANE_RECORD(FromToQuery, (from, to))

struct StockReportQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> warehouse_id;
    std::optional<std::string> product_id;
};
MERVANE_RECORD(StockReportQuery, (from_date, to_date, warehouse_id, product_id))

struct WarehouseQuery {
    std::optional<std::string> warehouse_id;
};
MERVANE_RECORD(WarehouseQuery, (warehouse_id))

struct SalesReportQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> customer_id;
    std::optional<std::string> employee_id;
    std::optional<std::string> product_id;
    std::optional<std::int64_t> limit;
};
MERVANE_RECORD(SalesReportQuery, (from_date, to_date, customer_id, employee_id, product_id, limit))

// The same members as EntityDateRangeQuery in another order, and `entity_id`
// optional: the debt summaries without one answer for every partner.
struct DateRangeEntityQuery {
    std::optional<std::int64_t> from_date;
    std::optional<std::int64_t> to_date;
    std::optional<std::string> entity_id;
};
MERVANE_RECORD(DateRangeEntityQuery, (from_date, to_date, entity_id))

struct PriceHistoryQuery {
    std::optional<std::int64_t> limit;
    std::optional<std::string> price_type;
    std::optional<std::string> product_code;
};
MERVANE_RECORD(PriceHistoryQuery, (limit, price_type, product_code))

struct DaysQuery {
    std::optional<std::int64_t> days;
};
MERVANE_RECORD(DaysQuery, (days))

// `buckets` is accepted and ignored by the ageing routes.
struct AgingQuery {
    std::optional<std::string> buckets;
};
MERVANE_RECORD(AgingQuery, (buckets))

struct PeriodQuery {
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> month;
};
MERVANE_RECORD(PeriodQuery, (year, month))

// Every record above reads a raw '+' in a number as a space.
#define MERVANE_REPORT_QUERY_RULE(Type)                                                                                \
    constexpr core::QueryRule mervane_query_rule(const Type*) { return core::QueryRule{.plus_is_space = true}; }
MERVANE_REPORT_QUERY_RULE(DateRangeQuery)
MERVANE_REPORT_QUERY_RULE(ProductWarehouseQuery)
MERVANE_REPORT_QUERY_RULE(EntityDateRangeQuery)
MERVANE_REPORT_QUERY_RULE(WarehouseDateRangeQuery)
MERVANE_REPORT_QUERY_RULE(DateRangeLimitQuery)
MERVANE_REPORT_QUERY_RULE(PurchaseReportQuery)
MERVANE_REPORT_QUERY_RULE(ProductWarehouseReportQuery)
MERVANE_REPORT_QUERY_RULE(AccountDateRangeQuery)
MERVANE_REPORT_QUERY_RULE(FromToQuery)
MERVANE_REPORT_QUERY_RULE(StockReportQuery)
MERVANE_REPORT_QUERY_RULE(WarehouseQuery)
MERVANE_REPORT_QUERY_RULE(SalesReportQuery)
MERVANE_REPORT_QUERY_RULE(DateRangeEntityQuery)
MERVANE_REPORT_QUERY_RULE(PriceHistoryQuery)
MERVANE_REPORT_QUERY_RULE(DaysQuery)
MERVANE_REPORT_QUERY_RULE(AgingQuery)
MERVANE_REPORT_QUERY_RULE(PeriodQuery)
#undef MERVANE_REPORT_QUERY_RULE

}  // namespace mervane::reports
