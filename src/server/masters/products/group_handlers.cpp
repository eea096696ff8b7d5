// Product groups: list, create, rename or re-code, delete an unused one.
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/groups/group_request.hpp"
#include "masters/products/dto.hpp"
#include "masters/products/handlers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::products_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kProductsListGroups{
    "products.list_groups", "SELECT id, code, name, created_at FROM product_groups ORDER BY code, name"};
constexpr db::NamedStatement kProductsInsertGroup{
    "products.insert_group", "INSERT INTO product_groups (id, code, name, created_at) VALUES ($1, $2, $3, $4)"};
constexpr db::NamedStatement kProductsRenameGroup{"products.rename_group",
                                                  "UPDATE product_groups SET name = $1 WHERE id = $2"};
constexpr db::NamedStatement kProductsUpdateGroup{"products.update_group",
                                                  "UPDATE product_groups SET name = $1, code = $2 WHERE id = $3"};
constexpr db::NamedStatement kProductsLockGroup{"products.lock_group",
                                                "SELECT 1 FROM product_groups WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kProductsGroupMemberCount{"products.group_member_count",
                                                       "SELECT COUNT(*) FROM products WHERE product_group_id = $1"};
constexpr db::NamedStatement kProductsDeleteGroup{"products.delete_group", "DELETE FROM product_groups WHERE id = $1"};

constexpr std::string_view kProductGroupNotFound = "Không tìm thấy nhóm hàng hoá";

AppError product_group_code_taken(std::string_view code) {
    return AppError::bad_request(fmt::format("Mã nhóm sản phẩm '{}' đã tồn tại", code));
}

// The unique index on the lower-cased code, should a writer outside these
// routes have stored the code between our check and our write.
template <class F> void write_product_group_row(F&& write, std::string_view code) {
    try {
        write();
    } catch (const db::Error& e) {
        if (e.is_unique_violation()) throw product_group_code_taken(code);
        throw;
    }
}

}  // namespace

// GET /api/product-groups
http::Response list_product_groups(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    ProductGroupList list;
    auto c = st.pool->acquire();
    for (const auto& r : c.query(kProductsListGroups))
        list.data.push_back({r.get<std::optional<std::string>>(1), r.get<std::int64_t>(3), r.get<std::string>(0),
                             r.get<std::string>(2)});
    return http::json_response(list);
}

// POST /api/product-groups. The check and the insert share a transaction and
// the lock on the lower-cased code, so a second clerk creating the same code
// at that moment gets the duplicate refusal, not a database error.
http::Response create_product_group(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto in = groups::validate_group_request(groups::read_group_request(req));
    auto tx = st.pool->begin();
    std::string code;
    if (in.code) {
        code = *in.code;
        if (codes::typed_code_taken(tx, "product_groups", code)) throw product_group_code_taken(code);
    } else {
        code = codes::allocate_code(tx, codes::kProductGroupCodes);
    }
    ProductGroup g{code, auth::unix_now(), core::new_ulid(), in.name};
    write_product_group_row([&] { tx.exec(kProductsInsertGroup, g.id, code, g.name, g.created_at); }, code);
    tx.commit();
    return http::json_response(ProductGroupAnswer{std::move(g)});
}

// PUT /api/product-groups/:id. No code given keeps the stored one.
http::Response update_product_group(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto in = groups::validate_group_request(groups::read_group_request(req));
    auto tx = st.pool->begin();
    std::int64_t changed = 0;
    if (!in.code) {
        changed = tx.exec(kProductsRenameGroup, in.name, id);
    } else {
        if (codes::typed_code_taken(tx, "product_groups", *in.code, id)) throw product_group_code_taken(*in.code);
        write_product_group_row([&] { changed = tx.exec(kProductsUpdateGroup, in.name, *in.code, id); }, *in.code);
    }
    if (changed == 0) throw AppError::not_found(std::string(kProductGroupNotFound));
    tx.commit();
    return http::json_response(GroupRenamedAnswer{GroupRenamed{id, in.name}});
}

// DELETE /api/product-groups/:id. The group row is locked before the count:
// a product filed under it meanwhile (its foreign key locks the row too) is
// either counted or waits and then finds the group gone.
http::Response delete_product_group(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto tx = st.pool->begin();
    tx.query(kProductsLockGroup, id);
    if (tx.query_one(kProductsGroupMemberCount, id).get<std::int64_t>(0) > 0)
        throw AppError::conflict("Không xoá được nhóm đang có hàng hoá");
    if (tx.exec(kProductsDeleteGroup, id) == 0) throw AppError::not_found(std::string(kProductGroupNotFound));
    tx.commit();
    return http::json_response(MessageAnswer{"Đã xoá"});
}

}  // namespace mervane::handlers::products_api
