// Giving an existing document another number (to close a gap or follow a
// paper series), and raising its month's counter so that no new document is
// ever issued a number at or below the one just set.
#include "documents/numbering/handlers.hpp"

#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/numbering/dto.hpp"
#include "documents/numbering/queries.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::doc_numbers_api {

using core::AppError;
namespace dn = mervane::numbering;

namespace {

constexpr std::string_view kNotFound = "Không tìm thấy phiếu cần đổi số";

AppError taken(std::string_view number) { return AppError::conflict(fmt::format("Mã '{}' đã tồn tại", number)); }

// The counter scope the new number names, under the table's first prefix and
// then its second (a debt-netting row may carry a DTR or a DCN number).
std::optional<dn::ParsedDocNo> counter_of(const doc_tables::DocTable& t, std::string_view number) {
    if (auto p = dn::parse_doc_no(number, t.prefix)) return p;
    if (!t.second_prefix.empty()) return dn::parse_doc_no(number, t.second_prefix);
    return std::nullopt;
}

}  // namespace

http::Response rename_document(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<RenameDocBody>(req);
    {
        auto role = queries::user_role(*st.pool, user.id());
        auto r = role ? role->get<std::optional<std::string>>(0) : std::nullopt;
        if (!r || (*r != "admin" && *r != "owner"))
            throw AppError::forbidden("Chỉ admin/owner có quyền đổi số chứng từ");
    }
    const auto* t = doc_tables::by_doc_type(body.doc_type);
    if (t == nullptr) throw AppError::bad_request("Loại chứng từ không hợp lệ");
    const std::string number = core::trimmed(body.new_no);
    if (number.empty()) throw AppError::bad_request("Số chứng từ mới không được để trống");
    if (core::trim_unicode_space(body.id).empty()) throw AppError::bad_request("Thiếu mã phiếu cần đổi");

    auto dated = queries::document_date(*st.pool, *t, body.id);
    if (!dated) throw AppError::not_found(std::string(kNotFound));
    period_lock::check_period_lock(*st.pool, dated->get<std::int64_t>(0));
    if (queries::number_taken(*st.pool, *t, number, body.id)) throw taken(number);

    auto tx = st.pool->begin();
    std::int64_t updated = 0;
    try {
        updated = queries::set_number(tx, *t, number, body.id);
    } catch (const db::Error& e) {
        // Another user may have taken the number after the check above: the
        // unique constraint is what finally decides.
        if (e.is_unique_violation()) throw taken(number);
        throw;
    }
    if (updated == 0) throw AppError::not_found(std::string(kNotFound));
    if (auto counter = counter_of(*t, number)) dn::raise_doc_counter(tx, *t, *counter);
    tx.commit();
    return http::json_response(RenameDocAnswer{RenamedDoc{body.id, number}});
}

}  // namespace mervane::handlers::doc_numbers_api
