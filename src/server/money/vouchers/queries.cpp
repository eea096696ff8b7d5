/*
 * Builds the header insert for receipts and payments from one text: the kind supplies the table
 * and column names, while the values stay as $1 to $15 and must be bound in the order of the
 * columns.
 */
#include "money/vouchers/queries.hpp"

#include <fmt/format.h>

#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::handlers::vouchers_api::queries {

std::string insert_voucher_sql(const voucher_kinds::VoucherTables& kind) {
    return fmt::format("INSERT INTO {} (id, {}, {}, {}, entity_id, account_id, amount, description, {},"
                       " is_opening_balance, expense_code_id, created_by, created_at, payee, fee_affects_debt)"
                       " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
                       kind.header, kind.doc->number_column, kind.doc->date_column, kind.type_col, kind.order_col);
}

}  // namespace mervane::handlers::vouchers_api::queries
