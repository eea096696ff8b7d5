/*
 * Folds movements, oldest first, into a running quantity and average, letting an anchor cursor
 * catch up before each one and run to its end after the last. The single-key and company-wide
 * replays share that cursor and the same cost formula; the company one also keeps a quantity per
 * warehouse. Rows and anchors must both come in ascending order, since the cursor never goes back.
 */
#include "engines/cost_replay/position_replay.hpp"
#include "engines/valuation/average_cost.hpp"

#include <cmath>

namespace mervane::cost_replay {
namespace {

double clear_dust(double q) { return std::fabs(q) < kOnHand ? 0.0 : q; }

}  // namespace

bool is_transfer_ref_type(std::string_view ref_type) noexcept {
    return ref_type == "transfer" || ref_type == "transfer_reverse";
}

void AnchorCursor::consume(Position& p) noexcept {
    // An anchor met with no stock is still used up, so it never reprices stock that arrives later.
    if (p.quantity > kOnHand) p.avg_cost = (*anchors_)[next_].avg_cost;
    ++next_;
}

void AnchorCursor::pass_before(std::int64_t date, Position& p) noexcept {
    // Strictly before: with period_end 31, a row dated 31 is averaged first and a row dated 32
    // finds the anchor applied.
    if (!anchors_) return;
    while (next_ < anchors_->size() && (*anchors_)[next_].period_end < date) consume(p);
}

void AnchorCursor::pass_all(Position& p) noexcept {
    if (!anchors_) return;
    while (next_ < anchors_->size()) consume(p);
}

namespace {

Position replay_rows(Position p, const std::vector<db::LedgerRow>& rows, const std::vector<db::PeriodAnchor>& anchors) {
    AnchorCursor cursor(&anchors);
    for (const auto& r : rows) {
        cursor.pass_before(r.d, p);
        auto [q, c] = valuation::apply_movement_cost(p.quantity, p.avg_cost, r.t, r.q, r.unit_cost);
        p = {q, c};
    }
    cursor.pass_all(p);
    // Rounded only here, so rows in between carry the exact running value; the average stays even
    // at quantity 0.
    p.quantity = clear_dust(p.quantity);
    return p;
}

}  // namespace

Position replay_key(const std::vector<db::LedgerRow>& rows, const std::vector<db::PeriodAnchor>& anchors) {
    return replay_rows({}, rows, anchors);
}

Position replay_key_after(Position from, std::int64_t after, const std::vector<db::LedgerRow>& rows,
                          const std::vector<db::PeriodAnchor>& anchors) {
    std::vector<db::PeriodAnchor> ahead;
    // A new cursor starts at index 0, so anchors already reflected in the starting position must
    // be dropped or they would overwrite its average again.
    for (const auto& a : anchors)
        if (a.period_end > after) ahead.push_back(a);
    return replay_rows(from, rows, ahead);
}

void CompanyReplay::apply(std::string_view warehouse_id, std::int64_t d, std::string_view t, double q, double unit_cost,
                          std::string_view ref_type) {
    anchors_.pass_before(d, position_);
    auto wh = warehouses_.find(warehouse_id);
    if (wh == warehouses_.end()) wh = warehouses_.emplace(std::string(warehouse_id), 0.0).first;
    // Booked before the transfer check: moving 5 from A to B leaves A at -5 and B at +5 from zero,
    // with the company position untouched. Any direction other than "in" subtracts.
    wh->second += t == "in" ? q : -q;
    if (is_transfer_ref_type(ref_type)) return;
    auto [nq, nc] = valuation::apply_movement_cost(position_.quantity, position_.avg_cost, t, q, unit_cost);
    position_ = {nq, nc};
}

CompanyPosition CompanyReplay::finish() {
    anchors_.pass_all(position_);
    CompanyPosition out;
    out.quantity = clear_dust(position_.quantity);
    out.avg_cost = position_.avg_cost;
    for (auto& [wh, q] : warehouses_) out.warehouse_quantities.emplace(wh, clear_dust(q));
    return out;
}

CompanyPosition replay_company(const std::vector<CompanyMovement>& rows, const std::vector<db::PeriodAnchor>& anchors) {
    CompanyReplay replay(&anchors);
    for (const auto& r : rows) replay.apply(r.warehouse_id, r.d, r.t, r.q, r.unit_cost, r.ref_type);
    return replay.finish();
}

}  // namespace mervane::cost_replay
