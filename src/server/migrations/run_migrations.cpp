#include "migrations/run_migrations.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "migrations/demo_switch.hpp"
#include "migrations/deposit_migrations.hpp"
#include "migrations/group_code_warnings.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {
namespace {

// The two-number advisory lock space is separate from the one-number space
// that every other lock of the program uses (one-shot steps, first-run owner,
// stock and account locks), so this key can collide with none of them.
constexpr int kRunLockClass = 7432;
constexpr int kRunLockObject = 1;

void batch(db::Pool& pool, std::string_view label, std::string_view file) {
    run_batch(pool, label, migration_sql(file));
}

// A one-shot permission migration: its failure never stops the run; it is
// rolled back, logged, and tried again at the next start.
void permission_one_shot(db::Pool& pool, const OneShot& step, std::string_view done_text,
                         std::string_view failed_text) {
    try {
        auto keys = run_one_shot(pool, step);
        if (!keys.empty() && !done_text.empty()) migration_log()->info("{}{}", done_text, quoted_list(keys));
    } catch (...) {
        migration_log()->warn("{}{}", failed_text, current_error_text());
    }
}

// A step that holds one pooled connection for its whole work.
template <class F>
void with_held_connection(db::Pool& pool, std::string_view acquire_label, F&& work) {
    db::Conn conn = labelled(acquire_label, [&] { return pool.acquire(); });
    work(conn);
}

void run_schema_steps(db::Pool& pool) {
    batch(pool, "Failed to run migrations", "base_schema.sql");
    batch(pool, "Sprint1+2 migration block failed", "first_extension_block.sql");
    batch(pool, "Bật mặc định đổi mã cho máy cũ thất bại", "manual_codes_default_on.sql");
    batch(pool, "Chuẩn hoá cấu hình giá vốn thất bại", "cost_method_settings.sql");
    batch(pool, "Stamp snapshot cờ VAT cho đơn mua cũ thất bại", "purchase_vat_snapshot.sql");
    batch(pool, "Sprint3 migration block failed", "sale_order_deposit_fee_columns.sql");
    batch(pool, "Sprint4 permissions migration failed", "role_permissions_table.sql");
    batch(pool, "Permission actions migration failed", "permission_actions.sql");
    seed_default_permissions(pool);

    using M = OneShot::Marker;
    permission_one_shot(pool, {"perm_viewonly_repair_v1", 7432077, M::collected_keys, repair_viewonly_permissions},
                        "Đã vá quyền chỉ-xem cho vai trò: ", "Vá quyền chỉ-xem lỗi (bỏ qua): ");
    permission_one_shot(pool,
                        {"perm_grant_defaults_v2", 7432078, M::collected_keys, grant_missing_default_permissions},
                        "Đã cấp bù quyền mặc định cho vai trò: ", "Cấp bù quyền mặc định lỗi (bỏ qua): ");
    permission_one_shot(pool, {"perm_defaults_v3", 7432079, M::collected_keys, migrate_default_permissions_v3},
                        "Đã chuyển quyền mặc định v3 cho vai trò: ", "Chuyển quyền mặc định v3 lỗi (bỏ qua): ");

    batch(pool, "Sprint7 unlock voucher migration failed", "unlock_request_vouchers.sql");
    batch(pool, "Sprint6 roles migration failed", "roles.sql");

    permission_one_shot(pool, {"perm_all_sales_v2", 7432080, M::plain_true, grant_all_sales_report}, "",
                        "Cấp quyền xem số bán hàng mọi NV lỗi (bỏ qua): ");
    permission_one_shot(pool, {"perm_roles_v4", 7432081, M::collected_keys, add_builtin_roles_v4},
                        "Đã thêm vai trò dựng sẵn: ", "Thêm vai trò Kế toán trưởng/Phó phòng lỗi (bỏ qua): ");

    batch(pool, "Sprint6 lot expiry + multi-unit price migration failed", "lot_expiry_unit_prices.sql");
    batch(pool, "opening_stocks.unit migration failed", "opening_stock_unit.sql");
    batch(pool, "Sprint5 migration block failed", "opening_balances_commissions.sql");
    batch(pool, "opening_balance_date migration failed", "opening_balance_date.sql");
    batch(pool, "Group code migration failed", "group_codes.sql");
    warn_unreadable_group_codes(pool);
    batch(pool, "Units master table migration failed", "units_master.sql");
    batch(pool, "Period inventory snapshot migration failed", "period_inventory_snapshots.sql");
    batch(pool, "Purchase extra fees migration failed", "purchase_extra_fees.sql");
    batch(pool, "Per-line warehouse for stock vouchers migration failed", "stock_voucher_line_warehouses.sql");
    batch(pool, "Backfill per-line warehouses of old stock transfers failed", "transfer_line_warehouses_backfill.sql");
    batch(pool, "purchase_orders.fee_labels migration failed", "purchase_fee_labels.sql");
    batch(pool, "Customer no_credit (cash-only) migration failed", "customer_no_credit.sql");
    batch(pool, "Standalone returns (nullable source order) migration failed", "standalone_returns.sql");

    batch(pool, "refund_deposit_id migration failed", "refund_deposit_columns.sql");
    migrate_refund_deposit_links(pool);
    batch(pool, "Deposit add-on (price hold / qty) migration failed", "deposit_price_hold_qty.sql");
    repair_legacy_deposits(pool);

    batch(pool, "Audit logs migration failed", "audit_logs.sql");
    batch(pool, "Starter seed data block failed", "starter_seed_data.sql");
    batch(pool, "NV2 migration block failed", "return_bookings.sql");
    batch(pool, "return unit/updated_at migration failed", "return_unit_updated_at.sql");
    batch(pool, "stock voucher line unit migration failed", "stock_voucher_line_unit.sql");
    batch(pool, "adjustment/disposal/netting updated_at migration failed", "adjustment_disposal_netting_updated_at.sql");
    batch(pool, "voucher/transfer updated_at migration failed", "voucher_transfer_updated_at.sql");
    batch(pool, "Audit-fix migration block failed", "fee_flags.sql");
    batch(pool, "Group commission rates migration failed", "group_commission_rates.sql");

    run_batch(pool, "Voucher lines migration failed", create_voucher_line_tables());
    with_held_connection(pool, "acquire for voucher lines backfill", [](db::Conn& conn) {
        labelled("Voucher lines backfill failed", [&] { backfill_voucher_lines(conn); });
    });

    // Only getting the connection may stop the run; the backfill itself is
    // retried at the next start.
    with_held_connection(pool, "acquire for return unit backfill", [](db::Conn& conn) {
        try {
            backfill_return_line_units(conn);
        } catch (...) {
            migration_log()->warn("Backfill đơn vị dòng phiếu trả lỗi (bỏ qua): {}", current_error_text());
        }
    });

    batch(pool, "purchase fee_in_cost column failed", "purchase_fee_in_cost.sql");
    with_held_connection(pool, "acquire for fee_in_cost backfill", [](db::Conn& conn) {
        labelled("fee_in_cost backfill failed", [&] { backfill_purchase_fee_in_cost(conn); });
    });

    // After every table exists: the indexes of the hot lookups.
    batch(pool, "Lookup indexes migration failed", "lookup_indexes.sql");
    batch(pool, "Report indexes migration failed", "report_indexes.sql");
    batch(pool, "Stored movement date migration failed", "movement_doc_date.sql");
    batch(pool, "Ledger read indexes migration failed", "ledger_read_indexes.sql");
    batch(pool, "Stock checkpoints migration failed", "stock_checkpoints.sql");
    batch(pool, "Report index tuning migration failed", "report_index_tuning.sql");
    batch(pool, "Stock cost marks migration failed", "stock_cost_marks.sql");
    batch(pool, "Document counter checks migration failed", "doc_counter_checks.sql");
    batch(pool, "Close read indexes migration failed", "close_read_indexes.sql");
    batch(pool, "Access token sessions migration failed", "access_token_sessions.sql");
}

// Demo data or its removal, then the settings carried over. None of these
// stops the run, except the default owner account of demo mode.
void run_closing_steps(db::Pool& pool) {
    if (demo_switch_on(std::getenv("MERVANE_SEED_DEMO"))) {
        ensure_default_owner_account(pool);
        seed_demo_data(pool);
    } else {
        try {
            if (remove_demo_rows(pool)) migration_log()->info("Đã dọn sạch data demo cũ khỏi DB (bản phát hành)");
        } catch (...) {
            migration_log()->warn("Dọn data demo lỗi (non-fatal): {}", current_error_text());
        }
    }

    restore_settings_from_backup(pool);
    try {
        migrate_commission_mode(pool);
    } catch (...) {
        migration_log()->warn("Chuyển kiểu hoa hồng mặc định lỗi (bỏ qua): {}", current_error_text());
    }
}

}  // namespace

void run_migrations(db::Pool& pool) {
    // Two runs on one database must not interleave: concurrent CREATE ... IF NOT
    // EXISTS of the same object fails in one of them on the catalogue's unique
    // indexes, and the one-shot steps that read their marker outside a lock
    // would run twice. The lock is held by an otherwise idle transaction on a
    // connection of its own and ends with it (also when this thread throws or
    // the connection dies).
    db::Tx run_lock = labelled("Failed to run migrations", [&] {
        db::Tx tx = pool.begin();
        tx.query("SELECT pg_advisory_xact_lock($1, $2)", kRunLockClass, kRunLockObject);
        return tx;
    });

    run_schema_steps(pool);
    migration_log()->info("Database migrations applied successfully");
    run_closing_steps(pool);
}

}  // namespace mervane::migrations
