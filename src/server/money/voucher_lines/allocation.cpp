/*
 * Applies the money of a receipt or payment voucher to orders and to the party's opening balance,
 * and takes it back again. A plan made elsewhere says what to do; alloc_run and alloc_run_undo
 * carry it out, locking orders before using what remains on them. Both get an AllocSettle
 * callback, so the same steps serve the functions working on a plain session and those working
 * through a DocumentWrite. The rest of the code checks a voucher's references, picks the lock key
 * of its party and decides whether an edit keeps its order link.
 */
#include "money/voucher_lines/allocation.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "write_kit/document_write.hpp"
#include "documents/order_settlement.hpp"
#include "engines/debt/credit_application.hpp"
#include "money/voucher_lines/line_reads.hpp"
#include "money/voucher_lines/voucher_plan.hpp"
#include "engines/voucher_kinds/voucher_tables.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/params.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::voucher_lines {

using core::AppError;

namespace {

// Table and column names cannot be bound as parameters, so they are joined into the text, here
// from VoucherTables; values go through $n.
std::string alloc_sql(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

// The delta is signed and added by the database itself, so moves made at the same time add up
// instead of overwriting each other. A delta of -20 lowers opening_remaining by 20.
void alloc_move_opening(db::Session& tx, const OpeningMove& m) {
    tx.exec(db::NamedStatement::shaped(
                "voucher_lines.move_opening_remaining",
                alloc_sql({"UPDATE ", m.table, " SET opening_remaining = opening_remaining + $1 WHERE id = $2"})),
            m.delta, m.party);
}

// The orders a voucher settles: a receipt's are sale orders, a payment's
// purchase orders.
documents::OrderKind alloc_order_kind(voucher_kinds::VoucherKind kind) {
    return kind == voucher_kinds::VoucherKind::receipt ? documents::OrderKind::sale : documents::OrderKind::purchase;
}

// Money applied on an order (money_applied) or taken back from it
// (money_taken_back: the remaining follows from the new paid, so an order
// whose total was lowered below what was paid on it comes back as paid or
// partial by what is really still owed).
using AllocSettle = std::function<void(documents::SettleEvent, const std::string& order_id, double paid_change)>;

// Only some allocation tables have an auto_credit column, as t.auto_credit tells. For the others
// the flag is dropped, and the statement has its own name because its text and parameters differ.
void alloc_insert_row(db::Session& tx, const voucher_kinds::VoucherTables& t, std::string_view voucher_id,
                      std::string_view order_id, double amount, std::string_view line_id, bool auto_credit) {
    if (t.auto_credit)
        tx.exec(
            db::NamedStatement::shaped("voucher_lines.insert_allocation_credit",
                                       alloc_sql({"INSERT INTO ", t.alloc, " (id, ", t.voucher_col, ", ", t.order_col,
                                                  ", amount, auto_credit, line_id) VALUES ($1, $2, $3, $4, $5, $6)"})),
            core::new_ulid(), voucher_id, order_id, amount, auto_credit, line_id);
    else
        tx.exec(db::NamedStatement::shaped("voucher_lines.insert_allocation",
                                           alloc_sql({"INSERT INTO ", t.alloc, " (id, ", t.voucher_col, ", ",
                                                      t.order_col, ", amount, line_id) VALUES ($1, $2, $3, $4, $5)"})),
                core::new_ulid(), voucher_id, order_id, amount, line_id);
}

// Open orders are read and locked a few at a time, oldest first, and only as
// many as the money reaches: a customer with thousands of open orders costs
// one short statement per batch, not a lock on every order he has.
constexpr int kCandidateBatch = 16;

// Lock, then read: the open orders are locked before their remaining amounts
// are used, so a voucher saved at the same moment waits and then sees what
// this one left. `after` continues from the last order of the previous batch.
std::vector<OpenOrder> alloc_lock_candidates(db::Session& tx, const voucher_kinds::VoucherTables& t,
                                             std::string_view party,
                                             const std::optional<std::vector<std::string>>& only,
                                             const OpenOrder* after) {
    db::ParamList params;
    params.add(party);
    // Rests of 0.01 or less count as paid, so rounding leftovers are not picked up as open orders.
    std::string sql = alloc_sql({"SELECT id, remaining, order_date, created_at FROM ", t.orders, " WHERE ", t.party_col,
                                 " = $1 AND remaining > 0.01"});
    // An empty list means the same as no list: every open order of the party is a candidate.
    if (only && !only->empty()) {
        sql += " AND id IN (";
        for (std::size_t i = 0; i < only->size(); ++i) {
            params.add((*only)[i]);
            // The placeholder number is the parameter count after the add. The party is $1, so
            // three ids become $2, $3 and $4.
            sql += (i ? ",$" : "$") + std::to_string(params.size());
        }
        sql += ")";
    }
    if (after) {
        params.add(after->order_date);
        params.add(after->created_at);
        params.add(after->id);
        const auto n = params.size();
        // The row comparison continues strictly after the previous batch, so an order already seen
        // is not taken twice even if something still remains on it. Without an id list n is 4
        // here, giving ($2, $3, $4).
        sql += fmt::format(" AND (order_date, created_at, id) > (${}, ${}, ${})", n - 2, n - 1, n);
    }
    // The sort must use the same columns in the same direction as the comparison above, or batches
    // would skip or repeat orders. The id settles ties between orders of equal date and creation
    // time.
    sql += fmt::format(" ORDER BY order_date ASC, created_at ASC, id ASC LIMIT {} FOR UPDATE", kCandidateBatch);
    std::vector<OpenOrder> out;
    for (const auto& r : tx.run(db::NamedStatement::shaped("voucher_lines.lock_candidates", sql), params))
        out.push_back({r.get<std::string>(0), r.get<double>(1), r.get<std::int64_t>(2), r.get<std::int64_t>(3)});
    return out;
}

// Puts a whole line on the one order it names; line.order_id must be set. The order is locked
// first and handed to plan_named_order, as an empty optional when it does not exist. That call
// comes before the settle and the insert, so if it throws, this line has written nothing.
void alloc_line_to_named_order(db::Session& tx, const AllocSettle& settle, const voucher_kinds::VoucherTables& t,
                               const AllocationHeader& h, const VoucherLine& line, const std::string& prefix) {
    auto row = tx.query_opt(db::NamedStatement::shaped("voucher_lines.lock_named_order",
                                                       alloc_sql({"SELECT remaining, ", t.party_col, " FROM ", t.orders,
                                                                  " WHERE id = $1 FOR UPDATE"})),
                            *line.order_id);
    std::optional<NamedOrder> order;
    if (row) order = NamedOrder{row->get<double>(0), row->get<std::string>(1)};
    plan_named_order(t.kind, h, line, prefix, order);
    settle(documents::SettleEvent::money_applied, *line.order_id, line.amount);
    alloc_insert_row(tx, t, h.id, *line.order_id, line.amount, line.id, false);
}

// Spreads a line over the party's open orders, oldest first, and h.entity_id must be set. What no
// order takes goes to the opening balance: with 20 left of a line of 100, the party's
// opening_remaining drops by 20.
void alloc_line_fifo(db::Session& tx, const AllocSettle& settle, const voucher_kinds::VoucherTables& t,
                     const AllocationHeader& h, const VoucherLine& line,
                     const std::optional<AutoCreditContext>& auto_credit) {
    double left = line.amount;
    std::optional<OpenOrder> last;
    while (allocation_rest_counts(left)) {
        auto batch = alloc_lock_candidates(tx, t, *h.entity_id, line.allocate_to_orders, last ? &*last : nullptr);
        // Only an empty batch ends the orders: a batch can come back short
        // when an order it waited for was paid off meanwhile.
        if (batch.empty()) break;
        for (const auto& take : plan_fifo_batch(left, batch, auto_credit)) {
            settle(documents::SettleEvent::money_applied, take.order_id, take.amount);
            alloc_insert_row(tx, t, h.id, take.order_id, take.amount, line.id, take.auto_credit);
        }
        // The cursor is the last order locked, not the last one that got money, so each pass moves
        // on. It is a copy, since the batch ends with this pass.
        last = batch.back();
    }
    if (allocation_rest_counts(left)) alloc_move_opening(tx, {t.party_table, *h.entity_id, -left});
}

// Runs the steps in the order planned. step.line is an index into `lines`, so the steps must have
// been planned from this same vector.
void alloc_run(db::Session& tx, const AllocSettle& settle, voucher_kinds::VoucherKind kind, const AllocationHeader& h,
               const std::vector<VoucherLine>& lines, const std::vector<AllocationStep>& steps,
               const std::optional<AutoCreditContext>& auto_credit) {
    const auto& t = voucher_tables(kind);
    for (const auto& step : steps) {
        switch (step.kind) {
            case AllocationStep::Kind::opening: alloc_move_opening(tx, *step.opening); break;
            case AllocationStep::Kind::named_order:
                alloc_line_to_named_order(tx, settle, t, h, lines[step.line], step.prefix);
                break;
            case AllocationStep::Kind::fifo:
                // Auto credit applies to receipts only; a payment gets none, even when the caller
                // passed a context.
                alloc_line_fifo(tx, settle, t, h, lines[step.line],
                                kind == voucher_kinds::VoucherKind::receipt ? auto_credit : std::nullopt);
                break;
        }
    }
}

// Takes back what the allocation rows recorded, deletes those rows, then reverses the planned
// steps. The amounts come from `undo`, which must therefore be complete before the rows are
// deleted.
void alloc_run_undo(db::Session& tx, const AllocSettle& settle, voucher_kinds::VoucherKind kind,
                    std::string_view voucher_id, const AllocationUndo& undo) {
    const auto& t = voucher_tables(kind);
    // The sign turns here: a row of 70 changes the order's paid amount by -70.
    for (const auto& r : undo.rows_taken_back) settle(documents::SettleEvent::money_taken_back, r.order_id, -r.amount);
    tx.exec(db::NamedStatement::shaped("voucher_lines.delete_allocations",
                                       alloc_sql({"DELETE FROM ", t.alloc, " WHERE ", t.voucher_col, " = $1"})),
            voucher_id);
    // A step may carry an opening move, an order to take back, or both, so the two are tested
    // separately.
    for (const auto& step : undo.steps) {
        if (step.opening) alloc_move_opening(tx, *step.opening);
        if (step.order_taken_back)
            settle(documents::SettleEvent::money_taken_back, step.order_taken_back->order_id,
                   -step.order_taken_back->amount);
    }
}

// The callback keeps a reference to tx and must not outlive it. The same holds for `w` in the
// variant below.
AllocSettle alloc_settle_on(db::Session& tx, voucher_kinds::VoucherKind kind, std::int64_t now) {
    return [&tx, kind, now](documents::SettleEvent event, const std::string& order_id, double paid_change) {
        documents::settle_order(tx, alloc_order_kind(kind), event, {order_id, paid_change, 0, std::nullopt}, now);
    };
}

AllocSettle alloc_settle_through(write_kit::DocumentWrite& w, voucher_kinds::VoucherKind kind, std::int64_t now) {
    return [&w, kind, now](documents::SettleEvent event, const std::string& order_id, double paid_change) {
        w.settle(alloc_order_kind(kind), event, {order_id, paid_change, 0, std::nullopt}, now);
    };
}

}  // namespace

// Plans and runs in one call, for callers that hold only a session.
void allocate_voucher(db::Session& tx, voucher_kinds::VoucherKind kind, const AllocationHeader& h,
                      const std::vector<VoucherLine>& lines, std::int64_t now,
                      const std::optional<AutoCreditContext>& auto_credit) {
    alloc_run(tx, alloc_settle_on(tx, kind, now), kind, h, lines, plan_allocation(kind, h, lines), auto_credit);
}

void undo_voucher_allocations(db::Session& tx, voucher_kinds::VoucherKind kind, const AllocationHeader& h,
                              const std::vector<VoucherLine>& lines, std::int64_t now) {
    // The rows are loaded before the undo runs, because it deletes them and the plan needs their
    // amounts.
    const auto rows = load_voucher_allocations(tx, h.id, kind, lines);
    alloc_run_undo(tx, alloc_settle_on(tx, kind, now), kind, h.id, plan_allocation_undo(kind, h, lines, rows));
}

// Takes steps already planned by the caller and does not plan again, so they must still fit the
// voucher and its lines.
void write_allocation(write_kit::DocumentWrite& w, voucher_kinds::VoucherKind kind, const AllocationHeader& h,
                      const std::vector<VoucherLine>& lines, const std::vector<AllocationStep>& steps, std::int64_t now,
                      const std::optional<AutoCreditContext>& auto_credit) {
    alloc_run(w.tx(), alloc_settle_through(w, kind, now), kind, h, lines, steps, auto_credit);
}

void write_allocation_undo(write_kit::DocumentWrite& w, voucher_kinds::VoucherKind kind, std::string_view voucher_id,
                           const AllocationUndo& undo, std::int64_t now) {
    alloc_run_undo(w.tx(), alloc_settle_through(w, kind, now), kind, voucher_id, undo);
}

// Checks that the named orders exist, then the party, throwing not_found at the first one missing.
// The party is skipped when there is no entity_id or the type is not a party type. Nothing is
// locked here, and whether an order belongs to the party is not looked at.
void check_voucher_references(db::Session& s, voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                              const std::optional<std::string>& entity_id, const std::vector<VoucherLine>& lines) {
    const auto& t = voucher_tables(kind);
    for (const auto& l : lines)
        if (l.order_id &&
            !s.query_opt(db::NamedStatement::shaped("voucher_lines.order_exists",
                                                    alloc_sql({"SELECT 1 FROM ", t.orders, " WHERE id = $1"})),
                         *l.order_id))
            throw AppError::not_found(std::string(t.order_missing));
    if (!entity_id || !is_party_type(voucher_type)) return;
    const bool customer = voucher_type == "customer";
    if (!s.query_opt(db::NamedStatement::shaped("voucher_lines.party_exists",
                                                customer ? "SELECT 1 FROM customers WHERE id = $1"
                                                         : "SELECT 1 FROM suppliers WHERE id = $1"),
                     *entity_id))
        throw AppError::not_found(customer ? "Không tìm thấy khách hàng" : "Không tìm thấy nhà cung cấp");
}

// Only other_type leads to the other table; any further type, even one that is no party, falls
// back to party_table.
bool voucher_party_is_customer(voucher_kinds::VoucherKind kind, std::string_view voucher_type) {
    const auto& t = voucher_tables(kind);
    return (voucher_type == t.other_type ? t.other_table : t.party_table) == std::string_view("customers");
}

std::optional<std::int64_t> voucher_party_lock_key(voucher_kinds::VoucherKind kind, std::string_view voucher_type,
                                                   const std::optional<std::string>& entity_id) {
    if (!entity_id) return std::nullopt;
    const bool customers = voucher_party_is_customer(kind, voucher_type);
    // The id is trimmed so that " K1 " and "K1" give the same key and wait for each other.
    const auto id = core::trim_unicode_space(*entity_id);
    return customers ? debt::customer_money_lock_key(id) : debt::supplier_money_lock_key(id);
}

// Decides which order an edited voucher is linked to. An order named in the request wins; a blank
// one counts as not named. Otherwise the stored link survives only if every condition below leaves
// the voucher the same kind of settlement with the same party.
std::optional<std::string> kept_order_link(voucher_kinds::VoucherKind kind, const KeptLinkInput& in) {
    if (in.request_order_id && !core::is_blank(*in.request_order_id)) return in.request_order_id;
    const auto& t = voucher_tables(kind);
    const bool coded = in.request_expense_code_id && !core::is_blank(*in.request_expense_code_id);
    if (in.request_tag != DebtTag::none) return std::nullopt;
    // An expense code drops the link only together with fee_is_expense; either one alone does not.
    if (in.fee_is_expense && coded) return std::nullopt;
    if (in.is_opening_balance) return std::nullopt;
    if (in.voucher_type != t.party_type) return std::nullopt;
    // Both ids must be present and equal, since the stored order was linked under the stored
    // party.
    if (!in.entity_id || !in.stored_entity_id || *in.entity_id != *in.stored_entity_id) return std::nullopt;
    if (!in.stored_order_id) return std::nullopt;
    // With O1 stored, a missing list, an empty one or [O1] keeps the link, while [O2] or [O1, O2]
    // drops it, because the request then spreads the money differently.
    if (in.allocate_to_orders && !in.allocate_to_orders->empty() &&
        !(in.allocate_to_orders->size() == 1 && in.allocate_to_orders->front() == *in.stored_order_id))
        return std::nullopt;
    return in.stored_order_id;
}

}  // namespace mervane::voucher_lines
