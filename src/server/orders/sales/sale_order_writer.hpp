#pragma once
// The writes of a sale order: the header, lines, stock and price history,
// fee lines, the deposits a new order spends and its pay-now receipt, through
// the document write that holds the order's locks. The decision of what to
// write is sale_plan's; the reads are sale_reads'.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/sales/create_sale_order.hpp"
#include "orders/sales/dto.hpp"
#include "orders/sales/sale_plan.hpp"
#include "orders/sales/sale_pricing.hpp"

namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::db {
class Session;
}

namespace mervane::handlers::sales_api {

// Items, 'out' movements (with their stock, through the write, which
// rebuilds their costs at commit) and sale price history of every line in a
// handful of batched statements.
void write_sale_lines(write_kit::DocumentWrite& w, std::string_view order_id, std::string_view customer_id,
                      std::int64_t order_date, std::int64_t now, const std::vector<PreparedLine>& lines);

// Fee lines of a new order (no earlier lines), in one statement.
void insert_sale_fee_lines(db::Session& tx, std::string_view order_id, const std::vector<SaleFeeLine>& lines,
                           std::int64_t now);
// Replaces the order's fee lines when fees are given (a label keeps the flag
// it was stored with) and answers the sum of the order's fee lines.
double save_sale_order_fees(db::Session& tx, std::string_view order_id,
                            const std::optional<std::vector<CreateSaleFeeRequest>>& fees, std::int64_t now,
                            const FeeLabelConfig& config);

// Who saves the new order and where it comes from.
struct NewSaleOrder {
    std::string id;
    std::string user_id;
    std::optional<std::string> quotation_id;  // a conversion marks its quotation
    bool with_costs = false;                  // the answer shows cost fields
};
// Writes the plan of a new order and commits it, or throws what the rules
// after the writes refuse (the credit limit, a quotation converted meanwhile)
// with nothing written.
CreatedSaleOrder write_sale_plan(write_kit::DocumentWrite& w, const CreateSaleOrderRequest& req,
                                 const SaleConfirmFlags& flags, const SaleContext& ctx, const SalePlan& plan,
                                 const NewSaleOrder& order);

}  // namespace mervane::handlers::sales_api
