/*
 * Queries the stored group codes whose number is too large and logs one warning per row, or a
 * single warning if that fails.
 */
#include "migrations/group_code_warnings.hpp"

#include <string>

#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {

void warn_unreadable_group_codes(db::Pool& pool) noexcept {
    // The function is noexcept, so an exception escaping this block would end the process.
    try {
        auto rows = pool.acquire().query(migration_sql("unreadable_group_codes.sql"));
        for (auto row : rows)
            migration_log()->warn("Mã nhóm có số quá lớn, không dùng để đánh số mã mới: {} {}", row.get<std::string>(0),
                                  row.get<std::string>(1));
    } catch (...) {
        migration_log()->warn("Kiểm tra mã nhóm lỗi (bỏ qua): {}", current_error_text());
    }
}

}  // namespace mervane::migrations
