// Switching an order between the two VAT methods: its purchase movements
// are recosted and the whole ledger of its products is replayed, under the
// stock locks of every warehouse that holds or moved those products.
#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "orders/purchase_costs/order_cost_totals.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/cost_replay/weighted_replay.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kVatBlockingReturns{
    "purchases.vat_blocking_returns",
    "SELECT id, return_no FROM purchase_returns WHERE purchase_order_id = $1 ORDER BY return_date, id"};
constexpr db::NamedStatement kVatPurchaseReturnCount{
    "purchases.return_count", "SELECT COUNT(*) FROM purchase_returns WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kVatPurchaseLineKeys{"purchases.line_stock_keys",
                                                  "SELECT product_id, COALESCE(NULLIF(TRIM(warehouse_id), ''), $2)"
                                                  " FROM purchase_order_items WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kVatProductStockKeys{
    "purchases.vat_product_stock_keys",
    "SELECT product_id, warehouse_id FROM inventory_movements WHERE product_id = ANY($1)"
    " UNION SELECT product_id, warehouse_id FROM inventory WHERE product_id = ANY($1)"};
constexpr db::NamedStatement kSetPurchaseCostIncludesVat{
    "purchases.set_cost_includes_vat",
    "UPDATE purchase_orders SET cost_includes_vat = $1, updated_by = $2, updated_at = $3 WHERE id = $4"};
constexpr db::NamedStatement kVatPurchaseHead{
    "purchases.vat_head", "SELECT order_date, order_no, warehouse_id FROM purchase_orders WHERE id = $1"};
constexpr db::NamedStatement kLockVatPurchase{
    "purchases.lock_for_vat_change", "SELECT updated_at, COALESCE(cost_includes_vat, FALSE), fee_in_cost, warehouse_id"
                                     " FROM purchase_orders WHERE id = $1 FOR UPDATE"};

std::string_view vat_method_label(bool includes_vat) { return includes_vat ? "Trực tiếp" : "Khấu trừ"; }

void refuse_vat_switch_with_returns(db::Session& s, const std::string& id, const std::string& order_no) {
    const auto count = s.query_one(kVatPurchaseReturnCount, id).get<std::int64_t>(0);
    if (count == 0) return;
    const auto returns = blockers::find_blocking_docs(s, "purchase_return", kVatBlockingReturns, id);
    throw AppError::blocked(fmt::format("Đơn {} đã có {} phiếu trả hàng NCC ({}) tính theo phương pháp thuế hiện tại "
                                        "— xoá phiếu trả trước rồi mới đổi phương pháp thuế.",
                                        order_no, count, blockers::join_doc_numbers(returns.refs, returns.total)),
                            returns.refs);
}

// Every (product, warehouse) pair the switch rewrites: the order's lines
// and every warehouse that holds or moved one of its products.
std::set<core::StockKey> vat_switch_pairs(db::Session& s, const std::string& id, const std::string& order_warehouse,
                                          std::vector<std::string>& products) {
    std::set<core::StockKey> keys;
    for (const auto& r : s.query(kVatPurchaseLineKeys, id, order_warehouse))
        keys.insert({r.get<std::string>(0), r.get<std::string>(1)});
    std::set<std::string> ids;
    for (const auto& k : keys) ids.insert(k.product_id);
    products.assign(ids.begin(), ids.end());
    if (products.empty()) return keys;
    for (const auto& r : s.query(kVatProductStockKeys, products))
        keys.insert({r.get<std::string>(0), r.get<std::string>(1)});
    return keys;
}

// {"data": the order's method, whether it changed, its stamp, and what the
// switch recomputed}.
boost::json::object vat_method_answer(const std::string& id, bool method, bool changed, std::int64_t stamp) {
    boost::json::object answer;
    answer["id"] = id;
    answer["cost_includes_vat"] = method;
    answer["changed"] = changed;
    answer["updated_at"] = stamp;
    boost::json::object out;
    out["data"] = std::move(answer);
    return out;
}

struct VatSwitch {
    std::string user_id, id, order_no;
    bool from = false, to = false;
    std::int64_t stamp = 0;
    const route_table::RouteCall& route;  // what the audit entry names
};

// The new method stored, the order's movements recosted and the sale lines
// of its products replayed from the rebuilt rows, with the audit note.
boost::json::object write_vat_switch(write_kit::DocumentWrite& w, const VatSwitch& v, bool include_fees,
                                     const std::vector<std::string>& products) {
    db::Tx& tx = w.tx();
    tx.exec(kSetPurchaseCostIncludesVat, v.to, v.user_id, v.stamp, v.id);
    const auto touched = recost_purchase_movements(tx, v.id, include_fees);
    w.recost(touched);
    // The sale lines' costs below are replayed from the rebuilt rows.
    w.recompute_now();
    std::int64_t sale_lines = 0;
    if (!products.empty()) {
        cost_replay::ReplayScope scope;
        scope.product_ids = products;
        sale_lines = cost_replay::replay_weighted_average_cost(tx, scope, true).updated_lines;
    }
    w.audit({v.user_id, v.route.method, v.route.path, "purchase_orders", v.id, v.order_no,
             fmt::format("Đổi phương pháp thuế của đơn mua {}: {} → {}", v.order_no, vat_method_label(v.from),
                         vat_method_label(v.to))});
    w.commit();
    auto out = vat_method_answer(v.id, v.to, true, v.stamp);
    auto& answer = out["data"].as_object();
    answer["keys_recomputed"] = static_cast<std::int64_t>(touched.size());
    answer["sale_lines_recomputed"] = sale_lines;
    return out;
}

}  // namespace

boost::json::object change_purchase_vat_method(db::Pool& pool, const std::string& user_id, const std::string& id,
                                               const boost::json::value& body, const route_table::RouteCall& route) {
    permissions::require_feature(pool, user_id, "admin.recalc_cost",
                                 "Bạn chưa được cấp quyền \"Tính lại giá vốn\" nên không đổi được phương pháp thuế "
                                 "của đơn. Liên hệ chủ cửa hàng để được cấp.");
    const auto* obj = body.if_object();
    const auto* wanted_value = obj ? obj->if_contains("cost_includes_vat") : nullptr;
    if (!wanted_value || !wanted_value->is_bool())
        throw AppError::bad_request("Thiếu phương pháp thuế (cost_includes_vat: true/false)");
    const bool wanted = wanted_value->get_bool();
    const auto expected = doc_edit::expected_updated_at_from_body(body);

    std::string order_no, order_warehouse;
    std::int64_t order_date = 0;
    std::set<core::StockKey> keys;
    std::vector<std::string> products;
    {
        auto c = pool.acquire();
        auto row = c.query_opt(kVatPurchaseHead, id);
        if (!row) throw AppError::not_found(std::string(kPurchaseGone));
        order_date = row->get<std::int64_t>(0);
        order_no = row->get<std::string>(1);
        order_warehouse = row->get<std::string>(2);
    }
    // Checked early on the pool, and again on the transaction once the stock
    // locks are held, in case a month close ran in between: a closed month is
    // told as this order's refusal.
    const auto check_period = [&](const auto& check) {
        try {
            return check();
        } catch (const AppError& e) {
            if (e.kind() != AppError::Kind::BadRequest) throw;
            throw AppError::bad_request(
                fmt::format("Không đổi được phương pháp thuế của đơn {}: {}", order_no, e.message()));
        }
    };
    check_period([&] {
        auto c = pool.acquire();
        period_lock::check_period_lock(c, order_date);
    });
    // The shop's settings, read once for the whole switch.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user_id, "purchase", id, order_date);
    {
        auto c = pool.acquire();
        refuse_vat_switch_with_returns(c, id, order_no);
        keys = vat_switch_pairs(c, id, order_warehouse, products);
    }

    write_kit::DocLocks locks;
    locks.stock = keys;
    auto w = check_period([&] { return write_kit::begin_document_write(pool, locks, {order_date}); });
    db::Tx& tx = w.tx();
    // Outside check_period: the daily-lock refusal keeps its own wording.
    daily_lock::check_daily_lock(tx, shop, user_id, "purchase", id, order_date);
    auto locked = tx.query_opt(kLockVatPurchase, id);
    if (!locked) throw AppError::not_found(std::string(kPurchaseGone));
    const std::int64_t stored_stamp = locked->get<std::int64_t>(0);
    const bool stored_method = locked->get<bool>(1);
    if (expected && *expected != stored_stamp) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    if (stored_method == wanted) {
        w.commit();
        return vat_method_answer(id, stored_method, false, stored_stamp);
    }
    // A return or a line saved between the first reads and the locks would
    // change what the replay must cover: read both again under the locks.
    refuse_vat_switch_with_returns(tx, id, order_no);
    std::vector<std::string> products_now;
    for (const auto& k : vat_switch_pairs(tx, id, locked->get<std::string>(3), products_now))
        if (!keys.contains(k)) throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
    const auto fee_flag = locked->get<std::optional<bool>>(2);
    const bool include_fees = fee_flag ? *fee_flag : purchase_costs::purchase_order_cost_totals(tx, id, stored_method);
    return write_vat_switch(
        w, {user_id, id, order_no, stored_method, wanted, std::max(auth::unix_now(), stored_stamp + 1), route},
        include_fees, products_now);
}

}  // namespace mervane::handlers::purchases_api
