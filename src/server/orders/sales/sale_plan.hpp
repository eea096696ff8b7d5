#pragma once
// The decision of a new sale order, without a database: from the request and
// everything read for it, the stored lines and their money, the fees, the
// deposits it spends and the payment it books, or the refusal a clerk meets
// first. The reads are in sale_reads, the writes in sale_order_writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orders/sales/dto.hpp"
#include "orders/sales/sale_pricing.hpp"
#include "orders/sales/sale_rules.hpp"
#include "platform/core/app_error.hpp"

namespace mervane::handlers::sales_api {

// Everything the decision of a new order reads.
struct SaleContext {
    SaleSettings settings;
    std::int64_t now = 0;
    std::int64_t order_date = 0;
    bool apply_deposits = false;

    // Read before the locks: their refusals come before the closed-month check.
    bool customer_found = false;
    bool no_credit = false;
    std::string customer_name;
    SaleWarehouses warehouses;  // the order's and the lines' own
    SaleMasters masters;
    // The pay-now account as first resolved, to lock it (none when refused).
    std::optional<std::string> lock_account;

    // Read under the locks.
    std::vector<UsableDepositItem> deposit_items;
    SalePricingInputs pricing;
    std::vector<ReceivedDeposit> received_deposits;  // only when the order spends deposits
    // The pay-now account resolved on the transaction, or its refusal.
    std::optional<std::string> pay_account;
    std::optional<core::AppError> pay_account_refusal;
    double debt_before = 0;
};

// The refusals of the parties, in order: NotFound "Khách hàng không tồn tại
// hoặc đã ngừng giao dịch", BadRequest "Mỗi dòng hàng phải chọn kho", then
// NotFound for the order's warehouse and for a line's own one. Answers the
// order's warehouse.
std::string check_sale_parties(const CreateSaleOrderRequest& req, const std::optional<std::string>& order_warehouse,
                               const SaleContext& ctx);

struct SaleFeeLine {
    std::string label;  // trimmed
    double amount = 0;
    bool in_pnl = false;
    bool operator==(const SaleFeeLine&) const = default;
};
// The fee lines a new order keeps: a blank label or an amount of 0 or less is dropped.
std::vector<SaleFeeLine> new_sale_fee_lines(const std::optional<std::vector<CreateSaleFeeRequest>>& fees,
                                            const FeeLabelConfig& config);

struct SalePlan {
    std::string order_warehouse;
    std::vector<PreparedLine> parts;
    double subtotal = 0;
    double discount_total = 0;
    double revenue = 0;
    double vat_total = 0;
    double extra_fee[3] = {0, 0, 0};
    bool extra_fee_in_pnl[3] = {false, false, false};
    std::vector<SaleFeeLine> fee_lines;
    double total = 0;
    // The deposits spent, in order, and the last one, which the order names.
    std::vector<DepositApplication> deposit_apps;
    double deposit_used = 0;
    std::optional<std::string> last_deposit;
    double paid = 0;
    std::optional<std::string> pay_account;  // set when paid > 0
};

// The refusals in the order a clerk meets them: the lines (product, lot,
// stock, expired lots), then the money (a deposit used with the rest unpaid,
// an over-payment), the pay-now account, and a cash-only customer left owing.
SalePlan plan_sale(const CreateSaleOrderRequest& req, const SaleConfirmFlags& flags, const std::string& order_warehouse,
                   const SaleContext& ctx);

// The stored order an edit starts from (read before its locks, and again
// under the order's row lock).
struct SaleEditHead {
    double paid = 0;
    std::string warehouse_id;
    std::string customer_id;
    std::int64_t order_date = 0;
    bool confirmed = false;
    double extra_fee_sum = 0;
    double deposit_applied = 0;
    double revenue = 0;
    double vat_total = 0;
};

// Everything the decision of an edit reads, under its locks. A rewrite of
// the lines reads the stock after the old lines gave their goods back.
struct SaleEditContext {
    SaleSettings settings;
    std::int64_t now = 0;
    SaleEditHead head;            // under the row lock
    std::string order_warehouse;  // the order's warehouse after the edit
    SaleMasters masters;          // of the new lines

    // A rewrite of the lines only.
    StoredLineKeys stored;      // what the old lines held
    SaleWarehouses warehouses;  // the order's new warehouse and the lines' own
    std::vector<UsableDepositItem> deposit_items;
    SalePricingInputs pricing;
    double stored_fee_sum = 0;  // the order's fee lines, kept when the edit names none
    double auto_credit = 0;     // the customer credit the program moved onto the order
};

struct SaleEditPlan {
    std::vector<PreparedLine> parts;  // a rewrite: the new stored lines
    double subtotal = 0;
    double discount_total = 0;
    double revenue = 0;
    double vat_total = 0;
    // The new total, when the lines or the fee lines change it.
    std::optional<double> total;
    // The order holds more than its new total: the credit the program moved
    // onto it goes back before the order is settled.
    bool undo_auto_credit = false;
};

// The edit of a stored order: the header alone (`items` absent, the total
// changing only with new fee lines) or a rewrite of the lines. Refusals in
// the order a clerk meets them: the order's new warehouse, a line's own one
// (unless the order already sold the product from it), the lines as in
// plan_sale (an inactive product or an expired lot the order already held
// passes), then a total below what was paid once the program's own credit
// is taken back.
SaleEditPlan plan_sale_edit(const UpdateSaleOrderRequest& req, const SaleConfirmFlags& flags,
                            const SaleEditContext& ctx);

}  // namespace mervane::handlers::sales_api
