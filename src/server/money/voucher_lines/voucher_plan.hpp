#pragma once
// The decision of a receipt or payment save, once its transaction holds the
// locks and has read what it needs (load_voucher_context): the questions it
// must ask (the supplier's overpay, the accounts' balances) in their order,
// the header values it stores, what the stored version's allocation gives
// back, and how each debt line is allocated. No statement runs here; the
// writer (allocation.cpp, the voucher saves) carries the plan out.
//
// The open orders a line pays are not part of the context: they are locked
// and read a few at a time while the allocation runs (after the stored
// version's allocation was given back, which changes what they still owe),
// so only the choice on each order read is decided here
// (plan_named_order, plan_fifo_batch).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/accounts/account_rules.hpp"
#include "money/voucher_lines/allocation.hpp"
#include "money/voucher_lines/line_reads.hpp"
#include "money/voucher_lines/voucher_guards.hpp"
#include "money/voucher_lines/voucher_lines.hpp"

namespace mervane::voucher_lines {

// What the save read under its locks.
struct VoucherContext {
    // An edit's stored voucher (as read before the locks and compared with
    // the locked row), its version stamp, lines, allocation rows and the
    // orders the automatic credit allocated. Nothing on create.
    std::optional<VoucherSnapshot> stored;
    std::int64_t version = 0;
    std::vector<VoucherLine> stored_lines;
    std::vector<VoucherAllocationRow> stored_allocations;
    std::vector<std::string> auto_credit_orders;
    // The settings the questions depend on.
    bool block_negative_cash = false;
    bool confirm_supplier_overpay = false;
    // The supplier's current debt, when a supplier payment may ask the
    // overpay question (0 when the supplier owes nothing).
    double supplier_debt = 0;
    // Name, type and balance (the one formula of accounts) of each account
    // the save may take money out of, read while the switch is on; an
    // account that no longer exists has none.
    std::vector<std::pair<std::string, std::optional<accounts::AccountBalance>>> balances;
};

// The save as checked before its locks: the lines are prepared (codes and
// orders looked up) and the header normalized.
struct VoucherSaveRequest {
    voucher_kinds::VoucherKind kind = voucher_kinds::VoucherKind::receipt;
    std::string id;
    std::string voucher_type;
    std::optional<std::string> entity_id;
    std::string account_id;
    std::optional<std::string> description;
    bool is_opening_balance = false;
    std::vector<VoucherLine> lines;
    bool confirm_negative = false;
    bool confirm_overpay = false;
    std::int64_t now = 0;
};

// Money put on or taken off one order.
struct OrderMoney {
    std::string order_id;
    double amount = 0;
};

// Opening debt of a party moved by `delta`.
struct OpeningMove {
    std::string_view table;  // customers | suppliers
    std::string party;
    double delta = 0;
};

// Giving the stored version's allocation back, in this order: every stored
// allocation row taken off its order, the rows deleted, then the opening
// debt and the orders its lines moved without rows, in allocation order.
struct AllocationUndo {
    std::vector<OrderMoney> rows_taken_back;
    struct Step {
        std::optional<OpeningMove> opening;
        std::optional<OrderMoney> order_taken_back;
    };
    std::vector<Step> steps;
};

// How one debt line (or a tagged voucher) is allocated.
struct AllocationStep {
    enum class Kind { opening, named_order, fifo };
    Kind kind = Kind::opening;
    std::size_t line = 0;  // index into the voucher's lines
    std::string prefix;    // "Dòng n: " when the voucher has several lines
    std::optional<OpeningMove> opening;
};

struct VoucherPlan {
    double total = 0;
    DebtTag tag = DebtTag::none;
    std::optional<std::string> header_order;
    std::optional<std::string> header_code;
    std::int64_t updated_at = 0;  // an edit's new stamp
    AllocationHeader allocation;
    std::vector<AllocationStep> steps;
    std::optional<AutoCreditContext> auto_credit;
    std::optional<AllocationUndo> undo;  // an edit only
};

// Refuses, in this order: the supplier's overpay question (NeedsConfirm
// "supplier_overpay"), then the negative-balance rule of each account the
// save leaves poorer (NotFound "Tài khoản quỹ không tồn tại" for one that is
// gone). A receipt's create asks neither.
VoucherPlan plan_voucher(const VoucherSaveRequest& request, const VoucherContext& context);

// What the plan asks of the context, so that the save reads nothing it
// will not look at (an account's balance sums every voucher of that account):
// the supplier's debt only when the overpay question may be asked, and the
// balances only of the accounts the save leaves poorer.
bool plan_asks_supplier_overpay(const VoucherSaveRequest& request, bool confirm_supplier_overpay);
// Each account the save takes money out of, with the amount, in the order the
// negative-balance rule judges them: a payment's own account on create, every
// account an edit leaves poorer (netted, by trimmed id, ascending) on edit. A
// receipt's create takes money out of none.
std::vector<std::pair<std::string, double>> plan_balance_losses(const VoucherSaveRequest& request,
                                                                const std::optional<VoucherSnapshot>& stored);

// The allocation of a voucher's lines (allocate_voucher), step by step.
std::vector<AllocationStep> plan_allocation(voucher_kinds::VoucherKind kind, const AllocationHeader& header,
                                            const std::vector<VoucherLine>& lines);

// Giving back what allocate_voucher did for the stored voucher.
AllocationUndo plan_allocation_undo(voucher_kinds::VoucherKind kind, const AllocationHeader& header,
                                    const std::vector<VoucherLine>& lines,
                                    const std::vector<VoucherAllocationRow>& rows);

// A line naming its order, once the order is read under its lock: NotFound
// when it is gone, BadRequest when it is another party's or owes less than
// the line (beyond a cent).
struct NamedOrder {
    double remaining = 0;
    std::string party_id;
};
void plan_named_order(voucher_kinds::VoucherKind kind, const AllocationHeader& header, const VoucherLine& line,
                      const std::string& prefix, const std::optional<NamedOrder>& order);

// One batch of a party's open orders (oldest first), as the allocation
// locked them.
struct OpenOrder {
    std::string id;
    double remaining = 0;
    std::int64_t order_date = 0;
    std::int64_t created_at = 0;
};
struct FifoTake {
    std::string order_id;
    double amount = 0;
    bool auto_credit = false;
};
// What `left` pays of the batch, oldest first, lowering `left`; an order
// counts as automatic credit when that credit allocated it before the edit
// or it is newer than the receipt.
std::vector<FifoTake> plan_fifo_batch(double& left, const std::vector<OpenOrder>& batch,
                                      const std::optional<AutoCreditContext>& auto_credit);
// Whether money left over is more than a cent (and so still to allocate).
bool allocation_rest_counts(double rest);

}  // namespace mervane::voucher_lines
