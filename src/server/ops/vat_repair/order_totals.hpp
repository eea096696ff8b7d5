#pragma once
// Older orders can hold revenue, VAT, total and remaining debt that no longer
// agree with their own lines, fees and returns. The repair tool recomputes
// them here, as plain arithmetic over loaded rows, and sets the result beside
// the stored figures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::vat_repair {

struct VatRepairDiff {
    std::string kind;  // "sale" or "purchase"
    std::string id;
    std::string doc_no;
    std::string partner_name;
    std::int64_t order_date = 0;
    std::int64_t return_count = 0;
    double revenue_stored = 0, revenue_correct = 0;
    double vat_stored = 0, vat_correct = 0;
    double total_stored = 0, total_correct = 0;
    double paid = 0;
    double remaining_stored = 0, remaining_correct = 0;
    std::string status_stored, status_correct;
};

// The stored header of an order, as both kinds read it.
struct OrderHeader {
    std::string id, doc_no, partner_name, status;
    std::int64_t order_date = 0;
    double revenue = 0, vat_total = 0, total = 0, paid = 0, remaining = 0, extra = 0;
};

// The highest discount and VAT rate an order's own lines carry for a product.
struct LineRates {
    double discount_pct = 0;
    double vat_pct = 0;
};
struct ReturnLine {
    std::string product_id;
    double quantity = 0;
    double unit_price = 0;
};
struct SaleReturnFigures {
    double total = 0;
    std::vector<ReturnLine> lines;
};
struct SaleOrderFigures {
    OrderHeader header;
    double lines_net = 0, lines_vat = 0, fees = 0;
    std::unordered_map<std::string, LineRates> rates;
    std::vector<SaleReturnFigures> returns;  // ascending id
};
struct PurchaseOrderFigures {
    OrderHeader header;  // revenue = subtotal
    std::int64_t return_count = 0;
    double returns_total = 0;
};

// Net and net + VAT of return lines valued at the order's rates, each line
// in whole dong (halves away from zero).
struct ReturnValue {
    double net = 0;
    double gross = 0;
};
ReturnValue sale_line_discount_vat(const std::vector<ReturnLine>& lines,
                                   const std::unordered_map<std::string, LineRates>& rates);

// "paid" / "partial" / "pending" by the 0.01 rule; nothing paid and nothing
// owed keeps the stored status.
std::string order_payment_status(double paid, double remaining, std::string_view stored);

VatRepairDiff recompute_sale(const SaleOrderFigures& order);
VatRepairDiff recompute_purchase(const PurchaseOrderFigures& order);

// Some pair of revenue, VAT, total and remaining lies more than 0.5 apart.
bool vat_repair_differs(const VatRepairDiff& d);

// One row of the comparison, keys in the interface's order; non-finite
// figures as null.
struct VatRepairRow {
    std::string kind, id, doc_no, partner_name;
    std::int64_t order_date = 0, return_count = 0;
    bool locked = false;
    std::optional<double> revenue_stored, revenue_correct, vat_stored, vat_correct, total_stored, total_correct, paid,
        remaining_stored, remaining_correct;
    std::string status_stored, status_correct;
    std::optional<double> debt_delta;
};
MERVANE_RECORD(VatRepairRow, (kind, id, doc_no, partner_name, order_date, return_count, locked, revenue_stored,
                              revenue_correct, vat_stored, vat_correct, total_stored, total_correct, paid,
                              remaining_stored, remaining_correct, status_stored, status_correct, debt_delta))
VatRepairRow vat_repair_diff_row(const VatRepairDiff& d, bool locked);

// The audit summary of one rewritten order.
std::string vat_repair_summary(const VatRepairDiff& d);

// Loading, on the caller's session. `lock` locks the order's row to the end
// of the caller's transaction. No such order: nothing.
std::optional<VatRepairDiff> recompute_sale_order_totals(db::Session& s, const std::string& id, bool lock);
std::optional<VatRepairDiff> recompute_purchase_order_totals(db::Session& s, const std::string& id, bool lock);

// Only an active owner or admin, by the stored row: Forbidden otherwise.
void vat_repair_check_role(db::Pool& pool, std::string_view user_id);
// The order's month is closed, or its date has none, or the check failed.
bool vat_repair_period_closed(db::Session& s, std::int64_t order_date);

}  // namespace mervane::vat_repair
