#pragma once
// Customers and suppliers from a spreadsheet, in one transaction: new codes
// created, existing ones skipped or updated, groups found or created, sales
// employees assigned, credit terms and opening debts set.
#include <cstdint>
#include <string_view>

#include "ops/imports/import_run.hpp"

namespace mervane::imports {

enum class PartnerImportKind { customers, suppliers };

// `now` is the run's clock (seconds): every row's created/updated time and
// "today" for the opening-debt date.
ImportTotals import_partner_rows(db::Pool& pool, std::string_view user_id, PartnerImportKind kind,
                                 const PartnerImportRequest& request, std::int64_t now);

}  // namespace mervane::imports
