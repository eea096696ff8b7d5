// Stock transfers: goods moved between warehouses as paired out/in movements
// at the source's cost. The list and detail, the three writes and the view of
// how much of a transfer's incoming stock later documents have used.
#include "stock/transfers/handlers.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cmath>
#include <set>
#include <unordered_set>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/negative_stock.hpp"
#include "engines/checks/stock_consumption.hpp"
#include "stock/transfers/queries.hpp"
#include "stock/transfers/transfer_lines.hpp"
#include "stock/transfers/transfer_plan.hpp"
#include "stock/transfers/transfer_reads.hpp"

namespace mervane::handlers::stock_transfers_api {

using checks::LotKey;
using core::AppError;

namespace {

constexpr std::pair<std::string_view, std::string_view> kTransferSortColumns[] = {
    {"transfer_no", "st.transfer_no"},
    {"transfer_date", "st.transfer_date"},
    {"from_warehouse_name", "fw.name"},
    {"to_warehouse_name", "tw.name"},
    {"note", "st.note"},
};

// The keys of the transfer's current movements, both sides of every line.
std::unordered_set<LotKey> stored_transfer_keys(db::Session& tx, const std::string& id) {
    std::unordered_set<LotKey> keys;
    for (const auto& r : queries::transfer_movement_keys(tx, id))
        keys.insert(
            LotKey{r.get<std::string>(0), r.get<std::string>(1), r.get<std::optional<std::string>>(2).value_or("")});
    return keys;
}

std::set<core::StockKey> transfer_pairs_of(const std::unordered_set<LotKey>& keys) {
    std::set<core::StockKey> pairs;
    for (const auto& k : keys) pairs.insert({k.product_id, k.warehouse_id});
    return pairs;
}

// The saved transfer as the detail shows it, read on the writing transaction
// before commit: a failure here rolls the save back, so an error answer
// always means nothing was saved.
boost::json::object transfer_saved_answer(db::Session& tx, const std::string& id) {
    auto detail = load_transfer_detail(tx, id);
    if (!detail) throw core::Failure("saved stock transfer cannot be read back");
    boost::json::object answer;
    answer["data"] = std::move(*detail);
    return answer;
}

// The request's lines checked against the catalogue as it is before any lock.
std::vector<TransferLine> load_and_plan_transfer_lines(db::Pool& pool, const CreateStockTransferRequest& body) {
    auto c = pool.acquire();
    return plan_transfer_lines(body, read_transfer_catalogue(c, body));
}

std::int64_t stored_transfer_date(db::Pool& pool, const std::string& id) {
    auto row = queries::transfer_date(pool, id);
    if (!row) throw AppError::not_found(std::string(kTransferGone));
    return row->get<std::int64_t>(0);
}

}  // namespace

// GET /api/stock-transfers
http::Response list_stock_transfers(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto q = http::query_params<StockTransferListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);

    db::DocListQuery list("stock_transfers.list",
                          " FROM stock_transfers st LEFT JOIN warehouses fw ON st.from_warehouse_id = fw.id"
                          " LEFT JOIN warehouses tw ON st.to_warehouse_id = tw.id");
    if (q.from_warehouse_id) list.where("st.from_warehouse_id = ${}", *q.from_warehouse_id);
    if (q.to_warehouse_id) list.where("st.to_warehouse_id = ${}", *q.to_warehouse_id);
    if (q.from_date) list.where("st.transfer_date >= ${}", *q.from_date);
    if (q.to_date) list.where("st.transfer_date <= ${}", *q.to_date);
    const core::SearchPlace places[] = {{{"st.transfer_no", "fw.name", "tw.name", "st.note"}}};
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, places));
    auto c = st.pool->acquire();
    const auto total = list.count(c);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kTransferSortColumns,
                                                   "ORDER BY st.transfer_date DESC, st.transfer_no DESC");
    std::vector<boost::json::value> data;
    for (const auto& r : list.page(c, kTransferHeaderSql, order, paging.limit, paging.offset))
        data.push_back(boost::json::parse(core::encode_json(stock_transfer_from_row(r))));
    return http::page_response(core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total});
}

// GET /api/stock-transfers/:id
http::Response get_stock_transfer(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto detail = load_transfer_detail(c, id);
    if (!detail) throw AppError::not_found(std::string(kTransferGone));
    boost::json::object answer;
    answer["data"] = std::move(*detail);
    return http::json_value_response(answer);
}

// POST /api/stock-transfers
http::Response create_stock_transfer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto body = http::json_body<CreateStockTransferRequest>(req);
    db::Pool& pool = *st.pool;
    const std::vector<TransferLine> lines = load_and_plan_transfer_lines(pool, body);
    const std::int64_t lock_date = body.transfer_date.value_or(auth::unix_now());
    period_lock::check_period_lock(pool, lock_date);
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    const bool allow_negative = shop.on(shop_settings::Flag::allow_negative_stock);
    {
        // Early refusal only; the check under the stock locks decides.
        auto c = pool.acquire();
        check_transfer_sources(c, lines, allow_negative);
    }
    const std::int64_t now = auth::unix_now();
    const std::int64_t transfer_date = body.transfer_date.value_or(now);
    const std::string id = core::new_ulid();
    daily_lock::check_daily_lock(pool, shop, user.id(), "transfer", id, lock_date);

    // Sources and targets alike: the lines rebuild the target balances from
    // the ledger too, and two writers must not rebuild one from different
    // snapshots.
    write_kit::DocLocks locks;
    add_transfer_lock_pairs(lines, locks.stock);
    auto w = write_kit::begin_document_write(pool, locks, {lock_date}, {user.id(), "transfer", id, {lock_date}, &shop});
    db::Tx& tx = w.tx();
    check_transfer_sources(tx, lines, allow_negative);
    const std::string number = numbering::allocate_doc_number(tx, numbering::kStockTransferNumbers,
                                                              numbering::numbering_month(transfer_date, now));
    queries::insert_transfer(tx, id, number, transfer_date,
                             {header_warehouse_fallback(core::non_blank(body.from_warehouse_id), lines, true),
                              header_warehouse_fallback(core::non_blank(body.to_warehouse_id), lines, false),
                              body.note},
                             user.id(), now);
    // Leaves every touched balance rebuilt from the ledger.
    insert_transfer_items(w, {id, transfer_date, now}, lines);
    auto answer = transfer_saved_answer(tx, id);
    w.commit();
    return http::json_value_response(answer);
}

// PUT /api/stock-transfers/:id
http::Response update_stock_transfer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_body<CreateStockTransferRequest>(req);
    db::Pool& pool = *st.pool;
    const std::int64_t stored_date = stored_transfer_date(pool, id);
    const std::int64_t new_date = body.transfer_date.value_or(stored_date);
    period_lock::check_period_lock(pool, stored_date);
    period_lock::check_period_lock(pool, new_date);
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), "transfer", id, stored_date);
    if (new_date != stored_date) daily_lock::check_daily_lock(pool, shop, user.id(), "transfer", id, new_date);
    const std::vector<TransferLine> lines = load_and_plan_transfer_lines(pool, body);
    const bool allow_negative = shop.on(shop_settings::Flag::allow_negative_stock);
    const std::int64_t now = auth::unix_now();

    // The header row first, then the stock locks: the delete route keeps the
    // same order, so an update and a delete of one transfer never deadlock,
    // and the stored keys are read while no one can change them.
    std::unordered_set<LotKey> touched;
    write_kit::DocLocks locks;
    add_transfer_lock_pairs(lines, locks.stock);
    locks.own_row_first = [&](db::Tx& t, std::set<core::StockKey>& pairs) {
        doc_edit::check_document_version(t, doc_tables::kStockTransfers, id, body.expected_updated_at, kTransferLabel);
        touched = stored_transfer_keys(t, id);
        for (const auto& k : transfer_pairs_of(touched)) pairs.insert(k);
    };
    auto w = write_kit::begin_document_write(pool, locks, {stored_date, new_date},
                                             {user.id(), "transfer", id, {stored_date, new_date}, &shop});
    db::Tx& tx = w.tx();
    std::unordered_set<LotKey> check = touched;
    for (const auto& l : lines) {
        const std::string lot = l.lot_serial.value_or("");
        check.insert(LotKey{l.product_id, l.from_warehouse_id, lot});
        check.insert(LotKey{l.product_id, l.to_warehouse_id, lot});
    }
    const auto baseline = checks::check_stock_not_negative(tx, check);
    // The stored keys go first: a lot stored padded names a row of its own,
    // which the rebuild below still owes after the old movements' keys.
    w.recost(touched);
    w.reverse_stock_rebuilt("transfer", id);
    queries::delete_transfer_items(tx, id);
    // The balances the new lines are checked against and costed from.
    w.recompute_now();
    check_transfer_sources(tx, lines, allow_negative);
    queries::update_transfer(tx, id, new_date,
                             {header_warehouse_fallback(core::non_blank(body.from_warehouse_id), lines, true),
                              header_warehouse_fallback(core::non_blank(body.to_warehouse_id), lines, false),
                              body.note},
                             now);
    // The old keys were rebuilt above and the new ones are rebuilt by the
    // writer, so every touched balance already matches the ledger here.
    insert_transfer_items(w, {id, new_date, now}, lines);
    checks::negative_stock_error(tx, baseline, "sửa phiếu điều chuyển", allow_negative);
    auto answer = transfer_saved_answer(tx, id);
    w.commit();
    return http::json_value_response(answer);
}

// DELETE /api/stock-transfers/:id
http::Response delete_stock_transfer(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    db::Pool& pool = *st.pool;
    const std::int64_t date = stored_transfer_date(pool, id);
    period_lock::check_period_lock(pool, date);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user.id(), "transfer", id, date);
    const bool allow_negative = shop.on(shop_settings::Flag::allow_negative_stock);

    // Same order as the update: header row, then stock locks.
    std::unordered_set<LotKey> touched;
    write_kit::DocLocks locks;
    locks.own_row_first = [&](db::Tx& t, std::set<core::StockKey>& pairs) {
        doc_edit::lock_document_row(t, doc_tables::kStockTransfers, id, kTransferLabel);
        touched = stored_transfer_keys(t, id);
        pairs = transfer_pairs_of(touched);
    };
    auto w = write_kit::begin_document_write(pool, locks, {date}, {user.id(), "transfer", id, {date}, &shop});
    db::Tx& tx = w.tx();
    const auto baseline = checks::check_stock_not_negative(tx, touched);
    // Rebuilt before the check below reads the balances (as in the update).
    w.recost(touched);
    w.reverse_stock_rebuilt("transfer", id);
    w.recompute_now();
    checks::negative_stock_error(tx, baseline, "xoá phiếu điều chuyển", allow_negative);
    queries::delete_transfer_items(tx, id);
    queries::delete_transfer(tx, id);
    w.commit();
    boost::json::object answer;
    answer["message"] = "Đã xoá phiếu điều chuyển";
    return http::json_value_response(answer);
}

// GET /api/stock-transfers/:id/consumption
http::Response stock_transfer_consumption(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto header = queries::transfer_to_warehouse(c, id);
    if (!header) throw AppError::not_found(std::string(kTransferGone));
    const std::string header_to = header->get<std::optional<std::string>>(0).value_or("");
    const auto lots = checks::document_stock_consumption(c, "transfer", id);
    std::vector<checks::ConsumptionLine> lines;
    for (const auto& r : queries::transfer_consumption_lines(c, id)) {
        checks::ConsumptionLine line;
        line.item_id = r.get<std::string>(0);
        line.product_id = r.get<std::string>(1);
        const double qty = r.get<double>(3);
        const auto to = r.get<std::optional<std::string>>(5);
        line.warehouse_id = to && !core::is_blank(*to) ? *to : header_to;
        // As stored: the inbound keys group the movements' lot exactly as
        // written, so a line only meets its key under the same text.
        line.lot_serial = r.get<std::optional<std::string>>(4).value_or("");
        line.base_qty = db::unit_factor_or_one(c, line.product_id, r.get<std::string>(2), qty);
        line.unit_factor = std::fabs(qty) > 1e-12 ? line.base_qty / qty : 1.0;
        lines.push_back(std::move(line));
    }
    boost::json::object answer;
    answer["data"] = checks::consumption_json(lots, lines);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::stock_transfers_api
