#pragma once
// The reads of stock transfers: the catalogue and the source stock a save
// decides on, batched for all lines, and the stored transfers read back (the
// header statement shared by the list, the detail and the answers of both
// writes, and the detail object).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "stock/transfers/dto.hpp"
#include "stock/transfers/transfer_plan.hpp"

namespace mervane::db {
class Session;
class Row;
}  // namespace mervane::db

namespace mervane::handlers::stock_transfers_api {

inline constexpr std::string_view kTransferGone = "Không tìm thấy phiếu điều chuyển";
inline constexpr std::string_view kTransferLabel = "Phiếu điều chuyển";

// Ten header columns, then the version COALESCE(updated_at, created_at), read
// in the same statement so it never runs ahead of the header it stamps.
inline constexpr std::string_view kTransferHeaderSql =
    "SELECT st.id, st.transfer_no, st.transfer_date, st.from_warehouse_id, st.to_warehouse_id, st.note,"
    " st.created_by, st.created_at, fw.name, tw.name, COALESCE(st.updated_at, st.created_at)"
    " FROM stock_transfers st LEFT JOIN warehouses fw ON st.from_warehouse_id = fw.id"
    " LEFT JOIN warehouses tw ON st.to_warehouse_id = tw.id";

// The request's products with their base units, every factor above 0 of
// their units, the base units that must round and which of the request's
// warehouses exist: four statements whatever the number of lines.
TransferCatalogue read_transfer_catalogue(db::Session& db, const CreateStockTransferRequest& req);

// SUM(inventory.quantity) of every key of `needs`, in its order, in one statement.
std::vector<double> read_transfer_source_balances(db::Session& db, const std::map<checks::LotKey, double>& needs);

StockTransferRow stock_transfer_from_row(const db::Row& r);

std::vector<StockTransferItemRow> load_stock_transfer_items(db::Session& db, std::string_view transfer_id);

// The detail object: the header with its lines and `updated_at` = version.
boost::json::value stock_transfer_to_json(const StockTransferRow& row, std::optional<std::int64_t> version);

// Header, lines and version on one session; absent when there is no such transfer.
std::optional<boost::json::value> load_transfer_detail(db::Session& db, std::string_view transfer_id);

}  // namespace mervane::handlers::stock_transfers_api
