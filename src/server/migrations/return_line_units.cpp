// Units of return lines saved before returns had units, recovered from the
// return's stock movements. Each update commits by itself and only fills a
// unit that is still empty, so a line a user has filled meanwhile is kept.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "migrations/return_unit_solver.hpp"
#include "migrations/step_bodies.hpp"
#include "platform/db/session.hpp"

namespace mervane::migrations {
namespace {

// What differs between the two sorts of return. The table and column names are joined straight
// into the SQL text, so they must stay constants; ref_type is bound as a parameter.
struct ReturnKind {
    const char* line_table;
    const char* return_column;
    const char* price_column;
    const char* ref_type;
};

constexpr ReturnKind kReturnKinds[] = {
    {"sale_return_items", "sale_return_id", "unit_price", "sale_return"},
    {"purchase_return_items", "purchase_return_id", "cost_price", "purchase_return"},
};

// Strips spaces only, as SQL TRIM does by default; a string of nothing but spaces becomes empty.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The product's own unit comes first with factor 1, then its other units by name. A name is listed
// once and the first entry wins: if the base unit is also in product_units with factor 10, it
// keeps 1. The solver tells units apart by index, so a repeated name could make one answer look
// like two.
std::vector<CandidateUnit> candidate_units(db::Conn& conn, const std::string& product_id) {
    std::vector<CandidateUnit> units;
    if (auto p = conn.query_opt("SELECT unit FROM products WHERE id = $1", product_id)) {
        const auto base = p->get<std::optional<std::string>>(0);
        if (base && !trim(*base).empty()) units.push_back({*base, 1.0});
    }
    for (auto row : conn.query("SELECT unit_name, conversion_factor FROM product_units "
                               "WHERE product_id = $1 AND conversion_factor > 0 ORDER BY unit_name",
                               product_id)) {
        auto name = row.get<std::string>(0);
        if (std::none_of(units.begin(), units.end(), [&](const CandidateUnit& u) { return u.name == name; }))
            units.push_back({std::move(name), row.get<double>(1)});
    }
    return units;
}

struct StoredLine {
    std::string id;
    std::string batch;
    ReturnLine line;
};

// Handles one product on one return, batch by batch. A batch that can't be solved keeps its empty
// units and does not hold up the others.
void repair_pair(db::Conn& conn, const ReturnKind& kind, const std::string& return_id, const std::string& product_id) {
    const auto units = candidate_units(conn, product_id);
    if (units.empty()) return;

    std::vector<StoredLine> lines;
    // Lines that already have a unit are read too, because they account for part of the same
    // movements.
    for (auto row :
         conn.query(std::string("SELECT id, quantity, COALESCE(TRIM(lot_serial), ''), NULLIF(TRIM(unit), ''), ") +
                        kind.price_column + "::float8 FROM " + kind.line_table + " WHERE " + kind.return_column +
                        " = $1 AND product_id = $2 ORDER BY id",
                    return_id, product_id))
        lines.push_back({row.get<std::string>(0),
                         row.get<std::string>(2),
                         {row.get<double>(1), row.get<std::optional<std::string>>(3), row.get<double>(4)}});

    std::vector<std::pair<std::string, double>> movements;
    for (auto row : conn.query("SELECT COALESCE(TRIM(lot_serial), ''), quantity FROM inventory_movements "
                               "WHERE ref_type = $1 AND ref_id = $2 AND product_id = $3",
                               kind.ref_type, return_id, product_id))
        movements.emplace_back(row.get<std::string>(0), row.get<double>(1));

    // Only batches with at least one line lacking a unit need solving. A missing lot reads as an
    // empty string on both sides, so such lines meet the movements without a lot.
    std::set<std::string> batches;  // byte order
    for (const auto& l : lines)
        if (!l.line.unit) batches.insert(l.batch);

    for (const auto& batch : batches) {
        std::vector<ReturnLine> batch_lines;
        // Points into lines, which must not grow from here on. It keeps the order of the unitless
        // entries in batch_lines, the order in which the solver answers, so (*solved)[i] belongs
        // to open[i].
        std::vector<const StoredLine*> open;
        for (const auto& l : lines) {
            if (l.batch != batch) continue;
            batch_lines.push_back(l.line);
            if (!l.line.unit) open.push_back(&l);
        }
        std::vector<double> quantities;
        for (const auto& [b, q] : movements)
            if (b == batch) quantities.push_back(q);
        auto solved = solve_return_units(units, batch_lines, std::move(quantities));
        if (!solved) continue;
        for (std::size_t i = 0; i < open.size(); ++i)
            conn.exec(std::string("UPDATE ") + kind.line_table +
                          " SET unit = $2 WHERE id = $1 AND NULLIF(TRIM(unit), '') IS NULL",
                      open[i]->id, (*solved)[i]);
    }
}

}  // namespace

// For each sort of return, the pairs are read in full before any repair, since repair_pair updates
// the rows this query selects. DISTINCT lets a pair with several open lines be handled once.
void backfill_return_line_units(db::Conn& conn) {
    for (const auto& kind : kReturnKinds) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (auto row : conn.query(std::string("SELECT DISTINCT ") + kind.return_column + ", product_id FROM " +
                                   kind.line_table + " WHERE NULLIF(TRIM(unit), '') IS NULL"))
            pairs.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
        for (const auto& [return_id, product_id] : pairs) repair_pair(conn, kind, return_id, product_id);
    }
}

}  // namespace mervane::migrations
