/*
 * Works out which later movements depended on the stock that one document brought in, and renders
 * the answer as JSON. For every lot the document received, the lot's ledger is replayed without
 * the document; movements that then fall short are grouped into consumers. The lot's consumed
 * quantity is capped at what came in. consumption_json takes those lots together with the
 * document's lines and hands each lot's consumption to its lines in the order given, so line order
 * affects the result.
 */
#include "platform/core/stock_tolerance.hpp"
#include "engines/checks/stock_consumption.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_number.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/lot_key.hpp"
#include "engines/checks/stock_labels.hpp"
#include "engines/checks/stock_shortfalls.hpp"
#include "engines/checks/stock_use.hpp"

namespace mervane::checks {
namespace {

// Counts only movements going in, so what the document itself took out does not lower the sum.
// NULL and empty serials fall into one group, and the ordering becomes the order of the returned
// lots.
constexpr db::NamedStatement kDocInRows{
    "stock_checks.doc_in_rows",
    "SELECT product_id, warehouse_id, COALESCE(lot_serial,''), SUM(quantity)::FLOAT8 FROM inventory_movements "
    "WHERE ref_type = $1 AND ref_id = $2 AND movement_type = 'in' GROUP BY product_id, warehouse_id, "
    "COALESCE(lot_serial,'') ORDER BY 1, 2, 3"};

struct Inbound {
    LotKey key;
    double quantity = 0;
};

std::vector<Inbound> inbound_lots(db::Session& db, std::string_view ref_type, std::string_view ref_id) {
    auto rows = db.query(kDocInRows, ref_type, ref_id);
    std::vector<Inbound> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}, r.get<double>(3)});
    return out;
}

// Starts with the raw ref_type and ref_id as type, label and number. A listed document type
// replaces them, and the id remains as the number when none can be read.
LotConsumer new_consumer(db::Session& db, const LotMovement& m, double qty) {
    LotConsumer c{m.ref_type, m.ref_id, m.ref_id, m.date, qty, m.ref_type};
    if (const auto* t = blockers::doc_type_label(m.ref_type)) {
        c.doc_type = std::string(t->doc_type);
        c.label = std::string(t->stock_label);
        c.no = blockers::doc_number(db, *t, m.ref_id).value_or(m.ref_id);
    }
    return c;
}

// Example: 10 bought, then 4, 2, 1 and 1 taken. Without the purchase the balance runs -4, -6, -7,
// -8, so all 8 units depended on it.
LotConsumption lot_consumption(db::Session& db, std::string_view ref_type, std::string_view ref_id, const Inbound& in) {
    auto ledger = lot_movement_ledger(db, in.key);
    // The lowest the lot has ever been: a lot already short before this
    // document counts only what the document's removal makes worse.
    double floor = ledger_low(ledger);
    // Must come after the floor is read: a low taken from the reduced ledger would already contain
    // the shortfall being looked for. Movements in both directions go, since the document is
    // treated as if it had never existed.
    std::erase_if(ledger, [&](const LotMovement& m) { return m.ref_type == ref_type && m.ref_id == ref_id; });

    LotConsumption lot{in.key.product_id,
                       in.key.warehouse_id,
                       in.key.lot,
                       product_label(db, in.key.product_id).unit,
                       {},
                       in.quantity,
                       0};
    // Built after the erase so that index i means the same movement in both vectors; the shortfall
    // positions are used to index the ledger below.
    std::vector<double> quantities;
    quantities.reserve(ledger.size());
    for (const auto& m : ledger) quantities.push_back(m.quantity);
    auto shortfall = find_stock_shortfalls(quantities, floor);
    // Other stock covers every later movement, so the lot is still reported, with no consumers and
    // 0 consumed.
    if (!shortfall) return lot;

    double consumed = 0;
    for (const auto& [pos, qty] : shortfall->entries) {
        consumed += qty;
        const auto& m = ledger[pos];
        // A document's doc type is its ref_type, so one document is one consumer.
        auto it = std::find_if(lot.consumers.begin(), lot.consumers.end(),
                               [&](const LotConsumer& c) { return c.id == m.ref_id && c.doc_type == m.ref_type; });
        // A repeated document only adds its quantity: movements of 2 and 1 become one consumer
        // with 3, which keeps the date and place of the first.
        if (it != lot.consumers.end())
            it->qty += qty;
        else
            lot.consumers.push_back(new_consumer(db, m, qty));
    }
    // The shortfall can exceed what the document supplied: 15 uncovered against 10 received counts
    // as 10, while the consumer keeps its 15. The inner max turns a negative inbound sum into 0.
    lot.consumed_base = std::min(consumed, std::max(in.quantity, 0.0));
    return lot;
}

// Rounded up to thousandths so consumption is never understated; the slack
// keeps float noise (4.03 * 1000 = 4030.0000000000005) from adding a whole
// thousandth to a line that was consumed exactly. Adding 0 turns the -0 that
// the slack gives a zero share into 0.
double round_up_3(double x) { return std::ceil(x * 1000 - 1e-6) / 1000 + 0.0; }

}  // namespace

// Reads the inbound lots once, then one ledger per lot. A document with no movements going in
// gives an empty list.
std::vector<LotConsumption> document_stock_consumption(db::Session& db, std::string_view ref_type,
                                                       std::string_view ref_id) {
    auto inbound = inbound_lots(db, ref_type, ref_id);
    std::vector<LotConsumption> out;
    out.reserve(inbound.size());
    for (const auto& in : inbound) out.push_back(lot_consumption(db, ref_type, ref_id, in));
    return out;
}

// Members are inserted in ascending byte order of their names, the order the
// JSON writer emits for generic values.
boost::json::object consumption_json(const std::vector<LotConsumption>& lots,
                                     const std::vector<ConsumptionLine>& lines) {
    // What is left of each lot's consumption to hand out; the line loop below draws it down.
    std::map<LotKey, double> remaining;
    bool consumed = false;
    boost::json::array keys, refs;
    for (const auto& lot : lots) {
        remaining[{lot.product_id, lot.warehouse_id, lot.lot_serial}] = lot.consumed_base;
        // One lot above the tolerance is enough to set the flag. A NaN compares false and leaves
        // it as it was.
        consumed = consumed || lot.consumed_base > core::kStockTolerance;
        boost::json::array consumers;
        for (const auto& c : lot.consumers) {
            // JSON has no NaN or infinity, so such quantities are written as null.
            consumers.push_back(boost::json::object{{"date", c.date},
                                                    {"doc_type", c.doc_type},
                                                    {"id", c.id},
                                                    {"label", c.label},
                                                    {"no", c.no},
                                                    {"qty", core::finite_or_null(c.qty)}});
            // The same consumers again in one flat list, with product, unit and warehouse added
            // because the enclosing lot is gone. A document that drew on two lots appears twice.
            refs.push_back(boost::json::object{{"date", c.date},
                                               {"doc_type", c.doc_type},
                                               {"id", c.id},
                                               {"label", c.label},
                                               {"no", c.no},
                                               {"product_id", lot.product_id},
                                               {"qty", core::finite_or_null(c.qty)},
                                               {"unit", lot.base_unit},
                                               {"warehouse_id", lot.warehouse_id}});
        }
        keys.push_back(boost::json::object{{"base_unit", lot.base_unit},
                                           {"consumed_base", core::finite_or_null(lot.consumed_base)},
                                           {"consumers", std::move(consumers)},
                                           {"inbound_base", core::finite_or_null(lot.inbound_base)},
                                           {"lot_serial", lot.lot_serial},
                                           {"product_id", lot.product_id},
                                           {"warehouse_id", lot.warehouse_id}});
    }

    boost::json::array line_answers;
    for (const auto& line : lines) {
        auto it = remaining.find({line.product_id, line.warehouse_id, line.lot_serial});
        // A line whose lot the document did not bring in has nothing to share and reports 0.
        double available = it == remaining.end() ? 0.0 : it->second;
        // With 8 consumed and three lines of 6, the shares are 6, 2 and 0. A negative line
        // quantity takes nothing. The argument order matters for a NaN in `available`: min passes
        // it on and the outer max then returns 0.0.
        double share = std::max(0.0, std::min(available, std::max(line.base_qty, 0.0)));
        if (it != remaining.end()) it->second -= share;
        // A zero or negative factor cannot be divided by meaningfully, so the line is answered in
        // base units.
        double factor = line.unit_factor > 0 ? line.unit_factor : 1.0;
        // Only the figure in the line's own unit is rounded: 1 base unit at 3 per unit gives
        // 0.334, while consumed_base stays 1.
        line_answers.push_back(boost::json::object{{"consumed", core::finite_or_null(round_up_3(share / factor))},
                                                   {"consumed_base", core::finite_or_null(share)},
                                                   {"item_id", line.item_id},
                                                   {"lot_serial", line.lot_serial},
                                                   {"product_id", line.product_id},
                                                   {"warehouse_id", line.warehouse_id}});
    }
    return boost::json::object{{"consumed", consumed},
                               {"keys", std::move(keys)},
                               {"lines", std::move(line_answers)},
                               {"refs", std::move(refs)}};
}

}  // namespace mervane::checks
