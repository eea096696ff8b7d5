#pragma once
// The one save and the one deletion of a return, for customer and supplier
// returns alike, over the kind that names their tables, texts and the way
// their goods move (a customer's return brings goods in, a return to the
// supplier sends them out). A handler reads its body into the one input
// below and hands it here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "orders/returns/return_requests.hpp"
#include "orders/returns/return_save_steps.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::permissions {
class SalesScope;
}

namespace mervane::returns {

// A request line of either kind: `price` is the sale return's unit_price or
// the supplier return's cost_price.
struct ReturnLine {
    std::string product_id;
    std::optional<std::string> unit;
    double quantity = 0;
    double price = 0;
    std::optional<std::string> warehouse_id;
    std::optional<std::string> lot_serial;
    std::optional<double> vat_pct;
};

// A request of either kind: the source order and the partner are the sale
// order and customer, or the purchase order and supplier.
struct ReturnInput {
    std::optional<std::int64_t> return_date;
    std::optional<std::string> order_id;
    std::optional<std::string> partner_id;
    std::string warehouse_id;
    std::vector<ReturnLine> items;
    std::optional<std::string> note;
};
ReturnInput return_input(CreateSaleReturnRequest request);
ReturnInput return_input(CreatePurchaseReturnRequest request);

// Create, or edit (undo the stored return and save the new content under the
// same id and number), in one transaction. {"data": {"id", "return_no"}};
// every refusal is an AppError.
// A customer return takes the caller's sales scope: the return, its order
// and its customer are decided on under the locks.
boost::json::value save_return(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                               ReturnInput input, const std::optional<ReturnEdit>& edit,
                               const permissions::SalesScope* scope = nullptr);

// DELETE of a stored return: its goods move back, its order gets its cut
// back, the rows go; one transaction. {"message": "Đã xoá phiếu trả hàng"}.
boost::json::value delete_return(db::Pool& pool, const std::string& user_id, const ReturnSaveKind& kind,
                                 const std::string& id, const permissions::SalesScope* scope = nullptr);

}  // namespace mervane::returns
