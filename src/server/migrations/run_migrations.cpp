#include "migrations/run_migrations.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "migrations/composed_twins/composed_twins.hpp"
#include "migrations/demo_switch.hpp"
#include "migrations/deposit_migrations.hpp"
#include "migrations/group_code_warnings.hpp"
#include "migrations/settings_carry_over/settings_carry_over.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/core/embedded_sql.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {
namespace {

// The two-number advisory lock space is separate from the one-number space
// that every other lock of the program uses (one-shot steps, first-run owner,
// stock and account locks), so this key can collide with none of them.
constexpr int kRunLockClass = 7432;
constexpr int kRunLockObject = 1;

// The record of the SQL texts of the last complete run.
constexpr const char* kAppliedSqlKey = "migration_sql_applied";

// The schema batches of a run: on a start whose schema the same texts
// already made, every one of them would find its work done, so none is sent.
struct Batches {
    db::Pool& pool;
    bool skip = false;
    void run(std::string_view label, std::string_view sql_text) const {
        if (!skip) run_batch(pool, label, sql_text);
    }
    void file(std::string_view label, std::string_view name) const { run(label, migration_sql(name)); }
};

// FNV-1a over every migration text and the voucher-line schema, the same
// value in every build of the same texts.
std::string applied_sql_fingerprint() {
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ull;
        }
        h ^= 0xff;  // a border, so that moving bytes between texts changes it
        h *= 1099511628211ull;
    };
    for (const auto& t : core::embedded_sql_texts()) {
        if (!t.path.starts_with("migrations/")) continue;
        add(t.path);
        add(t.text);
    }
    add(create_voucher_line_tables());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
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
template <class F> void with_held_connection(db::Pool& pool, std::string_view acquire_label, F&& work) {
    db::Conn conn = labelled(acquire_label, [&] { return pool.acquire(); });
    work(conn);
}

// After every table exists, once per database: a failure is rolled back
// and tried again at the next start.
void run_composing_steps(db::Pool& pool) {
    try {
        run_one_shot(pool, {"composed_texts_v1", 7432082, OneShot::Marker::plain_true, compose_stored_texts});
    } catch (...) {
        migration_log()->warn("Chuẩn hoá chữ dựng sẵn (NFC) lỗi (bỏ qua): {}", current_error_text());
    }
    // What the composing step left split, once it is done: on texts not yet
    // composed the repair would find its twins apart still.
    try {
        const bool composed =
            pool.acquire().query_opt("SELECT 1 FROM app_config WHERE key = 'composed_texts_v1'").has_value();
        if (composed)
            run_one_shot(
                pool, {"composed_twins_v1", 7432083, OneShot::Marker::plain_true, composed_twins::join_composed_twins});
    } catch (...) {
        migration_log()->warn("Gộp/tách hai cách viết một tên lỗi (bỏ qua): {}", current_error_text());
    }
}

void run_schema_steps(db::Pool& pool, const Batches& batches) {
    batches.file("Failed to run migrations", "base_schema.sql");
    batches.file("Sprint1+2 migration block failed", "first_extension_block.sql");
    batches.file("Bật mặc định đổi mã cho máy cũ thất bại", "manual_codes_default_on.sql");
    batches.file("Chuẩn hoá cấu hình giá vốn thất bại", "cost_method_settings.sql");
    batches.file("Stamp snapshot cờ VAT cho đơn mua cũ thất bại", "purchase_vat_snapshot.sql");
    batches.file("Sprint3 migration block failed", "sale_order_deposit_fee_columns.sql");
    batches.file("Sprint4 permissions migration failed", "role_permissions_table.sql");
    batches.file("Permission actions migration failed", "permission_actions.sql");
    seed_default_permissions(pool);

    using M = OneShot::Marker;
    permission_one_shot(pool, {"perm_viewonly_repair_v1", 7432077, M::collected_keys, repair_viewonly_permissions},
                        "Đã vá quyền chỉ-xem cho vai trò: ", "Vá quyền chỉ-xem lỗi (bỏ qua): ");
    permission_one_shot(pool, {"perm_grant_defaults_v2", 7432078, M::collected_keys, grant_missing_default_permissions},
                        "Đã cấp bù quyền mặc định cho vai trò: ", "Cấp bù quyền mặc định lỗi (bỏ qua): ");
    permission_one_shot(pool, {"perm_defaults_v3", 7432079, M::collected_keys, migrate_default_permissions_v3},
                        "Đã chuyển quyền mặc định v3 cho vai trò: ", "Chuyển quyền mặc định v3 lỗi (bỏ qua): ");

    batches.file("Sprint7 unlock voucher migration failed", "unlock_request_vouchers.sql");
    batches.file("Sprint6 roles migration failed", "roles.sql");

    permission_one_shot(pool, {"perm_all_sales_v2", 7432080, M::plain_true, grant_all_sales_report}, "",
                        "Cấp quyền xem số bán hàng mọi NV lỗi (bỏ qua): ");
    permission_one_shot(pool, {"perm_roles_v4", 7432081, M::collected_keys, add_builtin_roles_v4},
                        "Đã thêm vai trò dựng sẵn: ", "Thêm vai trò Kế toán trưởng/Phó phòng lỗi (bỏ qua): ");

    batches.file("Sprint6 lot expiry + multi-unit price migration failed", "lot_expiry_unit_prices.sql");
    batches.file("opening_stocks.unit migration failed", "opening_stock_unit.sql");
    batches.file("Sprint5 migration block failed", "opening_balances_commissions.sql");
    batches.file("opening_balance_date migration failed", "opening_balance_date.sql");
    batches.file("Group code migration failed", "group_codes.sql");
    warn_unreadable_group_codes(pool);
    batches.file("Units master table migration failed", "units_master.sql");
    batches.file("Period inventory snapshot migration failed", "period_inventory_snapshots.sql");
    batches.file("Purchase extra fees migration failed", "purchase_extra_fees.sql");
    batches.file("Per-line warehouse for stock vouchers migration failed", "stock_voucher_line_warehouses.sql");
    batches.file("Backfill per-line warehouses of old stock transfers failed", "transfer_line_warehouses_backfill.sql");
    batches.file("purchase_orders.fee_labels migration failed", "purchase_fee_labels.sql");
    batches.file("Customer no_credit (cash-only) migration failed", "customer_no_credit.sql");
    batches.file("Standalone returns (nullable source order) migration failed", "standalone_returns.sql");

    batches.file("refund_deposit_id migration failed", "refund_deposit_columns.sql");
    migrate_refund_deposit_links(pool);
    batches.file("Deposit add-on (price hold / qty) migration failed", "deposit_price_hold_qty.sql");
    repair_legacy_deposits(pool);

    batches.file("Audit logs migration failed", "audit_logs.sql");
    batches.file("Starter seed data block failed", "starter_seed_data.sql");
    batches.file("NV2 migration block failed", "return_bookings.sql");
    batches.file("return unit/updated_at migration failed", "return_unit_updated_at.sql");
    batches.file("stock voucher line unit migration failed", "stock_voucher_line_unit.sql");
    batches.file("adjustment/disposal/netting updated_at migration failed",
                 "adjustment_disposal_netting_updated_at.sql");
    batches.file("voucher/transfer updated_at migration failed", "voucher_transfer_updated_at.sql");
    batches.file("Audit-fix migration block failed", "fee_flags.sql");
    batches.file("Group commission rates migration failed", "group_commission_rates.sql");

    batches.run("Voucher lines migration failed", create_voucher_line_tables());
    // Vouchers and allocations written since the line tables exist get their
    // lines from the triggers; only a database whose schema these texts have
    // not made yet can hold older ones.
    if (!batches.skip)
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

    batches.file("purchase fee_in_cost column failed", "purchase_fee_in_cost.sql");
    with_held_connection(pool, "acquire for fee_in_cost backfill", [](db::Conn& conn) {
        labelled("fee_in_cost backfill failed", [&] { backfill_purchase_fee_in_cost(conn); });
    });

    // After every table exists: the indexes of the hot lookups.
    batches.file("Lookup indexes migration failed", "lookup_indexes.sql");
    batches.file("Report indexes migration failed", "report_indexes.sql");
    batches.file("Stored movement date migration failed", "movement_doc_date.sql");
    batches.file("Ledger read indexes migration failed", "ledger_read_indexes.sql");
    batches.file("Stock checkpoints migration failed", "stock_checkpoints.sql");
    batches.file("Report index tuning migration failed", "report_index_tuning.sql");
    batches.file("Stock cost marks migration failed", "stock_cost_marks.sql");
    batches.file("Document counter checks migration failed", "doc_counter_checks.sql");
    batches.file("Close read indexes migration failed", "close_read_indexes.sql");
    batches.file("Access token sessions migration failed", "access_token_sessions.sql");
    batches.file("Lot expiry carry backfill failed", "lot_expiry_carry_backfill.sql");
    batches.file("List search indexes migration failed", "list_search.sql");
    batches.file("Order line dates migration failed", "order_line_dates.sql");

    run_composing_steps(pool);
}

// Demo data or its removal. Neither stops the run, except the default owner
// account of demo mode.
void run_demo_step(db::Pool& pool) {
    if (demo_switch_on(std::getenv("MERVANE_SEED_DEMO"))) {
        ensure_default_owner_account(pool);
        seed_demo_data(pool);
        return;
    }
    try {
        if (remove_demo_rows(pool)) migration_log()->info("Đã dọn sạch data demo cũ khỏi DB (bản phát hành)");
    } catch (...) {
        migration_log()->warn("Dọn data demo lỗi (non-fatal): {}", current_error_text());
    }
}

// The demo step, then the settings carried over. After a restore the rows
// are the file's, exactly: the demo set would date its expiries anew, put
// back demo rows the shop had deleted and add its own owner account, and its
// removal would take rows out of the backup; the next start takes the demo
// step as every start does.
void run_closing_steps(db::Pool& pool, std::string_view settings_database, bool demo_step) {
    if (demo_step) run_demo_step(pool);
    settings_carry_over::restore_settings_from_backup(pool, settings_database);
    try {
        settings_carry_over::migrate_commission_mode(pool);
    } catch (...) {
        migration_log()->warn("Chuyển kiểu hoa hồng mặc định lỗi (bỏ qua): {}", current_error_text());
    }
}

// What a run leaves out or where it takes the settings from.
struct RunKind {
    bool skip_applied_sql = false;  // leave out the batches the record says made the schema
    bool closing_steps = true;
    bool demo_step = true;
    std::string_view settings_database{};  // empty: the connected one's
};

void run_all(db::Pool& pool, const RunKind kind) {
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

    const std::string fingerprint = applied_sql_fingerprint();
    Batches batches{pool};
    // When this record was first written; a re-run that changes nothing
    // writes the row back as it was.
    std::int64_t recorded_at = unix_now();
    labelled("Failed to run migrations", [&] {
        auto conn = pool.acquire();
        // A new database has no settings table yet, hence no record.
        if (!conn.query_one("SELECT to_regclass('app_config') IS NOT NULL").get<bool>(0)) return;
        auto row = conn.query_opt("SELECT value, updated_at FROM app_config WHERE key = $1", kAppliedSqlKey);
        const bool same = row && row->get<std::optional<std::string>>(0) == fingerprint;
        if (kind.skip_applied_sql && same) {
            batches.skip = true;
        } else if (row) {
            if (same && !row->is_null(1)) recorded_at = row->get<std::int64_t>(1);
            // A run that stops half-way must not leave a record that a start
            // would take for a complete schema.
            conn.exec("DELETE FROM app_config WHERE key = $1", kAppliedSqlKey);
        }
    });

    run_schema_steps(pool, batches);
    if (!batches.skip)
        labelled("Failed to run migrations", [&] {
            pool.acquire().exec("INSERT INTO app_config(key, value, updated_at) VALUES ($1, $2, $3)", kAppliedSqlKey,
                                fingerprint, recorded_at);
        });
    migration_log()->info("Database migrations applied successfully");
    if (kind.closing_steps) run_closing_steps(pool, kind.settings_database, kind.demo_step);
}

}  // namespace

void run_migrations(db::Pool& pool) { run_all(pool, {}); }

void run_start_migrations(db::Pool& pool) { run_all(pool, {.skip_applied_sql = true}); }

void build_schema(db::Pool& pool) { run_all(pool, {.closing_steps = false}); }

void run_restore_migrations(db::Pool& pool, std::string_view settings_database) {
    run_all(pool, {.skip_applied_sql = true, .demo_step = false, .settings_database = settings_database});
}

}  // namespace mervane::migrations
