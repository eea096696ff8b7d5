#pragma once
// What disposals and stocktakes share: the unit a stored line is shown in, the stock keys of a stored
// document, the date and lock checks of a save and the whole deletion. Both documents key stock by the one lot rule
// (trimmed, blank = none), applied where the request is read.
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/doc_tables/doc_tables.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checks/lot_key.hpp"
#include "stock/disposals/stock_doc_plan.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::stock_disposals_api {

inline constexpr std::string_view kDisposalItemKeysSql =
    "SELECT product_id, warehouse_id, lot_serial FROM stock_disposal_items WHERE disposal_id = $1";
inline constexpr std::string_view kAdjustmentItemKeysSql =
    "SELECT product_id, warehouse_id, lot_serial FROM stock_adjustment_items WHERE adjust_id = $1";
inline constexpr std::string_view kDisposalItemsDeleteSql = "DELETE FROM stock_disposal_items WHERE disposal_id = $1";
inline constexpr std::string_view kAdjustmentItemsDeleteSql = "DELETE FROM stock_adjustment_items WHERE adjust_id = $1";

// (display unit, factor): the entered unit with its factor when both are
// known and the factor is finite and above 0, unless the entered unit is the
// base unit itself; otherwise the base unit with factor 1.
std::pair<std::optional<std::string>, double> line_display_unit(const std::optional<std::string>& base_unit,
                                                                const std::optional<std::string>& entered_unit,
                                                                std::optional<double> entered_factor);

// The (product, warehouse, lot) of a document's lines and of its movements of
// `ref_type`; a blank line warehouse falls back to the document's, a NULL
// lot is "". `items_sql` selects product_id, warehouse_id, lot_serial of the
// lines with $1 the id.
std::unordered_set<checks::LotKey> stored_stock_doc_keys(db::Session& db, std::string_view items_sql,
                                                         std::string_view ref_type, const std::string& id,
                                                         const std::string& doc_warehouse);

// One kind of stock document as its saves and its deletion see it.
struct StockDocKind {
    const doc_tables::DocTable& doc;    // table, date column; doc_type is the movements' ref_type
    std::string_view items_keys_sql;    // kDisposalItemKeysSql
    std::string_view items_delete_sql;  // kDisposalItemsDeleteSql
    std::string_view gone;              // NotFound text of a missing document
    std::string_view label;             // "Phiếu xuất huỷ", locks and conflicts name it
    // The action a negative-stock refusal of the deletion names; empty when
    // deleting can only give goods back (a disposal).
    std::string_view delete_action;
    std::string_view edit_action;        // "sửa phiếu xuất huỷ", the same for an edit
    std::string_view no_warehouse;       // "Thiếu kho cho một dòng xuất huỷ"
    std::string_view unknown_warehouse;  // "Kho trên phiếu xuất huỷ không tồn tại"
    std::string_view bad_body;  // "Dữ liệu phiếu xuất huỷ không hợp lệ: ", an update body that does not fit
};
extern const StockDocKind kDisposalDocKind;
extern const StockDocKind kAdjustmentDocKind;

// The keys of a stored document of `kind`, its lines falling back to the
// document's warehouse as stored now (none when the row is gone).
std::unordered_set<checks::LotKey> stored_stock_doc_keys(db::Session& db, const StockDocKind& kind,
                                                         const std::string& id);

// The edited document and the version stamp its client last read.
struct StockDocEditTarget {
    std::string id;
    std::optional<std::int64_t> expected_updated_at;
};

struct StockDocDates {
    std::optional<std::int64_t> stored_date;  // the edited document's date
    std::int64_t date = 0;                    // the date the save books
    std::string id;                           // the edited id, or a new one
    std::string user_id;                      // whose daily edit lock they passed
    // The shop's settings, read once for the whole save: the daily lock took
    // them here, and the save and its transaction take them from here.
    shop_settings::ShopSettings shop;
};
// The checks a save runs before its transaction: the edited document exists
// (NotFound `gone`) and its stored date passes the period and daily locks,
// then the booked date (the requested one, else the stored one, else now)
// passes both for the document's id.
StockDocDates stock_doc_dates(db::Pool& pool, const std::string& user_id, const StockDocKind& kind,
                              const std::optional<std::string>& edited_id, std::optional<std::int64_t> requested,
                              std::int64_t now);

// DELETE of a stored document: the period and daily locks of its date, then
// in one transaction the stock locks of its lines and movements, the period
// lock again, the row lock, the same keys read again (Conflict "{label} vừa
// được người khác sửa — tải lại rồi xoá lại." when the document moved), the
// movements deleted and their cells rebuilt, the negative-stock check where
// the kind has one, the row deleted. Answers {"data": {"deleted": true}}.
boost::json::value delete_stock_doc(db::Pool& pool, const std::string& user_id, const StockDocKind& kind,
                                    const std::string& id);

}  // namespace mervane::handlers::stock_disposals_api
