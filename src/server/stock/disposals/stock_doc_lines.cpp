/*
 * Carries the steps that stock documents share, steered by a StockDocKind that supplies the table,
 * the statements and the user's texts. It gathers the stock keys a stored document touches,
 * settles the date and id of a save against the period and daily locks, and deletes a document
 * while giving its stock back. The key gathering matters most: those keys decide which stock is
 * locked and which balances are rebuilt, so a key left out would be changed without its lock.
 */
#include "stock/disposals/stock_doc_lines.hpp"

#include <boost/json/object.hpp>

#include <cmath>
#include <set>
#include <string>

#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/negative_stock.hpp"

namespace mervane::handlers::stock_disposals_api {

namespace {

// The columns must stay in the order product, warehouse, lot, because one reader serves these rows
// and the item rows alike.
constexpr db::NamedStatement kDocMovementKeys{"stock_docs.movement_keys",
                                              "SELECT product_id, warehouse_id, lot_serial FROM inventory_movements"
                                              " WHERE ref_type = $1 AND ref_id = $2"};

}  // namespace

using core::AppError;

// Picks the unit a line is shown in and how many base units it holds. Base "piece" with entered
// "box" and 12 gives box and 12; if the factor is missing, the answer is piece and 1, so the base
// quantity is shown unconverted.
std::pair<std::optional<std::string>, double> line_display_unit(const std::optional<std::string>& base_unit,
                                                                const std::optional<std::string>& entered_unit,
                                                                std::optional<double> entered_factor) {
    if (entered_unit && entered_factor && std::isfinite(*entered_factor) && *entered_factor > 0) {
        // A line entered in the base unit gets factor 1 even if another factor was passed in for
        // that name.
        if (base_unit && *base_unit == *entered_unit) return {base_unit, 1.0};
        return {entered_unit, *entered_factor};
    }
    return {base_unit, 1.0};
}

// Joins the keys of the document's lines with those of its ledger movements, so a place found in
// only one of the two is still covered. The set drops the repeats.
std::unordered_set<checks::LotKey> stored_stock_doc_keys(db::Session& db, std::string_view items_sql,
                                                         std::string_view ref_type, const std::string& id,
                                                         const std::string& doc_warehouse) {
    std::unordered_set<checks::LotKey> keys;
    auto add = [&](const db::Row& r) {
        auto wh = r.get<std::optional<std::string>>(1);
        // A null or blank warehouse on a row means the document's own. Trimming serves the test
        // only; a warehouse that is not blank is kept exactly as stored.
        std::string warehouse = wh && !core::trim_unicode_space(*wh).empty() ? *wh : doc_warehouse;
        // A null lot becomes an empty text, so lines and movements without a lot fall on one key.
        keys.insert({r.get<std::string>(0), std::move(warehouse), r.get<std::optional<std::string>>(2).value_or("")});
    };
    for (const auto& r : db.query(db::NamedStatement::shaped("stock_docs.item_keys", items_sql), id)) add(r);
    for (const auto& r : db.query(kDocMovementKeys, ref_type, id)) add(r);
    return keys;
}

// The values are positional and must follow the order of the members of StockDocKind. Several are
// neighbouring texts, so a swap would still compile and show the wrong message.
const StockDocKind kDisposalDocKind{doc_tables::kStockDisposals,
                                    kDisposalItemKeysSql,
                                    kDisposalItemsDeleteSql,
                                    "Không tìm thấy phiếu xuất huỷ",
                                    "Phiếu xuất huỷ",
                                    "",
                                    "sửa phiếu xuất huỷ",
                                    "Thiếu kho cho một dòng xuất huỷ",
                                    "Kho trên phiếu xuất huỷ không tồn tại",
                                    "Dữ liệu phiếu xuất huỷ không hợp lệ: "};
const StockDocKind kAdjustmentDocKind{doc_tables::kStockAdjustments,
                                      kAdjustmentItemKeysSql,
                                      kAdjustmentItemsDeleteSql,
                                      "Không tìm thấy phiếu kiểm kê",
                                      "Phiếu kiểm kê",
                                      "xoá phiếu kiểm kê",
                                      "sửa phiếu kiểm kê",
                                      "Thiếu kho cho một dòng kiểm kê",
                                      "Kho trên phiếu kiểm kê không tồn tại",
                                      "Dữ liệu phiếu kiểm kê không hợp lệ: "};

std::unordered_set<checks::LotKey> stored_stock_doc_keys(db::Session& db, const StockDocKind& kind,
                                                         const std::string& id) {
    // Table and column are our own constants, never request text.
    auto row = db.query_opt(
        db::NamedStatement::shaped("stock_docs.doc_warehouse",
                                   "SELECT warehouse_id FROM " + std::string(kind.doc.table) + " WHERE id = $1"),
        id);
    // Without a header row the fallback warehouse is empty; it matters only for rows that name no
    // warehouse themselves.
    return stored_stock_doc_keys(db, kind.items_keys_sql, kind.doc.doc_type, id,
                                 row ? row->get<std::string>(0) : std::string());
}

// Settles the date, id and settings of a save. An edit has two dates to pass: moving a document
// from 5 March to 2 April checks both days against the period lock and the daily lock. A creation
// checks only its own date.
StockDocDates stock_doc_dates(db::Pool& pool, const std::string& user_id, const StockDocKind& kind,
                              const std::optional<std::string>& edited_id, std::optional<std::int64_t> requested,
                              std::int64_t now) {
    const std::string ref_type(kind.doc.doc_type);
    StockDocDates out;
    out.user_id = user_id;
    out.shop = shop_settings::ShopSettings::read(pool);
    if (edited_id) {
        // Table and column are our own constants, never request text.
        auto row = pool.acquire().query_opt(
            db::NamedStatement::shaped("stock_docs.doc_date", "SELECT " + std::string(kind.doc.date_column) + " FROM " +
                                                                  std::string(kind.doc.table) + " WHERE id = $1"),
            *edited_id);
        // Raised before any lock check, as there is no stored date to check for a document that is
        // gone.
        if (!row) throw AppError::not_found(std::string(kind.gone));
        out.stored_date = row->get<std::int64_t>(0);
        // Checks the date the document has now, so it cannot be moved out of a closed period by
        // sending an open date.
        period_lock::check_period_lock(pool, *out.stored_date);
        daily_lock::check_daily_lock(pool, out.shop, user_id, ref_type, *edited_id, *out.stored_date);
    }
    // The requested date comes first, then the stored one, then the current time; an edit that
    // sends no date therefore does not drift to today.
    out.date = requested.value_or(out.stored_date.value_or(now));
    period_lock::check_period_lock(pool, out.date);
    // A new document gets its id here, before it is written, because the daily lock check below
    // takes one.
    out.id = edited_id ? *edited_id : core::new_ulid();
    daily_lock::check_daily_lock(pool, out.shop, user_id, ref_type, out.id, out.date);
    return out;
}

// Deletes a document in two stages: cheap checks and a first reading of its keys without locks,
// then the real work in one transaction that holds them. The keys are needed to know what to lock,
// so they are read again once locked to prove the first reading still covers the document.
boost::json::value delete_stock_doc(db::Pool& pool, const std::string& user_id, const StockDocKind& kind,
                                    const std::string& id) {
    const std::string ref_type(kind.doc.doc_type), table(kind.doc.table);
    std::string doc_wh;
    std::int64_t date = 0;
    {
        auto row = pool.acquire().query_opt(
            db::NamedStatement::shaped("stock_docs.delete_head", "SELECT warehouse_id, " +
                                                                     std::string(kind.doc.date_column) + " FROM " +
                                                                     table + " WHERE id = $1"),
            id);
        if (!row) throw AppError::not_found(std::string(kind.gone));
        doc_wh = row->get<std::string>(0);
        date = row->get<std::int64_t>(1);
    }
    // Both date locks are tested on the stored date, before any stock lock is taken.
    period_lock::check_period_lock(pool, date);
    // The shop's settings, read once for the whole delete.
    const auto shop = shop_settings::ShopSettings::read(pool);
    daily_lock::check_daily_lock(pool, shop, user_id, ref_type, id, date);
    // An empty delete action in the kind turns off the whole negative-stock check for its
    // deletions, both the snapshot and the comparison.
    const bool check_negative = !kind.delete_action.empty();
    const bool allow_negative = check_negative && shop.on(shop_settings::Flag::allow_negative_stock);

    // Lines and movements alike, then their stock locks, then the row: the
    // order of every stock writer, so a delete and an update of one document
    // queue instead of rebuilding one balance from two snapshots.
    std::unordered_set<checks::LotKey> keys;
    {
        auto c = pool.acquire();
        keys = stored_stock_doc_keys(c, kind.items_keys_sql, ref_type, id, doc_wh);
    }
    write_kit::DocLocks locks;
    // The lot is left out of the lock, so lots A and B of one product in one warehouse come down
    // to a single pair.
    for (const auto& k : keys) locks.stock.insert({k.product_id, k.warehouse_id});
    // The callback captures by reference, so the kind and id have to outlive the call below that
    // receives it.
    locks.rows = [&](db::Tx& t) { doc_edit::lock_document_row(t, kind.doc, id, kind.label); };
    auto w = write_kit::begin_document_write(pool, locks, {date}, {user_id, ref_type, id, {date}, &shop});
    db::Tx& tx = w.tx();
    // Read again under the row lock, with the warehouse as it is now.
    const auto again = stored_stock_doc_keys(tx, kind, id);
    // Refuses only keys that are new since the first reading, as their stock is not locked. If P1
    // was read and an edit then added P2, the delete stops; if the edit removed P1 instead, the
    // spare lock does no harm and the delete goes on.
    for (const auto& k : again)
        if (!keys.contains(k))
            throw AppError::conflict(std::string(kind.label) + " vừa được người khác sửa — tải lại rồi xoá lại.");
    std::optional<checks::StockSnapshot> baseline;
    // Taken before the reversal, so the later comparison can set the balances after the delete
    // against those before it.
    if (check_negative) baseline = checks::check_stock_not_negative(tx, keys);
    w.reverse_stock(ref_type, id);
    // Uses the first set of keys, which by now is known to contain every key of the second.
    w.recost(keys);
    // Rebuilt before the check below reads the balances.
    w.recompute_now();
    if (baseline) checks::negative_stock_error(tx, *baseline, kind.delete_action, allow_negative);
    // The header goes last, on the same transaction as the reversal, so an exception from a step
    // above leaves the document in place.
    tx.exec(db::NamedStatement::shaped("stock_docs.delete_doc", "DELETE FROM " + table + " WHERE id = $1"), id);
    // Nothing is answered before the commit, so a reply of deleted means the stock change and the
    // removal were both kept.
    w.commit();
    boost::json::object data;
    data["deleted"] = true;
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace mervane::handlers::stock_disposals_api
