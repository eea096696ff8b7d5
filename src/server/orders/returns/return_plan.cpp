#include "orders/returns/return_plan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "orders/returns/return_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::returns {

using core::AppError;

namespace {

// The order's average sale cost of each product, in each warehouse and over
// all of them, counting only lines that carry a cost. Each average adds the
// lines up in the order they were read, as the database's average does.
class ReturnPlanOrderCosts {
public:
    explicit ReturnPlanOrderCosts(const std::vector<OrderCostLine>& lines) {
        for (const auto& l : lines) {
            auto& all = sums_[{l.product_id, std::nullopt}];
            all.first += l.cost;
            all.second += 1;
            auto& own = sums_[{l.product_id, l.warehouse_id}];
            own.first += l.cost;
            own.second += 1;
        }
    }
    // In one warehouse, or over all of them (none); nothing when no line
    // carries a cost or the average is not above 0.
    std::optional<double> of(const std::string& product_id, const std::optional<std::string>& warehouse) const {
        auto it = sums_.find({product_id, warehouse});
        if (it == sums_.end()) return std::nullopt;
        const double v = it->second.first / it->second.second;
        return v > 0 ? std::optional(v) : std::nullopt;
    }

private:
    std::map<std::pair<std::string, std::optional<std::string>>, std::pair<double, double>> sums_;
};

double return_plan_on_hand(const ReturnContext& ctx, const std::string& product, const std::string& warehouse,
                           const std::string& lot) {
    auto it = ctx.on_hand.find({product, warehouse, lot});
    return it == ctx.on_hand.end() ? 0.0 : it->second;
}

// The shortage refusal of goods sent back to the supplier, naming the stock
// it checked.
AppError return_plan_stock_refusal(const ReturnContext& ctx, const std::string& product, const std::string& warehouse,
                                   const std::string& lot, double on_hand, double needed) {
    const auto found = ctx.products.find(product);
    const auto label = found == ctx.products.end() ? ReturnProduct{}.label : found->second.label;
    const auto name = ctx.warehouse_names.find(warehouse);
    const std::string wh = name == ctx.warehouse_names.end() ? std::string("(kho đã xoá)") : name->second;
    return AppError::bad_request(fmt::format(
        "Tồn kho không đủ để trả NCC: {} – {}{} ở kho {} chỉ còn {} {}, phiếu cần {} (cộng mọi dòng). Bật 'Cho phép "
        "tồn kho âm' trong Cài đặt nếu muốn.",
        label.code, label.name, core::is_blank(lot) ? std::string() : " lô " + lot, wh, core::format_quantity(on_hand),
        label.unit, core::format_quantity(needed)));
}

// The price of a line against the order's: a sale return may not pass the
// price the goods were sold at; a supplier return keeps the purchase price,
// or may go below it where the setting lets it.
void check_return_price(const ReturnSaveKind& kind, std::size_t n, const ReturnLine& l, double order_price,
                        bool price_editable) {
    if (kind.goods_in) {
        if (l.price > order_price + 0.5)
            throw AppError::bad_request(fmt::format(
                "Giá trả ({}) không được vượt giá bán gốc ({}{})", whole_even(l.price), whole_even(order_price),
                l.unit && !core::is_blank(*l.unit) ? "/" + *l.unit : std::string()));
        return;
    }
    const double c = l.price;
    if (!price_editable && std::abs(c - order_price) > 0.5)
        throw AppError::bad_request(fmt::format(
            "Dòng {}: giá trả phải bằng giá mua gốc ({}) — muốn sửa giá hãy bật \"Trả NCC được sửa giá\" trong Cài đặt",
            n + 1, core::format_money(order_price)));
    if (price_editable && c > order_price + 0.5)
        throw AppError::bad_request(fmt::format("Dòng {}: giá trả ({}) không được cao hơn giá mua gốc ({})", n + 1,
                                                core::format_money(c), core::format_money(order_price)));
}

// Against the source order, product by product in byte order of the id: the
// first failing product is the one reported. Prices within 0.01 of one the
// order used snap to it. Returns the lines' prices.
std::vector<double> return_plan_prices(const ReturnPlanRequest& req, const ReturnContext& ctx) {
    const auto& r = req.input;
    std::vector<double> prices;
    for (const auto& l : r.items) prices.push_back(l.price);
    if (!req.order_id) return prices;
    std::map<std::string, double> requested;
    for (std::size_t n = 0; n < r.items.size(); ++n) requested[r.items[n].product_id] += req.base[n];
    std::vector<std::optional<double>> corrected(r.items.size());
    for (const auto& [product, wanted] : requested) {
        const auto traded = check_returnable_product(ctx.traded, *req.kind, ctx.factors, ctx.products, product, wanted);
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto& l = r.items[n];
            if (l.product_id != product) continue;
            const auto value = return_line_value(traded, return_line_unit(ctx.products, product, l.unit),
                                                 ctx.factors.of(product, l.unit));
            const double s = snap_to_candidate(l.price, value.candidates);
            if (s != l.price) corrected[n] = s;
            check_return_price(*req.kind, n, l, value.ceiling, req.settings.price_editable);
        }
    }
    for (std::size_t n = 0; n < r.items.size(); ++n)
        if (corrected[n]) prices[n] = *corrected[n];
    return prices;
}

// Goods sent back without an order must be in stock, key by key in key
// order, all lines of a key added up.
void check_unordered_supplier_stock(const ReturnPlanRequest& req, const ReturnContext& ctx) {
    const auto& r = req.input;
    std::map<checks::LotKey, double> needed;
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        needed[{l.product_id, core::stock_key_of(l.product_id, l.warehouse_id, r.warehouse_id).warehouse_id,
                core::lot_text(l.lot_serial)}] += req.base[n];
    }
    for (const auto& [k, q] : needed) {
        const double on_hand = return_plan_on_hand(ctx, k.product_id, k.warehouse_id, k.lot);
        if (q > on_hand + 1e-9) throw return_plan_stock_refusal(ctx, k.product_id, k.warehouse_id, k.lot, on_hand, q);
    }
}

// Each line spread over the order's warehouses. Goods sent back to the
// supplier can only leave stock that is there (unless negative stock is
// allowed); what the order's warehouses cannot take goes to the first one.
std::vector<std::vector<Placement>> place_order_return(const ReturnPlanRequest& req, const ReturnContext& ctx) {
    const auto& r = req.input;
    std::vector<std::vector<Placement>> splits(r.items.size());
    TakenMap taken_from_order;
    std::map<std::string, double> taken_from_stock;
    const bool limit_by_stock = !req.kind->goods_in && !req.settings.allow_negative;
    const double rest_tolerance = req.kind->goods_in ? 1e-9 : 1e-6;
    auto stock_key = [](const std::string& p, const std::string& w, const std::string& lot) {
        return p + "|" + w + "|" + lot;
    };
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        const std::string lot = core::lot_text(l.lot_serial);
        const auto found = ctx.order_cells.find(l.product_id);
        auto candidates = found == ctx.order_cells.end() ? WarehouseQuantities{}
                                                         : order_line_warehouse_qty(found->second, l.lot_serial);
        if (limit_by_stock)
            for (auto& c : candidates) {
                const double on_hand = return_plan_on_hand(ctx, l.product_id, c.warehouse_id, lot);
                const double from_order = taken_from_order[l.product_id + "|" + c.warehouse_id];
                c.quantity =
                    std::min(c.quantity,
                             std::max(on_hand - taken_from_stock[stock_key(l.product_id, c.warehouse_id, lot)], 0.0) +
                                 from_order);
            }
        auto split = split_return_qty_by_warehouse(l.product_id, candidates, req.base[n], taken_from_order);
        if (split.rest > rest_tolerance) {
            const std::string w = candidates.empty() ? r.warehouse_id : candidates.front().warehouse_id;
            if (limit_by_stock)
                throw return_plan_stock_refusal(ctx, l.product_id, w, lot,
                                                return_plan_on_hand(ctx, l.product_id, w, lot),
                                                taken_from_stock[stock_key(l.product_id, w, lot)] + req.base[n]);
            auto it = std::find_if(split.placements.begin(), split.placements.end(),
                                   [&](const Placement& p) { return p.warehouse_id == w; });
            if (it != split.placements.end())
                it->quantity += split.rest;
            else
                split.placements.push_back({w, split.rest});
        }
        for (const auto& p : split.placements)
            taken_from_stock[stock_key(l.product_id, p.warehouse_id, lot)] += p.quantity;
        splits[n] = std::move(split.placements);
    }
    return splits;
}

// Where each line's goods go: over the order's warehouses, else into the
// line's own warehouse (the return's when the line names none).
std::vector<std::vector<Placement>> return_plan_placements(const ReturnPlanRequest& req, const ReturnContext& ctx) {
    const auto& r = req.input;
    if (req.order_id) return place_order_return(req, ctx);
    std::vector<std::vector<Placement>> splits(r.items.size());
    for (std::size_t n = 0; n < r.items.size(); ++n)
        splits[n] = {{core::stock_key_of(r.items[n].product_id, r.items[n].warehouse_id, r.warehouse_id).warehouse_id,
                      req.base[n]}};
    return splits;
}

CostBasis return_plan_cost_basis(const ReturnContext& ctx, const std::string& product,
                                 const std::optional<std::string>& unit) {
    const std::string wanted = unit ? core::trimmed(*unit) : std::string();
    const auto found = ctx.purchase_rates.find(product);
    if (found == ctx.purchase_rates.end()) return {implied_discount_pct(0, 0), 0};
    auto own = wanted.empty() ? found->second.units.end() : found->second.units.find(wanted);
    const auto& sums = own == found->second.units.end() ? found->second.all : own->second;
    return {implied_discount_pct(sums.gross, sums.net), sums.vat_pct};
}

// (total, figure) of a customer return: against an order, at the order's
// discount and VAT and never above what the order still holds.
std::pair<double, double> sale_return_totals(const ReturnPlanRequest& req, const ReturnContext& ctx,
                                             const std::vector<double>& prices,
                                             const std::vector<std::optional<std::string>>& units) {
    const auto& r = req.input;
    double total = 0, figure = 0;
    if (req.order_id) {
        std::vector<LineAmount> amounts;
        for (std::size_t n = 0; n < r.items.size(); ++n)
            amounts.push_back({r.items[n].product_id, r.items[n].quantity, prices[n], units[n]});
        const auto cuts = apply_return_cuts(amounts, ctx.sale_rates);
        const double t = ctx.order_total > 0 ? ctx.order_total : 0;
        total = std::max(std::min(cuts.gross, t), 0.0);
        figure = cuts.gross > 1e-9 ? total * cuts.net / cuts.gross : cuts.net;
        return {total, figure};
    }
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const double a = round_dong(r.items[n].quantity * prices[n]);
        const double v = round_dong(std::clamp(r.items[n].vat_pct.value_or(0), 0.0, 100.0) * a / 100);
        figure += a;
        total += a + v;
    }
    return {total, figure};
}

// (total, figure) of a supplier return: the cost it credits per line at the
// order's discount (and VAT where the order's cost carries it).
std::pair<double, double> purchase_return_totals(const ReturnPlanRequest& req, const ReturnContext& ctx,
                                                 const std::vector<double>& prices,
                                                 const std::vector<std::optional<std::string>>& units) {
    const auto& r = req.input;
    double total = 0, figure = 0;
    if (req.order_id) {
        for (std::size_t n = 0; n < r.items.size(); ++n) {
            const auto basis = return_plan_cost_basis(ctx, r.items[n].product_id, units[n]);
            const double a = round_dong(r.items[n].quantity * prices[n]);
            const double net = a - round_dong(basis.discount_pct * a / 100);
            total += net + round_dong(basis.vat_pct * net / 100);
            double u = (1 - basis.discount_pct / 100) * prices[n];
            if (ctx.cost_includes_vat) u *= basis.vat_pct / 100 + 1;
            figure += r.items[n].quantity * round4(u);
        }
        total = std::max(0.0, std::min(total, std::max(ctx.order_total, 0.0)));
        return {total, figure};
    }
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        const double a = round_dong(l.quantity * prices[n]);
        total += a + round_dong(std::clamp(l.vat_pct.value_or(0), 0.0, 100.0) * a / 100);
        const double u = req.settings.cost_with_vat && l.vat_pct ? prices[n] * (1 + *l.vat_pct / 100) : prices[n];
        figure += l.quantity * round4(u);
    }
    return {total, figure};
}

// A customer's goods come in at the cost the order sold them at (in the
// placement's warehouse, else over the order), else the current average,
// else the purchase price; without an order, at the current average, else
// the purchase price. Goods sent to the supplier leave at the current
// average, else at the line's price per base unit.
std::vector<PlannedMovement> return_plan_movements(const ReturnPlanRequest& req, const ReturnContext& ctx,
                                                   const std::vector<double>& prices,
                                                   const std::vector<std::vector<Placement>>& splits) {
    const auto& r = req.input;
    const bool goods_in = req.kind->goods_in;
    std::optional<ReturnPlanOrderCosts> costs;
    if (goods_in && req.order_id) costs.emplace(ctx.sale_costs);
    std::vector<PlannedMovement> out;
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        for (const auto& p : splits[n]) {
            PlannedCost cost;
            if (goods_in) {
                if (costs) {
                    cost.known = costs->of(l.product_id, p.warehouse_id);
                    if (!cost.known) cost.known = costs->of(l.product_id, std::nullopt);
                }
                cost.fallback_purchase = true;
            } else {
                cost.fallback = std::abs(req.base[n]) <= 1e-12 ? prices[n] : prices[n] * l.quantity / req.base[n];
            }
            out.push_back({n, l.product_id, p.warehouse_id, l.lot_serial, goods_in, p.quantity, cost});
        }
    }
    return out;
}

}  // namespace

ReturnPlan plan_return(const ReturnPlanRequest& req, const ReturnContext& ctx) {
    const auto& r = req.input;
    const auto prices = return_plan_prices(req, ctx);
    if (!req.order_id && !req.kind->goods_in && !req.settings.allow_negative) check_unordered_supplier_stock(req, ctx);
    const auto splits = return_plan_placements(req, ctx);
    std::vector<std::optional<std::string>> units;
    for (const auto& l : r.items) units.push_back(return_line_unit(ctx.products, l.product_id, l.unit));
    ReturnPlan plan;
    std::tie(plan.total, plan.figure) = req.kind->goods_in ? sale_return_totals(req, ctx, prices, units)
                                                           : purchase_return_totals(req, ctx, prices, units);
    for (std::size_t n = 0; n < r.items.size(); ++n) {
        const auto& l = r.items[n];
        plan.lines.push_back({l.product_id, l.quantity, prices[n], round_dong(l.quantity * prices[n]), l.lot_serial,
                              req.order_id ? 0.0 : l.vat_pct.value_or(0), units[n]});
    }
    plan.movements = return_plan_movements(req, ctx, prices, splits);
    return plan;
}

}  // namespace mervane::returns
