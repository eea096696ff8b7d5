/*
 * Answers whether a lot has been used, and changes a lot's code in stock rows, movements, opening
 * stock and purchase lines within one transaction. rename_lot settles the old code, takes the
 * stock key, runs the lock checks, refuses a lot in use or a new code still in stock, then writes
 * and commits. The statements trim only the stored text, so a lot argument must arrive already
 * trimmed. The reads that pick documents for the lock checks must match the same rows as the
 * updates, or a locked document could be rewritten unchecked.
 */
#include "stock/lots/lots.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "write_kit/document_write.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "documents/stock_ledger.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::lots {

using core::AppError;

namespace {

// A line without its own warehouse takes its order's: a NULL line under an order of warehouse w
// counts for w. kRenamePurchaseLot has the same fallback, so change the two together.
constexpr db::NamedStatement kLotPurchaseDates{
    "lots.purchase_dates", "SELECT DISTINCT po.order_date FROM purchase_order_items i"
                           " JOIN purchase_orders po ON po.id = i.purchase_order_id"
                           " WHERE i.product_id=$1 AND btrim(COALESCE(i.lot_serial,''),$4)=$3"
                           " AND COALESCE(i.warehouse_id, po.warehouse_id)=$2 ORDER BY po.order_date"};
constexpr db::NamedStatement kLotOpeningRows{
    "lots.opening_rows", "SELECT id, created_at FROM opening_stocks WHERE product_id=$1 AND warehouse_id=$2"
                         " AND btrim(COALESCE(lot_serial,''),$4)=$3 ORDER BY id"};
// The threshold treats a tiny remainder as empty: 0.00000005 left over is no stock, 0.5 is.
constexpr db::NamedStatement kLotHasStock{
    "lots.has_stock", "SELECT EXISTS(SELECT 1 FROM inventory WHERE product_id=$1 AND warehouse_id=$2"
                      " AND btrim(COALESCE(lot_serial,''),$4)=$3 AND quantity > 0.0000001)"};
constexpr db::NamedStatement kRenameOpeningLot{
    "lots.rename_opening_lot", "UPDATE opening_stocks SET lot_serial=$1 WHERE product_id=$2 AND warehouse_id=$3"
                               " AND btrim(COALESCE(lot_serial,''),$5)=$4"};
constexpr db::NamedStatement kRenamePurchaseLot{
    "lots.rename_purchase_lot",
    "UPDATE purchase_order_items i SET lot_serial=$1 WHERE i.product_id=$2 AND btrim(COALESCE(i.lot_serial,''),$5)=$4"
    " AND COALESCE(i.warehouse_id, (SELECT po.warehouse_id FROM purchase_orders po"
    " WHERE po.id=i.purchase_order_id))=$3"};

// No warehouse takes part, so $2 is the lot and $3 the trim characters. The diff_qty filter limits
// adjustments only, and the movement_type and ref_type filters limit movements only. A movement
// whose ref_type is NULL is not counted, because NULL NOT IN (...) is not true in SQL.
constexpr db::NamedStatement kLotConsumedSql{
    "lots.consumed",
    "SELECT EXISTS("
    "SELECT 1 FROM sale_order_items WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " UNION ALL SELECT 1 FROM stock_transfer_items WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " UNION ALL SELECT 1 FROM stock_disposal_items WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " UNION ALL SELECT 1 FROM stock_adjustment_items WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " AND diff_qty < 0"
    " UNION ALL SELECT 1 FROM sale_return_items WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " UNION ALL SELECT 1 FROM purchase_return_items WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " UNION ALL SELECT 1 FROM inventory_movements WHERE product_id=$1 AND btrim(COALESCE(lot_serial,''),$3)=$2"
    " AND movement_type='out' AND ref_type NOT IN ('opening','opening_reverse')"
    ") AS consumed"};

// Lines and movements of the other kinds of documents that carry the lot in
// the warehouse ($1 product, $2 warehouse, $3 lot, $4 the lot's trim
// characters: an older release's untrimmed text is the same lot). The rename rewrites the
// lot of every movement but only of purchase lines and opening rows, so any
// of these would keep the old text under a movement that says the new one.
constexpr db::NamedStatement kLotCarriedElsewhereSql{
    "lots.carried_elsewhere",
    "SELECT EXISTS("
    "SELECT 1 FROM stock_adjustment_items i JOIN stock_adjustments a ON a.id = i.adjust_id"
    " WHERE i.product_id=$1 AND btrim(COALESCE(i.lot_serial,''),$4)=$3"
    " AND COALESCE(NULLIF(TRIM(i.warehouse_id),''), a.warehouse_id)=$2"
    " UNION ALL SELECT 1 FROM consignment_out_items i JOIN consignment_outs c ON c.id = i.consign_id"
    " WHERE i.product_id=$1 AND btrim(COALESCE(i.lot_serial,''),$4)=$3 AND c.warehouse_id=$2"
    " UNION ALL SELECT 1 FROM consignment_return_items i JOIN consignment_returns r ON r.id = i.consign_return_id"
    " JOIN consignment_out_items o ON o.id = i.consign_item_id"
    " WHERE o.product_id=$1 AND btrim(COALESCE(i.lot_serial,''),$4)=$3 AND r.warehouse_id=$2"
    " UNION ALL SELECT 1 FROM inventory_movements m WHERE m.product_id=$1 AND m.warehouse_id=$2"
    " AND btrim(COALESCE(m.lot_serial,''),$4)=$3 AND m.ref_type NOT IN ('purchase','opening','opening_reverse')"
    ") AS carried"};

// The lock rules of every stored document whose lot text the rename
// changes, judged on the rename's transaction under its stock key.
void check_renamed_documents(db::Tx& tx, const LotRenameBy& by, const shop_settings::ShopSettings& shop,
                             std::string_view product_id, std::string_view warehouse_id, std::string_view old_lot) {
    for (const auto& r : tx.query(kLotPurchaseDates, product_id, warehouse_id, old_lot, core::lot_trim_characters()))
        period_lock::check_period_lock(tx, r.get<std::int64_t>(0));
    for (const auto& r : tx.query(kLotOpeningRows, product_id, warehouse_id, old_lot, core::lot_trim_characters())) {
        const auto opening_id = r.get<std::string>(0);
        // A NULL created_at is judged as 0. The callback supplies the user and the row's id, and
        // takes the date it judges from check_opening_stock_lock.
        period_lock::check_opening_stock_lock(
            tx, shop, r.get<std::optional<std::int64_t>>(1).value_or(0), by.now, [&](std::int64_t date) {
                daily_lock::check_daily_lock(tx, shop, by.user_id, "opening_stock", opening_id, date);
            });
    }
}

// The stock rows and the opening stock have a unique rule on (product,
// warehouse, lot): a clash is the clerk's new code.
template <class Write> void refusing_duplicate_lot(Write&& write) {
    try {
        write();
    } catch (const db::Error& e) {
        // Only a unique violation turns into a conflict; other database errors go on unchanged. If
        // L2 still has a stock row with quantity 0, renaming L1 to L2 passes kLotHasStock and is
        // refused here.
        if (e.is_unique_violation()) throw AppError::conflict("Mã lô mới trùng với lô đang có ở kho này.");
        throw;
    }
}

}  // namespace

bool lot_consumed(db::Session& db, std::string_view product_id, std::string_view lot_serial) {
    // SELECT EXISTS yields exactly one row, so query_one fits even when no table mentions the lot.
    return db.query_one(kLotConsumedSql, product_id, lot_serial, core::lot_trim_characters()).get<bool>(0);
}

// The answer holds only for the moment of the read. A decision that leads to a write needs the
// session overload on the writing transaction, as in rename_lot.
bool lot_consumed(db::Pool& pool, std::string_view product_id, std::string_view lot_serial) {
    auto c = pool.acquire();
    return lot_consumed(c, product_id, lot_serial);
}

void rename_lot(db::Pool& pool, const LotRenameBy& by, std::string_view product_id, std::string_view warehouse_id,
                std::string_view new_lot, std::optional<std::string_view> old_lot) {
    // A null lot, an empty one and one of blanks alone all end as the empty code and are refused
    // below; without that, the statements would match every row that has no lot.
    const std::string old_code = core::trimmed(old_lot.value_or(""));
    if (old_code.empty()) throw AppError::bad_request("Dòng này không có mã lô để sửa.");
    // The comparison uses the trimmed old code, so renaming a stored ' L1 ' to 'L1' ends here,
    // before any lock or check, and the row keeps its spaces.
    if (old_code == new_lot) return;
    write_kit::DocLocks locks;
    locks.stock.insert(core::StockKey{std::string(product_id), std::string(warehouse_id)});
    // The opened purchase's own day is judged again here; its month, and
    // that of every other purchase the rename rewrites, just below.
    auto w = write_kit::begin_document_write(pool, locks, {}, by.opened);
    db::Tx& tx = w.tx();
    // Settings are read on the transaction only when the caller passed none; otherwise this stays
    // a default object that is not used, and by.shop must stay valid for the whole call.
    const shop_settings::ShopSettings read_here =
        by.shop ? shop_settings::ShopSettings{} : shop_settings::ShopSettings::read(tx);
    check_renamed_documents(tx, by, by.shop ? *by.shop : read_here, product_id, warehouse_id, old_code);
    const auto in_use =
        fmt::format("Lô '{}' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô.", old_code);
    // A sale of the lot from another warehouse blocks the rename too, while the next query looks
    // at this warehouse alone.
    if (lot_consumed(tx, product_id, old_code)) throw AppError::bad_request(in_use);
    if (tx.query_one(kLotCarriedElsewhereSql, product_id, warehouse_id, old_code, core::lot_trim_characters())
            .get<bool>(0))
        throw AppError::bad_request(in_use);
    if (tx.query_one(kLotHasStock, product_id, warehouse_id, new_lot, core::lot_trim_characters()).get<bool>(0))
        throw AppError::conflict(fmt::format("Mã lô '{}' đã tồn tại (còn tồn) ở kho này.", new_lot));
    refusing_duplicate_lot(
        [&] { documents::stock_ledger::rename_lot(tx, product_id, warehouse_id, old_code, new_lot); });
    refusing_duplicate_lot(
        [&] { tx.exec(kRenameOpeningLot, new_lot, product_id, warehouse_id, old_code, core::lot_trim_characters()); });
    tx.exec(kRenamePurchaseLot, new_lot, product_id, warehouse_id, old_code, core::lot_trim_characters());
    // The three writes become lasting only here; a refusal or database error above leaves the
    // function before the commit.
    w.commit();
}

}  // namespace mervane::lots
