#include "stock/disposals/stock_doc_write.hpp"

#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"

namespace mervane::handlers::stock_disposals_api {

using checks::LotKey;
using core::AppError;

namespace {

// Every warehouse the document names (its own and its lines'), held
// against a delete until the save ends.
void require_stock_doc_warehouses(db::Session& tx, const StockDocKind& kind, const std::vector<LotKey>& new_keys,
                                  std::string_view doc_warehouse) {
    std::vector<std::string> ids;
    if (!doc_warehouse.empty()) ids.emplace_back(doc_warehouse);
    for (const auto& k : new_keys) ids.push_back(k.warehouse_id);
    if (!named_refs::hold_named_rows(tx, named_refs::RefTable::warehouse, std::move(ids)).empty())
        throw AppError::bad_request(std::string(kind.unknown_warehouse));
}

}  // namespace

StockDocWrite begin_stock_doc_write(db::Pool& pool, const StockDocKind& kind,
                                    const std::optional<StockDocEditTarget>& target, const StockDocDates& dates,
                                    const std::vector<LotKey>& new_keys, std::string_view doc_warehouse) {
    std::unordered_set<LotKey> stored_keys;
    if (target) {
        auto c = pool.acquire();
        stored_keys = stored_stock_doc_keys(c, kind, target->id);
    }
    write_kit::DocLocks locks;
    for (const auto& k : new_keys) locks.stock.insert({k.product_id, k.warehouse_id});
    for (const auto& k : stored_keys) locks.stock.insert({k.product_id, k.warehouse_id});
    write_kit::DocDates doc_dates{dates.date};
    if (dates.stored_date) doc_dates.insert(doc_dates.begin(), *dates.stored_date);
    // The daily lock as the checks before the transaction took it: the
    // stored date of an edit, then the booked date.
    const write_kit::DailyLock daily{dates.user_id, std::string(kind.doc.doc_type), dates.id, doc_dates, &dates.shop};
    StockDocWrite write{write_kit::begin_document_write(pool, locks, doc_dates, daily), {}, {}};
    if (!target) {
        require_stock_doc_warehouses(write.doc.tx(), kind, new_keys, doc_warehouse);
        return write;
    }

    doc_edit::check_document_version(write.doc.tx(), kind.doc, target->id, target->expected_updated_at, kind.label);
    // The keys read before the locks may be stale: another save of this
    // document may have committed in between. Stock outside the locks held
    // cannot be touched safely.
    write.old_keys = stored_stock_doc_keys(write.doc.tx(), kind, target->id);
    for (const auto& k : write.old_keys)
        if (!locks.stock.contains({k.product_id, k.warehouse_id}))
            throw AppError::conflict(std::string(kind.label) + " vừa được người khác sửa — tải lại rồi sửa lại.");
    std::unordered_set<LotKey> snapshot_keys = write.old_keys;
    snapshot_keys.insert(new_keys.begin(), new_keys.end());
    write.baseline = checks::check_stock_not_negative(write.doc.tx(), snapshot_keys);
    require_stock_doc_warehouses(write.doc.tx(), kind, new_keys, doc_warehouse);
    return write;
}

void take_back_stored_lines(StockDocWrite& write, const StockDocKind& kind, const std::string& id) {
    const auto reversed = write.doc.reverse_stock(kind.doc.doc_type, id);
    write.old_keys.insert(reversed.begin(), reversed.end());
    write.doc.tx().exec(db::NamedStatement::shaped("stock_docs.delete_items", kind.items_delete_sql), id);
    // The new lines are checked and costed on the balances as they are
    // without the stored ones.
    write.doc.recost(write.old_keys);
    write.doc.recompute_now();
}

void finish_stock_doc_write(StockDocWrite& write, const StockDocKind& kind, bool edit, bool allow_negative) {
    // Rebuilt before the check reads the balances.
    write.doc.recost(write.old_keys);
    write.doc.recompute_now();
    if (edit) checks::negative_stock_error(write.doc.tx(), write.baseline, kind.edit_action, allow_negative);
    write.doc.commit();
}

}  // namespace mervane::handlers::stock_disposals_api
