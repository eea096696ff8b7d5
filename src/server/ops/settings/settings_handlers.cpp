// The company and system settings pages: key and value rows of app_config,
// served as text and saved key by key, followed by the settings backup file.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <charconv>
#include <map>
#include <unordered_map>
#include <vector>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "ops/settings/dto.hpp"
#include "ops/settings/handlers.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "platform/shop_settings/setting_keys.hpp"
#include "platform/shop_settings/settings_backup_file.hpp"
#include "stock/cost_scope/scope_switch.hpp"

namespace mervane::handlers::settings_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kSettingsReadSettings{"settings.read_settings",
                                                   "SELECT key, value FROM app_config WHERE key = ANY($1)"};
constexpr db::NamedStatement kSettingsStoreSetting{
    "settings.store_setting", "INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, $3) "
                              "ON CONFLICT (key) DO UPDATE SET value = $2, updated_at = $3"};

// {"data": {key: stored text or ""}} for the keys, in one query.
http::Response settings_answer(db::Pool& pool, const std::vector<std::string>& keys) {
    std::unordered_map<std::string, std::string> stored;
    {
        auto rows = pool.acquire().query(kSettingsReadSettings, keys);
        for (const auto& r : rows) stored[r.get<std::string>(0)] = r.get<std::string>(1);
    }
    boost::json::object data;
    for (const auto& k : keys) {
        auto it = stored.find(k);
        data[k] = it == stored.end() ? std::string() : it->second;
    }
    boost::json::object out;
    out["data"] = std::move(data);
    return http::json_value_response(out);
}

void store_setting(db::Pool& pool, const std::string& key, const std::string& value, std::int64_t now) {
    pool.acquire().exec(kSettingsStoreSetting, key, value, now);
}

// The text a JSON value is stored as; nothing for null, arrays and objects.
std::optional<std::string> system_setting_text(const boost::json::value& v) {
    char buf[64];
    switch (v.kind()) {
        case boost::json::kind::bool_: return std::string(v.get_bool() ? "true" : "false");
        case boost::json::kind::int64: return std::to_string(v.get_int64());
        case boost::json::kind::uint64: return std::to_string(v.get_uint64());
        case boost::json::kind::double_: {
            // The shortest text that reads back as the same number: 2.5, 60.
            auto end = std::to_chars(buf, buf + sizeof buf, v.get_double()).ptr;
            return std::string(buf, end);
        }
        case boost::json::kind::string: return std::string(v.get_string());
        default: return std::nullopt;
    }
}

bool is_system_key(std::string_view key) {
    const auto* s = shop_settings::find_setting(key);
    return s && s->on_system_page;
}

}  // namespace

// GET /api/settings: the company block and the business rules, for every
// signed-in user.
http::Response get_settings(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    std::vector<std::string> keys;
    for (auto k : shop_settings::kSettingsPageKeys) keys.emplace_back(k);
    return settings_answer(*st.pool, keys);
}

// PUT /api/settings
http::Response update_settings(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<UpdateSettingsRequest>(req);
    std::vector<std::pair<std::string, std::string>> pairs;
    // The members of the request, in their order: the keys the settings
    // table says this page saves.
    boost::mp11::mp_for_each<boost::describe::describe_members<UpdateSettingsRequest, boost::describe::mod_public>>(
        [&](auto member) {
            if (const auto& v = body.*member.pointer) pairs.emplace_back(member.name, *v);
        });
    if (pairs.empty()) return http::json_response(MessageAnswer{"Không có thay đổi nào để lưu"});
    const std::int64_t now = auth::unix_now();
    for (const auto& [key, value] : pairs) store_setting(*st.pool, key, value, now);
    shop_settings::write_settings_backup(*st.pool);
    return http::json_response(MessageAnswer{"Đã lưu cài đặt"});
}

// GET /api/settings/system
http::Response get_system_settings(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    if (!permissions::has_feature(*st.pool, user.id(), "admin.system_config"))
        throw AppError::forbidden("Chỉ người có quyền Cấu hình hệ thống mới xem được cấu hình hệ thống");
    std::vector<std::string> keys;
    for (auto k : shop_settings::kSystemPageKeys) keys.emplace_back(k);
    return settings_answer(*st.pool, keys);
}

// PUT /api/settings/system: any subset of the system keys. Members are
// visited in ascending name order, so a cost method sent with a new scope is
// stored before the scope's rebuild runs.
http::Response update_system_settings(const state::AppState& st, http::Request& req) {
    const auto body = http::json_value_body(req);
    if (!body.is_object()) throw AppError::bad_request("Dữ liệu gửi lên phải là một đối tượng");
    const std::int64_t now = auth::unix_now();
    std::map<std::string, const boost::json::value*> members;
    for (const auto& m : body.as_object()) members[std::string(m.key())] = &m.value();
    std::int64_t updated = 0;
    for (const auto& [key, value] : members) {
        if (!is_system_key(key)) continue;
        auto text = system_setting_text(*value);
        if (!text) continue;
        if (key == "cost_scope") {
            text = mervane::shop_settings::is_company_scope_text(*text) ? "company" : "warehouse";
            mervane::cost_scope::resync_inventory(*st.pool, *text, now);
        } else if (key == "cost_method") {
            switch (mervane::shop_settings::parse_cost_method(*text)) {
                case mervane::shop_settings::CostMethod::Monthly: text = "monthly"; break;
                case mervane::shop_settings::CostMethod::Specific: text = "specific"; break;
                default: text = "moving"; break;
            }
        }
        store_setting(*st.pool, key, *text, now);
        ++updated;
    }
    if (updated > 0) shop_settings::write_settings_backup(*st.pool);
    return http::json_response(UpdatedCountAnswer{UpdatedCount{updated}});
}

}  // namespace mervane::handlers::settings_api
