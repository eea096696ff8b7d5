// Debt ageing: every partner's current debt split into age buckets, with
// the documents that explain it. The SQL lives here; the allocation and the
// buckets are the pure core in reports/aging.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "auth/current_user.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/alerts_clock.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "platform/http/json_io.hpp"
#include "reports/aging.hpp"
#include "reports/debt/handlers.hpp"
#include "reports/debt/queries.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::debt_reports_api {

using core::row_f64;
using core::row_i32;
using core::row_i64;
using core::row_opt_i64;
using core::row_string;

namespace {

// The three reads in one snapshot (a document saved meanwhile is in all of
// them or in none), at once on the free connections.
std::vector<reports::AgingRow> load_aging_rows(db::Pool& pool, const queries::AgingSql& sql, std::int64_t now) {
    // The results come back in the order the statements are listed here, and the three loops below
    // pick them by index: 0 partners, 1 open orders, 2 other debt. Reordering one side means
    // reordering the other.
    const auto got =
        db::run_in_one_snapshot(pool, {{sql.partners, sql.partner_params}, {sql.open_orders}, {sql.other_debt}});
    // These structs are filled by position, so the values must follow the field order; two amounts
    // swapped would still compile. The two dates are read as optionals because either may be null.
    std::vector<reports::AgingPartner> partners;
    for (const auto& r : got[0])
        partners.push_back({row_string(r, "id"), row_string(r, "code"), row_string(r, "name"),
                            row_i32(r, "credit_days"), row_f64(r, "opening_balance"),
                            row_opt_i64(r, "opening_balance_date"), row_opt_i64(r, "created_at"),
                            row_f64(r, "net_debt")});
    // Orders and other debts stay flat lists, each row naming its partner by party_id; nothing is
    // grouped or summed here, that is left to build_aging_rows.
    std::vector<reports::AgingOpenOrder> orders;
    for (const auto& r : got[1])
        orders.push_back({row_string(r, "party_id"), row_string(r, "order_id"), row_string(r, "order_no"),
                          row_i64(r, "order_date"), row_f64(r, "remaining")});
    std::vector<reports::AgingOtherDebt> others;
    for (const auto& r : got[2])
        others.push_back(
            {row_string(r, "party_id"), row_string(r, "doc_no"), row_i64(r, "doc_date"), row_f64(r, "amount")});
    // One `now` serves the whole answer, so all partners are aged against the same instant.
    return reports::build_aging_rows(partners, orders, others, now);
}

// The answer written as text as the rows come, members in name order and
// every amount to the whole dong, as the answer's tree of JSON values gave
// it: five thousand partners with a hundred thousand open orders between
// them never become that tree.
enum class AgingMember : std::uint8_t {
    // An enumerator only picks a branch of the switch in aging_answer; its place here does not set
    // the output order. A new member needs an entry in `members` and a case in that switch, or its
    // name is written with no value after it.
    code,
    id,
    name,
    credit_days,
    d_0_30,
    d_30_60,
    d_60_90,
    d_90_plus,
    in_term,
    invoices,
    total,
    undated
};

// Rounds before writing, so 500.6 goes out as 501.0 and 1000.4 as 1000.0. Each amount is rounded
// alone, so printed buckets need not add up exactly to the printed total.
void aging_amount(std::string& out, double x) { core::json_detail::write_number(out, core::round_whole_dong(x)); }

// Writes one "name":"text" pair without a comma on either side; the caller places the separators.
void aging_text(std::string& out, std::string_view name, std::string_view text) {
    core::json_detail::write_string(out, name);
    out += ':';
    core::json_detail::write_string(out, text);
}

// Writes the inside of one invoice object; the braces come from aging_answer. The names are in
// alphabetical order by hand, so a new one must be put in its place here. An invoice without
// overdue days, such as an undated opening balance, gets null and not 0.
void aging_invoice(std::string& out, const reports::AgingInvoice& inv) {
    aging_text(out, "bucket", inv.bucket);
    out += ",\"due_at\":" + std::to_string(inv.due_at) + ",\"order_date\":" + std::to_string(inv.order_date) + ',';
    aging_text(out, "order_id", inv.order_id);
    out += ',';
    aging_text(out, "order_no", inv.order_no);
    out += ",\"overdue_days\":" + (inv.overdue_days ? std::to_string(*inv.overdue_days) : std::string("null"));
    out += ",\"remaining\":";
    aging_amount(out, inv.remaining);
}

// Serves both sides: `prefix` ("customer" or "supplier") only changes the names of the code, id
// and name members.
http::Response aging_answer(const std::vector<reports::AgingRow>& rows, std::string_view prefix) {
    const std::string p(prefix);
    std::vector<std::pair<std::string, AgingMember>> members = {
        {p + "_code", AgingMember::code},  {p + "_id", AgingMember::id},
        {p + "_name", AgingMember::name},  {"credit_days", AgingMember::credit_days},
        {"d_0_30", AgingMember::d_0_30},   {"d_30_60", AgingMember::d_30_60},
        {"d_60_90", AgingMember::d_60_90}, {"d_90_plus", AgingMember::d_90_plus},
        {"in_term", AgingMember::in_term}, {"invoices", AgingMember::invoices},
        {"total", AgingMember::total},     {"undated", AgingMember::undated},
    };
    // Sorted at run time because the prefix moves three members: customer_code comes right after
    // credit_days, while supplier_code comes after invoices. The sort is done once and its order
    // is reused for each row.
    std::sort(members.begin(), members.end());
    std::string out = "{\"data\":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (r) out += ',';
        for (std::size_t m = 0; m < members.size(); ++m) {
            // The first member opens the object and later ones are preceded by a comma, so
            // `members` must not be empty.
            out += m ? ',' : '{';
            core::json_detail::write_string(out, members[m].first);
            out += ':';
            switch (members[m].second) {
                case AgingMember::code: core::json_detail::write_string(out, row.code); break;
                case AgingMember::id: core::json_detail::write_string(out, row.id); break;
                case AgingMember::name: core::json_detail::write_string(out, row.name); break;
                case AgingMember::credit_days: out += std::to_string(row.credit_days); break;
                case AgingMember::d_0_30: aging_amount(out, row.d_0_30); break;
                case AgingMember::d_30_60: aging_amount(out, row.d_30_60); break;
                case AgingMember::d_60_90: aging_amount(out, row.d_60_90); break;
                case AgingMember::d_90_plus: aging_amount(out, row.d_90_plus); break;
                case AgingMember::in_term: aging_amount(out, row.in_term); break;
                case AgingMember::total: aging_amount(out, row.total); break;
                case AgingMember::undated: aging_amount(out, row.undated); break;
                case AgingMember::invoices:
                    out += '[';
                    // A row without invoices still gets an empty array.
                    for (std::size_t i = 0; i < row.invoices.size(); ++i) {
                        out += i ? ",{" : "{";
                        aging_invoice(out, row.invoices[i]);
                        out += '}';
                    }
                    out += ']';
                    break;
            }
        }
        out += '}';
    }
    // With no rows at all the text is {"data":[]}.
    out += "]}";
    return http::json_text_response(200, std::move(out));
}

}  // namespace

// GET /api/reports/customer-aging
http::Response customer_aging_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    // Parsed for its checks alone; the result is dropped.
    http::query_params<reports::AgingQuery>(req);  // `buckets` is accepted and changes nothing
    const std::int64_t now = core::unix_now_seconds();
    // A user who may see all sales passes no id and gets every partner's debt; another user's id
    // narrows the partners to his own customers.
    const auto sql = queries::customer_aging_sql(
        permissions::can_view_all_sales(*st.pool, user.id()) ? std::nullopt : std::optional<std::string>(user.id()));
    return aging_answer(load_aging_rows(*st.pool, sql, now), "customer");
}

// GET /api/reports/supplier-aging
http::Response supplier_aging_report(const state::AppState& st, http::Request& req) {
    // The user is required but not used further: supplier debt is not narrowed per user, so the
    // SQL below takes no id.
    auth::require_user(st, req);
    http::query_params<reports::AgingQuery>(req);
    const std::int64_t now = core::unix_now_seconds();
    const auto sql = queries::supplier_aging_sql();
    return aging_answer(load_aging_rows(*st.pool, sql, now), "supplier");
}

}  // namespace mervane::handlers::debt_reports_api
