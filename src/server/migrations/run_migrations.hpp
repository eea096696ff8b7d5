#pragma once
// Brings the application database to the current schema and data conventions.
// Called at every start (before the HTTP server listens) and again after a
// backup has been restored. There is no schema-version table: the same fixed
// list of idempotent steps runs every time, and data migrations that must
// happen once are guarded by marker rows in app_config.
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

}  // namespace mervane::migrations
