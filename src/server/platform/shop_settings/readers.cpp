/*
 * Reads single app_config values and turns every failure into a missing value. The pool readers go
 * through stored_value, which borrows a connection and hands over to stored_setting; the caller's
 * default or the on/off rule is applied only afterwards.
 */
#include "platform/shop_settings/readers.hpp"

#include "platform/shop_settings/shop_settings.hpp"

#include <optional>

#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"

namespace mervane::shop_settings {
namespace {

constexpr db::NamedStatement kShopSettingsStoredSetting{"shop_settings.stored_setting",
                                                        "SELECT value FROM app_config WHERE key = $1"};

// Any failure (pool exhausted, connection lost, statement error) reads as a
// missing row: the callers' defaults are the safe choice for every key.
std::optional<std::string> stored_value(db::Pool& pool, std::string_view key) noexcept {
    // stored_setting catches its own query errors, so this guards mainly against acquire()
    // failing.
    try {
        auto conn = pool.acquire();
        return stored_setting(conn, key);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> stored_setting(db::Session& session, std::string_view key) noexcept {
    // Counted before the query, so failed reads count too.
    ++detail::settings_reads.single_keys;
    try {
        auto row = session.query_opt(kShopSettingsStoredSetting, key);
        if (!row) return std::nullopt;
        // A row holding NULL gives an empty optional, the same as no row.
        return row->get<std::optional<std::string>>(0);
    } catch (...) {
        return std::nullopt;
    }
}

bool is_on_text(std::string_view stored) noexcept { return stored == "1" || stored == "true" || stored == "TRUE"; }

bool read_bool_setting(db::Pool& pool, std::string_view key, bool fallback) noexcept {
    // BlankRule::off: an empty stored text reads as off even when the fallback is true; only a
    // missing value takes the fallback.
    return flag_from(stored_value(pool, key), fallback, BlankRule::off);
}

std::string read_text_setting(db::Pool& pool, std::string_view key, std::string_view fallback) {
    auto value = stored_value(pool, key);
    if (!value || core::is_blank(*value)) return std::string(fallback);
    return std::move(*value);
}

}  // namespace mervane::shop_settings
