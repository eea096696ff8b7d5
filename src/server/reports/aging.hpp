#pragma once
// Debt ageing over plain rows. A partner's net debt, computed in SQL, is the
// truth; its open documents only explain it. Documents that add up to more
// than the debt give up the surplus oldest first; a shortfall is explained by
// the partner's other debt-raising documents, newest first, and what is still
// unexplained becomes one item of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane::reports {

struct AgingPartner {
    std::string id, code, name;
    std::int32_t credit_days = 0;
    double opening_balance = 0;
    std::optional<std::int64_t> opening_balance_date;
    std::optional<std::int64_t> created_at;
    double net_debt = 0;
};

// An open order, oldest first within a partner.
struct AgingOpenOrder {
    std::string party_id, order_id, order_no;
    std::int64_t order_date = 0;
    double remaining = 0;
};

// A receipt, payment or netting that raised the debt, newest first.
struct AgingOtherDebt {
    std::string party_id, doc_no;
    std::int64_t doc_date = 0;
    double amount = 0;
};

struct AgingItem {
    std::string order_id;  // empty for anything but an order
    std::string label;
    std::int64_t date = 0;
    double amount = 0;
    bool undated = false;
};

struct AgingInvoice {
    std::string order_id, order_no;
    std::int64_t order_date = 0;
    std::int64_t due_at = 0;
    std::optional<std::int64_t> overdue_days;
    double remaining = 0;
    std::string bucket;
};

struct AgingRow {
    std::string id, code, name;
    std::int32_t credit_days = 0;
    double in_term = 0, d_0_30 = 0, d_30_60 = 0, d_60_90 = 0, d_90_plus = 0, undated = 0, total = 0;
    std::vector<AgingInvoice> invoices;
};

// Puts x of the item into its bucket as seen at `now`; x of 0.01 or less
// leaves no trace.
void aging_bucket(AgingRow& row, std::int64_t now, const AgingItem& item, double x);

// One row per partner with a debt above 0.01, sorted stably by the part over
// 90 days, largest first.
std::vector<AgingRow> build_aging_rows(const std::vector<AgingPartner>& partners,
                                       const std::vector<AgingOpenOrder>& orders,
                                       const std::vector<AgingOtherDebt>& others, std::int64_t now);

}  // namespace mervane::reports
