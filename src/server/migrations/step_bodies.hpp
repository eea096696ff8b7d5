#pragma once
// The work of the migration steps that are code rather than one SQL text. The
// runner wraps each in its label, marker, lock and log handling; these
// functions only do the work itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Pool;
class Conn;
class Tx;
}  // namespace mervane::db

namespace mervane::migrations {

// Permissions. The default grants of the built-in roles, at every start; throws
// MigrationError with its own labels.
void seed_default_permissions(db::Pool& pool);
// One-shot permission migrations: run inside the one-shot's transaction after
// its lock and marker check; return the role keys they touched, in the order
// met (written into the marker and logged).
std::vector<std::string> repair_viewonly_permissions(db::Tx& tx, std::int64_t now);
std::vector<std::string> grant_missing_default_permissions(db::Tx& tx, std::int64_t now);
std::vector<std::string> migrate_default_permissions_v3(db::Tx& tx, std::int64_t now);
std::vector<std::string> grant_all_sales_report(db::Tx& tx, std::int64_t now);
std::vector<std::string> add_builtin_roles_v4(db::Tx& tx, std::int64_t now);

// Texts stored decomposed (NFD) before requests were read as NFC: every text
// column brought to NFC, look-alike groups and units merged where allowed
// (once, inside the one-shot's transaction); returns what it merged, each
// also logged with what it kept apart.
std::vector<std::string> compose_stored_texts(db::Tx& tx, std::int64_t now);

// Deposits. Price hold of deposits written before it existed (every start).
void hold_prices_of_old_deposits(db::Pool& pool);
// Links old sale lines to the deposit items they used (once, inside the
// one-shot's transaction).
void link_deposit_quantities(db::Tx& tx);

// Voucher lines: the schema text of the line tables and triggers, then the
// backfill of lines and allocation line ids on a held connection.
std::string create_voucher_line_tables();
void backfill_voucher_lines(db::Conn& conn);

// Units of return lines saved before returns had units (held connection).
void backfill_return_line_units(db::Conn& conn);

// Fee-in-cost flag of purchase orders saved before the flag (held connection).
void backfill_purchase_fee_in_cost(db::Conn& conn);

// Demo mode: the default owner account (its error stops the run unchanged),
// then the demo data set, which handles and logs its own failures.
void ensure_default_owner_account(db::Pool& pool);
void seed_demo_data(db::Pool& pool) noexcept;
// Demo mode off: deletes the rows of an earlier demo data set. True when rows
// were removed, false when there was none (logged here); throws on failure.
bool remove_demo_rows(db::Pool& pool);

}  // namespace mervane::migrations
