#include "ops/restore/restore_rights.hpp"

#include <ctime>
#include <map>

#include "platform/core/app_error.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::restore {

namespace {

// Every fact that decides who signs in and what they may do, one row each:
// the thing it is about (its key, and its name for the message), what of it
// (empty: that it exists) and its value. A right no column grants is no row:
// a role's row of all-false rights grants what a missing row grants. The
// sessions and the signing key are not here: every restore ends the one and
// renews the other. An approved unlock grants only until its time.
constexpr db::NamedStatement kRestoreRightsFacts{
    "restore_rights.facts",
    "SELECT 'a ' || u.id, 'tài khoản ' || COALESCE(u.username, u.email, u.id), v.aspect, v.value"
    " FROM local_users u CROSS JOIN LATERAL (VALUES ('', '1'),"
    " ('tên đăng nhập', COALESCE(u.username, E'\\x1e')), ('email', COALESCE(u.email, E'\\x1e')),"
    " ('mật khẩu', u.password_hash), ('vai trò', u.role), ('trạng thái hoạt động', u.is_active::text),"
    " ('buộc đổi mật khẩu', u.must_change_password::text), ('mật khẩu chưa đặt', u.password_unset::text),"
    " ('thời điểm tạo', u.created_at::text)) v(aspect, value)"
    " UNION ALL SELECT 'r ' || key, 'vai trò ' || key, '', '1' FROM roles"
    " UNION ALL SELECT 'p ' || role, 'quyền của vai trò ' || role, feature,"
    " concat_ws(',', allowed, can_add, can_edit, can_delete) FROM role_permissions"
    " WHERE allowed OR can_add OR can_edit OR can_delete"
    " UNION ALL SELECT 'g ' || g.id, 'yêu cầu mở khoá đã duyệt của tài khoản ' || COALESCE(u.username,"
    " g.requested_by), v.aspect, v.value FROM daily_unlock_requests g LEFT JOIN local_users u ON u.id ="
    " g.requested_by CROSS JOIN LATERAL (VALUES ('', '1'), ('người yêu cầu', g.requested_by),"
    " ('chứng từ', concat_ws('/', g.voucher_type, g.voucher_id)), ('hạn mở khoá', g.unlock_until::text))"
    " v(aspect, value) WHERE g.status = 'approved' AND g.unlock_until > $1"};

struct RightsFact {
    std::string label, aspect, value;
};

// By the thing's key and the aspect, so that a thing's existence (the empty
// aspect) comes before what of it differs.
using RightsFacts = std::map<std::string, RightsFact>;

RightsFacts rights_facts(db::Session& db, std::int64_t now) {
    RightsFacts out;
    for (const auto& r : db.query(kRestoreRightsFacts, now)) {
        RightsFact f{r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3)};
        out.emplace(r.get<std::string>(0) + '\x1f' + f.aspect, std::move(f));
    }
    return out;
}

std::string rights_difference_text(const RightsFact* live, const RightsFact* restored) {
    const RightsFact& f = restored ? *restored : *live;
    if (!f.aspect.empty()) return f.label + ": " + f.aspect;
    return f.label + (restored ? " chỉ có trong tệp" : " không có trong tệp");
}

}  // namespace

std::optional<std::string> first_rights_difference(db::Session& live, db::Session& restored, std::int64_t now) {
    const RightsFacts a = rights_facts(live, now), b = rights_facts(restored, now);
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() || j != b.end()) {
        if (j == b.end() || (i != a.end() && i->first < j->first)) return rights_difference_text(&i->second, nullptr);
        if (i == a.end() || j->first < i->first) return rights_difference_text(nullptr, &j->second);
        if (i->second.value != j->second.value) return rights_difference_text(&i->second, &j->second);
        ++i;
        ++j;
    }
    return std::nullopt;
}

void refuse_unless_owner(const RestoreHooks& hooks, const std::string& what) {
    if (hooks.by_owner) return;
    throw core::AppError::forbidden(std::string(kOnlyOwnerRestoresPrefix) + what + std::string(kDataKeptTail));
}

void check_restored_rights(db::Pool& live, db::Pool& restored, const RestoreHooks& hooks) {
    if (hooks.by_owner) return;
    std::optional<std::string> difference;
    {
        const std::int64_t now = std::time(nullptr);
        auto on_live = live.acquire();
        auto on_restored = restored.acquire();
        difference = first_rights_difference(on_live, on_restored, now);
    }
    if (difference) refuse_unless_owner(hooks, std::string(kChangedRightsWhat) + *difference + ")");
}

}  // namespace mervane::restore
