#pragma once
// Single-key reads of app_config by name. Business rules read the shop's
// settings through ShopSettings (shop_settings.hpp), whose key table names
// every key; these remain for the keys that are not shop settings. The read runs on its own pooled connection, outside
// the caller's transaction, and never fails: a missing row, a blank text or a database error all give the caller's
// default, so a broken settings table never stops a sale. Nothing is cached: a setting saved a second ago counts now.
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::shop_settings {

// On only for the stored texts "1", "true" and "TRUE", byte for byte.
bool read_bool_setting(db::Pool& pool, std::string_view key, bool fallback) noexcept;

// The stored text unchanged (spaces kept), or the default when the row is
// missing or holds only white space.
std::string read_text_setting(db::Pool& pool, std::string_view key, std::string_view fallback);

// The stored text of a key read on the caller's own connection or
// transaction (so it sees the caller's uncommitted writes); nothing for a
// missing row, a NULL or a failed read. Inside a transaction a failed read
// still aborts it: the caller's next statement then fails.
std::optional<std::string> stored_setting(db::Session& session, std::string_view key) noexcept;

// The stored-text rule of read_bool_setting, for callers holding the text.
bool is_on_text(std::string_view stored) noexcept;

}  // namespace mervane::shop_settings
