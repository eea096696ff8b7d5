#pragma once
// SQL of the quotation routes that quotation_store.cpp does not hold: the
// list, one quotation, the header writes and the guarded delete.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "orders/quotations/dto.hpp"
#include "orders/quotations/quotation_rules.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Session;
}
namespace mervane::permissions {
class SalesScope;
}

namespace mervane::handlers::quotations_api::queries {

// One page, newest first; the displayed status judged at one `now` for
// every row; a salesperson sees only the quotations they made out.
core::Page<boost::json::value> list_quotations(db::Session& s, const QuotationListQuery& q,
                                               const permissions::SalesScope& scope, std::int64_t now,
                                               const core::Paging& paging);

struct NewQuotation {
    std::string id;
    std::string quote_no;
    std::int64_t quote_date = 0;
    std::optional<std::string> employee_id;
    std::optional<std::string> warehouse_id;
    std::string created_by;
    std::int64_t now = 0;
};
// An open quotation's header with the lines' totals.
void insert_quotation(db::Session& s, const NewQuotation& n, const CreateQuotationRequest& body,
                      const QuotationAmounts& amounts);

// The header as the detail answers it, its status judged at `now`, without
// its lines; nothing for a quotation gone.
std::optional<boost::json::object> find_quotation(db::Session& s, const std::string& id, std::int64_t now);
// Its lines in their order, as the detail answers them.
boost::json::array quotation_lines(db::Session& s, const std::string& id);

// The stored header an edit decides on, locked to the commit.
struct StoredQuotation {
    std::string status;
    std::string quote_no;
    std::int64_t updated_at = 0;
    std::optional<std::string> employee_id;
    std::optional<std::string> warehouse_id;
    std::optional<std::int64_t> valid_until;
    std::optional<std::string> note;
};
std::optional<StoredQuotation> lock_quotation(db::Session& s, const std::string& id);

// The sale order the quotation became, while it exists.
struct ConvertedSale {
    std::string id;
    std::string order_no;
};
std::optional<ConvertedSale> converted_sale(db::Session& s, const std::string& id);

// The header fields an edit writes; a customer of none keeps the stored one,
// a quote date of none keeps the stored one.
struct QuotationHeader {
    std::optional<std::string> customer_id;
    std::optional<std::string> employee_id;
    std::optional<std::string> warehouse_id;
    std::optional<std::int64_t> valid_until;
    std::optional<std::string> note;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> quote_date;
};
void update_quotation(db::Session& s, const std::string& id, const QuotationHeader& h);
// The same with the totals of lines just written.
void update_quotation_with_totals(db::Session& s, const std::string& id, const QuotationHeader& h,
                                  const QuotationAmounts& amounts);
void delete_quotation_lines(db::Session& s, const std::string& id);

// One statement: the quotation unless converted, and for a limited caller
// only while it is theirs. Rows deleted.
std::int64_t delete_open_quotation(db::Session& s, const std::string& id, const permissions::SalesScope& scope);

// The number and the sale order it became (the order's number null when
// that order is gone); nothing for a quotation gone.
struct QuotationConversion {
    std::string quote_no;
    std::optional<std::string> sale_id;
    std::optional<std::string> sale_no;
};
std::optional<QuotationConversion> quotation_conversion(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::quotations_api::queries
