/*
 * Recomputes what an order's revenue, VAT, total, remaining debt and status come to once its
 * returns are taken off, and pairs each figure with the stored one. The two loaders read an order
 * through the caller's session into a plain figures struct, then pass it to recompute_sale or
 * recompute_purchase, which touch no database. The resulting VatRepairDiff feeds the difference
 * test, the comparison row and the audit text. Nothing is written here, so a caller that means to
 * save the result must load with the lock, inside its own transaction.
 */
#include "ops/vat_repair/order_totals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "documents/period_lock/period_lock.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_number.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::vat_repair {
namespace {

// Net is line_total less vat_amount, so line_total is taken as including VAT. COALESCE makes an
// order without lines sum to 0 instead of null.
constexpr db::NamedStatement kVatRepairSaleLineSums{
    "vat_repair.sale_line_sums", "SELECT COALESCE(SUM(line_total - vat_amount), 0), COALESCE(SUM(vat_amount), 0)"
                                 " FROM sale_order_items WHERE sale_order_id = $1"};
constexpr db::NamedStatement kVatRepairSaleFeeSum{
    "vat_repair.sale_fee_sum", "SELECT COALESCE(SUM(amount), 0) FROM sale_order_fees WHERE sale_order_id = $1"};
// Return lines name only a product, so each product needs a single pair of rates. The two maxima
// are taken independently: lines at 10 % off with 8 % VAT and 5 % off with 10 % VAT give 10 and
// 10.
constexpr db::NamedStatement kVatRepairSaleLineRates{
    "vat_repair.sale_line_rates", "SELECT product_id, COALESCE(MAX(discount_pct), 0), COALESCE(MAX(vat_pct), 0)"
                                  " FROM sale_order_items WHERE sale_order_id = $1 GROUP BY product_id"};
// The LEFT JOIN keeps a return that has no items, as one row with null item columns, so its total
// still counts. The loader's grouping depends on the ordering by sr.id.
constexpr db::NamedStatement kVatRepairSaleReturnLines{
    "vat_repair.sale_return_lines", "SELECT sr.id, sr.total, i.product_id, i.quantity, i.unit_price"
                                    " FROM sale_returns sr LEFT JOIN sale_return_items i ON i.sale_return_id = sr.id"
                                    " WHERE sr.sale_order_id = $1 ORDER BY sr.id, i.id"};
constexpr db::NamedStatement kVatRepairPurchaseReturnSums{
    "vat_repair.purchase_return_sums", "SELECT COUNT(*), COALESCE(SUM(total), 0) FROM purchase_returns"
                                       " WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kVatRepairUserRole{"vat_repair.user_role",
                                                "SELECT role, is_active FROM local_users WHERE id = $1"};

// Reads by position, so both head queries must select these ten columns in this order. Column 3 is
// revenue for a sale and subtotal for a purchase. The id is not among them; the loaders set it
// afterwards.
OrderHeader repair_header(const db::Row& r) {
    OrderHeader h;
    h.doc_no = r.get<std::string>(0);
    h.partner_name = r.get<std::optional<std::string>>(1).value_or("");
    h.order_date = r.get<std::int64_t>(2);
    h.revenue = r.get<double>(3);
    h.vat_total = r.get<double>(4);
    h.total = r.get<double>(5);
    h.paid = r.get<double>(6);
    h.remaining = r.get<double>(7);
    h.status = r.get<std::optional<std::string>>(8).value_or("");
    h.extra = r.get<double>(9);
    return h;
}

// Fills only the stored side and paid. The recomputed figures and return_count stay 0 until the
// caller sets them.
VatRepairDiff repair_stored(const OrderHeader& h, std::string kind) {
    VatRepairDiff d;
    d.kind = std::move(kind);
    d.id = h.id;
    d.doc_no = h.doc_no;
    d.partner_name = h.partner_name;
    d.order_date = h.order_date;
    d.revenue_stored = h.revenue;
    d.vat_stored = h.vat_total;
    d.total_stored = h.total;
    d.paid = h.paid;
    d.remaining_stored = h.remaining;
    d.status_stored = h.status;
    return d;
}

}  // namespace

// Each step is rounded before the next uses it. For 2 × 100,000 at 10 % off and 8 % VAT: 200,000,
// less 20,000, leaves 180,000 net; VAT is 14,400, so gross is 194,400.
ReturnValue sale_line_discount_vat(const std::vector<ReturnLine>& lines,
                                   const std::unordered_map<std::string, LineRates>& rates) {
    ReturnValue v;
    for (const auto& l : lines) {
        const auto it = rates.find(l.product_id);
        // A product missing from the order gets zero rates, so its full price counts as net with
        // no VAT.
        const LineRates r = it == rates.end() ? LineRates{} : it->second;
        const double gross = std::round(l.quantity * l.unit_price);
        const double discount = std::round(gross * r.discount_pct / 100);
        const double net = gross - discount;
        const double vat = std::round(net * r.vat_pct / 100);
        v.net += net;
        v.gross += net + vat;
    }
    return v;
}

// Amounts up to and including 0.01 count as nothing, which keeps floating-point residue from
// turning a settled order into a partial one.
std::string order_payment_status(double paid, double remaining, std::string_view stored) {
    const bool has_paid = paid > 0.01;
    const bool owes = remaining > 0.01;
    if (has_paid) return owes ? "partial" : "paid";
    return owes ? "pending" : std::string(stored);
}

VatRepairDiff recompute_sale(const SaleOrderFigures& order) {
    VatRepairDiff d = repair_stored(order.header, "sale");
    d.return_count = static_cast<std::int64_t>(order.returns.size());
    double returned_net = 0, returned_vat = 0;
    for (const auto& ret : order.returns) {
        const ReturnValue v = sale_line_discount_vat(ret.lines, order.rates);
        // A negative total counts as 0. With lines worth 180,000 net and 194,400 gross, a total of
        // 97,200 gives back 90,000 net and 7,200 VAT, while 200,000 gives back 180,000 and 20,000.
        // Without lines, net is 0 and the whole total goes to VAT.
        const double t = std::max(ret.total, 0.0);
        // A return's total splits like its lines: net at most the lines' net,
        // the rest VAT.
        const double net = v.gross > 1e-9 ? v.net * std::min(t / v.gross, 1.0) : v.net;
        returned_net += net;
        returned_vat += t - net;
    }
    // Revenue and VAT are floored separately, so VAT returned beyond the order's own VAT does not
    // eat into revenue.
    d.revenue_correct = std::max(order.lines_net - returned_net, 0.0);
    d.vat_correct = std::max(order.lines_vat - returned_vat, 0.0);
    // Extra fees and fee lines are added back in full; returns reduce only the goods' net and VAT.
    d.total_correct = order.header.extra + (d.revenue_correct + d.vat_correct) + order.fees;
    // Paid is never adjusted, so an overpaid order owes 0, not a negative amount. The status has
    // to follow this step because it is derived from the new remaining.
    d.remaining_correct = std::max(d.total_correct - d.paid, 0.0);
    d.status_correct = order_payment_status(d.paid, d.remaining_correct, d.status_stored);
    return d;
}

// Returns lower only the total here; subtotal and VAT are carried over as stored and so cannot
// show a difference. With 1,000 + 100 + 50 extra, 300 returned and 200 paid, the total is 850 and
// the remaining 650.
VatRepairDiff recompute_purchase(const PurchaseOrderFigures& order) {
    VatRepairDiff d = repair_stored(order.header, "purchase");
    d.return_count = order.return_count;
    d.revenue_correct = d.revenue_stored;
    d.vat_correct = d.vat_stored;
    d.total_correct =
        std::max((order.header.revenue + order.header.vat_total) + order.header.extra - order.returns_total, 0.0);
    d.remaining_correct = std::max(d.total_correct - d.paid, 0.0);
    d.status_correct = order_payment_status(d.paid, d.remaining_correct, d.status_stored);
    return d;
}

// The comparison is strict, so a gap of exactly 0.5 is no difference. Status is not compared.
bool vat_repair_differs(const VatRepairDiff& d) {
    const auto apart = [](double a, double b) { return std::fabs(a - b) > 0.5; };
    return apart(d.revenue_stored, d.revenue_correct) || apart(d.vat_stored, d.vat_correct) ||
           apart(d.total_stored, d.total_correct) || apart(d.remaining_stored, d.remaining_correct);
}

// The initialisers are positional and must follow VatRepairRow's member order; two swapped amounts
// would still compile. The last value is the change in total, for example -10,000 when 550,000
// becomes 540,000.
VatRepairRow vat_repair_diff_row(const VatRepairDiff& d, bool locked) {
    return VatRepairRow{d.kind,
                        d.id,
                        d.doc_no,
                        d.partner_name,
                        d.order_date,
                        d.return_count,
                        locked,
                        core::finite_or_none(d.revenue_stored),
                        core::finite_or_none(d.revenue_correct),
                        core::finite_or_none(d.vat_stored),
                        core::finite_or_none(d.vat_correct),
                        core::finite_or_none(d.total_stored),
                        core::finite_or_none(d.total_correct),
                        core::finite_or_none(d.paid),
                        core::finite_or_none(d.remaining_stored),
                        core::finite_or_none(d.remaining_correct),
                        d.status_stored,
                        d.status_correct,
                        core::finite_or_none(d.total_correct - d.total_stored)};
}

// VAT and revenue appear only when they moved by more than 0.5, the same threshold as
// vat_repair_differs; total and remaining are always printed.
std::string vat_repair_summary(const VatRepairDiff& d) {
    using core::format_amount;
    std::string s =
        fmt::format("Sửa VAT đơn có phiếu trả — {} {}:", d.kind == "sale" ? "Đơn bán" : "Đơn mua", d.doc_no);
    if (std::fabs(d.vat_stored - d.vat_correct) > 0.5)
        s += fmt::format(" VAT {}đ → {}đ;", format_amount(d.vat_stored), format_amount(d.vat_correct));
    if (std::fabs(d.revenue_stored - d.revenue_correct) > 0.5)
        s += fmt::format(" doanh thu {}đ → {}đ;", format_amount(d.revenue_stored), format_amount(d.revenue_correct));
    s += fmt::format(" tổng {}đ → {}đ; còn nợ {}đ → {}đ", format_amount(d.total_stored), format_amount(d.total_correct),
                     format_amount(d.remaining_stored), format_amount(d.remaining_correct));
    return s;
}

// The head is read first so that, with `lock`, the row lock is held before lines, fees and returns
// are loaded. FOR UPDATE has to name `o`, since PostgreSQL refuses to lock the nullable side of an
// outer join.
std::optional<VatRepairDiff> recompute_sale_order_totals(db::Session& s, const std::string& id, bool lock) {
    // The lock is on the order row only, never on the joined customer.
    auto head = s.query_opt(db::NamedStatement::shaped(
                                "vat_repair.sale_order_head",
                                std::string("SELECT o.order_no, c.name, o.order_date, o.revenue, o.vat_total, o.total,"
                                            " o.paid, o.remaining, o.status,"
                                            " o.extra_fee_1 + o.extra_fee_2 + o.extra_fee_3"
                                            " FROM sale_orders o LEFT JOIN customers c ON c.id = o.customer_id"
                                            " WHERE o.id = $1") +
                                    (lock ? " FOR UPDATE OF o" : "")),
                            id);
    if (!head) return std::nullopt;
    SaleOrderFigures order;
    order.header = repair_header(*head);
    order.header.id = id;
    // An aggregate without GROUP BY yields exactly one row, even for an order with no lines, which
    // is what makes query_one fit here and for the fee sum.
    auto lines = s.query_one(kVatRepairSaleLineSums, id);
    order.lines_net = lines.get<double>(0);
    order.lines_vat = lines.get<double>(1);
    order.fees = s.query_one(kVatRepairSaleFeeSum, id).get<double>(0);
    for (const auto& r : s.query(kVatRepairSaleLineRates, id))
        order.rates[r.get<std::string>(0)] = LineRates{r.get<double>(1), r.get<double>(2)};
    // Every return of the order with its lines in one statement, returns in
    // ascending id and lines in ascending id within each.
    std::string current;
    for (const auto& r : s.query(kVatRepairSaleReturnLines, id)) {
        const auto return_id = r.get<std::string>(0);
        // A new id opens a new return. Testing for an empty list as well guarantees that an entry
        // exists before back() is used below.
        if (order.returns.empty() || return_id != current) {
            current = return_id;
            order.returns.push_back({r.get<std::optional<double>>(1).value_or(0), {}});
        }
        // A null product marks a return without items, or an item without a product. Neither adds
        // a line, so whatever the return's total exceeds the remaining lines by is counted as VAT.
        if (auto product = r.get<std::optional<std::string>>(2))
            order.returns.back().lines.push_back(
                {*product, r.get<std::optional<double>>(3).value_or(0), r.get<std::optional<double>>(4).value_or(0)});
    }
    return recompute_sale(order);
}

// Same order of steps as for a sale, but only the count and sum of the returns are needed, because
// purchase returns are not split into net and VAT.
std::optional<VatRepairDiff> recompute_purchase_order_totals(db::Session& s, const std::string& id, bool lock) {
    auto head =
        s.query_opt(db::NamedStatement::shaped(
                        "vat_repair.purchase_order_head",
                        std::string("SELECT o.order_no, sp.name, o.order_date, o.subtotal, o.vat_total, o.total,"
                                    " o.paid, o.remaining, o.status,"
                                    " o.extra_fee_1 + o.extra_fee_2 + o.extra_fee_3"
                                    " FROM purchase_orders o LEFT JOIN suppliers sp ON sp.id = o.supplier_id"
                                    " WHERE o.id = $1") +
                            (lock ? " FOR UPDATE OF o" : "")),
                    id);
    if (!head) return std::nullopt;
    PurchaseOrderFigures order;
    order.header = repair_header(*head);
    order.header.id = id;
    auto returns = s.query_one(kVatRepairPurchaseReturnSums, id);
    order.return_count = returns.get<std::int64_t>(0);
    order.returns_total = returns.get<double>(1);
    return recompute_purchase(order);
}

// Reads the role from the database on each call. An unknown user, a null or false is_active and a
// null role are all refused.
void vat_repair_check_role(db::Pool& pool, std::string_view user_id) {
    const auto row = pool.acquire().query_opt(kVatRepairUserRole, user_id);
    const bool allowed =
        row && row->get<std::optional<bool>>(1).value_or(false) &&
        (row->get<std::optional<std::string>>(0) == "admin" || row->get<std::optional<std::string>>(0) == "owner");
    if (!allowed) throw core::AppError::forbidden("Chỉ admin/chủ cửa hàng có quyền dùng công cụ này");
}

// The check answers by throwing, so coming back normally means the month is open. Exceptions of
// types other than AppError pass through to the caller.
bool vat_repair_period_closed(db::Session& s, std::int64_t order_date) {
    // The guard's refusal (a closed month, or a date with no month) is the
    // answer; a failed read is not, and goes up as the failure it is.
    try {
        period_lock::check_period_lock(s, order_date);
        return false;
    } catch (const core::AppError&) {
        return true;
    }
}

}  // namespace mervane::vat_repair
