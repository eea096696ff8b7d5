#include "migrations/deposit_migrations.hpp"

#include "migrations/migration_error.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {

void migrate_refund_deposit_links(db::Pool& pool) {
    // The marker is read before the transaction without a lock of its own:
    // whole runs are serialised (run_migrations), so no second run can write
    // it in between.
    auto marker = labelled("read mig flag", [&] {
        return pool.acquire().query_opt("SELECT value FROM app_config WHERE key = 'mig_refund_deposit_v1'");
    });
    if (marker) return;
    db::Tx tx = labelled("begin mig refund_deposit", [&] { return pool.begin(); });
    labelled("backfill payments refund_deposit_id",
             [&] { tx.exec_script(migration_sql("refund_deposit_payments_backfill.sql")); });
    labelled("backfill receipts refund_deposit_id",
             [&] { tx.exec_script(migration_sql("refund_deposit_receipts_backfill.sql")); });
    labelled("set mig flag", [&] {
        tx.exec("INSERT INTO app_config(key, value, updated_at) VALUES ('mig_refund_deposit_v1', '1', $1) "
                "ON CONFLICT (key) DO NOTHING",
                unix_now());
    });
    labelled("commit mig refund_deposit", [&] { tx.commit(); });
}

void repair_legacy_deposits(db::Pool& pool) {
    labelled("Deposit legacy migration failed", [&] {
        // Not part of the transaction below: it is idempotent by its own
        // condition and stays applied when the linking fails.
        hold_prices_of_old_deposits(pool);
        if (pool.acquire().query_opt("SELECT value FROM app_config WHERE key = 'mig_deposit_qty_v1'")) return;
        db::Tx tx = pool.begin();
        link_deposit_quantities(tx);
        tx.exec("INSERT INTO app_config(key, value, updated_at) VALUES ('mig_deposit_qty_v1', '1', $1) "
                "ON CONFLICT (key) DO NOTHING",
                unix_now());
        tx.commit();
    });
}

}  // namespace mervane::migrations
