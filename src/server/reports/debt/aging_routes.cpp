// Debt ageing: every partner's current debt split into age buckets, with
// the documents that explain it. The SQL lives here; the allocation and the
// buckets are the pure core in reports/aging.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "auth/current_user.hpp"
#include "money/debt/debt_sql.hpp"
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
#include "reports/report_queries.hpp"

namespace mervane::handlers::debt_reports_api {

using core::row_f64;
using core::row_i32;
using core::row_i64;
using core::row_opt_i64;
using core::row_string;

namespace {

struct AgingSql {
    std::string partners;  // may use the bound parameters below
    db::ParamList partner_params;
    std::string open_orders;
    std::string other_debt;
};

// The three reads in one snapshot (a document saved meanwhile is in all of
// them or in none), at once on the free connections.
std::vector<reports::AgingRow> load_aging_rows(db::Pool& pool, const AgingSql& sql, std::int64_t now) {
    const auto got =
        db::run_in_one_snapshot(pool, {{sql.partners, sql.partner_params}, {sql.open_orders}, {sql.other_debt}});
    std::vector<reports::AgingPartner> partners;
    for (const auto& r : got[0])
        partners.push_back({row_string(r, "id"), row_string(r, "code"), row_string(r, "name"),
                            row_i32(r, "credit_days"), row_f64(r, "opening_balance"),
                            row_opt_i64(r, "opening_balance_date"), row_opt_i64(r, "created_at"),
                            row_f64(r, "net_debt")});
    std::vector<reports::AgingOpenOrder> orders;
    for (const auto& r : got[1])
        orders.push_back({row_string(r, "party_id"), row_string(r, "order_id"), row_string(r, "order_no"),
                          row_i64(r, "order_date"), row_f64(r, "remaining")});
    std::vector<reports::AgingOtherDebt> others;
    for (const auto& r : got[2])
        others.push_back(
            {row_string(r, "party_id"), row_string(r, "doc_no"), row_i64(r, "doc_date"), row_f64(r, "amount")});
    return reports::build_aging_rows(partners, orders, others, now);
}

// The net debt comes from the set-based debt (one grouped scan per source
// table joined to the partners): the same figure as the per-partner debt
// expression, without running that expression once per partner. The rows
// come in code order: the answer keeps it among partners of equal overdue
// debt, whatever order the join happens to give (a restored shop's rows lie
// elsewhere on disk).
std::string aging_partner_sql(std::string_view table, std::string_view alias, const std::string& net_debt,
                              const std::string& joins, const std::string& where) {
    const std::string a(alias);
    // OFFSET 0 keeps the derived table whole: flattened, the planner copies
    // the net debt expression into the filter and evaluates it twice.
    return "SELECT * FROM (SELECT " + a + ".id::text AS id, " + a + ".code::text AS code, " + a +
           ".name::text AS name, " + a + ".credit_days::int4 AS credit_days, " + a +
           ".opening_balance::float8 AS opening_balance, " + a +
           ".opening_balance_date::int8 AS opening_balance_date, " + a + ".created_at::int8 AS created_at, (" +
           net_debt + ")::float8 AS net_debt FROM " + std::string(table) + " " + a + joins + where +
           " OFFSET 0) x WHERE x.net_debt > 0.01 ORDER BY x.code, x.id";
}

// The answer written as text as the rows come, members in name order and
// every amount to the whole dong, as the answer's tree of JSON values gave
// it: five thousand partners with a hundred thousand open orders between
// them never become that tree.
enum class AgingMember : std::uint8_t {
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

void aging_amount(std::string& out, double x) { core::json_detail::write_number(out, core::round_whole_dong(x)); }

void aging_text(std::string& out, std::string_view name, std::string_view text) {
    core::json_detail::write_string(out, name);
    out += ':';
    core::json_detail::write_string(out, text);
}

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
    std::sort(members.begin(), members.end());
    std::string out = "{\"data\":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (r) out += ',';
        for (std::size_t m = 0; m < members.size(); ++m) {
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
    out += "]}";
    return http::json_text_response(200, std::move(out));
}

}  // namespace

// GET /api/reports/customer-aging
http::Response customer_aging_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    http::query_params<reports::AgingQuery>(req);  // `buckets` is accepted and changes nothing
    const std::int64_t now = core::unix_now_seconds();
    AgingSql sql;
    std::string where;
    if (!permissions::can_view_all_sales(*st.pool, user.id())) {
        sql.partner_params.add(user.id());
        where = " WHERE c.sales_employee_id = $1";
    }
    const auto debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()});
    sql.partners = aging_partner_sql("customers", "c", debts.debts[0], debts.joins, where);
    sql.open_orders =
        "SELECT so.customer_id AS party_id, so.id AS order_id, so.order_no, so.order_date::int8 AS order_date,"
        " so.remaining::float8 AS remaining FROM sale_orders so WHERE so.remaining > 0.01"
        " ORDER BY so.order_date, so.created_at";
    // A mark needs a '#': the plain byte test spares most vouchers the
    // case-blind search.
    sql.other_debt =
        "SELECT * FROM (SELECT r.entity_id AS party_id, r.receipt_no AS doc_no, r.receipt_date::int8 AS doc_date,"
        " r.amount::float8 AS amount FROM receipts r WHERE r.receipt_type = 'customer'"
        " AND r.description LIKE '%#%' AND r.description ILIKE '%#TANGNO%'"
        " UNION ALL SELECT p.entity_id, p.payment_no, p.payment_date::int8, (" +
        debt::voucher_debt_amount_sql("p") + ")::float8 FROM payments p WHERE " + debt::customer_refund_payment_sql() +
        " AND (COALESCE(p.description, '') NOT LIKE '%#%' OR p.description NOT ILIKE '%#GIAMNO%')"
        " UNION ALL SELECT dn.customer_id, dn.netting_no, dn.netting_date::int8, (-" +
        std::string(debt::kBoundedNettingSql) +
        ")::float8"
        " FROM debt_nettings dn WHERE dn.customer_id IS NOT NULL AND dn.netted_amount < 0) od"
        " ORDER BY doc_date DESC";
    return aging_answer(load_aging_rows(*st.pool, sql, now), "customer");
}

// GET /api/reports/supplier-aging
http::Response supplier_aging_report(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    http::query_params<reports::AgingQuery>(req);
    const std::int64_t now = core::unix_now_seconds();
    AgingSql sql;
    const auto debts = debt::supplier_debt_set_sql({debt::DebtDateBound::none()});
    sql.partners = aging_partner_sql("suppliers", "s", debts.debts[0], debts.joins, "");
    sql.open_orders =
        "SELECT po.supplier_id AS party_id, po.id AS order_id, po.order_no, po.order_date::int8 AS order_date,"
        " po.remaining::float8 AS remaining FROM purchase_orders po WHERE po.remaining > 0.01"
        " ORDER BY po.order_date, po.created_at";
    sql.other_debt =
        "SELECT * FROM (SELECT p.entity_id AS party_id, p.payment_no AS doc_no, p.payment_date::int8 AS doc_date,"
        " p.amount::float8 AS amount FROM payments p WHERE p.payment_type = 'supplier'"
        " AND p.description LIKE '%#%' AND p.description ILIKE '%#TANGNO%'"
        " UNION ALL SELECT r.entity_id, r.receipt_no, r.receipt_date::int8, (" +
        debt::voucher_debt_amount_sql("r") + ")::float8 FROM receipts r WHERE " + debt::supplier_refund_receipt_sql() +
        " AND (COALESCE(r.description, '') NOT LIKE '%#%' OR r.description NOT ILIKE '%#GIAMNO%')"
        " UNION ALL SELECT dn.supplier_id, dn.netting_no, dn.netting_date::int8, (-" +
        std::string(debt::kBoundedNettingSql) +
        ")::float8"
        " FROM debt_nettings dn WHERE dn.supplier_id IS NOT NULL AND dn.customer_id IS NULL"
        " AND dn.netted_amount < 0) od ORDER BY doc_date DESC";
    return aging_answer(load_aging_rows(*st.pool, sql, now), "supplier");
}

}  // namespace mervane::handlers::debt_reports_api
