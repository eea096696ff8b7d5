#include "voucher_lines/allocation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/app_error.hpp"
#include "core/format.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "db/params.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "debt/credit_application.hpp"
#include "documents/order_settlement.hpp"
#include "voucher_lines/line_store.hpp"
#include "voucher_lines/voucher_tables.hpp"

namespace mervane::voucher_lines {

using core::AppError;

namespace {

// Amounts within this of each other are equal; an order with no more than
// this left is paid.
constexpr double kAllocationTolerance = 0.01;

// Whether money left over is more than the tolerance. Amounts are cents held
// in doubles: 100.01 - 100 comes out a hair above 0.01, and a rest of one cent
// must count as one cent, so the noise of the subtraction is ignored.
bool alloc_rest_counts(double rest) { return rest - kAllocationTolerance > 1e-9; }

std::string alloc_sql(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

// The table whose opening debt a tagged voucher moves: a receipt of type
// "supplier" moves the supplier's, every other receipt the customer's (and the
// other way round for payments).
std::string_view alloc_tagged_table(const VoucherTables& t, std::string_view voucher_type) {
    return voucher_type == t.other_type ? t.other_table : t.party_table;
}

void alloc_move_opening(db::Session& tx, std::string_view table, std::string_view party, double delta) {
    tx.exec(alloc_sql({"UPDATE ", table, " SET opening_remaining = opening_remaining + $1 WHERE id = $2"}), delta,
            party);
}

// The orders a voucher settles: a receipt's are sale orders, a payment's
// purchase orders.
documents::OrderKind alloc_order_kind(const VoucherTables& t) {
    return t.kind == VoucherKind::receipt ? documents::OrderKind::sale : documents::OrderKind::purchase;
}

void alloc_book_on_order(db::Session& tx, const VoucherTables& t, std::string_view order_id, double x,
                         std::int64_t now) {
    documents::settle_order(tx, alloc_order_kind(t), documents::SettleEvent::money_applied,
                            {std::string(order_id), x, 0, std::nullopt}, now);
}

// Takes x back from an order. The remaining follows from the new paid, so an
// order whose total was lowered below what was paid on it comes back as
// paid or partial by what is really still owed, never with a remaining
// above its total or a 'paid' status it does not earn.
void alloc_reverse_on_order(db::Session& tx, const VoucherTables& t, std::string_view order_id, double x,
                            std::int64_t now) {
    documents::settle_order(tx, alloc_order_kind(t), documents::SettleEvent::money_taken_back,
                            {std::string(order_id), -x, 0, std::nullopt}, now);
}

void alloc_insert_row(db::Session& tx, const VoucherTables& t, std::string_view voucher_id, std::string_view order_id,
                      double amount, std::string_view line_id, bool auto_credit) {
    if (t.auto_credit)
        tx.exec(alloc_sql({"INSERT INTO ", t.alloc, " (id, ", t.voucher_col, ", ", t.order_col,
                           ", amount, auto_credit, line_id) VALUES ($1, $2, $3, $4, $5, $6)"}),
                core::new_ulid(), voucher_id, order_id, amount, auto_credit, line_id);
    else
        tx.exec(alloc_sql({"INSERT INTO ", t.alloc, " (id, ", t.voucher_col, ", ", t.order_col,
                           ", amount, line_id) VALUES ($1, $2, $3, $4, $5)"}),
                core::new_ulid(), voucher_id, order_id, amount, line_id);
}

struct AllocCandidate {
    std::string id;
    double remaining = 0;
    std::int64_t order_date = 0;
    std::int64_t created_at = 0;
};

// Open orders are read and locked a few at a time, oldest first, and only as
// many as the money reaches: a customer with thousands of open orders costs
// one short statement per batch, not a lock on every order he has.
constexpr int kCandidateBatch = 16;

// Lock, then read: the open orders are locked before their remaining amounts
// are used, so a voucher saved at the same moment waits and then sees what
// this one left. `after` continues from the last order of the previous batch.
std::vector<AllocCandidate> alloc_lock_candidates(db::Session& tx, const VoucherTables& t, std::string_view party,
                                                  const std::optional<std::vector<std::string>>& only,
                                                  const AllocCandidate* after) {
    db::ParamList params;
    params.add(party);
    std::string sql = alloc_sql({"SELECT id, remaining, order_date, created_at FROM ", t.orders, " WHERE ",
                                 t.party_col, " = $1 AND remaining > 0.01"});
    if (only && !only->empty()) {
        sql += " AND id IN (";
        for (std::size_t i = 0; i < only->size(); ++i) {
            params.add((*only)[i]);
            sql += (i ? ",$" : "$") + std::to_string(params.size());
        }
        sql += ")";
    }
    if (after) {
        params.add(after->order_date);
        params.add(after->created_at);
        params.add(after->id);
        const auto n = params.size();
        sql += fmt::format(" AND (order_date, created_at, id) > (${}, ${}, ${})", n - 2, n - 1, n);
    }
    sql += fmt::format(" ORDER BY order_date ASC, created_at ASC, id ASC LIMIT {} FOR UPDATE", kCandidateBatch);
    std::vector<AllocCandidate> out;
    for (const auto& r : tx.run(sql, params))
        out.push_back({r.get<std::string>(0), r.get<double>(1), r.get<std::int64_t>(2), r.get<std::int64_t>(3)});
    return out;
}

void alloc_line_to_named_order(db::Session& tx, const VoucherTables& t, const AllocationHeader& h,
                               const VoucherLine& line, const std::string& prefix, std::int64_t now) {
    auto order = tx.query_opt(
        alloc_sql({"SELECT remaining, ", t.party_col, " FROM ", t.orders, " WHERE id = $1 FOR UPDATE"}),
        *line.order_id);
    if (!order) throw AppError::not_found(std::string(t.order_missing));
    const double remaining = order->get<double>(0);
    const auto owner = order->get<std::string>(1);
    if (h.voucher_type != t.party_type || !h.entity_id || core::trim_unicode_space(*h.entity_id) != owner)
        throw AppError::bad_request(std::string(t.order_of_other_party));
    if (line.amount > remaining + kAllocationTolerance)
        throw AppError::bad_request(prefix + std::string(t.over_debt_head) +
                                    core::format_money(std::max(0.0, remaining)) + std::string(t.over_debt_mid) +
                                    core::format_money(line.amount) + ")");
    alloc_book_on_order(tx, t, *line.order_id, line.amount, now);
    alloc_insert_row(tx, t, h.id, *line.order_id, line.amount, line.id, false);
}

void alloc_line_fifo(db::Session& tx, const VoucherTables& t, const AllocationHeader& h, const VoucherLine& line,
                     std::int64_t now, const std::optional<AutoCreditContext>& auto_credit) {
    double left = line.amount;
    std::optional<AllocCandidate> last;
    while (alloc_rest_counts(left)) {
        auto batch = alloc_lock_candidates(tx, t, *h.entity_id, line.allocate_to_orders, last ? &*last : nullptr);
        // Only an empty batch ends the orders: a batch can come back short
        // when an order it waited for was paid off meanwhile.
        if (batch.empty()) break;
        for (const auto& c : batch) {
            if (!alloc_rest_counts(left)) break;
            const double take = std::min(left, c.remaining);
            alloc_book_on_order(tx, t, c.id, take, now);
            bool is_auto = false;
            if (auto_credit)
                is_auto = std::find(auto_credit->order_ids.begin(), auto_credit->order_ids.end(), c.id) !=
                              auto_credit->order_ids.end() ||
                          c.created_at > auto_credit->created_at;
            alloc_insert_row(tx, t, h.id, c.id, take, line.id, is_auto);
            left -= take;
        }
        last = batch.back();
    }
    if (alloc_rest_counts(left)) alloc_move_opening(tx, t.party_table, *h.entity_id, -left);
}

}  // namespace

void allocate_voucher(db::Session& tx, VoucherKind kind, const AllocationHeader& h,
                      const std::vector<VoucherLine>& lines, std::int64_t now,
                      const std::optional<AutoCreditContext>& auto_credit) {
    const auto& t = voucher_tables(kind);
    if (h.tag != DebtTag::none) {
        if (!h.entity_id) return;
        alloc_move_opening(tx, alloc_tagged_table(t, h.voucher_type), *h.entity_id,
                           h.tag == DebtTag::increase ? h.amount : -h.amount);
        return;
    }
    const bool numbered = lines.size() >= 2;
    for (std::size_t i : voucher_line_order(lines)) {
        const auto& line = lines[i];
        if (!line.affects_debt) continue;
        const std::string prefix = numbered ? fmt::format("Dòng {}: ", i + 1) : std::string();
        if (h.is_opening_balance && h.voucher_type == t.party_type) {
            if (h.entity_id) alloc_move_opening(tx, t.party_table, *h.entity_id, -line.amount);
            continue;
        }
        if (line.order_id) {
            alloc_line_to_named_order(tx, t, h, line, prefix, now);
            continue;
        }
        if (h.voucher_type != t.party_type || !h.entity_id) continue;
        alloc_line_fifo(tx, t, h, line, now, kind == VoucherKind::receipt ? auto_credit : std::nullopt);
    }
}

void undo_voucher_allocations(db::Session& tx, VoucherKind kind, const AllocationHeader& h,
                              const std::vector<VoucherLine>& lines, std::int64_t now) {
    const auto& t = voucher_tables(kind);
    const auto rows = load_voucher_allocations(tx, h.id, kind, lines);
    for (const auto& r : rows) alloc_reverse_on_order(tx, t, r.order_id, r.amount, now);
    tx.exec(alloc_sql({"DELETE FROM ", t.alloc, " WHERE ", t.voucher_col, " = $1"}), h.id);
    if (h.tag != DebtTag::none) {
        if (!h.entity_id) return;
        alloc_move_opening(tx, alloc_tagged_table(t, h.voucher_type), *h.entity_id,
                           h.tag == DebtTag::increase ? -h.amount : h.amount);
        return;
    }
    for (std::size_t i : voucher_line_order(lines)) {
        const auto& line = lines[i];
        if (!line.affects_debt) continue;
        double allocated = 0;
        bool own_rows = false;
        for (const auto& r : rows)
            if (r.line_id == line.id) {
                allocated += r.amount;
                own_rows = true;
            }
        if (h.is_opening_balance) {
            if (h.voucher_type == t.party_type && h.entity_id)
                alloc_move_opening(tx, t.party_table, *h.entity_id, line.amount);
        } else if (h.voucher_type == t.party_type && !line.order_id) {
            // Give back exactly what the allocation booked on the opening
            // debt: it books a rest only above the tolerance, so a smaller
            // rest was never moved and must not come back either.
            const double rest = line.amount - allocated;
            if (h.entity_id && alloc_rest_counts(rest)) alloc_move_opening(tx, t.party_table, *h.entity_id, rest);
        } else if (line.order_id && !own_rows) {
            alloc_reverse_on_order(tx, t, *line.order_id, line.amount, now);
        }
    }
}

void check_voucher_references(db::Session& s, VoucherKind kind, std::string_view voucher_type,
                              const std::optional<std::string>& entity_id, const std::vector<VoucherLine>& lines) {
    const auto& t = voucher_tables(kind);
    for (const auto& l : lines)
        if (l.order_id && !s.query_opt(alloc_sql({"SELECT 1 FROM ", t.orders, " WHERE id = $1"}), *l.order_id))
            throw AppError::not_found(std::string(t.order_missing));
    if (!entity_id || !is_party_type(voucher_type)) return;
    const bool customer = voucher_type == "customer";
    if (!s.query_opt(customer ? "SELECT 1 FROM customers WHERE id = $1" : "SELECT 1 FROM suppliers WHERE id = $1",
                     *entity_id))
        throw AppError::not_found(customer ? "Không tìm thấy khách hàng" : "Không tìm thấy nhà cung cấp");
}

bool voucher_party_is_customer(VoucherKind kind, std::string_view voucher_type) {
    return alloc_tagged_table(voucher_tables(kind), voucher_type) == std::string_view("customers");
}

std::optional<std::int64_t> voucher_party_lock_key(VoucherKind kind, std::string_view voucher_type,
                                                   const std::optional<std::string>& entity_id) {
    if (!entity_id) return std::nullopt;
    const bool customers = voucher_party_is_customer(kind, voucher_type);
    const auto id = core::trim_unicode_space(*entity_id);
    return customers ? debt::customer_money_lock_key(id) : debt::supplier_money_lock_key(id);
}

std::optional<std::string> kept_order_link(VoucherKind kind, const KeptLinkInput& in) {
    if (in.request_order_id && !core::is_blank(*in.request_order_id)) return in.request_order_id;
    const auto& t = voucher_tables(kind);
    const bool coded = in.request_expense_code_id && !core::is_blank(*in.request_expense_code_id);
    if (in.request_tag != DebtTag::none) return std::nullopt;
    if (in.fee_is_expense && coded) return std::nullopt;
    if (in.is_opening_balance) return std::nullopt;
    if (in.voucher_type != t.party_type) return std::nullopt;
    if (!in.entity_id || !in.stored_entity_id || *in.entity_id != *in.stored_entity_id) return std::nullopt;
    if (!in.stored_order_id) return std::nullopt;
    if (in.allocate_to_orders && !in.allocate_to_orders->empty() &&
        !(in.allocate_to_orders->size() == 1 && in.allocate_to_orders->front() == *in.stored_order_id))
        return std::nullopt;
    return in.stored_order_id;
}

}  // namespace mervane::voucher_lines
