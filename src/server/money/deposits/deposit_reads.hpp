#pragma once
// What the deposit routes read: the statement of deposit headers with their
// partner's and account's names (the list and the detail share it), and what
// each deposit save decides on, read in a few statements, never one a line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money/deposits/deposit_plan.hpp"
#include "money/deposits/dto.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Row;
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::handlers::deposits_api {

// 17 columns; callers append " WHERE …" and their ordering.
inline constexpr std::string_view kDepositSelectSql =
    "SELECT d.id, d.deposit_no, d.deposit_date, d.direction, d.entity_id, d.account_id, d.total_value, d.paid_amount,"
    " d.used_amount, d.remaining, d.status, d.note, d.created_by, d.created_at, COALESCE(c.name, s.name) AS "
    "entity_name,"
    " a.name AS account_name, d.price_hold_until"
    " FROM deposits d"
    " LEFT JOIN customers c ON d.direction = 'received' AND d.entity_id = c.id"
    " LEFT JOIN suppliers s ON d.direction = 'paid' AND d.entity_id = s.id"
    " LEFT JOIN accounts a ON d.account_id = a.id";

// Columns by position; items left none.
DepositRow deposit_from_row(const db::Row& r);

inline constexpr std::string_view kDepositGone = "Phiếu cọc không tồn tại (có thể đã bị xoá)";

// The account, the month of `deposit_date`, the lines' products with their
// units, and the partner on either side, in one statement per table.
CreateDepositContext load_create_deposit_context(db::Session& db, const CreateDepositInput& in,
                                                 std::int64_t deposit_date, const shop_settings::ShopSettings& shop);

// The deposit a pay-back or cancellation starts from.
std::optional<StoredDeposit> read_stored_deposit(db::Session& db, std::string_view id);
// Its remaining and status under its row lock, held to the commit.
std::optional<LockedDeposit> lock_deposit_row(db::Tx& tx, std::string_view id);

// The deposit with what stands in the way of its deletion; locked to the
// commit with `for_update`.
std::optional<DeleteDepositState> read_deposit_delete_state(db::Session& db, std::string_view id, bool for_update);

// The LIKE pattern of the deposit's own vouchers, the id taken literally.
std::string deposit_voucher_pattern(std::string_view id);
// The deposit's own receipts (their description carries the pattern).
std::vector<DepositVoucherMoney> read_deposit_receipts(db::Session& db, const std::string& pattern);

}  // namespace mervane::handlers::deposits_api
