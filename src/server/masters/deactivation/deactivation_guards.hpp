#pragma once
// What a master record still holds when it is switched inactive. A warehouse
// with stock or an account with a balance may be switched off, with a warning
// for the answer; a customer or supplier with an unsettled debt may not, while
// the setting block_deactivate_with_debt is on. Statements run on the session
// the caller passes (a pooled connection or the caller's transaction).
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::deactivation {

// "1.234,5", "12,05", "3", "-0,25": rounded to three decimals, integer part
// grouped by ".", trailing zeros of the fraction dropped.
std::string stock_quantity_text(double quantity);

// The warning "Kho '{}' vẫn còn tồn {} {} {}[ và {} mặt hàng khác]" naming the
// product with the largest stock (absolute, above 0.0000001; ties by product
// name); none for an empty warehouse. AppError NotFound "Không tìm thấy kho";
// db::Error.
std::optional<std::string> check_warehouse_empty(db::Session& db, std::string_view warehouse_id);

// The warning "Tài khoản '{}' vẫn còn số dư {} ₫" when |balance| ≥ 0.5 (the
// balance of the account rules); none otherwise. AppError NotFound "Không tìm thấy tài khoản"; db::Error.
std::optional<std::string> check_account_balance_zero(db::Session& db, std::string_view account_id);

// With block_deactivate_with_debt on (default), runs `debt_statement` (one
// parameter $1, the partner id, one number: the current debt; no row or NULL
// counts as 0) and refuses |debt| ≥ 1 with Conflict "Không thể chuyển sang
// Ngừng giao dịch: khách hàng còn nợ … ₫. …". With the setting off nothing is
// read (the setting is read on `db` too). db::Error on a failed read.
void check_customer_debt_cleared(db::Session& db, std::string_view customer_id, std::string_view debt_statement);
// The same for a supplier ("nhà cung cấp").
void check_supplier_debt_cleared(db::Session& db, std::string_view supplier_id, std::string_view debt_statement);

}  // namespace mervane::deactivation
