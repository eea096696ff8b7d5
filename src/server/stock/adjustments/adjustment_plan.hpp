#pragma once
// What a stocktake save decides, without the database: the request's own
// refusals, each counted line's book quantity, difference and cost, and the
// movement that difference posts.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "stock/adjustments/dto.hpp"
#include "engines/checks/lot_key.hpp"
#include "engines/cost_replay/position_replay.hpp"
#include "stock/disposals/stock_doc_plan.hpp"

namespace mervane::handlers::stock_adjustments_api {

// BadRequest "Phiếu kiểm kê phải có ít nhất 1 dòng" without lines, then
// "Số lượng thực đếm không được âm" for a count that is negative or not a
// number. Run before anything is read.
void check_adjustment_counts(const CreateAdjustmentRequest& req);

// BadRequest "Đơn giá vốn phần kiểm kê thừa không được âm" for a given
// surplus cost that is negative or not a number. Run once the edited
// document and the dates have passed.
void check_adjustment_costs(const CreateAdjustmentRequest& req);

// What the books held for one line when it is counted, with the two costs
// a surplus without a given cost may fall back to, read only when the rule
// can reach them.
struct AdjustmentBook {
    cost_replay::Position position;
    std::optional<double> last_purchase;  // read with the last-purchase setting on
    std::optional<double> fallback;       // read when the position has no average
};

// The stored document an edit starts from, read before its lines are given
// back.
struct StoredAdjustment {
    std::string number;
    std::int64_t date = 0;
    // The book quantity each stored line counted, per key in line order;
    // empty when the edit moves the date, so every line is compared anew.
    std::unordered_map<checks::LotKey, std::deque<double>> counted;
};

// One stock row of today's books as the count sees it while it posts: a
// movement moves its quantity and keeps its average (the cost rebuild at
// commit sets it); a row the count creates takes its first cost.
struct StockRowState {
    double quantity = 0;
    double avg_cost = 0;
};

// The stock rows of one counted product and the costs of its latest
// inbound movements, read once after the locks: what today's book of every
// line of the product, its company average and the surplus fallback read,
// the count's own earlier lines folded in by the plan.
struct ProductStock {
    std::map<std::pair<std::string, std::string>, StockRowState> rows;  // (warehouse, lot; "" for none)
    std::optional<double> last_purchase_in;                             // latest purchase movement in at a cost above 0
    std::optional<double> last_in;                                      // latest movement in at a cost above 0
};

struct AdjustmentContext {
    stock_disposals_api::StockDocCatalogue catalogue;  // base quantities come from it
    bool may_cost = false;                             // a surplus may carry the cost the line gives
    bool prefer_last_purchase = false;                 // a surplus without one takes the last purchase price
    std::optional<StoredAdjustment> stored;            // an edit
    // Beside the request lines; a line without its book is not planned yet.
    std::vector<std::optional<AdjustmentBook>> books;
    // The counted products' rows, read once; a product without them takes
    // the fallback its lines' books carry.
    std::unordered_map<std::string, ProductStock> stock;
    // A new document dated today reads each line's book from `stock` as the
    // count's earlier lines left it (a book's position is not used).
    bool books_from_rows = false;
    bool company_scope = false;  // a lot-less line averages the product's rows of every warehouse
};

struct AdjustmentPlanLine {
    std::size_t line = 0;  // in the request
    std::string product_id;
    std::string warehouse_id;
    std::optional<std::string> lot;   // trimmed, none when blank
    std::optional<std::string> unit;  // trimmed, none when blank
    double system_qty = 0;
    double actual_qty = 0;  // in the base unit
    double diff_qty = 0;
    double unit_cost = 0;
    std::optional<documents::stock_ledger::Movement> movement;  // none when the count matches
};

struct AdjustmentPlan {
    std::vector<AdjustmentPlanLine> lines;  // the lines with their book, in request order
};

// A line counts against what the books held, less what the earlier lines of
// its key on this document already moved: a new document finds their
// movements in the books it read (per round, or folded into `stock` here
// for one dated today); an edit, whose books leave the document out, adds
// them itself, unless the line takes the book quantity its stored line
// counted. Every line's movement is folded into its product's `stock`, so a
// later line's book, company average and fallback see it as the stock rows
// would. A surplus enters at the given cost when the user may see
// costs, else by the surplus cost rule; a shortage leaves at the book
// average.
AdjustmentPlan plan_adjustment(const CreateAdjustmentRequest& req, const stock_disposals_api::StockDocPlaces& places,
                               const AdjustmentContext& ctx);

// The request lines by the order their product appears in: the first line of
// every product, then the second, and so on. The books of a product read the
// stock its earlier lines left, and no other product's lines change them, so
// each round can be read at once.
std::vector<std::vector<std::size_t>> adjustment_rounds(const CreateAdjustmentRequest& req);

}  // namespace mervane::handlers::stock_adjustments_api
