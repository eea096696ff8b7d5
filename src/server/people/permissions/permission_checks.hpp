#pragma once
// The rights checks handlers call inside their bodies, with the id of the
// signed-in user (the token's sub). Each call reads the user's row and the
// role's right anew on pooled connections of its own, outside any transaction
// the caller holds: a change of role, activity or rights counts at the next
// check, and nothing is cached. Database failures throw db::Error.
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::permissions {

// An active user whose role is owner or admin, or whose role's row for the
// feature has the view right (allowed). No row, an inactive user or a
// feature outside the catalogue without rows: false. Only the view right
// counts, whatever the other columns say.
bool has_feature(db::Pool& pool, std::string_view user_id, std::string_view feature);

// has_feature, else AppError Forbidden with the caller's message unchanged.
void require_feature(db::Pool& pool, std::string_view user_id, std::string_view feature, std::string_view refusal);

// The stored role is owner or admin, else Forbidden "Chỉ chủ doanh
// nghiệp/admin mới có quyền thao tác này". Looks at the role alone: the
// current-user extractor has already refused inactive accounts.
void require_owner_or_admin(db::Pool& pool, std::string_view user_id);

// May see cost prices, costs of goods, profit and cash balances.
bool can_view_finance(db::Pool& pool, std::string_view user_id);
// can_view_finance, else Forbidden naming the finance-report right.
void require_finance_view(db::Pool& pool, std::string_view user_id);

// May see the sales figures of every employee; the finance right implies it.
// Callers limit the figures to the user's own when this is false.
bool can_view_all_sales(db::Pool& pool, std::string_view user_id);

}  // namespace mervane::permissions
