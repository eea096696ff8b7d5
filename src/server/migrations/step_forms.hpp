#pragma once
// The execution forms of the migration steps, shared by the runner and the
// steps that run their own sub-steps.
#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::migrations {

// The logger of the migration run.
std::shared_ptr<spdlog::logger> migration_log();

// The text of migrations/sql/<file>.
std::string_view migration_sql(std::string_view file);

// One SQL text of many statements, sent without parameters as one
// simple-protocol query on a connection borrowed for this call: the server runs
// it as one implicit transaction, so a failure leaves none of it applied.
// Any failure (the borrow included) throws MigrationError(label).
void run_batch(db::Pool& pool, std::string_view label, std::string_view sql_text);

// Whole Unix seconds of the application clock.
std::int64_t unix_now();

// What the caught exception says, for "<text><error>" log lines.
std::string current_error_text();

// A data migration that runs at most once per database: begin, take the
// transaction-scoped advisory lock, and only then read the marker, so a second
// run waits for the first and then finds the marker. A marker with any value
// means done (rolled back, nothing returned). Otherwise the work runs and the
// marker is written in the same transaction before commit. Errors propagate
// (the transaction rolls back, no marker).
struct OneShot {
    enum class Marker {
        // The collected keys joined by "," ("true" when none), upserted.
        collected_keys,
        // "true", inserted only if absent.
        plain_true,
    };
    std::string_view key;
    std::int64_t lock;
    Marker marker;
    std::vector<std::string> (*work)(db::Tx& tx, std::int64_t now);
};
std::vector<std::string> run_one_shot(db::Pool& pool, const OneShot& step);

// ["a", "b"]: how lists of role keys appear in log lines.
std::string quoted_list(const std::vector<std::string>& keys);

}  // namespace mervane::migrations
