/*
 * Guards a spreadsheet import before its rows are read and closes its transaction at the end. A
 * run first has its request checked, which yields the duplicate mode, then passes each row's
 * result to the totals, and last commits or rolls back by the dry-run flag held in those same
 * totals. That flag must therefore be set before the run is finished.
 */
#include "ops/imports/import_run.hpp"

#include <fmt/format.h>

#include "people/permissions/feature_rights.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::imports {

namespace {

constexpr db::NamedStatement kImportsUserRole{"imports.user_role", "SELECT role FROM local_users WHERE id = $1"};

}  // namespace

using core::AppError;

std::int64_t import_row_number(const std::optional<std::int64_t>& row_no, std::size_t index) {
    return row_no ? *row_no : static_cast<std::int64_t>(index) + 2;
}

void check_import_update_permission(db::Pool& pool, std::string_view user_id, std::string_view feature) {
    try {
        permissions::require_role_feature(pool, user_id, feature, permissions::Right::edit);
    } catch (const AppError& e) {
        // Only a refusal of the right is reworded; other errors pass through unchanged. The role
        // is looked up just for the message and is left blank when the user or the role is absent.
        if (e.kind() != AppError::Kind::Forbidden) throw;
        std::string role;
        auto row = pool.acquire().query_opt(kImportsUserRole, user_id);
        if (row) role = row->get<std::optional<std::string>>(0).value_or("");
        throw AppError::forbidden(
            fmt::format("Vai trò '{}' không có quyền sửa '{}' — không thể nhập ở chế độ Cập nhật.", role,
                        permissions::feature_name(feature)));
    }
}

DuplicateMode check_import_request(db::Pool& pool, std::string_view user_id, std::string_view feature,
                                   const std::optional<std::string>& on_duplicate, std::size_t row_count) {
    const DuplicateMode mode = parse_on_duplicate(on_duplicate);
    if (row_count > kMaxImportRows)
        throw AppError::bad_request(fmt::format("Tối đa {} dòng mỗi lần nhập", kMaxImportRows));
    if (mode == DuplicateMode::update) check_import_update_permission(pool, user_id, feature);
    return mode;
}

// Any action other than the three named, including the default "error", counts as failed, so the
// four counters add up to the number of rows.
void count_import_action(ImportTotals& totals, ImportRowResult result) {
    if (result.action == "create")
        ++totals.created;
    else if (result.action == "update")
        ++totals.updated;
    else if (result.action == "skip")
        ++totals.skipped;
    else
        ++totals.failed;
    totals.rows.push_back(std::move(result));
}

void finish_import_run(db::Tx& tx, const ImportTotals& totals) {
    if (totals.dry_run)
        tx.rollback();
    else
        tx.commit();
}

}  // namespace mervane::imports
