#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string_view>
#include <vector>

#include "ops/settings/dto.hpp"
#include "platform/shop_settings/setting_keys.hpp"

namespace mervane::handlers::settings_api {
namespace {

// PUT /api/settings saves the request's members by name: a member the table
// does not mark as saved there would be stored yet left out of the backup
// file and of GET /api/settings.
TEST(SettingsTable, SettingsPageSavesExactlyTheRequestMembers) {
    std::vector<std::string_view> members;
    boost::mp11::mp_for_each<boost::describe::describe_members<UpdateSettingsRequest, boost::describe::mod_public>>(
        [&](auto member) { members.emplace_back(member.name); });
    std::vector<std::string_view> saved;
    for (const auto& s : shop_settings::kSettings)
        if (s.settings_page_saves) saved.push_back(s.key);
    EXPECT_EQ(members, saved);
}

}  // namespace
}  // namespace mervane::handlers::settings_api
