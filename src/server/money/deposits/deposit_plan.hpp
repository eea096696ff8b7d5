#pragma once
// What a deposit save decides, without a database: the new deposit from its
// body and what was read for it, the pay-back or cancellation from the stored
// deposit, and whether a deposit may go. Each refuses with the same texts, in
// the same order, as the save always has; the save reads, then asks, then
// writes what it was told.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "documents/accounts/account_rules.hpp"
#include "money/deposits/dto.hpp"
#include "platform/blockers/blockers.hpp"

namespace mervane::handlers::deposits_api {

// ---- A new deposit ----------------------------------------------------------

// The creation body as sent: the record, each line's `unit` text, the price
// hold fields and the confirmation of a negative balance.
struct CreateDepositInput {
    CreateDepositRequest request;
    std::vector<std::optional<std::string>> units;
    std::optional<std::int64_t> hold_until;
    std::optional<std::int64_t> hold_days;
    bool confirm_negative = false;
};

struct DepositProduct {
    std::string base_unit;  // blank when the product has none
    std::string code;
    std::string name;
    std::set<std::string> units;  // its other units with a positive factor
};

// Everything the new deposit is decided on, read once before any lock.
struct CreateDepositContext {
    bool account_active = false;                // read only when an account is given
    std::optional<std::string> period_refusal;  // the 400 text of a closed or impossible month
    std::int64_t default_hold_days = 60;
    std::map<std::string, DepositProduct> products;  // the lines' products that exist
    bool customer_exists = false;
    bool supplier_exists = false;
};

struct PlannedDepositLine {
    std::string product_id;
    double quantity = 0;
    double unit_price = 0;
    double amount = 0;
    std::string unit;
};

struct CreateDepositPlan {
    std::int64_t deposit_date = 0;
    std::string direction;
    bool received = true;
    std::string entity_id;
    std::optional<std::string> note;
    std::int64_t hold_end = 0;
    std::vector<PlannedDepositLine> lines;
    double total_value = 0;
    double paid = 0;
    std::optional<std::string> account_id;  // stored on the deposit when one was given
    bool voucher = false;                   // the money goes into the cash book
    bool guard_outflow = false;             // money placed with a supplier leaves the account
};

// Refuses in this order: no lines, a bad quantity or price, a bad or negative
// amount, money without an account, an account that is gone, a closed month,
// a bad direction, a bad hold, then line by line a missing product or a unit
// it does not have, then a partner missing on the direction's side.
CreateDepositPlan plan_create_deposit(const CreateDepositInput& in, const CreateDepositContext& ctx, std::int64_t now);

// ---- Paying a deposit back, or cancelling it --------------------------------

struct RefundDepositBody {
    enum class Amount { absent, number, invalid };
    Amount amount_kind = Amount::absent;
    double amount = 0;
    std::optional<std::string> account_id;  // a non-blank text only
    std::optional<std::string> note;
    bool confirmed = false;
};

RefundDepositBody read_refund_deposit_body(const boost::json::value& body);

struct StoredDeposit {
    double remaining = 0;
    std::string status;
    std::string direction;
    std::string entity_id;
    std::optional<std::string> account_id;
    std::string deposit_no;
};

struct RefundDepositPlan {
    double remaining = 0;  // as read: the row lock must still see it
    double amount = 0;
    bool moves = false;  // a voucher moves the money
    std::optional<std::string> account;
    bool received = true;
    std::string entity_id;
    std::string description;
    double new_remaining = 0;
    std::string new_status;
    bool guard_outflow = false;  // money paid back to a customer leaves the account
};

// Refuses a deposit that is gone, cancelled or refunded; then a pay-back with
// nothing left or a bad amount; then an amount over what is left; then money
// without an account.
RefundDepositPlan plan_refund_deposit(const RefundDepositBody& body, const std::optional<StoredDeposit>& deposit,
                                      bool cancel);

// The deposit's remaining and status under its row lock (nothing: gone).
struct LockedDeposit {
    double remaining = 0;
    std::string status;
};

// Conflict when the deposit changed between the first read and its row lock.
void refuse_changed_deposit(const RefundDepositPlan& plan, const std::optional<LockedDeposit>& locked);

// ---- Deleting a deposit -----------------------------------------------------

struct DeleteDepositState {
    std::string status;
    std::int64_t deposit_date = 0;
    std::string deposit_no;
    blockers::BlockingDocs orders;  // sale orders that applied it
    std::int64_t paid_back_count = 0;
    double paid_back_amount = 0;
};

// Refuses a deposit that sale orders used up, one they applied, then one
// that was paid back, in that order.
void refuse_deposit_delete(const DeleteDepositState& state);

// One of the deposit's own receipts.
struct DepositVoucherMoney {
    std::string account_id;
    double amount = 0;
};

struct DeleteDepositPlan {
    std::vector<accounts::BalanceChange> changes;  // the receipts' money leaving their accounts
};

DeleteDepositPlan plan_delete_deposit(const DeleteDepositState& state,
                                      const std::vector<DepositVoucherMoney>& receipts);

// The receipts' accounts not among those already locked, in receipt order.
std::vector<std::string> accounts_locked_late(const std::vector<DepositVoucherMoney>& receipts,
                                              const std::vector<std::string>& locked);

}  // namespace mervane::handlers::deposits_api
