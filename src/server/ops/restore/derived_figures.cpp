#include "ops/restore/derived_figures.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "documents/numbering/doc_numbers.hpp"
#include "documents/order_settlement.hpp"
#include "ops/vat_repair/order_totals.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"

namespace mervane::restore {

namespace {

std::shared_ptr<spdlog::logger> derived_figures_log() {
    static const auto instance = logging::logger("mervane_desktop::server::restore");
    return instance;
}

// Settings, which cannot be prepared: sent as plain text.
constexpr std::string_view kDerivedScansAllowed = "SET LOCAL enable_seqscan = on";
constexpr std::string_view kDerivedPlansChosen = "SET LOCAL plan_cache_mode = auto";

// A deposit spends only through its applications to sales (an older release
// noted a single deposit on the sale alone: that sale's deposit_applied counts
// when it has no application row) and gives back through the vouchers naming
// it. The remaining is never raised: refunds an older release wrote without
// naming their deposit cannot be counted, and a remaining below what the
// documents allow harms nobody but the depositor, while one above it lets
// goods leave unpaid. A cancelled deposit stays cancelled.
constexpr db::NamedStatement kDeriveDeposits{
    "restore.derive_deposits",
    "WITH apps AS (SELECT deposit_id AS id, SUM(amount) AS s FROM sale_deposit_apps GROUP BY deposit_id),"
    " single AS (SELECT o.deposit_id AS id, SUM(o.deposit_applied) AS s FROM sale_orders o"
    "  WHERE o.deposit_id IS NOT NULL AND o.deposit_applied > 0"
    "  AND NOT EXISTS (SELECT 1 FROM sale_deposit_apps a WHERE a.sale_order_id = o.id) GROUP BY o.deposit_id),"
    " back AS (SELECT id, SUM(amount) AS s FROM (SELECT refund_deposit_id AS id, amount FROM payments"
    "  WHERE refund_deposit_id IS NOT NULL UNION ALL SELECT refund_deposit_id, amount FROM receipts"
    "  WHERE refund_deposit_id IS NOT NULL) v GROUP BY id),"
    " fig AS (SELECT d.id, COALESCE(apps.s, 0) + COALESCE(single.s, 0) AS used, COALESCE(back.s, 0) AS back,"
    "  LEAST(d.remaining, GREATEST(d.paid_amount - COALESCE(apps.s, 0) - COALESCE(single.s, 0) - COALESCE(back.s, 0),"
    "  0)) AS remaining FROM deposits d LEFT JOIN apps ON apps.id = d.id LEFT JOIN single ON single.id = d.id"
    "  LEFT JOIN back ON back.id = d.id),"
    " st AS (SELECT f.*, CASE WHEN d.status = 'cancelled' THEN d.status"
    "  WHEN f.remaining > 0.01 AND d.status IN ('completed', 'refunded') THEN 'active'"
    "  WHEN f.remaining > 0.01 OR d.status <> 'active' THEN d.status"
    "  WHEN f.back > 0.01 THEN 'refunded' WHEN f.used > 0.01 THEN 'completed' ELSE d.status END AS status"
    "  FROM fig f JOIN deposits d ON d.id = f.id)"
    " UPDATE deposits d SET used_amount = CASE WHEN abs(d.used_amount - f.used) > 0.01 THEN f.used"
    "  ELSE d.used_amount END, remaining = CASE WHEN d.remaining - f.remaining > 0.01 THEN f.remaining"
    "  ELSE d.remaining END, status = f.status"
    " FROM st f WHERE f.id = d.id AND (abs(d.used_amount - f.used) > 0.01 OR d.remaining - f.remaining > 0.01"
    "  OR d.status <> f.status)"};

// What each order's documents paid on it, less what the order says it holds:
// the allocations of the receipts (those taken with the sale and the credit
// applied automatically among them) or payments, the nettings' pieces, and
// for a sale the deposits spent on it. An older release noted a voucher on
// its order alone, without allocation rows (its whole amount is that
// order's), and one deposit on the sale alone, without an application row.
// Never below 0, as no settlement takes paid below it. Only the orders a
// settlement still moves.
constexpr db::NamedStatement kSalePaidFromDocuments{
    "restore.sale_paid_from_documents",
    "WITH ra AS (SELECT sale_order_id AS id, SUM(amount) AS s FROM receipt_allocations GROUP BY 1),"
    " lone AS (SELECT r.sale_order_id AS id, SUM(r.amount) AS s FROM receipts r WHERE r.sale_order_id IS NOT NULL"
    "  AND NOT EXISTS (SELECT 1 FROM receipt_allocations a WHERE a.receipt_id = r.id) GROUP BY 1),"
    " na AS (SELECT order_id AS id, SUM(amount) AS s FROM netting_allocations WHERE ref_type = 'sale' GROUP BY 1),"
    " da AS (SELECT sale_order_id AS id, SUM(amount) AS s FROM sale_deposit_apps GROUP BY 1),"
    " f AS (SELECT o.id, o.paid, GREATEST(COALESCE(ra.s, 0) + COALESCE(lone.s, 0) + COALESCE(na.s, 0)"
    "  + CASE WHEN da.s IS NOT NULL THEN da.s WHEN o.deposit_id IS NOT NULL AND o.deposit_applied > 0"
    "  THEN o.deposit_applied ELSE 0 END, 0) AS paid_by_documents FROM sale_orders o"
    "  LEFT JOIN ra ON ra.id = o.id LEFT JOIN lone ON lone.id = o.id LEFT JOIN na ON na.id = o.id"
    "  LEFT JOIN da ON da.id = o.id WHERE o.status IN ('paid', 'partial', 'pending'))"
    " SELECT id, paid_by_documents - paid FROM f WHERE abs(paid_by_documents - paid) > 0.01 ORDER BY id"};
constexpr db::NamedStatement kPurchasePaidFromDocuments{
    "restore.purchase_paid_from_documents",
    "WITH pa AS (SELECT purchase_order_id AS id, SUM(amount) AS s FROM payment_allocations GROUP BY 1),"
    " lone AS (SELECT p.purchase_order_id AS id, SUM(p.amount) AS s FROM payments p"
    "  WHERE p.purchase_order_id IS NOT NULL"
    "  AND NOT EXISTS (SELECT 1 FROM payment_allocations a WHERE a.payment_id = p.id) GROUP BY 1),"
    " na AS (SELECT order_id AS id, SUM(amount) AS s FROM netting_allocations WHERE ref_type = 'purchase' GROUP BY 1),"
    " f AS (SELECT o.id, o.paid, GREATEST(COALESCE(pa.s, 0) + COALESCE(lone.s, 0) + COALESCE(na.s, 0), 0)"
    "  AS paid_by_documents FROM purchase_orders o LEFT JOIN pa ON pa.id = o.id LEFT JOIN lone ON lone.id = o.id"
    "  LEFT JOIN na ON na.id = o.id WHERE o.status IN ('paid', 'partial', 'pending'))"
    " SELECT id, paid_by_documents - paid FROM f WHERE abs(paid_by_documents - paid) > 0.01 ORDER BY id"};

// Orders whose remaining or status no settlement gives from their total and
// paid: every rule leaves the remaining at total - paid (an overpaid order
// at 0, or a cent below it), never shows paid while more than a cent is owed,
// never partly paid with nothing paid, and never pending once money covers it.
constexpr std::string_view kUnsettledOrdersSql =
    "SELECT id FROM {} WHERE status IN ('paid', 'partial', 'pending') AND ("
    " NOT (abs(remaining - (total - paid)) <= 0.01 OR (abs(remaining) <= 0.01 AND total - paid < 0))"
    " OR (status = 'paid' AND total - paid > 0.01) OR (status = 'partial' AND paid <= 0)"
    " OR (status = 'pending' AND paid > 0.01 AND total - paid <= 0.01)) ORDER BY id";

// A partner's opening remaining is left as the file holds it: the saves move
// it by allocations, credit lent from overpaid orders and nettings, to either
// side of the opening debt, and not every move leaves a row to derive it from,
// so a bound would alter a good export's books.
constexpr db::NamedStatement kCapCounters{"restore.cap_counters", "UPDATE doc_counters SET n = $1 WHERE n > $1"};

// The largest number of 1 to 9 digits each month of the series carries, as
// the numbering counts them; a counter below it is raised to it.
constexpr std::string_view kRaiseCountersSql =
    "UPDATE doc_counters c SET n = m.n FROM (SELECT split_part({0}, '-', 1) || '-' || split_part({0}, '-', 2) AS"
    " scope, MAX(CAST(split_part({0}, '-', 3) AS BIGINT)) AS n FROM {1} WHERE split_part({0}, '-', 1) = $1"
    " AND split_part({0}, '-', 3) ~ '^[0-9]{{1,9}}$' GROUP BY 1) m WHERE c.scope = m.scope AND c.n < m.n";

// The VAT repair tool's totals in one reading, for what needs no line rates:
// a sale without returns is its fixed fees, its lines (net and VAT each at
// least 0) and its fee lines; a purchase is its header, fees and returns. A
// sale with returns splits them by its lines' rates: the tool reads it.
constexpr db::NamedStatement kSaleDriftTotals{
    "restore.sale_drift_totals",
    "SELECT o.id, o.order_no, o.total, o.extra_fee_1 + o.extra_fee_2 + o.extra_fee_3 + GREATEST(COALESCE(l.net, 0), 0)"
    " + GREATEST(COALESCE(l.vat, 0), 0) + COALESCE(f.s, 0),"
    " EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_order_id = o.id) FROM sale_orders o"
    " LEFT JOIN (SELECT sale_order_id, SUM(line_total - vat_amount) AS net, SUM(vat_amount) AS vat"
    "  FROM sale_order_items GROUP BY 1) l ON l.sale_order_id = o.id"
    " LEFT JOIN (SELECT sale_order_id, SUM(amount) AS s FROM sale_order_fees GROUP BY 1) f ON f.sale_order_id = o.id"
    " ORDER BY o.order_no"};
constexpr db::NamedStatement kPurchaseDriftTotals{
    "restore.purchase_drift_totals",
    "SELECT o.id, o.order_no, o.total, GREATEST(o.subtotal + o.vat_total + o.extra_fee_1 + o.extra_fee_2"
    " + o.extra_fee_3 - COALESCE(r.s, 0), 0) FROM purchase_orders o"
    " LEFT JOIN (SELECT purchase_order_id, SUM(total) AS s FROM purchase_returns GROUP BY 1) r"
    "  ON r.purchase_order_id = o.id ORDER BY o.order_no"};

// The tool's own measure: more than half a dong apart.
bool totals_apart(double stored, double from_lines) { return std::fabs(stored - from_lines) > 0.5; }

// The paid of every order its documents do not give is made theirs, by the
// settlement's own rule for money that changes on an order after its save:
// remaining and status follow from the total and the new paid.
std::int64_t repay_orders(db::Session& tx, documents::OrderKind kind, std::int64_t now) {
    std::vector<documents::OrderChange> changes;
    for (const auto& r :
         tx.query(kind == documents::OrderKind::sale ? kSalePaidFromDocuments : kPurchasePaidFromDocuments))
        changes.push_back({r.get<std::string>(0), r.get<double>(1), 0, std::nullopt});
    return static_cast<std::int64_t>(
        documents::settle_orders(tx, kind, documents::SettleEvent::return_deleted, changes, now).size());
}

std::int64_t resettle_orders(db::Session& tx, documents::OrderKind kind, std::string_view table, std::int64_t now) {
    std::vector<documents::OrderChange> changes;
    for (const auto& r : tx.query(db::NamedStatement::shaped("restore.unsettled_orders",
                                                             fmt::format(fmt::runtime(kUnsettledOrdersSql), table))))
        changes.push_back({r.get<std::string>(0), 0, 0, std::nullopt});
    // The settlement's own rule for a total given back: remaining and status
    // from the total and the paid alone.
    return static_cast<std::int64_t>(
        documents::settle_orders(tx, kind, documents::SettleEvent::return_deleted, changes, now).size());
}

std::int64_t derive_counters(db::Session& tx) {
    std::int64_t changed = tx.exec(kCapCounters, kRestoredCounterCeiling);
    for (const auto& series : numbering::kAllNumberSeries) {
        const auto& t = *series.table;
        changed +=
            tx.exec(db::NamedStatement::shaped("restore.raise_counters",
                                               fmt::format(fmt::runtime(kRaiseCountersSql), t.number_column, t.table)),
                    std::string(series.prefix));
    }
    return changed;
}

}  // namespace

std::vector<DriftedOrder> orders_with_drifted_totals(db::Session& tx) {
    std::vector<DriftedOrder> out;
    for (const auto& r : tx.query(kSaleDriftTotals)) {
        if (r.get<bool>(4)) {
            const auto d = vat_repair::recompute_sale_order_totals(tx, r.get<std::string>(0), false);
            if (d && totals_apart(d->total_stored, d->total_correct))
                out.push_back({d->kind, d->id, d->doc_no, d->total_stored, d->total_correct});
        } else if (totals_apart(r.get<double>(2), r.get<double>(3))) {
            out.push_back({"sale", r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2), r.get<double>(3)});
        }
    }
    for (const auto& r : tx.query(kPurchaseDriftTotals))
        if (totals_apart(r.get<double>(2), r.get<double>(3)))
            out.push_back(
                {"purchase", r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2), r.get<double>(3)});
    return out;
}

DerivedFigures derive_restored_figures(db::Session& tx, std::int64_t now) {
    // Each statement reads whole tables once: the stock replay before them
    // planned its runs for the ledger's indexes alone, which would make every
    // one of these a walk of an index per row.
    tx.exec(kDerivedScansAllowed);
    tx.exec(kDerivedPlansChosen);
    using Clock = std::chrono::steady_clock;
    const auto at = Clock::now();
    DerivedFigures d;
    d.deposits = tx.exec(kDeriveDeposits);
    d.orders_paid =
        repay_orders(tx, documents::OrderKind::sale, now) + repay_orders(tx, documents::OrderKind::purchase, now);
    d.orders = resettle_orders(tx, documents::OrderKind::sale, "sale_orders", now) +
               resettle_orders(tx, documents::OrderKind::purchase, "purchase_orders", now);
    d.counters = derive_counters(tx);
    const auto derived_at = Clock::now();
    d.drifted_orders = orders_with_drifted_totals(tx);
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
    };
    derived_figures_log()->info("Khôi phục: số liệu tiền dựng lại từ chứng từ: {} phiếu cọc, {} đơn (số đã trả),"
                                " {} đơn, {} bộ đếm ({} ms); {} đơn có tổng tiền khác tổng các dòng ({} ms)",
                                d.deposits, d.orders_paid, d.orders, d.counters, ms(at, derived_at),
                                d.drifted_orders.size(), ms(derived_at, Clock::now()));
    return d;
}

std::vector<std::string> derived_figures_texts(const DerivedFigures& d) {
    std::vector<std::string> out;
    if (d.deposits > 0)
        out.push_back(
            fmt::format("{} phiếu cọc: số đã dùng và còn lại tính lại từ các lần trừ cọc và hoàn cọc", d.deposits));
    if (d.orders_paid > 0)
        out.push_back(fmt::format("{} đơn: số đã trả tính lại từ các phiếu thu/chi, đối trừ công nợ và trừ cọc; còn nợ"
                                  " và trạng thái thanh toán theo đó",
                                  d.orders_paid));
    if (d.orders > 0)
        out.push_back(
            fmt::format("{} đơn: còn nợ và trạng thái thanh toán tính lại từ tổng tiền và số đã trả", d.orders));
    if (d.counters > 0)
        out.push_back(fmt::format("{} bộ đếm số chứng từ: đưa về số lớn nhất chứng từ đang mang", d.counters));
    return out;
}

std::string drifted_orders_text(const std::vector<DriftedOrder>& orders) {
    if (orders.empty()) return {};
    std::vector<std::string> numbers;
    for (const auto& o : orders) numbers.push_back(o.doc_no);
    return fmt::format("{}{}: {}", orders.size(), kDriftedOrdersText, drifted_numbers_text(numbers));
}

std::string drifted_numbers_text(const std::vector<std::string>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size() && i < kDriftedNumbersNamed; ++i) {
        if (!out.empty()) out += ", ";
        out += numbers[i];
    }
    if (numbers.size() > kDriftedNumbersNamed)
        out += fmt::format(" và {} đơn khác", numbers.size() - kDriftedNumbersNamed);
    return out;
}

boost::json::value drifted_orders_json(const std::vector<DriftedOrder>& orders) {
    boost::json::array out;
    for (const auto& o : orders)
        out.push_back(boost::json::object{{"kind", o.kind},
                                          {"id", o.id},
                                          {"doc_no", o.doc_no},
                                          {"total_stored", o.total_stored},
                                          {"total_from_lines", o.total_from_lines}});
    return out;
}

}  // namespace mervane::restore
