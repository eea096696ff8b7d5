/*
 * Turns the result of a restore into one line of Vietnamese text and inserts it into audit_logs. A
 * success is described from the answer's JSON, where a missing or mistyped field shortens the text
 * instead of losing the row; a failure is described from its exception. A standard exception on
 * the way goes to the log, so the restore's own result stands.
 */
#include "ops/restore/restore_audit.hpp"

#include <utility>

#include <boost/json/object.hpp>

#include "auth/tokens.hpp"
#include "ops/restore/derived_figures.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"

namespace mervane::restore {

namespace {

std::shared_ptr<spdlog::logger> restore_audit_log() {
    static const auto instance = logging::logger("mervane_desktop::server::restore");
    return instance;
}

// Rethrowing is how the type behind the pointer is found: an AppError gives its own text, anything
// else is wrapped first.
std::string restore_audit_error_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const core::AppError& e) {
        return e.debug_string();
    } catch (...) {
        // Takes no argument, so it has to be called inside the handler, while the exception is
        // current.
        return core::AppError::internal_current().debug_string();
    }
}

// Who can run the shop from now on, as the answer names them.
std::string restore_audit_owners_text(const boost::json::value& outcome) {
    boost::system::error_code ec;
    // With an error code, find_pointer gives null for a path that is not there instead of
    // throwing.
    const auto* owners = outcome.find_pointer("/data/owners", ec);
    // No list at all adds nothing to the summary; an empty list is reported below as "không có".
    if (!owners || !owners->is_array()) return {};
    std::string names;
    for (const auto& o : owners->as_array()) {
        if (!o.is_object()) continue;
        const auto& a = o.as_object();
        // A missing key and a value that is not a string both read as empty, which the fallbacks
        // below test for.
        const auto text = [&](const char* key) -> std::string {
            const auto* v = a.if_contains(key);
            return v && v->is_string() ? std::string(v->as_string()) : std::string();
        };
        const std::string login = text("username").empty() ? text("id") : text("username");
        if (!names.empty()) names += ", ";
        // Full name "An" with user name "an01" gives "An (tài khoản an01)"; without the full name
        // it is "tài khoản an01".
        names += text("full_name").empty() ? "tài khoản " + login : text("full_name") + " (tài khoản " + login + ")";
    }
    // Starts with ". " and ends without a full stop, so that the next fragment can be appended
    // directly.
    return ". Tài khoản chủ doanh nghiệp của dữ liệu khôi phục: " + (names.empty() ? std::string("không có") : names);
}

// What the restore derived from the file's documents, and the orders it kept
// although their totals differ from their lines, as the answer names them.
std::string restore_audit_figures_text(const boost::json::value& outcome) {
    boost::system::error_code ec;
    std::string out;
    if (const auto* rebuilt = outcome.find_pointer("/data/rebuilt", ec); rebuilt && rebuilt->is_array())
        for (const auto& t : rebuilt->as_array())
            if (t.is_string()) out += ". Dựng lại từ chứng từ: " + std::string(t.as_string());
    const auto* drifted = outcome.find_pointer("/data/drifted_orders", ec);
    // Without drifted orders, the rebuilt figures gathered so far are still returned.
    if (!drifted || !drifted->is_array() || drifted->as_array().empty()) return out;
    std::vector<std::string> numbers;
    for (const auto& o : drifted->as_array()) {
        const auto* no = o.is_object() ? o.as_object().if_contains("doc_no") : nullptr;
        if (no && no->is_string()) numbers.emplace_back(no->as_string());
    }
    // The count is of the whole list, not of the numbers found: three orders, one without a
    // doc_no, are reported as 3 with two numbers.
    return out + ". " + std::to_string(drifted->as_array().size()) + std::string(kDriftedOrdersText) + ": " +
           drifted_numbers_text(numbers);
}

}  // namespace

UserNames lookup_user_names(db::Pool& pool, std::string_view user_id) noexcept {
    try {
        auto row =
            pool.acquire().query_opt("SELECT username, full_name FROM local_users WHERE id = $1", std::string(user_id));
        if (!row) return {};
        // Read as optionals because a NULL column must stay distinct from an empty name.
        return UserNames{row->get<std::optional<std::string>>(0), row->get<std::optional<std::string>>(1)};
    } catch (...) {
        return {};
    }
}

void record_restore_audit(db::Pool& pool, std::string_view user_id, std::string_view method, std::string_view path,
                          std::string_view label, const UserNames& names, const boost::json::value* outcome,
                          const std::exception_ptr& failure) noexcept {
    try {
        // The full name comes first, then the user name, then the bare id, so the row names
        // someone even when the lookup found nothing.
        std::string who = names.full_name ? *names.full_name : names.username ? *names.username : std::string(user_id);
        // The account too: full names repeat, user names do not.
        if (names.full_name && names.username && *names.username != *names.full_name)
            who += " (tài khoản " + *names.username + ")";
        std::string summary;
        std::int32_t status = 200;
        // A failure wins over an outcome when both are given.
        if (!failure && outcome) {
            // Stays "?" when the answer holds no path as a string.
            std::string safety = "?";
            boost::system::error_code ec;
            if (const auto* v = outcome->find_pointer("/data/auto_backup_before_restore", ec); v && v->is_string())
                safety = std::string(v->as_string());
            summary = "KHÔI PHỤC DỮ LIỆU từ " + std::string(label) + " — người thực hiện: " + who +
                      ". Đã thay toàn bộ dữ liệu, kể cả người dùng, mật khẩu và phân quyền"
                      ". Bản sao lưu tự động trước khôi phục: " +
                      safety + restore_audit_owners_text(*outcome) + restore_audit_figures_text(*outcome);
        } else {
            // One status for all failures, internal errors included; the summary tells them apart.
            status = 400;
            summary = "KHÔI PHỤC DỮ LIỆU THẤT BẠI từ " + std::string(label) + " — người thực hiện: " + who +
                      ". Lỗi: " + restore_audit_error_text(failure) + ". Dữ liệu giữ nguyên.";
        }
        // After a successful restore the pool already connects to the restored database, so the
        // row lands there. Absent names are stored as NULL.
        pool.acquire().exec(
            "INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type, "
            "entity_id, doc_no, summary, ip, status) VALUES ($1, $2, $3, $4, $5, 'other', $6, $7, "
            "'Khôi phục dữ liệu', NULL, NULL, $8, NULL, $9)",
            core::new_ulid(), mervane::auth::unix_now(), std::string(user_id), names.username, names.full_name,
            std::string(method), std::string(path), summary, status);
    } catch (const std::exception& e) {
        // The function is noexcept: an exception out of the logger would end the program.
        try {
            restore_audit_log()->warn("Ghi nhật ký khôi phục lỗi: {}", e.what());
        } catch (...) {}
    }
}

}  // namespace mervane::restore
