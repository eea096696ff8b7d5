#pragma once
// The one statement that reads deposit headers with their partner's and
// account's names, and its decoder; the list and the detail share them.
#include <string_view>

#include "handlers/deposits/dto.hpp"

namespace mervane::db {
class Row;
}

namespace mervane::handlers::deposits_api {

// 17 columns; callers append " WHERE …" and their ordering.
inline constexpr std::string_view kDepositSelectSql =
    "SELECT d.id, d.deposit_no, d.deposit_date, d.direction, d.entity_id, d.account_id, d.total_value, d.paid_amount,"
    " d.used_amount, d.remaining, d.status, d.note, d.created_by, d.created_at, COALESCE(c.name, s.name) AS entity_name,"
    " a.name AS account_name, d.price_hold_until"
    " FROM deposits d"
    " LEFT JOIN customers c ON d.direction = 'received' AND d.entity_id = c.id"
    " LEFT JOIN suppliers s ON d.direction = 'paid' AND d.entity_id = s.id"
    " LEFT JOIN accounts a ON d.account_id = a.id";

// Columns by position; items left none.
DepositRow deposit_from_row(const db::Row& r);

inline constexpr std::string_view kDepositGone = "Phiếu cọc không tồn tại (có thể đã bị xoá)";

}  // namespace mervane::handlers::deposits_api
