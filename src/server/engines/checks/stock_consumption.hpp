#pragma once
// What later documents took of the stock a document brought in: for every lot
// the document received, the outgoing documents that only its stock covered.
// Read before a purchase, opening stock or transfer is changed, and shown per
// line so the user sees which documents would lose their cover.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

namespace mervane::db {
class Session;
}

namespace mervane::checks {

// One later document that took stock of a lot.
struct LotConsumer {
    std::string doc_type;
    std::string id;
    std::string no;         // the document number, or the id when it cannot be read
    std::int64_t date = 0;  // effective date of its first uncovered movement
    double qty = 0;         // base units that only the examined document covered
    std::string label;      // Vietnamese document name, or the ref_type when unlisted
    bool operator==(const LotConsumer&) const = default;
};

// One lot the examined document brought in.
struct LotConsumption {
    std::string product_id;
    std::string warehouse_id;
    std::string lot_serial;  // "" for stock without a lot
    std::string base_unit;
    std::vector<LotConsumer> consumers;  // in order of first consumption
    double inbound_base = 0;
    double consumed_base = 0;  // never above inbound_base (nor below 0)
    bool operator==(const LotConsumption&) const = default;
};

// One line of the examined document.
struct ConsumptionLine {
    std::string item_id;
    std::string product_id;
    std::string warehouse_id;
    std::string lot_serial;
    double base_qty = 0;     // the line's quantity in base units
    double unit_factor = 1;  // base units per unit of the line
};

// One entry per lot the document (ref_type, ref_id) moved in, ordered by
// product, warehouse, lot. Runs on the caller's transaction; a failed read
// throws db::Error.
std::vector<LotConsumption> document_stock_consumption(db::Session& db, std::string_view ref_type,
                                                       std::string_view ref_id);

// The answer of the consumption routes: {consumed, keys, lines, refs}. Each
// lot's consumption is shared out over its lines, earlier lines first; a
// line's `consumed` is in its own unit, rounded up to three decimals.
boost::json::object consumption_json(const std::vector<LotConsumption>& lots,
                                     const std::vector<ConsumptionLine>& lines);

}  // namespace mervane::checks
