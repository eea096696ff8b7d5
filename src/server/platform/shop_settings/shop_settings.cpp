/*
 * Loads the shop's switches and texts from app_config in one query and answers from that copy. At
 * compile time the settings table is split into kFlags and kTexts, indexed by enum value; load()
 * files each row's raw text at the same index. Defaults are applied only when on() or text() is
 * called, so an empty record answers with defaults throughout.
 */
#include "platform/shop_settings/shop_settings.hpp"

#include "platform/shop_settings/readers.hpp"
#include "platform/shop_settings/setting_keys.hpp"

#include <vector>

#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::shop_settings {
namespace {

constexpr db::NamedStatement kShopSettingsLoadRows{"shop_settings.load_rows",
                                                   "SELECT key, value FROM app_config WHERE key = ANY($1::text[])"};

struct FlagEntry {
    Flag flag;
    std::string_view key;
    bool fallback;
    BlankRule blank;
};

struct TextEntry {
    Text text;
    std::string_view key;
    std::string_view fallback;
};

// The switches and texts of the settings table, each at its enum's index.
constexpr std::array<FlagEntry, kFlagCount> kFlags = [] {
    // Each row lands at its enum value, whatever its order in the table. The static_assert in
    // setting_keys.hpp guarantees that every index is in range and filled exactly once.
    std::array<FlagEntry, kFlagCount> out{};
    for (const auto& s : kSettings)
        if (s.kind == SettingKind::flag) out[s.reader] = {static_cast<Flag>(s.reader), s.key, s.flag_default, s.blank};
    return out;
}();

constexpr std::array<TextEntry, kTextCount> kTexts = [] {
    std::array<TextEntry, kTextCount> out{};
    for (const auto& s : kSettings)
        if (s.kind == SettingKind::text) out[s.reader] = {static_cast<Text>(s.reader), s.key, s.text_default};
    return out;
}();

// Built on first use and shared from then on; initialising a function's static is thread-safe.
const std::vector<std::string>& every_key() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> v;
        for (const auto& e : kFlags) v.emplace_back(e.key);
        for (const auto& e : kTexts) v.emplace_back(e.key);
        return v;
    }();
    return keys;
}

}  // namespace

namespace detail {
// One counter per thread, so counting needs no lock and a thread sees only its own reads.
thread_local SettingsReads settings_reads;
}  // namespace detail

SettingsReads settings_reads_on_this_thread() noexcept { return detail::settings_reads; }

// With a default of true, a stored "  " reads as true under BlankRule::fallback but as false under
// BlankRule::off. Text that is not blank ignores the default: "yes" is off.
bool flag_from(const std::optional<std::string>& stored, bool fallback, BlankRule blank) noexcept {
    if (!stored) return fallback;
    if (blank == BlankRule::fallback && core::is_blank(*stored)) return fallback;
    return is_on_text(*stored);
}

// Gives the raw text without the table's default, so the caller decides what a missing one means.
std::optional<std::string> stored_text(db::Session& session, Text key) noexcept {
    return stored_setting(session, kTexts[static_cast<std::size_t>(key)].key);
}

// A key in neither table is dropped silently.
void ShopSettings::take(std::string_view key, std::optional<std::string> value) {
    for (const auto& e : kFlags)
        if (e.key == key) {
            flags_[static_cast<std::size_t>(e.flag)] = std::move(value);
            return;
        }
    for (const auto& e : kTexts)
        if (e.key == key) {
            texts_[static_cast<std::size_t>(e.text)] = std::move(value);
            return;
        }
}

ShopSettings ShopSettings::load(db::Session& session) {
    ShopSettings s;
    // Counted before the query, so a load that throws counts as well.
    ++detail::settings_reads.records;
    // Keys without a row stay empty in the record; a NULL value leaves them empty too.
    for (const auto& row : session.query(kShopSettingsLoadRows, every_key()))
        s.take(row.get<std::string>(0), row.get<std::optional<std::string>>(1));
    return s;
}

ShopSettings ShopSettings::read(db::Session& session) noexcept {
    try {
        return load(session);
    } catch (...) {
        // An empty record, never a partly filled one: every switch and text then reads as its
        // default.
        return ShopSettings{};
    }
}

ShopSettings ShopSettings::read(db::Pool& pool) noexcept {
    try {
        // acquire() may throw, hence the second try; the session overload handles its own
        // failures.
        auto conn = pool.acquire();
        return read(conn);
    } catch (...) {
        return ShopSettings{};
    }
}

bool ShopSettings::on(Flag flag) const noexcept {
    const auto& e = kFlags[static_cast<std::size_t>(flag)];
    return flag_from(flags_[static_cast<std::size_t>(flag)], e.fallback, e.blank);
}

std::string ShopSettings::text(Text key) const {
    const auto& value = texts_[static_cast<std::size_t>(key)];
    // Only a missing or blank text takes the default; any other comes back with its spaces.
    if (!value || core::is_blank(*value)) return std::string(kTexts[static_cast<std::size_t>(key)].fallback);
    return *value;
}

// The reference points into this record and must not outlive it.
const std::optional<std::string>& ShopSettings::stored(Text key) const noexcept {
    return texts_[static_cast<std::size_t>(key)];
}

const std::optional<std::string>& ShopSettings::stored(Flag flag) const noexcept {
    return flags_[static_cast<std::size_t>(flag)];
}

}  // namespace mervane::shop_settings
