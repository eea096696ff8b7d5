// The warehouse master file. A warehouse that documents or stock name is
// never removed: deleting it switches it off, and its stock and history stay.
#include "masters/warehouses/handlers.hpp"

#include <fmt/format.h>

#include <utility>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/deactivation/deactivation_guards.hpp"
#include "masters/warehouses/dto.hpp"
#include "masters/warehouses/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/removal_answers.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::warehouses_api {

using core::AppError;

namespace {

// Built here and thrown by the callers, so get, update and delete share one 404 text.
AppError warehouse_not_found() { return AppError::not_found("Không tìm thấy kho"); }

// The typed code when manual codes are on and one was typed, refused when
// another warehouse holds it in any letter case.
std::optional<std::string> warehouse_typed_code(db::Tx& tx, bool manual, const std::optional<std::string>& code,
                                                std::string_view except_id) {
    // An empty result is not an error: create then allocates a code and update keeps the stored
    // one. With manual codes off, a typed code is ignored rather than refused.
    if (!manual || !code) return std::nullopt;
    auto t = core::trimmed(*code);
    if (t.empty()) return std::nullopt;
    // except_id lets a warehouse keep its own code. For w2 holding KHO000002, " kho000002 " is
    // trimmed and accepted, while KHO000001, held by w1, gives a conflict.
    if (codes::typed_code_taken(tx, "warehouses", t, except_id))
        throw AppError::conflict(fmt::format("Mã kho '{}' đã tồn tại", t));
    return t;
}

// A used warehouse that still holds stock is refused: the stock would vanish
// from every picker while still counted.
core::DeactivatedAnswer deactivate_used_warehouse(db::Tx& tx, const std::string& id) {
    // Both callers have locked the row in this transaction and commit after the call, so the stock
    // check and the switch-off belong to one unit. A throw leaves before the update.
    if (auto stock = deactivation::check_warehouse_empty(tx, id))
        throw AppError::conflict(fmt::format(
            "Không xoá được: {}. Hãy chuyển hết hàng sang kho khác (Kho → Chuyển kho) hoặc xuất huỷ rồi xoá; muốn tạm "
            "không dùng thì tắt công tắc trạng thái (Ngừng sử dụng).",
            *stock));
    queries::deactivate_warehouse(tx, id, auth::unix_now());
    return core::DeactivatedAnswer{
        true, "Kho đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng sử dụng (lịch sử chứng từ được "
              "giữ nguyên)."};
}

}  // namespace

// GET /api/warehouses
http::Response list_warehouses(const state::AppState& st, http::Request& req) {
    // The user check comes first in all five handlers, before the request is parsed or the
    // database is read.
    auth::require_user(st, req);
    auto q = http::query_params<core::ActiveListQuery>(req);
    WarehouseListAnswer answer;
    answer.data = queries::list_warehouses(*st.pool, q);
    return http::json_response(answer);
}

// GET /api/warehouses/:id
http::Response get_warehouse(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto c = st.pool->acquire();
    auto w = queries::find_warehouse(c, std::string(req.param("id")));
    if (!w) throw warehouse_not_found();
    return http::json_response(WarehouseAnswer{std::move(*w)});
}

// POST /api/warehouses
http::Response create_warehouse(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<CreateWarehouseRequest>(req);
    // Trimmed before the empty test, so a name made of spaces is refused. The trimmed form is also
    // what gets stored: "  Kho A " becomes "Kho A".
    const std::string name = core::trimmed(body.name);
    if (name.empty()) throw AppError::bad_request("Vui lòng nhập tên");
    const std::string id = core::new_ulid();
    const std::int64_t now = auth::unix_now();
    // Read from the pool before the transaction begins, so the settings are not fetched while this
    // request holds one open.
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);

    try {
        auto tx = st.pool->begin();
        named_refs::require_named_employee(tx, body.manager_id);
        auto code = warehouse_typed_code(tx, manual, body.code, "");
        // Allocated in the same transaction as the insert. In a table whose highest code is
        // KHO000010 the next one is KHO000011.
        if (!code) code = codes::allocate_code(tx, codes::kWarehouseCodes);
        queries::insert_warehouse(tx, id, *code, name, body, now);
        // Read back through the join, because the answer needs manager_name, which the request
        // does not carry. The same transaction sees its own uncommitted insert.
        auto saved = queries::find_warehouse(tx, id);
        if (!saved) throw core::Failure("create_warehouse: the new row is gone");
        tx.commit();
        return http::json_response(WarehouseAnswer{std::move(*saved)});
    } catch (const db::Error& e) {
        // A duplicate that the code check let through surfaces as a unique violation and is
        // answered as a conflict. Other database errors pass on unchanged.
        if (e.is_unique_violation()) throw AppError::conflict("Mã kho đã tồn tại");
        throw;
    }
}

// PUT /api/warehouses/:id. The row is locked and only the columns the body
// gives are written, so a concurrent deactivation is never undone by a stale
// state read before it.
http::Response update_warehouse(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<UpdateWarehouseRequest>(req);
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);
    const std::int64_t now = auth::unix_now();

    auto tx = st.pool->begin();
    // Locked before the state is tested, so the is_active read here is the one this update changes
    // and it holds until the commit.
    auto stored = queries::lock_warehouse_state(tx, id);
    if (!stored) throw warehouse_not_found();
    std::optional<std::string> notice;
    // Only a switch from on to off is checked. Comparing the optional with false is true only when
    // the body really holds false, so an absent is_active does not count. Stock is a warning here,
    // whereas deleting refuses on it.
    if (stored->get<bool>(0) && body.is_active == false)
        if (auto stock = deactivation::check_warehouse_empty(tx, id))
            notice = fmt::format("Đã ngừng sử dụng. {} — hàng vẫn giữ nguyên trong tồn kho; kho chỉ ẩn khỏi ô chọn khi "
                                 "lập đơn/phiếu, bật lại là dùng tiếp.",
                                 *stock);
    named_refs::require_named_employee(tx, body.manager_id);
    auto code = warehouse_typed_code(tx, manual, body.code, id);
    // The code travels beside the body because body.code is the raw text; this one is trimmed and
    // checked, or empty to keep the stored code.
    queries::update_warehouse(tx, id, body, code, now);
    auto saved = queries::find_warehouse(tx, id);
    if (!saved) throw core::Failure("update_warehouse: the updated row is gone");
    tx.commit();
    return http::json_response(UpdatedWarehouseAnswer{std::move(*saved), std::move(notice)});
}

// DELETE /api/warehouses/:id
http::Response delete_warehouse(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    try {
        auto tx = st.pool->begin();
        if (!queries::lock_warehouse_row(tx, id)) throw warehouse_not_found();
        // The count decides the common case without trying a delete. It does not cover every table
        // that refers to a warehouse; the rest show up as a foreign key violation from the delete.
        if (queries::count_warehouse_uses(tx, id) > 0) {
            auto answer = deactivate_used_warehouse(tx, id);
            tx.commit();
            return http::json_response(answer);
        }
        // The row count is tested even under the lock, so "deleted" is answered only when a row
        // really went.
        if (queries::delete_warehouse(tx, id) == 0) throw warehouse_not_found();
        tx.commit();
        return http::json_response(core::DeletedAnswer{true, "Đã xoá hẳn kho"});
    } catch (const db::Error& e) {
        // Quotations, returns, opening stock or an empty stock row still name
        // it: switched off instead.
        if (!e.is_foreign_key_violation()) throw;
    }
    // PostgreSQL runs no further statements in a transaction that has failed, so the switch-off
    // needs a new one. The first lock ended with the old transaction, so the row must be locked
    // again and may be gone by now.
    auto tx = st.pool->begin();
    if (!queries::lock_warehouse_row(tx, id)) throw warehouse_not_found();
    auto answer = deactivate_used_warehouse(tx, id);
    tx.commit();
    return http::json_response(answer);
}

}  // namespace mervane::handlers::warehouses_api
