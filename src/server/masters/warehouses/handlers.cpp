// The warehouse master file. A warehouse that documents or stock name is
// never removed: deleting it switches it off, and its stock and history stay.
#include "masters/warehouses/handlers.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/deactivation/deactivation_guards.hpp"
#include "masters/warehouses/dto.hpp"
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

constexpr std::string_view kWarehouseRead =
    "SELECT w.id, w.code, w.name, w.address, w.manager_id, w.is_active, w.created_at, w.updated_at,"
    " u.full_name AS manager_name FROM warehouses w LEFT JOIN local_users u ON w.manager_id = u.id";

using WarehouseSortKey = std::pair<std::string_view, std::string_view>;
constexpr std::array<WarehouseSortKey, 3> kWarehouseSort = {
    {{"code", "w.code"}, {"name", "w.name"}, {"is_active", "w.is_active"}}};

Warehouse read_warehouse(const db::Row& r) {
    Warehouse w;
    w.id = r.get<std::string>("id");
    w.code = r.get<std::string>("code");
    w.name = r.get<std::string>("name");
    w.address = r.get<std::optional<std::string>>("address");
    w.manager_id = r.get<std::optional<std::string>>("manager_id");
    w.manager_name = r.get<std::optional<std::string>>("manager_name");
    w.is_active = r.get<bool>("is_active");
    w.created_at = r.get<std::int64_t>("created_at");
    w.updated_at = r.get<std::int64_t>("updated_at");
    return w;
}

AppError warehouse_not_found() { return AppError::not_found("Không tìm thấy kho"); }

std::optional<Warehouse> find_warehouse(db::Session& s, const std::string& id) {
    auto row = s.query_opt(std::string(kWarehouseRead) + " WHERE w.id = $1", id);
    if (!row) return std::nullopt;
    return read_warehouse(*row);
}

// The typed code when manual codes are on and one was typed, refused when
// another warehouse holds it in any letter case.
std::optional<std::string> warehouse_typed_code(db::Tx& tx, bool manual, const std::optional<std::string>& code,
                                                std::string_view except_id) {
    if (!manual || !code) return std::nullopt;
    auto t = core::trimmed(*code);
    if (t.empty()) return std::nullopt;
    if (codes::typed_code_taken(tx, "warehouses", t, except_id))
        throw AppError::conflict(fmt::format("Mã kho '{}' đã tồn tại", t));
    return t;
}

// Stock movements, documents and non-zero stock rows naming the warehouse.
std::int64_t count_warehouse_uses(db::Session& s, const std::string& id) {
    return s
        .query_one("SELECT (SELECT COUNT(*) FROM sale_orders WHERE warehouse_id = $1)"
                   " + (SELECT COUNT(*) FROM purchase_orders WHERE warehouse_id = $1)"
                   " + (SELECT COUNT(*) FROM inventory WHERE warehouse_id = $1 AND quantity != 0)"
                   " + (SELECT COUNT(*) FROM inventory_movements WHERE warehouse_id = $1)"
                   " + (SELECT COUNT(*) FROM stock_transfers WHERE from_warehouse_id = $1 OR to_warehouse_id = $1)"
                   " + (SELECT COUNT(*) FROM stock_adjustments WHERE warehouse_id = $1)"
                   " + (SELECT COUNT(*) FROM stock_disposals WHERE warehouse_id = $1)",
                   id)
        .get<std::int64_t>(0);
}

// A used warehouse that still holds stock is refused: the stock would vanish
// from every picker while still counted.
core::DeactivatedAnswer deactivate_used_warehouse(db::Tx& tx, const std::string& id) {
    if (auto stock = deactivation::check_warehouse_empty(tx, id))
        throw AppError::conflict(fmt::format(
            "Không xoá được: {}. Hãy chuyển hết hàng sang kho khác (Kho → Chuyển kho) hoặc xuất huỷ rồi xoá; muốn tạm "
            "không dùng thì tắt công tắc trạng thái (Ngừng sử dụng).",
            *stock));
    tx.exec("UPDATE warehouses SET is_active = FALSE, updated_at = $1 WHERE id = $2", auth::unix_now(), id);
    return core::DeactivatedAnswer{
        true, "Kho đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng sử dụng (lịch sử chứng từ được "
              "giữ nguyên)."};
}

bool lock_warehouse_row(db::Tx& tx, const std::string& id) {
    return tx.query_opt("SELECT id FROM warehouses WHERE id = $1 FOR UPDATE", id).has_value();
}

}  // namespace

// GET /api/warehouses
http::Response list_warehouses(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<core::ActiveListQuery>(req);
    const std::string sql = std::string(kWarehouseRead) +
                            " WHERE (unaccent(w.name) ILIKE unaccent($1) OR unaccent(w.code) ILIKE unaccent($1))" +
                            core::active_filter_sql(q.all, q.is_active, "w.is_active") + " " +
                            core::build_order_by(q.sort_by, q.sort_dir, kWarehouseSort, "ORDER BY w.code");
    WarehouseListAnswer answer;
    auto c = st.pool->acquire();
    for (auto r : c.query(sql, "%" + q.search.value_or("") + "%")) answer.data.push_back(read_warehouse(r));
    return http::json_response(answer);
}

// GET /api/warehouses/:id
http::Response get_warehouse(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto c = st.pool->acquire();
    auto w = find_warehouse(c, std::string(req.param("id")));
    if (!w) throw warehouse_not_found();
    return http::json_response(WarehouseAnswer{std::move(*w)});
}

// POST /api/warehouses
http::Response create_warehouse(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<CreateWarehouseRequest>(req);
    const std::string name = core::trimmed(body.name);
    if (name.empty()) throw AppError::bad_request("Vui lòng nhập tên");
    const std::string id = core::new_ulid();
    const std::int64_t now = auth::unix_now();
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);

    try {
        auto tx = st.pool->begin();
        named_refs::require_named_employee(tx, body.manager_id);
        auto code = warehouse_typed_code(tx, manual, body.code, "");
        if (!code) code = codes::allocate_code(tx, codes::kWarehouseCodes);
        tx.exec("INSERT INTO warehouses (id, code, name, address, manager_id, is_active, created_at, updated_at)"
                " VALUES ($1, $2, $3, $4, $5, TRUE, $6, $6)",
                id, *code, name, body.address, body.manager_id, now);
        auto saved = find_warehouse(tx, id);
        if (!saved) throw core::Failure("create_warehouse: the new row is gone");
        tx.commit();
        return http::json_response(WarehouseAnswer{std::move(*saved)});
    } catch (const db::Error& e) {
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
    auto stored = tx.query_opt("SELECT is_active FROM warehouses WHERE id = $1 FOR UPDATE", id);
    if (!stored) throw warehouse_not_found();
    std::optional<std::string> notice;
    if (stored->get<bool>(0) && body.is_active == false)
        if (auto stock = deactivation::check_warehouse_empty(tx, id))
            notice = fmt::format("Đã ngừng sử dụng. {} — hàng vẫn giữ nguyên trong tồn kho; kho chỉ ẩn khỏi ô chọn khi "
                                 "lập đơn/phiếu, bật lại là dùng tiếp.",
                                 *stock);
    named_refs::require_named_employee(tx, body.manager_id);
    auto code = warehouse_typed_code(tx, manual, body.code, id);
    tx.exec("UPDATE warehouses SET name = COALESCE($1, name), address = COALESCE($2, address),"
            " manager_id = COALESCE($3, manager_id), is_active = COALESCE($4, is_active), code = COALESCE($5, code),"
            " updated_at = $6 WHERE id = $7",
            body.name, body.address, body.manager_id, body.is_active, code, now, id);
    auto saved = find_warehouse(tx, id);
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
        if (!lock_warehouse_row(tx, id)) throw warehouse_not_found();
        if (count_warehouse_uses(tx, id) > 0) {
            auto answer = deactivate_used_warehouse(tx, id);
            tx.commit();
            return http::json_response(answer);
        }
        if (tx.exec("DELETE FROM warehouses WHERE id = $1", id) == 0) throw warehouse_not_found();
        tx.commit();
        return http::json_response(core::DeletedAnswer{true, "Đã xoá hẳn kho"});
    } catch (const db::Error& e) {
        // Quotations, returns, opening stock or an empty stock row still name
        // it: switched off instead.
        if (!e.is_foreign_key_violation()) throw;
    }
    auto tx = st.pool->begin();
    if (!lock_warehouse_row(tx, id)) throw warehouse_not_found();
    auto answer = deactivate_used_warehouse(tx, id);
    tx.commit();
    return http::json_response(answer);
}

}  // namespace mervane::handlers::warehouses_api
