#pragma once
// What a disposal save decides, without the database: each line's base
// quantity and cost, the refusal of stock it does not have, the movements.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "engines/checks/lot_key.hpp"
#include "engines/checks/stock_labels.hpp"
#include "stock/disposals/dto.hpp"
#include "stock/disposals/stock_doc_plan.hpp"

namespace mervane::handlers::stock_disposals_api {

// What the decision reads: the catalogue as the checks before the locks read
// it (the base quantities come from it), then, under the stock locks and with
// an edit's stored lines already given back, the stock of every line's key,
// each line's current average cost and the names a refusal shows.
struct DisposalContext {
    StockDocCatalogue catalogue;
    bool allow_negative = false;
    std::unordered_map<checks::LotKey, double> on_hand;              // SUM(inventory.quantity) per key
    std::vector<double> unit_costs;                                  // beside the request lines
    std::unordered_map<std::string, checks::ProductLabel> products;  // absent: deleted
    std::unordered_map<std::string, std::string> warehouses;         // absent or nameless: deleted
    std::optional<std::string> stored_number;                        // an edit's disposal_no
};

struct DisposalPlanLine {
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot;   // trimmed, none when blank
    std::optional<std::string> unit;  // trimmed, none when blank
    double base_qty = 0;
    double unit_cost = 0;
    double line_cost = 0;
};

struct DisposalPlan {
    std::vector<DisposalPlanLine> lines;
    double total = 0;
    std::vector<documents::stock_ledger::Movement> movements;  // one "out" per line
};

// Unless negative stock is allowed, the first line (in request order) whose
// key's lines together take more than the key holds is refused: BadRequest
// "Kho {warehouse} không đủ tồn hàng {code} – {name}[ lô {lot}] (còn {on
// hand} {unit}, xuất {wanted} {unit}). Bật 'Cho phép tồn kho âm' trong Cài đặt
// nếu muốn.".
DisposalPlan plan_disposal(const CreateDisposalRequest& req, const StockDocPlaces& places, const DisposalContext& ctx);

}  // namespace mervane::handlers::stock_disposals_api
