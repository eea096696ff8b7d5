#pragma once
// SQL of the receipt and payment saves that is put together from the kind's
// tables at run time.
#include <string>

#include "engines/voucher_kinds/voucher_tables.hpp"

namespace mervane::handlers::vouchers_api::queries {

// The header row's insert of this kind: $1 id, $2 number, $3 date, $4 type,
// $5 entity, $6 account, $7 amount, $8 description, $9 order, $10 opening
// balance, $11 expense code, $12 created by, $13 created at, $14 payee,
// $15 whether the fee moves the debt.
std::string insert_voucher_sql(const voucher_kinds::VoucherTables& kind);

}  // namespace mervane::handlers::vouchers_api::queries
