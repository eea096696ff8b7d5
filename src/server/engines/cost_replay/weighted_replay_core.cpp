/*
 * Walks a date-ordered stock ledger once, keeping a running quantity and average cost per key, and
 * lists the movement costs that differ from what the walk gives. Outbound costs are remembered by
 * transfer and by sale order on the way, so that a later inbound leg or sale return can take them,
 * and sale lines are priced from the same sums after the walk. A second entry point replays a
 * ledger as it stands into final stock positions, so the listed costs have to be put into the
 * ledger before that call.
 */
#include "platform/core/business_time.hpp"
#include "engines/cost_replay/weighted_replay_core.hpp"
#include "engines/valuation/average_cost.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string_view>

namespace mervane::cost_replay {
namespace {

constexpr double kCostTolerance = 1e-6;
// Gives the lookups below an address to return when a key has no anchors, so their callers need no
// null case.
const std::vector<db::PeriodAnchor> kNoAnchors;

// Ids and lots are PostgreSQL texts, which cannot hold NUL: joined with NUL
// the parts of a composite key can never run into each other.
std::string join_key(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) {
        out.append(p);
        out.push_back('\0');
    }
    return out;
}

bool is_reversal(std::string_view ref_type) { return ref_type.size() >= 8 && ref_type.ends_with("_reverse"); }

// Quantity and quantity times cost over several movements, so value / quantity is their weighted
// average: 3 at 100 and 1 at 120 give 420 / 4 = 105.
struct Sums {
    double quantity = 0;
    double value = 0;
};

struct RunningPosition {
    Position position;
    AnchorCursor anchors;
};

const std::vector<db::PeriodAnchor>* key_anchors(const db::AllPeriodAnchors* all, const checks::LotKey& key) {
    if (!all) return &kNoAnchors;
    auto it = all->find(key);
    return it == all->end() ? &kNoAnchors : &it->second;
}

const std::vector<db::PeriodAnchor>* product_anchors(const CompanyAnchors& all, const std::string& product_id) {
    auto it = all.find(product_id);
    return it == all.end() ? &kNoAnchors : &it->second;
}

}  // namespace

// A date equal to the from date is not locked by it, and a date past it still has to pass the
// closed-month test.
bool is_replay_locked(std::optional<std::int64_t> from_date, const ClosedMonths& closed, std::int64_t date) {
    if (from_date) {
        if (date < *from_date) return true;
    }
    if (closed.empty()) return false;
    namespace chr = std::chrono;
    std::int64_t local = date + core::kBusinessUtcOffsetSeconds;
    // Integer division rounds toward zero, so a time before 1970 with a remainder needs one day
    // less: -1 gives 0 - 1 = -1, the last day of 1969.
    std::int64_t days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
    return closed.contains(
        {static_cast<int>(ymd.year()), static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()))});
}

ReplayCosts replay_costs(const std::vector<ReplayMovement>& ledger, const std::vector<ReplaySaleLine>& lines,
                         const ReplayContext& context) {
    ReplayCosts out;
    std::unordered_map<std::string, RunningPosition> positions;
    std::unordered_map<std::string, double> transfer_costs;
    std::unordered_map<std::string, Sums> sale_by_order, sale_by_warehouse;

    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const ReplayMovement& m = ledger[i];
        const bool frozen = is_replay_locked(context.from_date, context.closed, m.doc_date);
        const bool company_key = context.company && m.lot.empty();

        // Under company costing the warehouse slot holds "*", so the product's lot-less stock in
        // every warehouse lands on one position; stock with a lot keeps one per warehouse.
        std::string key =
            company_key ? join_key({m.product_id, "*", ""}) : join_key({m.product_id, m.warehouse_id, m.lot});
        auto [it, fresh] = positions.try_emplace(std::move(key));
        RunningPosition& pos = it->second;
        if (fresh) {
            pos.anchors =
                AnchorCursor(company_key ? product_anchors(*context.company, m.product_id)
                                         : key_anchors(context.anchors, {m.product_id, m.warehouse_id, m.lot}));
        }
        pos.anchors.pass_before(m.doc_date, pos.position);

        const bool reversal = is_reversal(m.ref_type);
        double cost = m.unit_cost;
        if (m.eff_type == "in") {
            if (!frozen && !reversal) {
                std::optional<double> found;
                // The outbound leg must come earlier in the ledger, or nothing is found and the
                // stored cost stays. The key leaves out the warehouse because the two legs name
                // different ones.
                if (m.ref_type == "transfer" && m.raw_type == "in") {
                    auto t = transfer_costs.find(join_key({m.ref_id, m.product_id, m.lot}));
                    if (t != transfer_costs.end()) found = t->second;
                } else if (m.ref_type == "sale_return") {
                    auto order = context.return_orders.find(m.ref_id);
                    if (order != context.return_orders.end()) {
                        auto s = sale_by_order.find(join_key({order->second, m.product_id, m.lot}));
                        // The quantity test keeps the division away from zero.
                        if (s != sale_by_order.end() && s->second.quantity > kOnHand)
                            found = s->second.value / s->second.quantity;
                    }
                }
                if (found) {
                    if (std::fabs(*found - cost) > kCostTolerance) out.movements.push_back({i, *found});
                    cost = *found;
                }
            }
        } else if (!reversal) {
            // An outbound row costs the average held just before it. A frozen one keeps its stored
            // cost, which is still recorded below for the inbound leg or return that follows.
            if (!frozen) {
                double now = pos.position.avg_cost;
                if (std::fabs(now - cost) > kCostTolerance) out.movements.push_back({i, now});
                cost = now;
            }
            if (m.ref_type == "transfer") {
                transfer_costs[join_key({m.ref_id, m.product_id, m.lot})] = cost;
            } else if (m.ref_type == "sale") {
                Sums& a = sale_by_order[join_key({m.ref_id, m.product_id, m.lot})];
                a.quantity += m.eff_qty;
                a.value += m.eff_qty * cost;
                Sums& b = sale_by_warehouse[join_key({m.ref_id, m.product_id, m.lot, m.warehouse_id})];
                b.quantity += m.eff_qty;
                b.value += m.eff_qty * cost;
            }
        }

        // With one position for all warehouses a transfer brings nothing in or out, so its legs
        // must not touch the quantity or the average.
        if (!(company_key && is_transfer_ref_type(m.ref_type))) {
            auto [q, c] = valuation::apply_movement_cost(pos.position.quantity, pos.position.avg_cost, m.eff_type,
                                                         m.eff_qty, cost);
            pos.position = {q, c};
        }
    }

    // Runs after the whole ledger, so the sums are complete. The line's own warehouse is tried
    // first, then the whole order; with neither, the cost price stays.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ReplaySaleLine& line = lines[i];
        if (is_replay_locked(context.from_date, context.closed, line.order_date)) continue;
        const Sums* sums = nullptr;
        auto w = sale_by_warehouse.find(join_key({line.sale_order_id, line.product_id, line.lot, line.warehouse_id}));
        if (w != sale_by_warehouse.end() && w->second.quantity > kOnHand) {
            sums = &w->second;
        } else {
            auto o = sale_by_order.find(join_key({line.sale_order_id, line.product_id, line.lot}));
            if (o != sale_by_order.end() && o->second.quantity > kOnHand) sums = &o->second;
        }
        if (!sums) continue;
        double cost = sums->value / sums->quantity;
        if (std::fabs(cost - line.cost_price) > kCostTolerance) out.lines.push_back({i, cost});
    }
    return out;
}

std::vector<RebuiltRow> rebuild_positions(const std::vector<ReplayMovement>& ledger,
                                          const db::AllPeriodAnchors& anchors, const CompanyAnchors* company) {
    std::unordered_map<checks::LotKey, RunningPosition> keys;
    std::map<std::string, CompanyReplay> products;
    std::vector<checks::LotKey> company_keys;
    for (const auto& m : ledger) {
        checks::LotKey key{m.product_id, m.warehouse_id, m.lot};
        if (company && m.lot.empty()) {
            auto p = products.find(m.product_id);
            if (p == products.end())
                p = products.emplace(m.product_id, CompanyReplay(product_anchors(*company, m.product_id))).first;
            p->second.apply(m.warehouse_id, m.doc_date, m.eff_type, m.eff_qty, m.unit_cost, m.ref_type);
            continue;
        }
        auto [it, fresh] = keys.try_emplace(key);
        if (fresh) it->second.anchors = AnchorCursor(key_anchors(&anchors, key));
        RunningPosition& pos = it->second;
        pos.anchors.pass_before(m.doc_date, pos.position);
        auto [q, c] = valuation::apply_movement_cost(pos.position.quantity, pos.position.avg_cost, m.eff_type,
                                                     m.eff_qty, m.unit_cost);
        pos.position = {q, c};
    }

    std::vector<RebuiltRow> out;
    out.reserve(keys.size());
    for (auto& [key, pos] : keys) {
        // Anchors dated after the key's last movement have not been passed yet and still have to
        // act on the final position.
        pos.anchors.pass_all(pos.position);
        Position p = pos.position;
        if (std::fabs(p.quantity) < kOnHand) p.quantity = 0;
        out.push_back({key, p});
    }
    for (auto& [product, replay] : products) {
        CompanyPosition c = replay.finish();
        for (const auto& [wh, q] : c.warehouse_quantities) out.push_back({{product, wh, ""}, {q, c.avg_cost}});
    }
    // The hash map has no fixed order and the company rows are appended behind it, so this sort is
    // what makes the keys ascend.
    std::sort(out.begin(), out.end(), [](const RebuiltRow& a, const RebuiltRow& b) { return a.key < b.key; });
    return out;
}

}  // namespace mervane::cost_replay
