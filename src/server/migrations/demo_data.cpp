// The demonstration data set of demo installations, and its removal when an
// installation runs without demo mode again.
#include <string>
#include <string_view>

#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {
namespace {

struct DemoBatch {
    std::string_view name;
    std::string_view file;
};

// In this order: every batch refers only to rows of earlier batches and to the
// starter master data.
constexpr DemoBatch kBatches[] = {
    {"customers/suppliers", "demo/01_customers_suppliers.sql"},
    {"products", "demo/02_products.sql"},
    {"opening stock", "demo/03_opening_stock.sql"},
    {"sample sales", "demo/04_sample_sales.sql"},
    {"employees/warehouse", "demo/05_employees_warehouse.sql"},
    {"purchases", "demo/06_purchases.sql"},
    {"extra sales/commissions", "demo/07_extra_sales_commissions.sql"},
    {"quotations/returns/transfers/deposits", "demo/08_quotations_returns_transfers_deposits.sql"},
    {"disposals/adjustments/commissions", "demo/09_disposals_adjustments_commissions.sql"},
    {"units-round/daily-unlock/period-locks", "demo/10_units_round_unlock_period_locks.sql"},
    {"inactive-customers old orders", "demo/11_inactive_customers_old_orders.sql"},
    {"low-stock/expiry/stock-adjust", "demo/12_low_stock_expiry_stock_adjust.sql"},
};

// A seed document the shop has since edited carries movements of its own
// (an edit writes its stock anew under new ids): the seed's movement put
// back beside them would count its goods twice. What the seed had before a
// start is noted, and a seed movement the start put back for a document
// that still had movements goes again; a document whose movements are all
// gone (deleted with it) gets them back with its rows.
constexpr std::string_view kNoteSeedMovements =
    "CREATE TEMP TABLE demo_moved_before AS SELECT DISTINCT ref_type, ref_id FROM inventory_movements"
    " WHERE ref_id LIKE 'seed%';"
    "CREATE TEMP TABLE demo_movements_before AS SELECT id FROM inventory_movements WHERE id LIKE 'seed%'";
constexpr std::string_view kDropSeedMovementsBesideEdits =
    "DELETE FROM inventory_movements m USING demo_moved_before b WHERE m.id LIKE 'seed%'"
    " AND m.ref_type = b.ref_type AND m.ref_id = b.ref_id"
    " AND NOT EXISTS (SELECT 1 FROM demo_movements_before o WHERE o.id = m.id);"
    "DROP TABLE demo_moved_before; DROP TABLE demo_movements_before";

}  // namespace

void seed_demo_data(db::Pool& pool) noexcept {
    auto log = migration_log();
    log->info("Demo seed: ensuring demo dataset (idempotent, self-healing)");
    try {
        // One connection: the notes are its own temporary tables.
        auto c = pool.acquire();
        c.exec_script(kNoteSeedMovements);
        for (const auto& batch : kBatches) {
            // Every insert skips rows that exist, so a batch puts back only
            // what is missing; a failing batch leaves nothing of itself behind.
            try {
                c.exec_script(migration_sql(batch.file));
            } catch (...) {
                log->warn("Demo seed non-fatal [{}]: {}", batch.name, current_error_text());
            }
        }
        c.exec_script(kDropSeedMovementsBesideEdits);
    } catch (...) {
        log->warn("Demo seed non-fatal: {}", current_error_text());
        return;
    }
    log->info("Demo business data seeded (idempotent)");
}

bool remove_demo_rows(db::Pool& pool) {
    bool has_demo = false;
    try {
        has_demo =
            pool.acquire().query_one("SELECT EXISTS(SELECT 1 FROM customers WHERE id = 'seed_cus_01')").get<bool>(0);
    } catch (...) {
        has_demo = false;
    }
    if (!has_demo) {
        migration_log()->info("Bản phát hành: data trắng, không có demo để dọn");
        return false;
    }
    // One transaction: either the whole demo set goes, or nothing does.
    db::Tx tx = pool.begin();
    tx.exec_script(migration_sql("demo_removal.sql"));
    tx.commit();
    return true;
}

}  // namespace mervane::migrations
