#pragma once
// The rules of a quotation that need no database: its displayed status, the
// line checks and money, the header-field patch of an edit, and the lot split
// and items of its conversion into a sale order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "orders/quotations/dto.hpp"
#include "orders/sales/dto.hpp"
#include "platform/core/business_time.hpp"

namespace mervane::handlers::quotations_api {

// An "open" quotation whose validity day (at UTC+7) has ended shows as
// "expired"; every other stored status shows as stored.
std::string quotation_display_status(const std::string& status, std::optional<std::int64_t> valid_until,
                                     std::int64_t now);

// The first second of the UTC+7 day holding `now`, in Unix seconds: the list
// filters compare valid_until with it, so "open" and "expired" split stored
// open rows exactly as the displayed status does.
inline std::int64_t quotation_day_start(std::int64_t now) noexcept { return core::start_of_business_day(now); }

// BadRequest with the quotation texts for the first failing check, each check
// a pass over all lines: no line, a line without product, quantity, price,
// VAT percent, discount percent, discount amount.
void validate_quotation_lines(const std::vector<QuotationItemDto>& lines);

struct QuotationLineAmounts {
    double discount_pct = 0;
    double discount_amount = 0;
    double vat_amount = 0;
    double line_total = 0;
    bool operator==(const QuotationLineAmounts&) const = default;
};
struct QuotationAmounts {
    double subtotal = 0;
    double discount_total = 0;
    double vat_total = 0;
    std::vector<QuotationLineAmounts> lines;
    double total() const noexcept { return subtotal - discount_total + vat_total; }
};
QuotationAmounts quotation_line_amounts(const std::vector<QuotationItemDto>& lines);

// Edit of an optional header text: absent keeps `current`, null clears, a text
// is trimmed and a blank one clears.
std::optional<std::string> patch_optional_text(const std::optional<std::optional<std::string>>& patch,
                                               const std::optional<std::string>& current);

// ---- conversion ---------------------------------------------------------------

// One stored line as the conversion reads it.
struct ConvertLine {
    std::string id;
    std::string product_id;
    std::string unit;
    double quantity = 0;
    double unit_price = 0;
    double discount_pct = 0;
    double discount_amount = 0;
    double vat_pct = 0;
    std::int32_t sort_order = 0;
    bool track_lot = false;
    std::string product_code;
    std::string product_name;
};

struct LotPart {
    std::string lot;
    double quantity = 0;
    bool operator==(const LotPart&) const = default;
};

// The lot split the body's line_lots gives line `position` (by its id, then
// by its position as decimal text): one part per distinct lot, in first-seen
// order, their sum checked against the line quantity. Empty when the line has
// no split. BadRequest with the conversion texts.
std::vector<LotPart> conversion_lot_split(const boost::json::value& body, const ConvertLine& line,
                                          std::size_t position);

// The body's lots entry of a product, trimmed; nothing when absent or blank.
std::optional<std::string> conversion_product_lot(const boost::json::value& body, const std::string& product_id);

// The sale items of one line: one item, or one per lot part with the line's
// discount amount shared in proportion to quantity (the last part takes what
// is left, so the shares add up exactly).
std::vector<sales_api::CreateSaleItemRequest> conversion_items(const ConvertLine& line,
                                                               const std::vector<LotPart>& split,
                                                               const std::optional<std::string>& product_lot,
                                                               const std::string& warehouse_id);

}  // namespace mervane::handlers::quotations_api
