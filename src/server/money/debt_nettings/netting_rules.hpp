#pragma once
// The pure rules of a netting: the amount text of its messages and the
// ceiling a netting between two partners may reach.
#include <string>
#include <string_view>

namespace mervane::handlers::debt_nettings_api {

// A debt adjustment shares the nettings' table; its number tells it apart.
bool is_adjustment_number(std::string_view number);

// Whole dong, "." between groups of three, "đ" right after: 1234567.4 ->
// "1.234.567đ", -500 -> "-500đ". Halves away from zero; saturates at the
// 64-bit range, NaN gives "0đ".
std::string format_dong(double amount);

// A partner's debt as far as a netting can use it: a credit counts as 0.
double available_debt(double debt);

// The amount a netting of the entered figures may net against the two
// available debts: the smaller entry, cut to the ceiling when it exceeds it by
// 0.01 or less. Throws AppError BadRequest when the ceiling is 0.01 or less,
// or when the entry exceeds it by more.
double netted_amount_within(double receivable, double payable, double available_receivable, double available_payable);

}  // namespace mervane::handlers::debt_nettings_api
