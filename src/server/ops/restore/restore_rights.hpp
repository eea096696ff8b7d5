#pragma once
// Who may do what, as a database holds it, and the restores only an owner
// may run. Someone with the backup right restores the shop's data; a file
// whose accounts, roles, role rights or granted unlocks are not the live
// ones would hand out rights that person cannot give (an accountant's own
// row raised to admin, an account of her own, every right for her role), so
// only an owner restores such a file. The same person still restores a file
// of the shop's own accounts and rights.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ops/restore/restore_engine.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::restore {

// The first difference, in words, between what two databases grant and how
// their accounts sign in: an account added or removed, or one of its sign-in
// names, password, role, state or password flags; a role added or removed; a
// right of a role (each feature's view, add, edit and delete); an approved
// unlock still open at `now`. nullopt when the two grant the same.
std::optional<std::string> first_rights_difference(db::Session& live, db::Session& restored, std::int64_t now);

// Throws the 403 kOnlyOwnerRestoresPrefix + what + kDataKeptTail unless an
// owner restores (hooks.by_owner). `what` says what of the file only an owner
// may bring in.
void refuse_unless_owner(const RestoreHooks& hooks, const std::string& what);

// Before the swap, on the brought-up restored database: a file that grants
// otherwise than the live database is refused unless an owner restores it.
void check_restored_rights(db::Pool& live, db::Pool& restored, const RestoreHooks& hooks);

inline constexpr std::string_view kOnlyOwnerRestoresPrefix =
    "Chỉ chủ doanh nghiệp mới khôi phục được tệp sao lưu này: ";
// After kOnlyOwnerRestoresPrefix, before the difference, ")" and kDataKeptTail.
inline constexpr std::string_view kChangedRightsWhat = "tệp đổi người dùng, vai trò hoặc quyền so với hiện tại (";

}  // namespace mervane::restore
