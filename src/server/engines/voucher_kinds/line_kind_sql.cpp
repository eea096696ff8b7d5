/*
 * Builds SQL text only and runs nothing. The kind expression embeds both the no-expense-code test
 * and the debt test, so a change to either also changes which rows count as 'debt'.
 */
#include "engines/voucher_kinds/line_kind_sql.hpp"

namespace mervane::voucher_kinds {
namespace {

std::string no_expense_code(std::string_view row) {
    return "COALESCE(" + std::string(row) + ".expense_code_id, '') = ''";
}

}  // namespace

std::string voucher_line_affects_debt_sql(std::string_view row) {
    const std::string r(row);
    return "(" + no_expense_code(row) + " OR COALESCE(" + r + ".fee_affects_debt, FALSE) OR COALESCE(" + r +
           ".description, '') ILIKE '%#TANGNO%' OR COALESCE(" + r + ".description, '') ILIKE '%#GIAMNO%')";
}

std::string voucher_line_kind_sql(VoucherKind kind, std::string_view row, std::string_view party_column) {
    const std::string own = kind == VoucherKind::receipt ? "'income'" : "'expense'";
    const std::string r(row);
    // A customer receipt with an expense code, no debt flag and no tag gives 'income'; without the
    // code it gives 'debt'. A NULL party type fails the IN test and takes the outer ELSE, giving
    // 'other' or the voucher's own kind.
    return "CASE WHEN " + r + "." + std::string(party_column) +
           " IN ('customer', 'supplier') THEN "
           "CASE WHEN " +
           no_expense_code(row) + " OR " + voucher_line_affects_debt_sql(row) + " THEN 'debt' ELSE " + own +
           " END "
           "ELSE CASE WHEN " +
           no_expense_code(row) + " THEN 'other' ELSE " + own + " END END";
}

}  // namespace mervane::voucher_kinds
