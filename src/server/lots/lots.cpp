/*
 * Tells whether a lot has been used and changes the code of one that has not. The rename is a
 * single transaction: it takes the stock lock, checks for consumption and for a clash, then writes
 * the new code to the stock ledger, the opening stock and the purchase lines. The lock must come
 * before the checks, because their answers have to hold until the writes are done. Failures leave
 * as AppError, with refusals kept apart from internal errors.
 */
#include "lots/lots.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "core/app_error.hpp"
#include "core/stock_key.hpp"
#include "core/unicode_space.hpp"
#include "db/error.hpp"
#include "db/pool.hpp"
#include "db/session.hpp"
#include "documents/document_write.hpp"
#include "documents/stock_ledger.hpp"

namespace mervane::lots {

using core::AppError;

namespace {

// One row from any branch settles the answer. The adjustment branch passes over a diff_qty of 5
// and matches -5; purchase lines are not looked at, since they bring the lot in.
constexpr std::string_view kLotConsumedSql =
    "SELECT EXISTS("
    "SELECT 1 FROM sale_order_items WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " UNION ALL SELECT 1 FROM stock_transfer_items WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " UNION ALL SELECT 1 FROM stock_disposal_items WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " UNION ALL SELECT 1 FROM stock_adjustment_items WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " AND diff_qty < 0"
    " UNION ALL SELECT 1 FROM sale_return_items WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " UNION ALL SELECT 1 FROM purchase_return_items WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " UNION ALL SELECT 1 FROM inventory_movements WHERE product_id=$1 AND COALESCE(lot_serial,'')=$2"
    " AND movement_type='out' AND ref_type NOT IN ('opening','opening_reverse')"
    ") AS consumed";

// The stock rows and the opening stock have a unique rule on (product,
// warehouse, lot): a clash is the clerk's new code.
template <class Write>
void refusing_duplicate_lot(Write&& write) {
    try {
        write();
    } catch (const db::Error& e) {
        // Other database errors go on unchanged, and rename_lot turns them into an internal error.
        if (e.is_unique_violation()) throw AppError::conflict("Mã lô mới trùng với lô đang có ở kho này.");
        throw;
    }
}

}  // namespace

bool lot_consumed(db::Session& db, std::string_view product_id, std::string_view lot_serial) {
    try {
        return db.query_one(kLotConsumedSql, product_id, lot_serial).get<bool>(0);
    } catch (...) {
        throw AppError::internal_current();
    }
}

bool lot_consumed(db::Pool& pool, std::string_view product_id, std::string_view lot_serial) {
    try {
        auto c = pool.acquire();
        return lot_consumed(c, product_id, lot_serial);
    } catch (const AppError&) {
        // Already converted by the session overload, so it must not be wrapped a second time.
        throw;
    } catch (...) {
        throw AppError::internal_current();
    }
}

void rename_lot(db::Pool& pool, std::string_view product_id, std::string_view warehouse_id, std::string_view new_lot,
                std::optional<std::string_view> old_lot) {
    // A null old lot becomes empty here and is refused like a blank one.
    const std::string old_code = core::trimmed(old_lot.value_or(""));
    if (old_code.empty()) throw AppError::bad_request("Dòng này không có mã lô để sửa.");
    // Returns before any lock or query, so an unchanged code succeeds even for a consumed lot.
    if (old_code == new_lot) return;
    try {
        documents::DocLocks locks;
        locks.stock.insert(core::StockKey{std::string(product_id), std::string(warehouse_id)});
        // No document date: a lot code is not dated, so no month check.
        auto tx = documents::begin_document_write(pool, locks, {});
        // Looks at every warehouse although the rename touches one: a sale elsewhere blocks it
        // too.
        if (lot_consumed(tx, product_id, old_code))
            throw AppError::bad_request(fmt::format(
                "Lô '{}' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô.", old_code));
        // An emptied row under the new code passes this query; if it clashes, the write below
        // reports it as a unique violation.
        if (tx.query_one("SELECT EXISTS(SELECT 1 FROM inventory WHERE product_id=$1 AND warehouse_id=$2"
                         " AND COALESCE(lot_serial,'')=$3 AND quantity > 0.0000001)",
                         product_id, warehouse_id, new_lot)
                .get<bool>(0))
            throw AppError::conflict(fmt::format("Mã lô '{}' đã tồn tại (còn tồn) ở kho này.", new_lot));
        refusing_duplicate_lot(
            [&] { documents::stock_ledger::rename_lot(tx, product_id, warehouse_id, old_code, new_lot); });
        refusing_duplicate_lot([&] {
            tx.exec("UPDATE opening_stocks SET lot_serial=$1 WHERE product_id=$2 AND warehouse_id=$3"
                    " AND COALESCE(lot_serial,'')=$4",
                    new_lot, product_id, warehouse_id, old_code);
        });
        // A purchase line without its own warehouse is matched by the warehouse of its order.
        tx.exec("UPDATE purchase_order_items i SET lot_serial=$1 WHERE i.product_id=$2 AND COALESCE(i.lot_serial,'')=$4"
                " AND COALESCE(i.warehouse_id, (SELECT po.warehouse_id FROM purchase_orders po"
                " WHERE po.id=i.purchase_order_id))=$3",
                new_lot, product_id, warehouse_id, old_code);
        tx.commit();
    } catch (const AppError&) {
        throw;
    } catch (...) {
        throw AppError::internal_current();
    }
}

}  // namespace mervane::lots
