/*
 * Reads stock transfers from the database and turns them into JSON. The detail path runs the
 * shared header query for one id, maps the result by column position, loads the lines with a
 * second query and passes the filled row to the JSON step. The header's version travels beside the
 * row, not in it, and is written into the JSON at the end as updated_at.
 */
#include "handlers/stock_transfers/transfer_store.hpp"

#include <boost/json/parse.hpp>

#include "core/json_codec.hpp"
#include "db/result.hpp"
#include "db/session.hpp"

namespace mervane::handlers::stock_transfers_api {

// Columns are read by position, so the select list must keep this order for 0 to 9. The items are
// left for the caller to fill.
StockTransferRow stock_transfer_from_row(const db::Row& r) {
    StockTransferRow row;
    row.id = r.get<std::string>(0);
    row.transfer_no = r.get<std::string>(1);
    row.transfer_date = r.get<std::int64_t>(2);
    row.from_warehouse_id = r.get<std::string>(3);
    row.to_warehouse_id = r.get<std::string>(4);
    row.note = r.get<std::optional<std::string>>(5);
    row.created_by = r.get<std::optional<std::string>>(6);
    row.created_at = r.get<std::int64_t>(7);
    row.from_warehouse_name = r.get<std::optional<std::string>>(8);
    row.to_warehouse_name = r.get<std::optional<std::string>>(9);
    return row;
}

// The left joins keep a line whose product or warehouse row is gone; its joined names then come
// back as null. An unknown transfer id gives an empty vector.
std::vector<StockTransferItemRow> load_stock_transfer_items(db::Session& db, std::string_view transfer_id) {
    std::vector<StockTransferItemRow> items;
    for (const auto& r : db.query(
             "SELECT i.id, i.transfer_id, i.product_id, p.name as product_name, p.code as product_code, i.unit,"
             " i.quantity, i.lot_serial, i.from_warehouse_id, fw.name as from_warehouse_name, i.to_warehouse_id,"
             " tw.name as to_warehouse_name FROM stock_transfer_items i LEFT JOIN products p ON i.product_id = p.id"
             " LEFT JOIN warehouses fw ON i.from_warehouse_id = fw.id"
             " LEFT JOIN warehouses tw ON i.to_warehouse_id = tw.id WHERE i.transfer_id = $1 ORDER BY i.id",
             transfer_id)) {
        StockTransferItemRow item;
        item.id = r.get<std::string>(0);
        item.transfer_id = r.get<std::string>(1);
        item.product_id = r.get<std::string>(2);
        item.product_name = r.get<std::optional<std::string>>(3);
        item.product_code = r.get<std::optional<std::string>>(4);
        item.unit = r.get<std::string>(5);
        item.quantity = r.get<double>(6);
        item.lot_serial = r.get<std::optional<std::string>>(7);
        item.from_warehouse_id = r.get<std::optional<std::string>>(8);
        item.from_warehouse_name = r.get<std::optional<std::string>>(9);
        item.to_warehouse_id = r.get<std::optional<std::string>>(10);
        item.to_warehouse_name = r.get<std::optional<std::string>>(11);
        items.push_back(std::move(item));
    }
    return items;
}

// Encodes the row to text and parses it back so that a key can be set on the object. Version 7
// gives "updated_at": 7; an absent version gives an explicit null.
boost::json::value stock_transfer_to_json(const StockTransferRow& row, std::optional<std::int64_t> version) {
    boost::json::value v = boost::json::parse(core::encode_json(row));
    if (auto* o = v.if_object()) {
        if (version) (*o)["updated_at"] = *version;
        else (*o)["updated_at"] = nullptr;
    }
    return v;
}

std::optional<boost::json::value> load_transfer_detail(db::Session& db, std::string_view transfer_id) {
    auto header = db.query_opt(std::string(kTransferHeaderSql) + " WHERE st.id = $1", transfer_id);
    if (!header) return std::nullopt;
    StockTransferRow row = stock_transfer_from_row(*header);
    // Column 10 follows the ten columns that stock_transfer_from_row reads, so the header query
    // must select it after them.
    const auto version = header->get<std::optional<std::int64_t>>(10);
    row.items = load_stock_transfer_items(db, transfer_id);
    return stock_transfer_to_json(row, version);
}

}  // namespace mervane::handlers::stock_transfers_api
