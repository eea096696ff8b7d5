#pragma once
// Brings the application database to the current schema and data conventions.
// Called at every start (before the HTTP server listens) and again after a
// backup has been restored. There is no schema-version table: the same fixed
// list of idempotent steps runs every time, and data migrations that must
// happen once are guarded by marker rows in app_config. A complete run also
// records which SQL texts brought the schema where it is, so that a start of
// the same program can leave those texts out.
#include <string_view>

#include "migrations/migration_error.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::migrations {

// Runs every step in order. A stopping failure throws MigrationError (the
// step's label, its cause nested) and no later step runs; what earlier steps
// committed stays. Failures of the steps that may fail without harm are logged
// and the run goes on. The default owner account's own error (demo mode only)
// propagates unchanged.
//
// Two runs on the same database (two starts racing, a restore beside a start)
// are serialised: the second waits, then finds everything in place. The run
// borrows at most two pool connections at a time.
void run_migrations(db::Pool& pool);

// The run of a program start: as run_migrations, except that when the last
// complete run was made with these very SQL texts, the schema batches and the
// voucher-line backfill that comes with them are left out; the steps written
// in code still run. A start on a database that an older release or a
// failed run left behind finds no matching record and runs everything.
void run_start_migrations(db::Pool& pool);

// The schema alone, on a new database about to receive a backup's rows:
// every schema step, none of the closing ones (demo data, settings carried
// over), which belong to the run after the rows are in.
void build_schema(db::Pool& pool);

// The run after a backup's rows went into a database that will take the
// name `settings_database`: what a start would run on the file's own
// database. A backup of an earlier release (its record of the SQL texts
// differs or is missing) gets every batch and backfill, which find the
// loaded rows; one of this release gets none, its rows being what these
// texts wrote. The settings backup file is the one of that name, not of the
// database's name while it is loaded, and the demo step is left out: it
// would change the file's rows (dates, deleted rows, accounts).
void run_restore_migrations(db::Pool& pool, std::string_view settings_database);

}  // namespace mervane::migrations
