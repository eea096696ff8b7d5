// Products with their unit lines: the list and detail, creation, update with
// unit reconciliation, deletion (or deactivation when documents refer to the
// product) and the single unit-line routes. Every write is one transaction
// that locks the product row first and decides on what it reads after.
#include <fmt/format.h>

#include <map>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "documents/stock_ledger.hpp"
#include "masters/codes/master_codes.hpp"
#include "masters/codes/typed_codes.hpp"
#include "masters/product_units/product_units.hpp"
#include "masters/products/dto.hpp"
#include "masters/products/handlers.hpp"
#include "masters/products/queries.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/hidden_code_points.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::products_api {

using core::AppError;
using product_units::ProductUnitInput;

namespace {

constexpr db::NamedStatement kProductsInsertUnitLines{
    "products.insert_unit_lines",
    "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base)"
    " SELECT u.id, $2, u.name, u.factor, u.price, u.base::boolean"
    " FROM unnest($1::text[], $3::text[], $4::float8[], $5::float8[], $6::text[])"
    " WITH ORDINALITY AS u(id, name, factor, price, base, n) ORDER BY u.n"};
constexpr db::NamedStatement kProductsDeactivationRefs{
    "products.deactivation_refs",
    "SELECT ref_type, ref_id FROM (SELECT DISTINCT ON (ref_type, ref_id) ref_type, ref_id, created_at"
    " FROM inventory_movements WHERE product_id = $1 AND ref_id IS NOT NULL"
    " ORDER BY ref_type, ref_id, created_at DESC) x ORDER BY created_at DESC"};
constexpr db::NamedStatement kProductsDeactivate{
    "products.deactivate", "UPDATE products SET is_active = FALSE, updated_at = $2 WHERE id = $1"};
constexpr db::NamedStatement kProductsInsert{
    "products.insert",
    "INSERT INTO products (id, code, name, unit, default_price, color, product_group_id, cost_method,"
    " track_lot_serial, has_expiry, min_stock, note, is_active, created_at, updated_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, TRUE, $13, $13)"};
constexpr db::NamedStatement kProductsLockBaseUnit{"products.lock_base_unit",
                                                   "SELECT unit FROM products WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kProductsUnitLines{
    "products.unit_lines", "SELECT id, unit_name, conversion_factor FROM product_units WHERE product_id = $1"};
constexpr db::NamedStatement kProductsDeleteUnitLines{"products.delete_unit_lines",
                                                      "DELETE FROM product_units WHERE id = ANY($1)"};
constexpr db::NamedStatement kProductsUpdateUnitLine{
    "products.update_unit_line",
    "UPDATE product_units SET conversion_factor = $1, unit_price = $2, is_base = $3 WHERE id = $4"};
constexpr db::NamedStatement kProductsStockWarehouses{
    "products.stock_warehouses", "SELECT DISTINCT warehouse_id FROM inventory WHERE product_id = $1"};
constexpr db::NamedStatement kProductsDocumentLineCount{
    "products.document_line_count", "SELECT (SELECT COUNT(*) FROM sale_order_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM purchase_order_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM inventory WHERE product_id = $1 AND quantity != 0)"
                                    " + (SELECT COUNT(*) FROM inventory_movements WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM opening_stocks WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM sale_return_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM purchase_return_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM stock_transfer_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM stock_adjustment_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM stock_disposal_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM deposit_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM quotation_items WHERE product_id = $1)"
                                    " + (SELECT COUNT(*) FROM price_history WHERE product_id = $1)"};
constexpr db::NamedStatement kProductsDeleteCommissions{"products.delete_commissions",
                                                        "DELETE FROM product_commissions WHERE product_id = $1"};
constexpr db::NamedStatement kProductsDeleteAllUnitLines{"products.delete_all_unit_lines",
                                                         "DELETE FROM product_units WHERE product_id = $1"};
constexpr db::NamedStatement kProductsDelete{"products.delete", "DELETE FROM products WHERE id = $1"};
constexpr db::NamedStatement kProductsUnitLineFactors{
    "products.unit_line_factors",
    "SELECT unit_name, conversion_factor, is_base FROM product_units WHERE product_id = $1"};
constexpr db::NamedStatement kProductsInsertUnitLine{
    "products.insert_unit_line",
    "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base)"
    " VALUES ($1, $2, $3, $4, $5, $6)"};
constexpr db::NamedStatement kProductsUnitLineName{
    "products.unit_line_name", "SELECT unit_name FROM product_units WHERE id = $1 AND product_id = $2"};
constexpr db::NamedStatement kProductsDeleteUnitLine{"products.delete_unit_line",
                                                     "DELETE FROM product_units WHERE id = $1 AND product_id = $2"};

constexpr std::string_view kProductNotFound = "Không tìm thấy hàng hoá";
constexpr std::string_view kDefaultProductUnit = "cái";
constexpr std::string_view kProductDeactivatedMessage =
    "Hàng hoá đã phát sinh giao dịch nên không xoá hẳn được — đã chuyển sang Ngừng kinh doanh (lịch sử chứng từ được "
    "giữ nguyên).";

constexpr std::pair<std::string_view, std::string_view> kProductSorts[] = {
    {"code", "p.code"},           {"name", "p.name"}, {"unit", "p.unit"}, {"default_price", "p.default_price"},
    {"is_active", "p.is_active"},
};

AppError product_not_found() { return AppError::not_found(std::string(kProductNotFound)); }
AppError product_code_taken(std::string_view code) {
    return AppError::conflict(fmt::format("Mã hàng hoá '{}' đã tồn tại", code));
}
// A group id that names no group: the user picked a group someone deleted.
AppError product_group_missing() { return AppError::bad_request("Không tìm thấy nhóm hàng hoá"); }

// The database's own refusals of a product write, in the words of the checks
// that would have caught them a moment earlier.
template <class F> void write_product_row(F&& write) {
    try {
        write();
    } catch (const db::Error& e) {
        if (e.is_unique_violation()) throw AppError::conflict("Mã hàng hoá đã tồn tại");
        if (e.is_foreign_key_violation()) throw product_group_missing();
        throw;
    }
}

ProductListItem product_list_item(Product p, std::vector<ProductUnit> units) {
    return ProductListItem{std::move(p.code),
                           std::move(p.color),
                           std::move(p.cost_method),
                           p.created_at,
                           p.default_price,
                           p.has_expiry,
                           std::move(p.id),
                           std::move(p.image_filename),
                           p.is_active,
                           p.min_stock,
                           std::move(p.name),
                           std::move(p.note),
                           std::move(p.product_group_id),
                           std::move(p.product_group_name),
                           p.track_lot_serial,
                           std::move(p.unit),
                           std::move(units),
                           p.updated_at};
}

// All lines in one statement; blank names were never meant as units.
void insert_product_unit_lines(db::Tx& tx, std::string_view product_id, const std::vector<ProductUnitInput>& lines) {
    std::vector<std::string> ids, names, bases;
    std::vector<double> factors, prices;
    for (const auto& l : lines) {
        auto name = core::trimmed(l.unit_name);
        if (name.empty()) continue;
        ids.push_back(core::new_ulid());
        names.push_back(std::move(name));
        factors.push_back(l.conversion_factor);
        prices.push_back(l.unit_price);
        bases.push_back(l.is_base ? "t" : "f");
    }
    if (ids.empty()) return;
    tx.exec(kProductsInsertUnitLines, ids, product_id, names, factors, prices, bases);
}

Product read_back_product(db::Session& db, std::string_view id) {
    auto p = queries::find_product(db, id);
    if (!p) throw product_not_found();
    return std::move(*p);
}

// The documents that keep a product from going: the stock movements' source
// documents, newest first, then the quotations that list it. A failure only
// loses the list, never the deactivation already committed.
DeactivatedAnswer deactivation_answer(db::Pool& pool, std::string_view product_id) {
    DeactivatedAnswer answer{true, std::string(kProductDeactivatedMessage), {}, 0};
    std::int64_t total = 0;
    try {
        auto c = pool.acquire();
        auto rows = c.query(kProductsDeactivationRefs, product_id);
        std::vector<DocRefAnswer> refs;
        for (const auto& r : rows) {
            auto ref_type = r.get<std::optional<std::string>>(0).value_or("");
            const auto* table = blockers::doc_type_label(ref_type);
            if (!table) continue;
            ++total;
            if (refs.size() >= blockers::kMaxRefs) continue;
            auto ref_id = r.get<std::string>(1);
            auto no = blockers::doc_number(c, *table, ref_id).value_or(ref_id);
            auto ref = core::new_doc_ref(ref_type, ref_id, std::move(no));
            refs.push_back({ref.doc_type, ref.id, ref.no});
        }
        auto quotes = blockers::quotations_of_product(c, product_id);
        total += quotes.total;
        for (const auto& q : quotes.refs)
            if (refs.size() < blockers::kMaxRefs) refs.push_back({q.doc_type, q.id, q.no});
        answer.refs = std::move(refs);
    } catch (...) {
        answer.refs.clear();
        total = 0;
    }
    answer.refs_more = std::max<std::int64_t>(0, total - static_cast<std::int64_t>(answer.refs.size()));
    return answer;
}

// Switches the product inactive in a transaction of its own, so that a
// deletion the database refused can fall back to it.
DeactivatedAnswer deactivate_product(db::Pool& pool, std::string_view product_id) {
    {
        auto tx = pool.begin();
        if (tx.exec(kProductsDeactivate, product_id, auth::unix_now()) == 0) throw product_not_found();
        tx.commit();
    }
    return deactivation_answer(pool, product_id);
}

}  // namespace

// GET /api/products
http::Response list_products(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<core::MasterListQuery>(req);
    const auto paging = core::master_paging(q.page, q.limit);
    // Each typed word may be found in the code or the name, as the pickers match.
    // (The text of the products' word index.)
    static const core::SearchPlace places[] = {{{"p.code || ' ' || p.name"}}};
    const core::TextSearch search(q.search, core::SearchMode::every_word, places);
    db::ParamList params;
    for (const auto& v : search.values()) params.add(v);
    std::string where = search.sql(1) + core::active_filter_sql(q.all, q.is_active, "p.is_active");
    // A group id is compared as sent; only an all-blank one means "any group".
    if (q.group_id && !core::is_blank(*q.group_id)) {
        params.add(*q.group_id);
        where += " AND p.product_group_id = $" + std::to_string(params.size());
    }
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kProductSorts, "ORDER BY p.code");

    auto c = st.pool->acquire();
    const std::int64_t total = queries::count_products(c, where, params);
    db::Result rows = queries::product_page(c, where, order, params, paging.limit, paging.offset);

    std::vector<Product> products;
    std::vector<std::string> ids;
    for (const auto& r : rows) {
        products.push_back(queries::product_from_row(r));
        ids.push_back(products.back().id);
    }
    std::map<std::string, std::vector<ProductUnit>, std::less<>> units_of;
    if (!ids.empty())
        for (auto& u : queries::unit_rows_of(c, ids)) units_of[u.product_id].push_back(std::move(u));

    ProductPage page{{}, paging.limit, paging.page, total};
    page.data.reserve(products.size());
    for (auto& p : products) {
        auto it = units_of.find(p.id);
        auto units = it == units_of.end() ? std::vector<ProductUnit>{} : std::move(it->second);
        page.data.push_back(product_list_item(std::move(p), std::move(units)));
    }
    return http::json_response(page);
}

// GET /api/products/:id
http::Response get_product(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto p = queries::find_product(c, id);
    if (!p) throw product_not_found();
    auto units = queries::product_unit_rows(c, id);
    return http::json_response(ProductDetailAnswer{ProductDetail{std::move(*p), std::move(units)}});
}

// POST /api/products. The code check, the insert of the product and of its
// unit lines and the read-back are one transaction: a failure anywhere leaves
// no product behind, and two clerks typing ab01 and AB01 at once queue on the
// lower-cased code, so only one of them gets it.
http::Response create_product(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto body = http::json_body<CreateProductRequest>(req);

    const std::string name = core::trimmed(core::without_bidi_controls(body.name));
    if (name.empty()) throw AppError::bad_request("Vui lòng nhập tên");
    const std::string id = core::new_ulid();
    const std::int64_t now = auth::unix_now();
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);
    std::string typed = manual && body.code ? core::trimmed(*body.code) : std::string();
    std::string unit = body.unit ? core::trimmed(*body.unit) : std::string();
    if (unit.empty()) unit = std::string(kDefaultProductUnit);
    std::optional<std::string> group;
    if (body.product_group_id) {
        auto g = core::trimmed(*body.product_group_id);
        if (!g.empty()) group = std::move(g);
    }

    auto tx = st.pool->begin();
    std::string code;
    if (!typed.empty()) {
        if (codes::typed_code_taken(tx, "products", typed)) throw product_code_taken(typed);
        code = std::move(typed);
    } else {
        code = codes::allocate_code(tx, codes::kProductCodes);
    }
    product_units::validate_product_units(body.units, unit);

    write_product_row([&] {
        tx.exec(kProductsInsert, id, code, name, unit, body.default_price.value_or(0.0), body.color, group,
                body.cost_method.value_or("average"), body.track_lot_serial.value_or(false),
                body.has_expiry.value_or(false), body.min_stock.value_or(0.0), body.note, now);
    });
    insert_product_unit_lines(tx, id, body.units);
    auto product = read_back_product(tx, id);
    tx.commit();
    return http::json_response(ProductAnswer{std::move(product)});
}

// PUT /api/products/:id. The product row is locked before anything is read:
// two edits of one product queue instead of overwriting each other, and a
// document line that is being saved in one of its units (its foreign key
// locks the row too) is either seen by the in-use checks or waits for them.
// Only the columns the body names are written.
http::Response update_product(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<UpdateProductRequest>(req);
    const std::int64_t now = auth::unix_now();
    const bool manual = shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::allow_manual_master_codes);

    auto tx = st.pool->begin();
    auto stored = tx.query_opt(kProductsLockBaseUnit, id);
    if (!stored) throw product_not_found();

    std::vector<std::string> sets;
    db::ParamList params;
    auto set = [&](std::string_view column, auto value) {
        params.add(value);
        sets.push_back(fmt::format("{} = ${}", column, params.size()));
    };
    if (manual && body.code) {
        auto code = core::trimmed(*body.code);
        if (!code.empty()) {
            if (codes::typed_code_taken(tx, "products", code, id)) throw product_code_taken(code);
            set("code", code);
        }
    }
    const std::string base_unit = body.unit ? *body.unit : stored->get<std::string>(0);
    if (body.units) product_units::validate_product_units(*body.units, base_unit);

    if (body.name) set("name", core::without_bidi_controls(*body.name));
    if (body.unit) set("unit", *body.unit);
    if (body.default_price) set("default_price", *body.default_price);
    if (body.color) set("color", *body.color);
    if (body.product_group_id)
        set("product_group_id", core::is_blank(*body.product_group_id) ? std::optional<std::string>()
                                                                       : std::optional(*body.product_group_id));
    if (body.cost_method) set("cost_method", *body.cost_method);
    if (body.track_lot_serial) set("track_lot_serial", *body.track_lot_serial);
    if (body.has_expiry) set("has_expiry", *body.has_expiry);
    if (body.min_stock) set("min_stock", *body.min_stock);
    if (body.note) set("note", *body.note);
    if (body.is_active) set("is_active", *body.is_active);
    set("updated_at", now);
    params.add(id);
    write_product_row([&] { queries::update_product_row(tx, sets, params); });

    if (body.units) {
        std::vector<product_units::StoredUnit> stored_units;
        for (const auto& r : tx.query(kProductsUnitLines, id))
            stored_units.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2)});
        const auto tables = product_units::unit_line_tables(tx);
        auto plan = product_units::plan_unit_reconciliation(stored_units, *body.units, [&](std::string_view unit) {
            return product_units::product_unit_in_use(tx, tables, id, unit);
        });
        if (!plan.delete_ids.empty()) tx.exec(kProductsDeleteUnitLines, plan.delete_ids);
        for (const auto& u : plan.updates)
            tx.exec(kProductsUpdateUnitLine, u.conversion_factor, u.unit_price, u.is_base, u.id);
        insert_product_unit_lines(tx, id, plan.inserts);
    }
    auto product = read_back_product(tx, id);
    tx.commit();
    return http::json_response(ProductAnswer{std::move(product)});
}

// DELETE /api/products/:id. A product nothing refers to goes for good with
// its unit lines, commissions and empty stock rows; one that documents use is
// switched inactive instead, and the answer names the documents.
http::Response delete_product(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    {
        // The stock keys of the product's rows, then its row, in the one lock
        // order: a document saved meanwhile either committed before (and is
        // counted) or waits and then finds the product gone. A row that
        // appears after this read comes with a movement, which keeps the
        // product.
        write_kit::DocLocks locks;
        for (const auto& r : st.pool->acquire().query(kProductsStockWarehouses, id))
            locks.stock.insert(core::StockKey{id, r.get<std::string>(0)});
        bool found = false;
        locks.rows = [&](db::Tx& t) { found = queries::lock_product(t, id); };
        auto w = write_kit::begin_document_write(*st.pool, locks, {});
        db::Tx& tx = w.tx();
        if (!found) throw product_not_found();
        const auto refs = tx.query_one(kProductsDocumentLineCount, id).get<std::int64_t>(0);
        if (refs > 0) {
            tx.exec(kProductsDeactivate, id, auth::unix_now());
            w.commit();
            return http::json_response(deactivation_answer(*st.pool, id));
        }
        try {
            documents::stock_ledger::drop_empty_rows(tx, id);
            tx.exec(kProductsDeleteCommissions, id);
            tx.exec(kProductsDeleteAllUnitLines, id);
            tx.exec(kProductsDelete, id);
            w.commit();
            return http::json_response(DeletedAnswer{true, "Đã xoá hẳn hàng hoá"});
        } catch (const db::Error& e) {
            // Some table the count does not know refers to the product.
            if (!e.is_foreign_key_violation()) throw;
        }
    }
    return http::json_response(deactivate_product(*st.pool, id));
}

// POST /api/products/:id/units. The product row is locked before the stored
// lines are read, so two additions of one unit at the same moment cannot both
// pass the check: the second waits and then sees the first one's line.
http::Response add_product_unit(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<CreateProductUnitRequest>(req);

    auto tx = st.pool->begin();
    auto product = tx.query_opt(kProductsLockBaseUnit, id);
    if (!product) throw product_not_found();
    std::vector<ProductUnitInput> lines;
    for (const auto& r : tx.query(kProductsUnitLineFactors, id))
        lines.push_back({r.get<std::string>(0), r.get<double>(1), 0.0, r.get<bool>(2)});
    const std::string name = core::trimmed(body.unit_name);
    if (name.empty()) throw AppError::bad_request("Tên đơn vị không được để trống");
    const bool is_base = body.is_base.value_or(false);
    lines.push_back({body.unit_name, body.conversion_factor, 0.0, is_base});
    product_units::validate_product_units(lines, product->get<std::string>(0));

    ProductUnit unit{body.conversion_factor,       core::new_ulid(), is_base, id, body.unit_name,
                     body.unit_price.value_or(0.0)};
    tx.exec(kProductsInsertUnitLine, unit.id, id, name, unit.conversion_factor, unit.unit_price, unit.is_base);
    tx.commit();
    return http::json_response(ProductUnitAnswer{std::move(unit)});
}

// DELETE /api/products/:id/units/:unit_id
http::Response delete_product_unit(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    const std::string unit_id(req.param("unit_id"));
    auto tx = st.pool->begin();
    queries::lock_product(tx, id);
    auto row = tx.query_opt(kProductsUnitLineName, unit_id, id);
    if (!row) throw AppError::not_found("Không tìm thấy đơn vị quy đổi của hàng hoá");
    const auto name = row->get<std::string>(0);
    const auto tables = product_units::unit_line_tables(tx);
    if (product_units::product_unit_in_use(tx, tables, id, name))
        throw AppError::conflict(product_units::unit_in_use_removal_message(name));
    tx.exec(kProductsDeleteUnitLine, unit_id, id);
    tx.commit();
    return http::json_response(MessageAnswer{"Đã xoá"});
}

}  // namespace mervane::handlers::products_api
