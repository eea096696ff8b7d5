/*
 * Reads what a transfer save decides on and turns stored transfers into the objects the API
 * answers with. Before a save, the catalogue gathers products, units and warehouses for the whole
 * request, and the balances answer the lot keys derived from its planned lines. For the detail,
 * the header row is read first, then its lines, and both are encoded to JSON with the version
 * added last. Rows are read by column index, so each SELECT list and the code reading it must
 * change together.
 */
#include "stock/transfers/transfer_reads.hpp"

#include <boost/json/parse.hpp>

#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::stock_transfers_api {

namespace {

constexpr db::NamedStatement kTransferWarehouses{"stock_transfers.warehouses",
                                                 "SELECT id FROM warehouses WHERE id = ANY($1::text[])"};
constexpr db::NamedStatement kTransferProducts{"stock_transfers.products",
                                               "SELECT id, unit FROM products WHERE id = ANY($1::text[])"};
constexpr db::NamedStatement kTransferUnits{"stock_transfers.product_units",
                                            "SELECT product_id, unit_name, conversion_factor FROM product_units"
                                            " WHERE product_id = ANY($1::text[]) AND conversion_factor > 0"};
constexpr db::NamedStatement kTransferRoundedUnits{
    "stock_transfers.rounded_units",
    "SELECT DISTINCT unit_name FROM units_must_round WHERE unit_name = ANY($1::text[])"};
// The ordinality column keeps the answers in the order of the input arrays, which SQL would not
// promise otherwise. The sum sits in a subquery so that a key without inventory still yields a
// row, with 0, and no later balance shifts onto the wrong key. A null lot in inventory matches the
// empty lot of a key.
constexpr db::NamedStatement kTransferOnHand{
    "stock_transfers.on_hand", "SELECT (SELECT COALESCE(SUM(quantity), 0)::float8 FROM inventory"
                               " WHERE product_id = k.p AND warehouse_id = k.w AND COALESCE(lot_serial,'') = k.l)"
                               " FROM unnest($1::text[], $2::text[], $3::text[]) WITH ORDINALITY AS k(p, w, l, n)"
                               " ORDER BY k.n"};
// The left joins keep a line whose product or warehouse row is missing; its names then come back
// null.
constexpr db::NamedStatement kTransferLines{
    "stock_transfers.lines_of",
    "SELECT i.id, i.transfer_id, i.product_id, p.name as product_name, p.code as product_code, i.unit,"
    " i.quantity, i.lot_serial, i.from_warehouse_id, fw.name as from_warehouse_name, i.to_warehouse_id,"
    " tw.name as to_warehouse_name FROM stock_transfer_items i LEFT JOIN products p ON i.product_id = p.id"
    " LEFT JOIN warehouses fw ON i.from_warehouse_id = fw.id"
    " LEFT JOIN warehouses tw ON i.to_warehouse_id = tw.id WHERE i.transfer_id = $1 ORDER BY i.id"};

}  // namespace

TransferCatalogue read_transfer_catalogue(db::Session& db, const CreateStockTransferRequest& req) {
    TransferCatalogue cat;
    std::vector<std::string> named;
    // Blank ids are skipped here, since a blank header or line warehouse means "not given" rather
    // than an unknown one.
    for (const auto* w : {&req.from_warehouse_id, &req.to_warehouse_id})
        if (auto id = core::non_blank(*w)) named.push_back(*id);
    for (const auto& item : req.items)
        for (const auto* w : {&item.from_warehouse_id, &item.to_warehouse_id})
            if (auto id = core::non_blank(*w)) named.push_back(*id);
    named = core::sorted_distinct(std::move(named));
    for (const auto& r : db.query(kTransferWarehouses, named)) cat.warehouses.insert(r.get<std::string>(0));
    std::vector<std::string> products;
    for (const auto& item : req.items) products.push_back(item.product_id);
    // A product listed on several lines still returns one row, because ANY tests membership. A
    // null base unit is stored as an empty string, so the product still counts as known.
    for (const auto& r : db.query(kTransferProducts, products))
        cat.base_unit.emplace(r.get<std::string>(0), r.get<std::optional<std::string>>(1).value_or(""));
    // With no known product there are no units to look up, so the last two statements are skipped
    // and the warehouses found so far are returned.
    if (cat.base_unit.empty()) return cat;
    // Same rule as db::unit_factor: a line with a factor above 0, else 1.
    for (const auto& r : db.query(kTransferUnits, products))
        cat.factor.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    std::vector<std::string> units;
    for (const auto& [id, unit] : cat.base_unit) units.push_back(unit);
    for (const auto& r : db.query(kTransferRoundedUnits, units)) cat.must_round.insert(r.get<std::string>(0));
    return cat;
}

// The three arrays run in parallel, one position per key in map order, so the balance at position
// i belongs to the i-th key of the map. The shortfall check relies on that pairing.
std::vector<double> read_transfer_source_balances(db::Session& db, const std::map<checks::LotKey, double>& needs) {
    std::vector<std::string> ps, ws, ls;
    for (const auto& [key, qty] : needs) {
        ps.push_back(key.product_id);
        ws.push_back(key.warehouse_id);
        ls.push_back(key.lot);
    }
    std::vector<double> balances;
    for (const auto& r : db.query(kTransferOnHand, ps, ws, ls)) balances.push_back(r.get<double>(0));
    return balances;
}

// Expects the column order of kTransferHeaderSql. The version in column 10 is not part of the row
// and is left to the caller.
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

std::vector<StockTransferItemRow> load_stock_transfer_items(db::Session& db, std::string_view transfer_id) {
    std::vector<StockTransferItemRow> items;
    for (const auto& r : db.query(kTransferLines, transfer_id)) {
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

// The row is encoded and parsed again so that updated_at can be added to the resulting object.
// Without a version the key is still present, as null.
boost::json::value stock_transfer_to_json(const StockTransferRow& row, std::optional<std::int64_t> version) {
    boost::json::value v = boost::json::parse(core::encode_json(row));
    if (auto* o = v.if_object()) {
        if (version)
            (*o)["updated_at"] = *version;
        else
            (*o)["updated_at"] = nullptr;
    }
    return v;
}

std::optional<boost::json::value> load_transfer_detail(db::Session& db, std::string_view transfer_id) {
    auto header = db.query_opt(
        db::NamedStatement{"stock_transfers.detail_header", std::string(kTransferHeaderSql) + " WHERE st.id = $1"},
        transfer_id);
    if (!header) return std::nullopt;
    // The row and the version come from the same header result; the lines need a second statement
    // and are attached before encoding.
    StockTransferRow row = stock_transfer_from_row(*header);
    const auto version = header->get<std::optional<std::int64_t>>(10);
    row.items = load_stock_transfer_items(db, transfer_id);
    return stock_transfer_to_json(row, version);
}

}  // namespace mervane::handlers::stock_transfers_api
