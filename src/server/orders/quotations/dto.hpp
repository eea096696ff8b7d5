#pragma once
// The records of the quotation routes: the bodies clients send and the list
// query. Absent members stay absent; what a missing value means is decided by
// the handlers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::quotations_api {

// One quotation line as sent. sort_order is 32 bits because the column is: a
// larger number is refused when the body is read, never cut to its low bits.
struct QuotationItemDto {
    std::string product_id;
    std::string unit;
    double quantity = 0;
    double unit_price = 0;
    std::optional<double> discount_pct;
    std::optional<double> discount_amount;
    std::optional<double> vat_pct;
    std::optional<std::int32_t> sort_order;
};
MERVANE_RECORD(QuotationItemDto,
               (product_id, unit, quantity, unit_price, discount_pct, discount_amount, vat_pct, sort_order))

// POST /api/quotations
struct CreateQuotationRequest {
    std::string customer_id;
    std::optional<std::string> employee_id;
    std::optional<std::string> warehouse_id;
    std::optional<std::int64_t> quote_date;
    std::optional<std::int64_t> valid_until;
    std::vector<QuotationItemDto> items;
    std::optional<std::string> note;
};
MERVANE_RECORD(CreateQuotationRequest, (customer_id, employee_id, warehouse_id, quote_date, valid_until, items, note))

// PUT /api/quotations/:id. The three-state members tell "keep" (absent) from
// "clear" (null) from "set".
struct UpdateQuotationRequest {
    std::optional<std::string> customer_id;
    std::optional<std::optional<std::string>> employee_id;
    std::optional<std::optional<std::string>> warehouse_id;
    std::optional<std::int64_t> quote_date;
    std::optional<std::optional<std::int64_t>> valid_until;
    std::optional<std::vector<QuotationItemDto>> items;
    std::optional<std::optional<std::string>> note;
    std::optional<std::int64_t> expected_updated_at;
};
MERVANE_RECORD(UpdateQuotationRequest,
               (customer_id, employee_id, warehouse_id, quote_date, valid_until, items, note, expected_updated_at))

// GET /api/quotations
struct QuotationListQuery {
    std::optional<std::string> q;
    std::optional<std::string> status;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> page;
    std::optional<std::string> search;
};
MERVANE_RECORD(QuotationListQuery, (q, status, from, to, limit, offset, page, search))

struct QuotationCreated {
    std::string id;
    std::string quote_no;
};
MERVANE_RECORD(QuotationCreated, (id, quote_no))
struct QuotationCreatedAnswer {
    QuotationCreated data;
};
MERVANE_RECORD(QuotationCreatedAnswer, (data))

struct QuotationUpdated {
    std::string id;
    std::int64_t updated_at = 0;
};
MERVANE_RECORD(QuotationUpdated, (id, updated_at))
struct QuotationUpdatedAnswer {
    QuotationUpdated data;
};
MERVANE_RECORD(QuotationUpdatedAnswer, (data))

}  // namespace mervane::handlers::quotations_api
