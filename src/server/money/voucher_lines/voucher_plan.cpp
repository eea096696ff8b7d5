/*
 * Works out what saving a voucher will do before anything is written, purely from the request and
 * context passed in. plan_voucher first runs the checks that can refuse the save, then fills the
 * plan: header values, allocation steps and, for an edit, the undo of the stored version.
 * plan_allocation and plan_allocation_undo walk the lines in the same order and must stay mirror
 * images, or an edit would shift debts by the difference. plan_named_order and plan_fifo_batch
 * decide single steps once the figures of the orders concerned are known.
 */
#include "money/voucher_lines/voucher_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engines/voucher_kinds/voucher_tables.hpp"
#include "money/voucher_lines/voucher_writes.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::voucher_lines {

using core::AppError;

namespace {

// Amounts within this of each other are equal; an order with no more than
// this left is paid.
constexpr double kPlanTolerance = 0.01;

// The table whose opening debt a tagged voucher moves: a receipt of type
// "supplier" moves the supplier's, every other receipt the customer's (and the
// other way round for payments).
std::string_view plan_tagged_table(const voucher_kinds::VoucherTables& t, std::string_view voucher_type) {
    return voucher_type == t.other_type ? t.other_table : t.party_table;
}

// What the stored version settled of this supplier counts as owed again,
// since the edit gives it back first.
double plan_counted_supplier_debt(const VoucherSaveRequest& r, const VoucherContext& c) {
    // A new voucher has settled nothing yet, so there is nothing to count back.
    if (!c.stored) return 0;
    const auto& s = *c.stored;
    double counted = 0;
    // Only an untagged voucher of the same supplier counts. If the edit moves the voucher to
    // another supplier, what it settled belongs to the old one and must not raise this one's
    // limit. Stored debt lines of 60 and 40 beside a non-debt line of 5 give 100.
    if (s.voucher_type == "supplier" && s.entity_id && r.entity_id && *s.entity_id == *r.entity_id &&
        debt_tag(s.description) == DebtTag::none)
        for (const auto& l : c.stored_lines)
            if (l.affects_debt) counted += l.amount;
    return counted;
}

// What a supplier's payment settles without naming an order may not pass
// what is owed without the clerk's word.
void plan_supplier_overpay(const VoucherSaveRequest& r, const VoucherContext& c) {
    if (!plan_asks_supplier_overpay(r, c.confirm_supplier_overpay)) return;
    // The total may be dereferenced because plan_asks_supplier_overpay has just returned true, and
    // its last condition is that this total exists.
    refuse_supplier_overpay(c.supplier_debt, *unlinked_debt_total(r.lines), plan_counted_supplier_debt(r, c));
}

void plan_balance_rule(const VoucherContext& c, std::string_view account_id, double amount, bool confirmed) {
    const auto it =
        std::find_if(c.balances.begin(), c.balances.end(), [&](const auto& b) { return b.first == account_id; });
    // An account absent from the list and one listed without a balance are refused alike, before
    // the balance is dereferenced.
    if (it == c.balances.end() || !it->second) throw AppError::not_found("Tài khoản quỹ không tồn tại");
    accounts::refuse_negative_balance(*it->second, amount, confirmed);
}

// The stored voucher's money goes back out of (or into) its account, the new
// amount moves the new one: each account left poorer, in ascending id order.
std::vector<std::pair<std::string, double>> plan_edit_losses(const VoucherSaveRequest& r, const VoucherSnapshot& stored,
                                                             double sign, double total) {
    std::vector<std::pair<std::string, double>> net;
    // Adds up per trimmed id, so the old and new amounts on one account merge into a single
    // change. A blank id names no account and is skipped.
    auto add = [&](std::string_view raw, double amount) {
        const auto id = core::trim_unicode_space(raw);
        if (id.empty()) return;
        auto it = std::find_if(net.begin(), net.end(), [&](const auto& n) { return n.first == id; });
        if (it == net.end())
            net.emplace_back(std::string(id), amount);
        else
            it->second += amount;
    };
    // The stored amount is reversed and the new one applied. A payment raised from 100 to 150 on
    // one account gives +100 - 150 = -50, a loss of 50; moved to another account, the old one
    // gains 100 and the new one loses 150.
    add(stored.account_id, -sign * stored.amount);
    add(r.account_id, sign * total);
    // A fixed order also settles which account is refused first when both would go negative.
    std::sort(net.begin(), net.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, double>> losses;
    // Gains and changes within the epsilon drop out; losses are returned as positive amounts.
    for (const auto& [id, change] : net)
        if (change < -accounts::kMoneyEpsilon) losses.emplace_back(id, -change);
    return losses;
}

}  // namespace

bool plan_asks_supplier_overpay(const VoucherSaveRequest& r, bool confirm_supplier_overpay) {
    // True only for an untagged supplier payment with debt not tied to an order, while the setting
    // is on and the request has not already confirmed. Keep the unlinked total in this condition:
    // plan_supplier_overpay relies on it.
    return voucher_tables(r.kind).money_sign < 0 && debt_tag(r.description) == DebtTag::none &&
           r.voucher_type == "supplier" && r.entity_id && !r.confirm_overpay && confirm_supplier_overpay &&
           unlinked_debt_total(r.lines);
}

std::vector<std::pair<std::string, double>> plan_balance_losses(const VoucherSaveRequest& r,
                                                                const std::optional<VoucherSnapshot>& stored) {
    const double sign = voucher_tables(r.kind).money_sign;
    const double total = voucher_total(r.lines);
    // An edit goes by the net change, so a receipt can lose money as well: lowered from 100 to 40,
    // it takes 60 out of its account.
    if (stored) return plan_edit_losses(r, *stored, sign, total);
    // A new voucher makes its account poorer only when it is a payment.
    if (sign < 0 && total > accounts::kMoneyEpsilon) return {{r.account_id, total}};
    return {};
}

// Returns false for a rest of 0.01 and true for 0.02: 100.01 - 100 exceeds 0.01 by about 5e-15,
// far under the 1e-9 margin. The fifo allocation and the undo share this test, so both draw the
// line at the same rest.
bool allocation_rest_counts(double rest) {
    // Amounts are cents held in doubles: 100.01 - 100 comes out a hair above
    // 0.01, and a rest of one cent must count as one cent, so the noise of the
    // subtraction is ignored.
    return rest - kPlanTolerance > 1e-9;
}

// Throws on the first rule that is broken and returns a plan only when all of them pass.
VoucherPlan plan_voucher(const VoucherSaveRequest& r, const VoucherContext& c) {
    const auto& t = voucher_tables(r.kind);
    VoucherPlan p;
    p.total = voucher_total(r.lines);
    p.tag = debt_tag(r.description);
    // Runs before the balance rule, so a payment that breaks both is answered with the overpay
    // question first.
    plan_supplier_overpay(r, c);
    if (c.block_negative_cash)
        for (const auto& [id, amount] : plan_balance_losses(r, c.stored))
            plan_balance_rule(c, id, amount, r.confirm_negative);
    p.header_order = only_line_order(r.lines);
    p.header_code = only_line_code(r.lines);
    // Makes the new stamp greater than the stored version even when the clock is behind: version
    // 1000 with now 990 gives 1001.
    p.updated_at = std::max(r.now, c.version + 1);
    p.allocation = {r.entity_id, r.id, r.voucher_type, p.total, p.tag, r.is_opening_balance};
    p.steps = plan_allocation(r.kind, p.allocation, r.lines);
    if (c.stored) {
        if (t.auto_credit) p.auto_credit = AutoCreditContext{c.auto_credit_orders, c.stored->created_at};
        // The undo must follow the stored type, party, amount and tag, not the edited ones,
        // because those decided what was booked. Only the id comes from the request.
        const AllocationHeader stored{c.stored->entity_id,
                                      r.id,
                                      c.stored->voucher_type,
                                      c.stored->amount,
                                      debt_tag(c.stored->description),
                                      c.stored->is_opening_balance};
        p.undo = plan_allocation_undo(r.kind, stored, c.stored_lines, c.stored_allocations);
    }
    return p;
}

std::vector<AllocationStep> plan_allocation(voucher_kinds::VoucherKind kind, const AllocationHeader& h,
                                            const std::vector<VoucherLine>& lines) {
    const auto& t = voucher_tables(kind);
    std::vector<AllocationStep> steps;
    using Kind = AllocationStep::Kind;
    // A tagged voucher moves the opening debt once, by its whole amount, and touches no order.
    // Without a party there is no debt to move and the list stays empty.
    if (h.tag != DebtTag::none) {
        if (h.entity_id)
            steps.push_back({Kind::opening,
                             0,
                             {},
                             OpeningMove{plan_tagged_table(t, h.voucher_type), *h.entity_id,
                                         h.tag == DebtTag::increase ? h.amount : -h.amount}});
        return steps;
    }
    // A voucher with a single line gets no position in its messages. The number is the line's
    // place in the request, not in allocation order.
    const bool numbered = lines.size() >= 2;
    // Lines that name an order come first, so a line spread over open orders cannot use up that
    // order before them.
    for (std::size_t i : voucher_line_order(lines)) {
        const auto& line = lines[i];
        if (!line.affects_debt) continue;
        std::string prefix = numbered ? fmt::format("Dòng {}: ", i + 1) : std::string();
        // A party's opening-balance line lowers the opening debt directly, even if it names an
        // order; hence this test stands before the one on order_id.
        if (h.is_opening_balance && h.voucher_type == t.party_type) {
            if (h.entity_id)
                steps.push_back(
                    {Kind::opening, i, std::move(prefix), OpeningMove{t.party_table, *h.entity_id, -line.amount}});
            continue;
        }
        // No check of the party here: plan_named_order refuses a voucher without a matching party,
        // whereas skipping the line would lose its order silently.
        if (line.order_id) {
            steps.push_back({Kind::named_order, i, std::move(prefix), std::nullopt});
            continue;
        }
        // Spreading over open orders needs a party whose orders they are.
        if (h.voucher_type != t.party_type || !h.entity_id) continue;
        steps.push_back({Kind::fifo, i, std::move(prefix), std::nullopt});
    }
    return steps;
}

AllocationUndo plan_allocation_undo(voucher_kinds::VoucherKind kind, const AllocationHeader& h,
                                    const std::vector<VoucherLine>& lines,
                                    const std::vector<VoucherAllocationRow>& rows) {
    const auto& t = voucher_tables(kind);
    AllocationUndo u;
    // The allocation rows are taken back whatever the tag or line kind; the steps below add only
    // what these rows do not cover.
    for (const auto& r : rows) u.rows_taken_back.push_back({r.order_id, r.amount});
    if (h.tag != DebtTag::none) {
        // Same table and amount as in plan_allocation with the sign turned: an increase of 100 is
        // undone by -100.
        if (h.entity_id)
            u.steps.push_back({OpeningMove{plan_tagged_table(t, h.voucher_type), *h.entity_id,
                                           h.tag == DebtTag::increase ? -h.amount : h.amount},
                               std::nullopt});
        return u;
    }
    for (std::size_t i : voucher_line_order(lines)) {
        const auto& line = lines[i];
        if (!line.affects_debt) continue;
        double allocated = 0;
        // Kept apart from the sum, because the last branch asks whether the line has rows at all,
        // not how much they hold.
        bool own_rows = false;
        for (const auto& r : rows)
            if (r.line_id == line.id) {
                allocated += r.amount;
                own_rows = true;
            }
        if (h.is_opening_balance) {
            if (h.voucher_type == t.party_type && h.entity_id)
                u.steps.push_back({OpeningMove{t.party_table, *h.entity_id, line.amount}, std::nullopt});
        } else if (h.voucher_type == t.party_type && !line.order_id) {
            // Give back exactly what the allocation booked on the opening
            // debt: it books a rest only above the tolerance, so a smaller
            // rest was never moved and must not come back either.
            const double rest = line.amount - allocated;
            // A line of 100 with rows of 70 gives 30 back to the opening debt; with rows of 99.995
            // the rest of 0.005 was never booked, so no step is made.
            if (h.entity_id && allocation_rest_counts(rest))
                u.steps.push_back({OpeningMove{t.party_table, *h.entity_id, rest}, std::nullopt});
        } else if (line.order_id && !own_rows) {
            // Only for a line without rows of its own. Where rows exist, rows_taken_back already
            // returns the money, and this step would return it twice.
            u.steps.push_back({std::nullopt, OrderMoney{*line.order_id, line.amount}});
        }
    }
    return u;
}

void plan_named_order(voucher_kinds::VoucherKind kind, const AllocationHeader& h, const VoucherLine& line,
                      const std::string& prefix, const std::optional<NamedOrder>& order) {
    const auto& t = voucher_tables(kind);
    if (!order) throw AppError::not_found(std::string(t.order_missing));
    // The voucher's party id is trimmed before the comparison, the order's is taken as it stands.
    if (h.voucher_type != t.party_type || !h.entity_id || core::trim_unicode_space(*h.entity_id) != order->party_id)
        throw AppError::bad_request(std::string(t.order_of_other_party));
    // With 100 remaining, 100.005 passes and 100.02 is refused. An order already settled beyond
    // its amount is shown with 0 remaining, not a negative figure.
    if (line.amount > order->remaining + kPlanTolerance)
        throw AppError::bad_request(prefix + std::string(t.over_debt_head) +
                                    core::format_money(std::max(0.0, order->remaining)) + std::string(t.over_debt_mid) +
                                    core::format_money(line.amount) + ")");
}

// Takes from the orders in the sequence given, without sorting, and lowers left in place, so a
// caller can pass the next batch with the same variable. With left at 100 and orders of 60, 70 and
// 50 remaining, it takes 60 and 40 and leaves the third alone.
std::vector<FifoTake> plan_fifo_batch(double& left, const std::vector<OpenOrder>& batch,
                                      const std::optional<AutoCreditContext>& auto_credit) {
    std::vector<FifoTake> takes;
    for (const auto& o : batch) {
        // Stops once the rest is within the tolerance; that small rest stays in left.
        if (!allocation_rest_counts(left)) break;
        const double take = std::min(left, o.remaining);
        bool is_auto = false;
        // During an edit, a take is marked automatic when its order is in the given list or was
        // created after the stored voucher, since the voucher could not have been allocated to it
        // when first saved.
        if (auto_credit)
            is_auto = std::find(auto_credit->order_ids.begin(), auto_credit->order_ids.end(), o.id) !=
                          auto_credit->order_ids.end() ||
                      o.created_at > auto_credit->created_at;
        takes.push_back({o.id, take, is_auto});
        left -= take;
    }
    return takes;
}

}  // namespace mervane::voucher_lines
