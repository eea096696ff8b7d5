// Opening stock: what each product, warehouse and lot held before the first
// document, entered as one row with one "in" movement dated before every
// document. The list, the entry, the removal and the view of how much of an
// opening quantity later documents have used.
#include "stock/opening/dto.hpp"
#include "stock/opening/handlers.hpp"
#include "stock/opening/opening_plan.hpp"
#include "stock/opening/opening_reads.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/negative_stock.hpp"
#include "engines/checks/stock_consumption.hpp"
#include "stock/opening/queries.hpp"

namespace mervane::handlers::opening_stocks_api {

using checks::LotKey;
using core::AppError;

namespace {

constexpr std::string_view kOpeningRowGone = "Không tìm thấy dòng tồn đầu kỳ";
constexpr double kOpeningEpsilon = 2.220446049250313e-16;

void opening_lock_checks(db::Pool& pool, const shop_settings::ShopSettings& shop, const std::string& user_id,
                         const std::string& voucher_id, std::optional<std::int64_t> first,
                         std::optional<std::int64_t> second) {
    period_lock::check_opening_stock_lock(pool, shop, first, second, [&](std::int64_t date) {
        daily_lock::check_daily_lock(pool, shop, user_id, "opening_stock", voucher_id, date);
    });
}

// Writes a decided entry: the snapshot of the key before the row changes,
// the row, its movement taken back and posted again (so the row moves by the
// difference), the key rebuilt and the shrink checked, then commits.
void write_opening_entry(write_kit::DocumentWrite& w, const UpsertOpeningStockRequest& body,
                         const std::optional<std::string>& lot, const OpeningPlan& plan, std::int64_t now) {
    db::Tx& tx = w.tx();
    const auto baseline = checks::check_stock_availability(tx, plan.previous);
    if (plan.update)
        queries::update_opening_entry(tx, plan, body.expires_at);
    else
        queries::insert_opening_entry(tx, plan, body, lot, now);
    w.reverse_stock("opening", plan.id);
    if (plan.post)
        w.post_stock({"opening", plan.id, now, std::nullopt},
                     {{body.product_id, body.warehouse_id, lot, true, plan.base_qty, plan.base_cost, body.expires_at}},
                     documents::stock_ledger::CostFold::weighted);
    else if (plan.stamp_expiry)
        documents::stock_ledger::stamp_expiry(tx, {body.product_id, body.warehouse_id, core::lot_text(lot)},
                                              *body.expires_at);
    // The entry's key is rebuilt even when nothing moved (its row may hold
    // only an expiry, or nothing the ledger supports), and before the check
    // below reads it.
    w.recost({body.product_id, body.warehouse_id, core::lot_text(lot)});
    w.recompute_now();
    if (plan.check_shrink) checks::check_stock_sufficient(tx, baseline, plan.previous, "giảm tồn đầu kỳ");
    w.commit();
}

}  // namespace

// GET /api/opening-stocks
http::Response list_opening_stocks(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<OpeningStockListQuery>(req);
    const auto list = queries::opening_list(q);
    // Unpaged unless a page or a limit is asked for.
    std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t offset = 0;
    if (q.page || q.limit) {
        const auto paging = core::paging(q.page, q.limit, 20, 1000);
        limit = paging.limit;
        offset = paging.offset;
    }
    const std::string order = queries::opening_order(q);

    core::Page<boost::json::value> page;
    auto& data = page.data;
    {
        auto c = st.pool->acquire();
        page.total = list.count(c);
        for (const auto& r : queries::opening_page(c, list, order, limit, offset)) {
            OpeningStockRow row;
            row.id = r.get<std::string>(0);
            row.product_id = r.get<std::string>(1);
            row.product_name = r.get<std::optional<std::string>>(2);
            row.product_code = r.get<std::optional<std::string>>(3);
            row.warehouse_id = r.get<std::string>(4);
            row.warehouse_name = r.get<std::optional<std::string>>(5);
            row.quantity = r.get<double>(6);
            row.unit_cost = r.get<double>(7);
            row.lot_serial = r.get<std::optional<std::string>>(8);
            row.expires_at = r.get<std::optional<std::int64_t>>(9);
            row.created_at = r.get<std::int64_t>(10);
            row.unit = r.get<std::optional<std::string>>(11);
            const double factor = r.get<double>(12);
            if (std::isfinite(factor)) row.unit_factor = factor;
            data.push_back(boost::json::parse(core::encode_json(row)));
        }
    }
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        static constexpr std::string_view cost_keys[] = {"unit_cost"};
        permissions::strip_cost_fields(std::span<boost::json::value>(data.data(), data.size()), cost_keys);
    }
    return http::page_response(page, core::PageEcho::total);
}

// POST /api/opening-stocks
http::Response upsert_opening_stock(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto body = http::json_body<UpsertOpeningStockRequest>(req);
    db::Pool& pool = *st.pool;
    // The one lot rule of stock documents, at the request boundary: the row,
    // its balance, its movement and the checks all carry the trimmed lot.
    const std::optional<std::string> lot = core::normalize_lot(body.lot_serial);
    const std::string lot_key = core::lot_text(lot);
    // The row read here only serves the lock rules, which judge its entry
    // date; every decision about the row itself is taken again under the
    // stock lock.
    const OpeningEntryFacts facts = [&] {
        auto c = pool.acquire();
        return read_opening_entry_facts(c, body, lot_key);
    }();
    check_opening_entry(body, lot, facts);
    const std::int64_t now = auth::unix_now();
    const std::string lock_id = facts.existing_id.value_or(core::new_ulid());
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    opening_lock_checks(pool, shop, user.id(), lock_id, facts.existing_created_at, now);
    const bool sees_cost = permissions::can_view_finance(pool, user.id());
    const bool allow_negative = shop.on(shop_settings::Flag::allow_negative_stock);

    // Lock, then read: the previous quantity and the row itself are read under
    // the stock lock, so two entries of one key run one after the other and
    // the second updates the row the first inserted.
    write_kit::DocLocks locks;
    locks.stock = {{body.product_id, body.warehouse_id}};
    // The product is held against deletion after the stock key, as a delete
    // takes them: one deleted while this entry queued is answered as missing
    // instead of failing the insert on its foreign key.
    bool product_held = false;
    locks.rows = [&](db::Tx& t) {
        product_held = named_refs::hold_named_row(t, named_refs::RefTable::product, body.product_id);
    };
    write_kit::DocDates dates;
    if (facts.existing_created_at) dates.push_back(*facts.existing_created_at);
    dates.push_back(now);
    auto w = write_kit::begin_document_write(pool, locks, dates, {user.id(), "opening_stock", lock_id, dates, &shop});
    if (!product_held) throw AppError::not_found("Không tìm thấy mặt hàng");
    const auto stored = load_opening_row(w.tx(), body, lot_key);
    const OpeningPlan plan = plan_opening(body, lot, facts, stored, sees_cost, allow_negative, core::new_ulid());
    write_opening_entry(w, body, lot, plan, now);
    boost::json::object data;
    data["id"] = plan.id;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

// DELETE /api/opening-stocks/:id
http::Response delete_opening_stock(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    db::Pool& pool = *st.pool;
    auto entry = queries::find_opening_entry(pool, id);
    if (!entry) throw AppError::not_found(std::string(kOpeningRowGone));
    const std::int64_t now = auth::unix_now();
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    opening_lock_checks(pool, shop, user.id(), id, entry->get<std::int64_t>(0), now);
    const bool allow_negative = shop.on(shop_settings::Flag::allow_negative_stock);

    // An entry's product and warehouse never change: they name its stock key.
    const std::string product = entry->get<std::string>(1);
    const std::string warehouse = entry->get<std::string>(2);
    write_kit::DocLocks locks;
    locks.stock = {{product, warehouse}};
    auto w =
        write_kit::begin_document_write(pool, locks, {entry->get<std::int64_t>(0), now},
                                        {user.id(), "opening_stock", id, {entry->get<std::int64_t>(0), now}, &shop});
    db::Tx& tx = w.tx();
    auto row = queries::opening_lot(tx, id);
    if (!row) throw AppError::not_found(std::string(kOpeningRowGone));
    const auto lot = row->get<std::optional<std::string>>(0);
    // Read again under the lock: an entry that changed the quantity meanwhile
    // is what this removal takes away (a removal that lost a race to another
    // one finds nothing left and removes nothing).
    auto locked = queries::lock_opening_quantity(tx, id);
    const double quantity = locked ? locked->get<double>(0) : 0.0;
    const checks::LotQuantities change{{LotKey{product, warehouse, lot.value_or("")}, quantity}};
    const auto baseline = checks::check_stock_availability(tx, change);
    if (std::fabs(quantity) > kOpeningEpsilon) {
        w.reverse_stock("opening", id);
        // Rebuilt before the check below reads it.
        w.recost({product, warehouse, core::lot_text(lot)});
        w.recompute_now();
        if (!allow_negative && quantity > 0) checks::check_stock_sufficient(tx, baseline, change, "xoá tồn đầu kỳ");
    }
    queries::delete_opening_entry(tx, id);
    w.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá tồn đầu kỳ";
    return http::json_value_response(answer);
}

// GET /api/opening-stocks/:id/consumption
http::Response opening_stock_consumption(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto row = queries::opening_consumption_line(c, id);
    if (!row) throw AppError::not_found(std::string(kOpeningRowGone));
    const auto lots = checks::document_stock_consumption(c, "opening", id);
    checks::ConsumptionLine line;
    line.item_id = id;
    line.product_id = row->get<std::string>(0);
    line.warehouse_id = row->get<std::string>(1);
    line.base_qty = row->get<double>(2);
    // As stored, like the inbound key it must meet.
    line.lot_serial = row->get<std::optional<std::string>>(3).value_or("");
    line.unit_factor = 1.0;
    boost::json::object answer;
    answer["data"] = checks::consumption_json(lots, {line});
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::opening_stocks_api
