/*
 * Explains what each partner owes by spreading the net debt over dated items and sorting those
 * items into overdue buckets. build_aging_rows groups the documents by partner, builds the item
 * list, trims or tops it up to match the net debt, and passes each amount to aging_bucket, which
 * adds it to one bucket, the total and the invoice list together. Nothing here sorts the input
 * documents, so the callers' order decides which ones absorb a surplus or a shortfall.
 */
#include "reports/aging.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace mervane::reports {

namespace {

constexpr std::int64_t kAgingDay = 86'400;

std::int64_t aging_clamp(__int128 v) {
    constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

void aging_bucket(AgingRow& row, std::int64_t now, const AgingItem& item, double x) {
    // Written as a negated comparison so that a NaN amount is dropped too.
    if (!(x > 0.01)) return;
    AgingInvoice inv{item.order_id, item.label, item.date, 0, std::nullopt, x, {}};
    double* sum = nullptr;
    if (item.undated) {
        inv.bucket = "undated";
        sum = &row.undated;
    } else if (item.date <= 0) {
        // A dated item without a usable date counts as the oldest debt; due_at stays 0 and
        // overdue_days stays empty.
        inv.bucket = "d_90_plus";
        sum = &row.d_90_plus;
    } else {
        // Wide arithmetic: a date or credit period at the far end of the
        // 64-bit range must not wrap into a wrong bucket.
        const __int128 term = row.credit_days > 0 ? __int128(row.credit_days) * kAgingDay : __int128(2'592'000);
        const __int128 due = __int128(item.date) + term;
        const __int128 s = __int128(now) - due;
        inv.due_at = aging_clamp(due);
        inv.overdue_days = s < 0 ? 0 : aging_clamp(s / kAgingDay);
        if (s < 0) {
            inv.bucket = "in_term";
            sum = &row.in_term;
        } else if (s < 2'678'400) {
            inv.bucket = "d_0_30";
            sum = &row.d_0_30;
        } else if (s < 5'270'400) {
            inv.bucket = "d_30_60";
            sum = &row.d_30_60;
        } else if (s < 7'862'400) {
            inv.bucket = "d_60_90";
            sum = &row.d_60_90;
        } else {
            inv.bucket = "d_90_plus";
            sum = &row.d_90_plus;
        }
    }
    *sum += x;
    row.total += x;
    row.invoices.push_back(std::move(inv));
}

std::vector<AgingRow> build_aging_rows(const std::vector<AgingPartner>& partners,
                                       const std::vector<AgingOpenOrder>& orders,
                                       const std::vector<AgingOtherDebt>& others, std::int64_t now) {
    std::unordered_map<std::string, std::vector<const AgingOpenOrder*>> open_by_party;
    for (const auto& o : orders)
        if (!o.party_id.empty()) open_by_party[o.party_id].push_back(&o);
    std::unordered_map<std::string, std::vector<const AgingOtherDebt*>> other_by_party;
    for (const auto& o : others)
        if (!o.party_id.empty()) other_by_party[o.party_id].push_back(&o);

    std::vector<AgingRow> rows;
    for (const auto& p : partners) {
        if (p.id.empty() || !(p.net_debt > 0.01)) continue;
        std::vector<AgingItem> items;
        if (p.opening_balance > 0.01) {
            // The opening balance goes in first, so it gives up a surplus before any order,
            // whatever its date.
            const bool undated = !p.opening_balance_date || *p.opening_balance_date < 1;
            items.push_back({"", "Nợ đầu kỳ", undated ? 0 : *p.opening_balance_date, p.opening_balance, undated});
        }
        if (auto it = open_by_party.find(p.id); it != open_by_party.end())
            for (const auto* o : it->second)
                items.push_back({o->order_id, o->order_no, o->order_date, o->remaining, false});
        double sum = 0;
        for (const auto& i : items) sum += i.amount;
        // First in, first out: the oldest items give up the surplus.
        double excess = std::max(0.0, sum - p.net_debt);
        AgingRow row{p.id, p.code, p.name, p.credit_days, 0, 0, 0, 0, 0, 0, 0, {}};
        // At most one of excess and rest is above zero: the items exceed the debt or fall short of
        // it.
        double rest = p.net_debt - sum > 0.01 ? p.net_debt - sum : 0;
        // With a debt of 600 and orders of 500 and 300, the excess is 200: the first order keeps
        // 300, the second its full 300. A negative amount takes nothing, so it cannot raise the
        // excess.
        for (const auto& i : items) {
            const double taken = std::min(i.amount, excess);
            excess -= std::max(0.0, taken);
            aging_bucket(row, now, i, i.amount - std::max(0.0, taken));
        }
        if (auto it = other_by_party.find(p.id); it != other_by_party.end())
            for (const auto* o : it->second) {
                if (!(rest > 0.01)) break;
                const double w = std::min(o->amount, rest);
                aging_bucket(row, now, {"", "Nợ khác — " + o->doc_no, o->doc_date, w, false}, w);
                rest -= w;
            }
        // Without a creation date the item gets date 0 and lands in d_90_plus.
        if (rest > 0.01)
            aging_bucket(row, now, {"", "Nợ khác (chưa gắn hoá đơn)", p.created_at.value_or(0), rest, false}, rest);
        if (row.total > 0.01) rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const AgingRow& a, const AgingRow& b) { return a.d_90_plus > b.d_90_plus; });
    return rows;
}

}  // namespace mervane::reports
