// The cash book: money in and out of the cash and bank accounts over a
// window, from the balance before it, with a running balance per movement.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

#include "auth/current_user.hpp"
#include "documents/accounts/account_rules.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

constexpr std::string_view kCashBookRefusal =
    "Bạn không có quyền xem sổ quỹ (cần quyền xem Phiếu thu/Phiếu chi). Liên hệ chủ cửa hàng nếu cần.";

// The stored role decides, not the token's: sales staff never see the
// cash book; other roles need the view right on receipts or payments.
void require_cash_book_view(db::Pool& pool, const std::string& user_id) {
    std::optional<std::string> role;
    std::optional<bool> allowed;
    auto row = pool.acquire().query_opt("SELECT role FROM local_users WHERE id = $1", user_id);
    if (row) role = row->get<std::optional<std::string>>(0);
    if (role && *role != "admin" && *role != "owner" && *role != "sales") {
        allowed = pool.acquire()
                      .query_one("SELECT BOOL_OR(allowed) FROM role_permissions WHERE role = $1 AND feature IN "
                                 "('fin.receipts', 'fin.payments')",
                                 *role)
                      .get<std::optional<bool>>(0);
    }
    if (role && (*role == "admin" || *role == "owner")) return;
    if (allowed.value_or(false)) return;
    throw core::AppError::forbidden(std::string(kCashBookRefusal));
}

constexpr std::string_view kCashReceiptsSql =
    "SELECT r.id::TEXT AS id, 'receipt'::TEXT AS txn_type, r.receipt_date::BIGINT AS txn_date, r.receipt_no::TEXT AS "
    "doc_no, r.amount::FLOAT8 AS debit, 0::FLOAT8 AS credit, r.description::TEXT AS description, a.name::TEXT AS "
    "account_name, COALESCE(c.name, s.name)::TEXT AS entity_name FROM receipts r LEFT JOIN accounts a ON a.id = "
    "r.account_id LEFT JOIN customers c ON r.receipt_type = 'customer' AND c.id = r.entity_id LEFT JOIN suppliers s "
    "ON r.receipt_type = 'supplier' AND s.id = r.entity_id WHERE r.receipt_date >= $1 AND r.receipt_date <= $2";
constexpr std::string_view kCashPaymentsSql =
    "SELECT p.id::TEXT AS id, 'payment'::TEXT AS txn_type, p.payment_date::BIGINT AS txn_date, p.payment_no::TEXT AS "
    "doc_no, 0::FLOAT8 AS debit, p.amount::FLOAT8 AS credit, p.description::TEXT AS description, a.name::TEXT AS "
    "account_name, COALESCE(c.name, s.name)::TEXT AS entity_name FROM payments p LEFT JOIN accounts a ON a.id = "
    "p.account_id LEFT JOIN customers c ON p.payment_type = 'customer' AND c.id = p.entity_id LEFT JOIN suppliers s "
    "ON p.payment_type = 'supplier' AND s.id = p.entity_id WHERE p.payment_date >= $1 AND p.payment_date <= $2";
constexpr std::string_view kCashTransfersInSql =
    "SELECT t.id::TEXT AS id, 'transfer_in'::TEXT AS txn_type, t.transfer_date::BIGINT AS txn_date, "
    "t.transfer_no::TEXT AS doc_no, t.amount::FLOAT8 AS debit, 0::FLOAT8 AS credit, t.description::TEXT AS "
    "description, ta.name::TEXT AS account_name, fa.name::TEXT AS entity_name FROM internal_transfers t LEFT JOIN "
    "accounts ta ON ta.id = t.to_account_id LEFT JOIN accounts fa ON fa.id = t.from_account_id WHERE "
    "t.transfer_date >= $1 AND t.transfer_date <= $2 AND t.to_account_id = $3";
constexpr std::string_view kCashTransfersOutSql =
    "SELECT t.id::TEXT AS id, 'transfer_out'::TEXT AS txn_type, t.transfer_date::BIGINT AS txn_date, "
    "t.transfer_no::TEXT AS doc_no, 0::FLOAT8 AS debit, t.amount::FLOAT8 AS credit, t.description::TEXT AS "
    "description, fa.name::TEXT AS account_name, ta.name::TEXT AS entity_name FROM internal_transfers t LEFT JOIN "
    "accounts fa ON fa.id = t.from_account_id LEFT JOIN accounts ta ON ta.id = t.to_account_id WHERE "
    "t.transfer_date >= $1 AND t.transfer_date <= $2 AND t.from_account_id = $3";

boost::json::value cash_nullable(const std::optional<std::string>& t) {
    return t ? boost::json::value(*t) : boost::json::value(nullptr);
}

// The balance before the window. A failed read is a failed report: a wrong
// opening balance would shift every running balance after it.
double cash_opening_balance(db::Pool& pool, const std::optional<std::string>& account, std::int64_t from) {
    // The shop-wide opening adds every fund's; transfers between two funds
    // cancel out in it.
    const std::string balances = accounts::account_balances_sql("$1");
    auto row = account ? pool.acquire().query_opt("SELECT balance FROM " + balances + " b WHERE b.account_id = $2", from,
                                                  *account)
                       : pool.acquire().query_opt("SELECT COALESCE(SUM(balance), 0)::FLOAT8 FROM " + balances + " b", from);
    return row ? row->get<double>(0) : 0.0;  // an account that does not exist has no balance
}

double cash_amount(const boost::json::object& row, std::string_view key) {
    const auto* v = row.if_contains(key);
    if (!v) return 0;
    if (v->is_double()) return v->get_double();
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    return 0;
}

}  // namespace

http::Response cash_book_report(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::AccountDateRangeQuery>(req);
    require_cash_book_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);
    const double opening = cash_opening_balance(*st.pool, q.account_id, from);

    std::vector<boost::json::object> rows;
    auto collect = [&](std::string_view sql) {
        db::ParamList params(from, to);
        if (q.account_id) params.add(*q.account_id);
        std::string text(sql);
        // With one account, each kind keeps that account's side only.
        if (q.account_id && (sql == kCashReceiptsSql || sql == kCashPaymentsSql))
            text += sql == kCashReceiptsSql ? " AND r.account_id = $3" : " AND p.account_id = $3";
        for (const auto& r : st.pool->acquire().run(text, params)) {
            boost::json::object o;
            o["account_name"] = cash_nullable(rv::row_opt_string(r, "account_name"));
            o["credit"] = rv::row_f64(r, "credit");
            o["debit"] = rv::row_f64(r, "debit");
            o["description"] = cash_nullable(rv::row_opt_string(r, "description"));
            o["doc_no"] = rv::row_string(r, "doc_no");
            o["entity_name"] = cash_nullable(rv::row_opt_string(r, "entity_name"));
            o["id"] = rv::row_string(r, "id");
            o["txn_date"] = rv::row_i64(r, "txn_date");
            o["txn_type"] = rv::row_string(r, "txn_type");
            rows.push_back(std::move(o));
        }
    };
    collect(kCashReceiptsSql);
    collect(kCashPaymentsSql);
    if (q.account_id) {
        collect(kCashTransfersInSql);
        collect(kCashTransfersOutSql);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const boost::json::object& a, const boost::json::object& b) {
        auto date = [](const boost::json::object& o) -> std::int64_t {
            const auto* v = o.if_contains("txn_date");
            return v && v->is_int64() ? v->get_int64() : 0;
        };
        return date(a) < date(b);
    });
    double balance = opening;
    double total_debit = 0;
    double total_credit = 0;
    boost::json::array data;
    data.reserve(rows.size());
    for (auto& o : rows) {
        double debit = cash_amount(o, "debit");
        double credit = cash_amount(o, "credit");
        balance = (debit - credit) + balance;
        o["running_balance"] = balance;
        total_debit += debit;
        total_credit += credit;
        data.push_back(std::move(o));
    }
    boost::json::object answer;
    answer["closing_balance"] = (total_debit + opening) - total_credit;
    answer["data"] = std::move(data);
    answer["opening_balance"] = opening;
    answer["total_credit"] = total_credit;
    answer["total_debit"] = total_debit;
    return http::json_value_response(rv::round_report_values(std::move(answer)));
}

}  // namespace mervane::handlers::reports_api
