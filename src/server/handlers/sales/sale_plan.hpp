#pragma once
// The decision of a new sale order, without a database: from the request and
// everything read for it, the stored lines and their money, the fees, the
// deposits it spends and the payment it books, or the refusal a clerk meets
// first. The reads are in sale_reads, the writes in sale_order_writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "handlers/sales/dto.hpp"
#include "handlers/sales/sale_pricing.hpp"
#include "handlers/sales/sale_rules.hpp"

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

}  // namespace mervane::handlers::sales_api
