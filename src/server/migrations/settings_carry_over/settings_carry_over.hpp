#pragma once
// The closing actions of every migration run, which are not steps: they
// apply today's rules (a restored cost scope rebuilds the stock rows as the
// settings page's switch does), so they stand beside the run that calls them.
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::settings_carry_over {

// Settings carried over from the settings backup file of `database_name`
// (empty: the connected database's); every failure ends it silently.
void restore_settings_from_backup(db::Pool& pool, std::string_view database_name = {}) noexcept;
// Switches the default commission mode; throws the database error.
void migrate_commission_mode(db::Pool& pool);

}  // namespace mervane::settings_carry_over
