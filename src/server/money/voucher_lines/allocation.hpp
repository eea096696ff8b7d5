#pragma once
// Applying a saved voucher's debt lines to the party's open orders or opening
// debt, and taking all of it back. One procedure serves receipts (sale orders,
// customers) and payments (purchase orders, suppliers).
//
// Concurrency: the caller holds the party's money key (voucher_party_lock_key)
// before it calls either operation. Inside, every order is read FOR UPDATE
// before its remaining amount is used, so two vouchers paying one order at
// the same moment never both spend the same remaining: the second reads what
// the first left.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/voucher_lines/voucher_lines.hpp"

namespace mervane::db {
class Session;
}
namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::voucher_lines {

struct AllocationHeader {
    std::optional<std::string> entity_id;
    std::string id;
    std::string voucher_type;  // receipt_type / payment_type
    double amount = 0;
    DebtTag tag = DebtTag::none;
    bool is_opening_balance = false;
};

// Receipts only: the sale orders whose allocations of this voucher were made
// by the automatic credit before an update, and the voucher's created_at.
struct AutoCreditContext {
    std::vector<std::string> order_ids;
    std::int64_t created_at = 0;
};

// Throws AppError NotFound / BadRequest (the line-with-an-order path) or
// db::Error; what earlier lines booked stays for the caller to roll back.
void allocate_voucher(db::Session& tx, voucher_kinds::VoucherKind kind, const AllocationHeader& header,
                      const std::vector<VoucherLine>& lines, std::int64_t now,
                      const std::optional<AutoCreditContext>& auto_credit = std::nullopt);

// Reverses everything allocate_voucher did for the stored voucher and its
// stored lines: orders, allocation rows and the opening debt.
void undo_voucher_allocations(db::Session& tx, voucher_kinds::VoucherKind kind, const AllocationHeader& header,
                              const std::vector<VoucherLine>& lines, std::int64_t now);

struct AllocationStep;
struct AllocationUndo;

// The same two on a document write, from a plan (voucher_plan.hpp): every
// order's paid, remaining and status through the write's settle().
void write_allocation(write_kit::DocumentWrite& w, voucher_kinds::VoucherKind kind, const AllocationHeader& header,
                      const std::vector<VoucherLine>& lines, const std::vector<AllocationStep>& steps, std::int64_t now,
                      const std::optional<AutoCreditContext>& auto_credit = std::nullopt);
void write_allocation_undo(write_kit::DocumentWrite& w, voucher_kinds::VoucherKind kind, std::string_view voucher_id,
                           const AllocationUndo& undo, std::int64_t now);

inline void allocate_receipt(db::Session& tx, const AllocationHeader& h, const std::vector<VoucherLine>& lines,
                             std::int64_t now, const std::optional<AutoCreditContext>& auto_credit = std::nullopt) {
    allocate_voucher(tx, voucher_kinds::VoucherKind::receipt, h, lines, now, auto_credit);
}
inline void allocate_payment(db::Session& tx, const AllocationHeader& h, const std::vector<VoucherLine>& lines,
                             std::int64_t now) {
    allocate_voucher(tx, voucher_kinds::VoucherKind::payment, h, lines, now);
}
inline void undo_receipt_allocations(db::Session& tx, const AllocationHeader& h, const std::vector<VoucherLine>& lines,
                                     std::int64_t now) {
    undo_voucher_allocations(tx, voucher_kinds::VoucherKind::receipt, h, lines, now);
}
inline void undo_payment_allocations(db::Session& tx, const AllocationHeader& h, const std::vector<VoucherLine>& lines,
                                     std::int64_t now) {
    undo_voucher_allocations(tx, voucher_kinds::VoucherKind::payment, h, lines, now);
}

// Refuses what the allocation could not place: a line's order that does not
// exist (NotFound with the allocation's text) and, on a customer or supplier
// voucher, a party that does not exist (NotFound "Không tìm thấy khách hàng" /
// "Không tìm thấy nhà cung cấp"), whose money would otherwise count for
// nobody. Reads without locks, before the voucher's transaction.
void check_voucher_references(db::Session& s, voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                              const std::optional<std::string>& entity_id, const std::vector<VoucherLine>& lines);

// The money key of the party whose orders or opening debt a voucher of this
// kind and type moves; nothing for a voucher without a party. Taken after the
// account keys and before the voucher's own row.
std::optional<std::int64_t> voucher_party_lock_key(voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                                                   const std::optional<std::string>& entity_id);
// Whether that party is a customer (else a supplier).
bool voucher_party_is_customer(voucher_kinds::VoucherKind kind, std::string_view voucher_type);

// The stored order link a header-only update keeps when it names no order.
struct KeptLinkInput {
    std::optional<std::string> request_order_id;
    DebtTag request_tag = DebtTag::none;
    bool fee_is_expense = true;
    std::optional<std::string> request_expense_code_id;
    bool is_opening_balance = false;
    std::string voucher_type;
    std::optional<std::string> entity_id;
    std::optional<std::vector<std::string>> allocate_to_orders;
    std::optional<std::string> stored_entity_id;
    std::optional<std::string> stored_order_id;
};
std::optional<std::string> kept_order_link(voucher_kinds::VoucherKind kind, const KeptLinkInput& in);

}  // namespace mervane::voucher_lines
