#pragma once
// The two one-shot deposit migrations of the run. Both stop the run on failure
// (MigrationError with the failing stage's label); each writes its marker
// ("1", inserted if absent) in the transaction of its changes, so a failure
// leaves neither and the next start tries again.
namespace mervane::db {
class Pool;
}

namespace mervane::migrations {

// Marks deposit refunds recorded before refunds were linked to their deposit
// (marker mig_refund_deposit_v1).
void migrate_refund_deposit_links(db::Pool& pool);

// Price hold of old deposits (every start), then the one-shot linking of old
// sale lines to deposit quantities (marker mig_deposit_qty_v1). Any failure:
// MigrationError("Deposit legacy migration failed").
void repair_legacy_deposits(db::Pool& pool);

}  // namespace mervane::migrations
