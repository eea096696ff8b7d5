// The cash book: money in and out of the cash and bank accounts over a
// window, from the balance before it, with a running balance per movement.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "auth/current_user.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/error.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/http/message.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/queries.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

constexpr db::NamedStatement kCashBookUserRole{"cash_book.user_role", "SELECT role FROM local_users WHERE id = $1"};
// BOOL_OR makes one row whatever it finds: true if either feature is allowed, null if the role has
// no entry for them. The null is why the caller reads an optional bool.
constexpr db::NamedStatement kCashBookVoucherViewAllowed{
    "cash_book.voucher_view_allowed", "SELECT BOOL_OR(allowed) FROM role_permissions WHERE role = $1 AND feature IN "
                                      "('fin.receipts', 'fin.payments')"};

constexpr std::string_view kCashBookRefusal =
    "Bạn không có quyền xem sổ quỹ (cần quyền xem Phiếu thu/Phiếu chi). Liên hệ chủ cửa hàng nếu cần.";

// All four movement statements share the same column aliases, since one loop reads them by name.
// Money in is debit, with credit fixed at 0. The type tests sit in the join conditions, so a
// receipt of another type stays listed with a null entity_name. The text must end inside its WHERE
// clause, because an account condition may be appended.
constexpr std::string_view kCashReceiptsSql =
    "SELECT r.id::TEXT AS id, 'receipt'::TEXT AS txn_type, r.receipt_date::BIGINT AS txn_date, r.receipt_no::TEXT AS "
    "doc_no, r.amount::FLOAT8 AS debit, 0::FLOAT8 AS credit, r.description::TEXT AS description, a.name::TEXT AS "
    "account_name, COALESCE(c.name, s.name)::TEXT AS entity_name FROM receipts r LEFT JOIN accounts a ON a.id = "
    "r.account_id LEFT JOIN customers c ON r.receipt_type = 'customer' AND c.id = r.entity_id LEFT JOIN suppliers s "
    "ON r.receipt_type = 'supplier' AND s.id = r.entity_id WHERE r.receipt_date >= $1 AND r.receipt_date <= $2";
// The mirror of the receipts statement: the amount goes to credit and debit is 0. Its table alias
// p is used by the condition appended later.
constexpr std::string_view kCashPaymentsSql =
    "SELECT p.id::TEXT AS id, 'payment'::TEXT AS txn_type, p.payment_date::BIGINT AS txn_date, p.payment_no::TEXT AS "
    "doc_no, 0::FLOAT8 AS debit, p.amount::FLOAT8 AS credit, p.description::TEXT AS description, a.name::TEXT AS "
    "account_name, COALESCE(c.name, s.name)::TEXT AS entity_name FROM payments p LEFT JOIN accounts a ON a.id = "
    "p.account_id LEFT JOIN customers c ON p.payment_type = 'customer' AND c.id = p.entity_id LEFT JOIN suppliers s "
    "ON p.payment_type = 'supplier' AND s.id = p.entity_id WHERE p.payment_date >= $1 AND p.payment_date <= $2";
// Seen from the receiving account: account_name is that account and entity_name the one the money
// came from. $3 is part of the text, so this runs only when an account is given.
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

// The stored role decides, not the token's: sales staff never see the
// cash book; other roles need the view right on receipts or payments.
void require_cash_book_view(db::Pool& pool, const std::string& user_id) {
    // Both stay empty unless a read fills them, and empty means refusal. An unknown user or a null
    // role therefore ends at the throw.
    std::optional<std::string> role;
    std::optional<bool> allowed;
    auto row = pool.acquire().query_opt(kCashBookUserRole, user_id);
    if (row) role = row->get<std::optional<std::string>>(0);
    // Sales is left out of the lookup on purpose: allowed stays empty for it, so even a granted
    // voucher right in role_permissions does not open the book. Admin and owner skip the lookup
    // because they pass without it.
    if (role && *role != "admin" && *role != "owner" && *role != "sales") {
        allowed = pool.acquire().query_one(kCashBookVoucherViewAllowed, *role).get<std::optional<bool>>(0);
    }
    if (role && (*role == "admin" || *role == "owner")) return;
    if (allowed.value_or(false)) return;
    throw core::AppError::forbidden(std::string(kCashBookRefusal));
}

// One movement of the window as its statement gives it.
struct CashRow {
    std::optional<std::string> account_name;
    // Money out; debit is money in. Each statement fixes one of the two at 0, so a row moves the
    // balance one way.
    double credit = 0;
    double debit = 0;
    std::optional<std::string> description;
    std::string doc_no;
    std::optional<std::string> entity_name;
    std::string id;
    std::int64_t txn_date = 0;
    std::string txn_type;
};

// A stored value of another type reads as absent, as in every report.
template <class T> std::optional<T> cash_column(const db::Row& row, int index) {
    if (row.is_null(index)) return std::nullopt;
    // Only db::Error is turned into an absent value; any other exception still ends the request.
    try {
        return row.get<T>(index);
    } catch (const db::Error&) {
        return std::nullopt;
    }
}

// Absent text is written as a bare null, which keeps it apart from an empty string.
void cash_text(std::string& out, const std::optional<std::string>& t) {
    if (t)
        core::json_detail::write_string(out, *t);
    else
        out += "null";
}

// Writes the name and colon only; the caller places the commas between members.
void cash_member(std::string& out, std::string_view name) {
    core::json_detail::write_string(out, name);
    out += ':';
}

// The answer's text, its members in byte order of their names as every
// answer lists them.
std::string cash_book_text(const std::vector<CashRow>& rows, double opening) {
    std::string out;
    out.reserve(64 + rows.size() * 256);
    // The balance and both totals add up the unrounded amounts. Rounding is applied only to the
    // copy being written, so it never carries over into the next row.
    double balance = opening;
    double total_debit = 0;
    double total_credit = 0;
    // The rows are built in their own buffer because closing_balance comes before data in the
    // answer, yet needs the totals of every row.
    std::string data;
    data.reserve(rows.size() * 256);
    data += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CashRow& r = rows[i];
        // Relies on rows already being in date order. From an opening 1000, a debit of 300 shows
        // 1300 and a following credit of 500 shows 800.
        balance = (r.debit - r.credit) + balance;
        total_debit += r.debit;
        total_credit += r.credit;
        if (i) data += ',';
        data += '{';
        cash_member(data, "account_name");
        cash_text(data, r.account_name);
        data += ',';
        cash_member(data, "credit");
        core::json_detail::write_number(data, core::round_whole_dong(r.credit));
        data += ',';
        cash_member(data, "debit");
        core::json_detail::write_number(data, core::round_whole_dong(r.debit));
        data += ',';
        cash_member(data, "description");
        cash_text(data, r.description);
        data += ',';
        cash_member(data, "doc_no");
        core::json_detail::write_string(data, r.doc_no);
        data += ',';
        cash_member(data, "entity_name");
        cash_text(data, r.entity_name);
        data += ',';
        cash_member(data, "id");
        core::json_detail::write_string(data, r.id);
        data += ',';
        cash_member(data, "running_balance");
        core::json_detail::write_number(data, core::round_whole_dong(balance));
        data += ',';
        cash_member(data, "txn_date");
        core::json_detail::write_value(data, r.txn_date);
        data += ',';
        cash_member(data, "txn_type");
        core::json_detail::write_string(data, r.txn_type);
        data += '}';
    }
    data += ']';
    out += '{';
    cash_member(out, "closing_balance");
    // Worked out from the totals, so it holds without rows too, where it equals the opening
    // balance. For the example above: (300 + 1000) - 500 = 800.
    core::json_detail::write_number(out, core::round_whole_dong((total_debit + opening) - total_credit));
    out += ',';
    cash_member(out, "data");
    out += data;
    out += ',';
    cash_member(out, "opening_balance");
    core::json_detail::write_number(out, core::round_whole_dong(opening));
    out += ',';
    cash_member(out, "total_credit");
    core::json_detail::write_number(out, core::round_whole_dong(total_credit));
    out += ',';
    cash_member(out, "total_debit");
    core::json_detail::write_number(out, core::round_whole_dong(total_debit));
    out += '}';
    return out;
}

}  // namespace

// Checks the right to view before reading any figure, takes the balance before the window, gathers
// the movements kind by kind, sorts them by date and writes the text with its running balance.
http::Response cash_book_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::AccountDateRangeQuery>(req);
    require_cash_book_view(*st.pool, user.id());
    // A missing start date means from 0, a missing end date means up to kOpenEnd. Both ends are
    // inclusive in the movement statements.
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);
    const double opening = queries::cash_opening_balance(*st.pool, q.account_id, from);

    std::vector<CashRow> rows;
    // Runs one movement statement and appends its rows to the shared list, unsorted.
    auto collect = [&](std::string_view sql) {
        // The order of adding is the numbering in the SQL: from is $1, to is $2, and the account,
        // only when given, is $3.
        db::ParamList params(from, to);
        if (q.account_id) params.add(*q.account_id);
        std::string text(sql);
        // With one account, each kind keeps that account's side only.
        if (q.account_id && (sql == kCashReceiptsSql || sql == kCashPaymentsSql))
            text += sql == kCashReceiptsSql ? " AND r.account_id = $3" : " AND p.account_id = $3";
        // The one name covers six different texts: receipts and payments with or without the
        // account condition, and the two transfer statements.
        auto result = st.pool->acquire().run(db::NamedStatement::shaped("cash_book.rows", text), params);
        // Must come before result[0], as an empty result has no first row to take the column
        // positions from.
        if (result.empty()) return;
        const db::Row first = result[0];
        const int id = first.column_index("id"), txn_type = first.column_index("txn_type"),
                  txn_date = first.column_index("txn_date"), doc_no = first.column_index("doc_no"),
                  debit = first.column_index("debit"), credit = first.column_index("credit"),
                  description = first.column_index("description"), account_name = first.column_index("account_name"),
                  entity_name = first.column_index("entity_name");
        rows.reserve(rows.size() + result.size());
        for (const auto& r : result) {
            CashRow row;
            row.account_name = cash_column<std::string>(r, account_name);
            // An unreadable amount counts as 0, so the movement stays listed but leaves the
            // balance unchanged.
            row.credit = cash_column<double>(r, credit).value_or(0.0);
            row.debit = cash_column<double>(r, debit).value_or(0.0);
            row.description = cash_column<std::string>(r, description);
            row.doc_no = cash_column<std::string>(r, doc_no).value_or(std::string());
            row.entity_name = cash_column<std::string>(r, entity_name);
            row.id = cash_column<std::string>(r, id).value_or(std::string());
            row.txn_date = cash_column<std::int64_t>(r, txn_date).value_or(0);
            row.txn_type = cash_column<std::string>(r, txn_type).value_or(std::string());
            rows.push_back(std::move(row));
        }
    };
    collect(kCashReceiptsSql);
    collect(kCashPaymentsSql);
    // Over all accounts together a transfer takes out what it puts in, so it is left out. Its
    // statements also need $3, which is bound only when an account is given.
    if (q.account_id) {
        collect(kCashTransfersInSql);
        collect(kCashTransfersOutSql);
    }
    // Movements with the same txn_date keep the order of the collect calls: receipts, payments,
    // transfers in, transfers out. An unstable sort could shuffle them and change the running
    // balances shown between them, though not the closing one.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CashRow& a, const CashRow& b) { return a.txn_date < b.txn_date; });
    return http::json_text_response(200, cash_book_text(rows, opening));
}

}  // namespace mervane::handlers::reports_api
