// Debt statements of one customer or supplier over a range: the opening
// debt, every document that moved it with the balance after it, and the
// closing debt. Orders, their lines, their returns and the return lines are
// each read in one statement for the whole range, never one per order.
#include <boost/json/value.hpp>

#include <unordered_map>

#include "auth/current_user.hpp"
#include "engines/debt/debt_sql.hpp"
#include "engines/debt/debt_tags.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "reports/debt/handlers.hpp"
#include "reports/report_queries.hpp"
#include "reports/statements.hpp"

namespace mervane::handlers::debt_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_opt_string;
using core::row_string;
using reports::statement_number;
using reports::StatementEntry;

namespace {

// The column can be NULL, so the handler reads it as an optional: no row means no such customer,
// while a row holding NULL is a customer without a sales employee.
constexpr db::NamedStatement kDebtStatementsCustomerSalesEmployee{
    "debt_statements.customer_sales_employee", "SELECT sales_employee_id FROM customers WHERE id = $1"};
// A deposit use is dated by the order it was applied to, not by the deposit, so it falls in the
// same period as that order. A deposit taken in May and applied to a June order shows up in the
// June statement.
constexpr db::NamedStatement kDebtStatementsCustomerDepositUses{
    "debt_statements.customer_deposit_uses",
    "SELECT so.order_date::int8 AS order_date, so.order_no, d.deposit_no,"
    " sda.amount::float8 AS amount FROM sale_deposit_apps sda"
    " JOIN sale_orders so ON sda.sale_order_id = so.id"
    " LEFT JOIN deposits d ON sda.deposit_id = d.id"
    " WHERE so.customer_id = $1 AND so.order_date >= $2 AND so.order_date <= $3"};

// The largest 64-bit integer stands in for a missing end date, so the `<= $3` tests hold for any
// date and the queries need no second form without an upper bound.
constexpr std::int64_t kStatementOpenEnd = 9'223'372'036'854'775'807;

// What differs between the sale and the purchase side, so that one set of loaders serves both. The
// table and column names are pasted into SQL text and must stay constants of the program; values
// from a request go through $1 to $3 instead. `kind` also decides whether fees are read and is
// passed on to the shared return functions.
struct StatementSide {
    std::string_view kind;        // "sale" or "purchase"
    std::string_view orders;      // sale_orders / purchase_orders
    std::string_view party;       // customer_id / supplier_id
    std::string_view items;       // sale_order_items / purchase_order_items
    std::string_view item_order;  // sale_order_id / purchase_order_id
    std::string_view returns;     // sale_returns / purchase_returns
    std::string_view ret_lines;   // sale_return_items / purchase_return_items
    std::string_view ret_key;     // sale_return_id / purchase_return_id
    std::string_view ret_price;   // unit_price / cost_price
    // The header strings become the type and label of an order's row, and item_type the type of
    // its product lines.
    const char* header_type;
    const char* header_label;
    const char* item_type;
};

// Filled by position, so a new field in StatementSide must be added at the same place in both
// constants. Most fields are string views, and two swapped names would still compile and fail only
// when the query runs.
constexpr StatementSide kSaleSide{"sale",          "sale_orders",  "customer_id",       "sale_order_items",
                                  "sale_order_id", "sale_returns", "sale_return_items", "sale_return_id",
                                  "unit_price",    "sale_header",  "Bán hàng",          "sale_item"};
// Return lines take their price from cost_price here, where the sale side reads unit_price.
constexpr StatementSide kPurchaseSide{
    "purchase",         "purchase_orders",       "supplier_id",        "purchase_order_items", "purchase_order_id",
    "purchase_returns", "purchase_return_items", "purchase_return_id", "cost_price",           "purchase_header",
    "Mua hàng",         "purchase_item"};

// Joins the pieces in order with nothing between them, so each piece brings its own spaces. The
// parts are views: a temporary string in the braces lives until the call's full expression ends,
// which is long enough because the result is a copy.
std::string side_sql(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

// Fetches the lines of many returns in one query and groups them by return id. A return without
// lines, or whose products are gone from the products table, gets no key at all, so look ids up
// with find and treat a miss as no lines.
std::unordered_map<std::string, std::vector<reports::StatementReturnLine>>
load_return_lines(db::Session& c, const StatementSide& side, const std::vector<std::string>& return_ids) {
    std::unordered_map<std::string, std::vector<reports::StatementReturnLine>> lines;
    // With no ids the answer is known to be empty, so the query is spared.
    if (return_ids.empty()) return lines;
    for (const auto& r :
         c.query(db::NamedStatement::shaped(
                     "debt_statements.return_lines",
                     side_sql({"SELECT i.", side.ret_key,
                               " AS return_id, p.code AS product_code,"
                               " p.name AS product_name, i.quantity::float8 AS quantity, i.",
                               side.ret_price, "::float8 AS price, i.line_total::float8 AS line_total FROM ",
                               side.ret_lines, " i JOIN products p ON p.id = i.product_id WHERE i.", side.ret_key,
                               " = ANY($1::text[])"})),
                 return_ids))
        lines[row_string(r, "return_id")].push_back({row_string(r, "product_code"), row_string(r, "product_name"),
                                                     row_f64(r, "quantity"), row_f64(r, "price"),
                                                     row_f64(r, "line_total")});
    return lines;
}

// The party's orders of the range, each with its lines and returns.
struct StatementOrder {
    // Built by position in load_statement_orders. The two vectors start empty and are filled by
    // load_order_lines_and_returns, which must run before they are read.
    std::string id, no;
    std::int64_t date;
    double total;
    std::vector<boost::json::object> details;
    std::vector<reports::StatementReturn> returns;
};

// The three members are tied by position: the order at place k has its fees at k*3 to k*3+2, so
// the order at place 2 owns fees[6], fees[7] and fees[8]. Sorting or erasing orders after loading
// would break both the fees and the index.
struct StatementOrders {
    std::vector<StatementOrder> orders;
    std::vector<double> fees;                            // three per order, sale side only
    std::unordered_map<std::string, std::size_t> index;  // order id -> its place in orders
};

// Reads the order heads only, by date and then number. Both ends of the range count: an order
// dated exactly `from` or `to` is included.
StatementOrders load_statement_orders(db::Session& c, const StatementSide& side, const std::string& party_id,
                                      std::int64_t from, std::int64_t to) {
    StatementOrders got;
    for (const auto& r :
         c.query(db::NamedStatement::shaped(
                     "debt_statements.orders",
                     side_sql({"SELECT id, order_no, order_date::int8 AS order_date, total::float8 AS total",
                               side.kind == "sale" ? ", extra_fee_1::float8 AS f1, extra_fee_2::float8 AS f2,"
                                                     " extra_fee_3::float8 AS f3"
                                                   : "",
                               " FROM ", side.orders, " WHERE ", side.party,
                               " = $1 AND order_date >= $2 AND order_date <= $3 ORDER BY order_date, order_no"})),
                 party_id, from, to)) {
        // Taken before the push, the size is the place the new order is about to get.
        got.index[row_string(r, "id")] = got.orders.size();
        got.orders.push_back(
            {row_string(r, "id"), row_string(r, "order_no"), row_i64(r, "order_date"), row_f64(r, "total"), {}, {}});
        // Must follow the same test as the SELECT above: f1 to f3 exist in the result on the sale
        // side only. Zero fees are stored too, since skipping one would shift the fees of the
        // orders after it.
        if (side.kind == "sale")
            for (const char* f : {"f1", "f2", "f3"}) got.fees.push_back(row_f64(r, f));
    }
    return got;
}

// Each order's lines (as detail rows) and its returns.
void load_order_lines_and_returns(db::Session& c, const StatementSide& side, StatementOrders& got) {
    // The ids go out as one array parameter, so both queries below run once however many orders
    // the range holds.
    std::vector<std::string> ids;
    for (const auto& o : got.orders) ids.push_back(o.id);
    if (ids.empty()) return;
    // Sorting by order and then sort_order makes each order's lines arrive in their own sequence,
    // and appending them to details keeps it.
    for (const auto& r :
         c.query(db::NamedStatement::shaped(
                     "debt_statements.order_lines",
                     side_sql({"SELECT x.", side.item_order,
                               " AS order_id, p.code AS product_code,"
                               " p.name AS product_name, x.unit, x.quantity::float8 AS quantity,"
                               " x.unit_price::float8 AS unit_price, x.line_total::float8 AS line_total"
                               " FROM ",
                               side.items, " x JOIN products p ON p.id = x.product_id WHERE x.", side.item_order,
                               " = ANY($1::text[]) ORDER BY x.", side.item_order, ", x.sort_order"})),
                 ids)) {
        boost::json::object d;
        d["amount"] = statement_number(row_f64(r, "line_total"));
        d["label"] = row_string(r, "product_name");
        d["quantity"] = statement_number(row_f64(r, "quantity"));
        d["type"] = side.item_type;
        d["unit"] = row_string(r, "unit");
        d["unit_price"] = statement_number(row_f64(r, "unit_price"));
        d["voucher_no"] = row_string(r, "product_code");
        // The query asks only for ids taken from `got`, so the lookup finds its order; `at` would
        // throw for an unknown id, where operator[] would quietly file the line under order 0.
        got.orders[got.index.at(row_string(r, "order_id"))].details.push_back(std::move(d));
    }
    // Returns are picked by their order and not by their own date, so some may be dated outside
    // the range. append_orders_and_returns passes the range on to have them sorted out. A NULL
    // ky_tra is read as false.
    for (const auto& r :
         c.query(db::NamedStatement::shaped("debt_statements.order_returns",
                                            side_sql({"SELECT id, ", side.item_order,
                                                      " AS order_id, return_no,"
                                                      " return_date::int8 AS return_date, total::float8 AS total,"
                                                      " COALESCE(ky_tra, FALSE) AS ky_tra FROM ",
                                                      side.returns, " WHERE ", side.item_order,
                                                      " = ANY($1::text[]) ORDER BY return_date, return_no"})),
                 ids))
        got.orders[got.index.at(row_string(r, "order_id"))].returns.push_back(
            {row_string(r, "id"), row_string(r, "return_no"), row_i64(r, "return_date"), row_f64(r, "total"),
             r.get<std::optional<bool>>("ky_tra").value_or(false)});
}

// Flagged returns of orders outside the range, dated inside it, each with
// its order's number.
std::vector<std::pair<reports::StatementReturn, std::string>>
load_own_period_returns(db::Session& c, const StatementSide& side, const std::string& party_id, std::int64_t from,
                        std::int64_t to) {
    // Orders inside the range are left out because their returns already come with the order, and
    // would otherwise be counted twice. For a range of 100 to 200, a flagged return dated 150 is
    // found here if its order is dated 50, but not if its order is dated 120.
    std::vector<std::pair<reports::StatementReturn, std::string>> own_period;
    for (const auto& r :
         c.query(db::NamedStatement::shaped(
                     "debt_statements.own_period_returns",
                     side_sql({"SELECT r.id, r.return_no, r.return_date::int8 AS return_date,"
                               " r.total::float8 AS total, o.order_no FROM ",
                               side.returns, " r JOIN ", side.orders, " o ON o.id = r.", side.item_order,
                               " WHERE r.ky_tra AND o.", side.party,
                               " = $1 AND r.return_date >= $2 AND r.return_date <= $3"
                               " AND (o.order_date < $2 OR o.order_date > $3) ORDER BY r.return_date, r.return_no"})),
                 party_id, from, to))
        own_period.push_back(
            {{row_string(r, "id"), row_string(r, "return_no"), row_i64(r, "return_date"), row_f64(r, "total"), true},
             row_string(r, "order_no")});
    return own_period;
}

// The order's fees above nothing, as detail rows (sale side only).
void add_order_fee_details(const StatementOrders& got, std::size_t k, const std::optional<std::string>& fee_setting,
                           StatementOrder& o) {
    // Appends to details that already hold the product lines, so the fees come after them.
    for (int i = 0; i < 3; ++i) {
        // Without stored fees the value is 0 and the loop adds nothing, so a purchase order passed
        // here would stay as it is.
        const double fee = got.fees.size() > k * 3 + i ? got.fees[k * 3 + i] : 0;
        // Written as a negation so that NaN is skipped along with zero and negative fees.
        if (!(fee > 0)) continue;
        boost::json::object d;
        d["amount"] = statement_number(fee);
        // Labels are numbered from 1: extra_fee_1 sits at i = 0.
        d["label"] = reports::fee_label(fee_setting, i + 1);
        d["type"] = "fee";
        d["voucher_no"] = "Phí phát sinh";
        o.details.push_back(std::move(d));
    }
}

// The orders of the range with their lines and returns, and the ky_tra
// returns of the range whose order lies outside it.
void append_orders_and_returns(db::Session& c, const StatementSide& side, const std::string& party_id,
                               std::int64_t from, std::int64_t to, std::vector<StatementEntry>& entries) {
    // The orders must be loaded first, as the lines and returns are filed into them through the
    // index.
    StatementOrders got = load_statement_orders(c, side, party_id, from, to);
    load_order_lines_and_returns(c, side, got);
    // An unreadable setting gives the default labels.
    std::optional<std::string> fee_setting;
    // Only sale orders have fees to label, so the purchase side does not read the shop settings.
    if (side.kind == "sale")
        fee_setting =
            mervane::shop_settings::ShopSettings::read(c).stored(mervane::shop_settings::Text::bh_extra_fee_labels);
    const auto own_period = load_own_period_returns(c, side, party_id, from, to);
    std::vector<std::string> return_ids;
    // Collects the returns whose lines are needed. A flagged return dated outside the range is
    // skipped, as it belongs to the period of its own date; an unflagged one is kept whatever its
    // date, as it goes with its order. For a range of 100 to 200 and a return dated 250, the
    // flagged one is left out and the unflagged one is loaded.
    for (const auto& o : got.orders)
        for (const auto& ret : o.returns)
            if (!(ret.ky_tra && (ret.return_date < from || ret.return_date > to))) return_ids.push_back(ret.id);
    // No id is added twice, because these returns belong to orders outside the range and the ones
    // above to orders inside it.
    for (const auto& [ret, no] : own_period) return_ids.push_back(ret.id);
    const auto lines = load_return_lines(c, side, return_ids);

    // Each order gives one header entry, with products and fees as its detail rows, followed by
    // the entries order_returns made for its returns. Fees have to be added before the details are
    // moved into the entry.
    for (std::size_t k = 0; k < got.orders.size(); ++k) {
        auto& o = got.orders[k];
        if (side.kind == "sale") add_order_fee_details(got, k, fee_setting, o);
        auto with_returns = reports::order_returns(side.kind, o.no, o.total, o.returns, lines, from, to);
        StatementEntry e;
        e.date = o.date;
        // The ranks given in this file are 0 for orders, 1 for applied deposits, 2 for vouchers, 3
        // for nettings and 4 for returns without an order. A new kind of entry needs a rank that
        // fits among them.
        e.rank = 0;
        e.sort_key = o.no;
        // The debt moves by the gross total that order_returns works out, not by o.total directly.
        // The row's amount uses the same figure, so the shown amount and the running balance
        // agree.
        e.delta = with_returns.gross_total;
        e.row["amount"] = statement_number(with_returns.gross_total);
        e.row["date"] = o.date;
        e.row["label"] = side.header_label;
        e.row["type"] = side.header_type;
        e.row["voucher_no"] = o.no;
        e.detail_rows = std::move(o.details);
        entries.push_back(std::move(e));
        for (auto& r : with_returns.entries) entries.push_back(std::move(r));
    }
    // Stands in for a return that has no key in `lines`. Being a const vector like the one in the
    // map, it lets the conditional below yield a reference and not a copy.
    static const std::vector<reports::StatementReturnLine> no_lines;
    for (const auto& [ret, no] : own_period) {
        auto it = lines.find(ret.id);
        entries.push_back(reports::return_entry(side.kind, ret, no, it == lines.end() ? no_lines : it->second));
    }
}

// Builds an entry for a document without detail rows. The amount is already signed by the caller,
// above zero when the debt grows and below when it shrinks, and serves as both the shown figure
// and the change of balance.
StatementEntry plain_entry(std::int64_t date, std::uint8_t rank, const std::string& no, const std::string& label,
                           const char* type, double amount) {
    StatementEntry e;
    e.date = date;
    e.rank = rank;
    e.sort_key = no;
    e.delta = amount;
    e.row["amount"] = statement_number(amount);
    e.row["date"] = date;
    e.row["label"] = label;
    e.row["type"] = type;
    e.row["voucher_no"] = no;
    return e;
}

// The vouchers that settle the party's debt, the refunds that move it back,
// the nettings and the returns made without an order: the same four reads on
// both sides, over the tables and labels the side names.
struct VoucherTable {
    // The table, its alias, and the names of its number, date and type columns.
    std::string_view table, alias, no, date, type;
};
// The aliases r and p are not free to change: the shared refund filters take no alias argument and
// are written for receipts as r and payments as p, as the ageing queries also use them.
constexpr VoucherTable kReceipts{"receipts", "r", "receipt_no", "receipt_date", "receipt_type"};
constexpr VoucherTable kPayments{"payments", "p", "payment_no", "payment_date", "payment_type"};

// The same two voucher tables serve both sides with their roles swapped, so the reading code needs
// no branch for customer or supplier.
struct PartyFlows {
    // Used in two ways: as the value compared with the voucher's type column, and with "_id" added
    // as the party column of nettings and returns.
    std::string_view party;  // customer / supplier (voucher type and netting column)
    VoucherTable settles;    // receipts from customers, payments to suppliers
    const char* settle_type;
    VoucherTable refunds;            // payments back to customers, receipts back from suppliers
    std::string (*refund_filter)();  // over the refund table's alias
    // Label of a refund whose description is missing or blank.
    const char* refund_blank_label;
    std::string_view returns, return_order;
    const char* orderless_label;
};

// For a customer, receipts bring the debt down and payments are refunds.
const PartyFlows kCustomerFlows{"customer",
                                kReceipts,
                                "receipt",
                                kPayments,
                                debt::customer_refund_payment_sql,
                                "Chi trả tiền cho khách",
                                "sale_returns",
                                "sale_order_id",
                                "Trả hàng (không theo đơn gốc)"};
// For a supplier the tables trade places: payments bring the debt down and receipts are refunds.
const PartyFlows kSupplierFlows{"supplier",
                                kPayments,
                                "payment",
                                kReceipts,
                                debt::supplier_refund_receipt_sql,
                                "NCC hoàn tiền",
                                "purchase_returns",
                                "purchase_order_id",
                                "Trả hàng NCC (không theo đơn gốc)"};

// Gives both voucher tables the same result columns, doc_no, doc_date, amount and description, so
// callers need not know which table was read. $1 is the party and $2 and $3 the range, both ends
// included. The filter lands between ANDs without brackets of its own, so a bare OR in it would
// escape the party and date tests. The amount carries no sign for its tag; the caller applies
// that.
std::string voucher_rows_sql(const VoucherTable& v, const std::string& filter) {
    const std::string a(v.alias);
    return side_sql({"SELECT ",
                     a,
                     ".",
                     v.no,
                     " AS doc_no, ",
                     a,
                     ".",
                     v.date,
                     "::int8 AS doc_date, (",
                     debt::voucher_debt_amount_sql(a),
                     ")::float8 AS amount, ",
                     a,
                     ".description FROM ",
                     v.table,
                     " ",
                     a,
                     " WHERE ",
                     a,
                     ".entity_id = $1 AND ",
                     filter,
                     " AND ",
                     a,
                     ".",
                     v.date,
                     " >= $2 AND ",
                     a,
                     ".",
                     v.date,
                     " <= $3"});
}

void append_vouchers_nettings_and_orderless_returns(db::Session& c, const PartyFlows& f, const std::string& party_id,
                                                    std::int64_t from, std::int64_t to,
                                                    std::vector<StatementEntry>& entries) {
    // On the customer side this starts as "r.receipt_type = 'customer' AND " and goes on with the
    // shared test of whether a voucher counts towards debt. The type test is needed because
    // entity_id alone does not say which kind of party it names.
    const std::string settle_filter = side_sql({f.settles.alias, ".", f.settles.type, " = '", f.party, "' AND "}) +
                                      debt::voucher_affects_debt_sql(f.settles.alias);
    for (const auto& r : c.query(db::NamedStatement::shaped("debt_statements.settling_vouchers",
                                                            voucher_rows_sql(f.settles, settle_filter)),
                                 party_id, from, to)) {
        // The tag in the description decides the direction. A receipt of 500000 from a customer
        // normally gives -500000, and with the #TANGNO mark +500000.
        const auto description = row_opt_string(r, "description");
        const double amount = row_f64(r, "amount");
        entries.push_back(plain_entry(row_i64(r, "doc_date"), 2, row_string(r, "doc_no"), description.value_or(""),
                                      f.settle_type, debt::has_tangno_tag(description) ? amount : -amount));
    }
    for (const auto& r : c.query(db::NamedStatement::shaped("debt_statements.refund_vouchers",
                                                            voucher_rows_sql(f.refunds, f.refund_filter())),
                                 party_id, from, to)) {
        // A refund's direction is also read from its description, through debt_tag_sign. That must
        // see the original text, so the substitute label for a blank description goes into the row
        // only.
        const auto description = row_opt_string(r, "description");
        const bool blank = !description || core::is_blank(*description);
        entries.push_back(plain_entry(row_i64(r, "doc_date"), 2, row_string(r, "doc_no"),
                                      blank ? std::string(f.refund_blank_label) : *description, "refund",
                                      row_f64(r, "amount") * reports::debt_tag_sign(description)));
    }
    // A netting of 200000 lowers the debt, hence the minus on the amount. The table needs the
    // alias dn, the one the shared bounded amount is used with in the ageing queries too.
    for (const auto& r :
         c.query(db::NamedStatement::shaped(
                     "debt_statements.nettings",
                     side_sql({"SELECT netting_no, netting_date::int8 AS netting_date, ", debt::kBoundedNettingSql,
                               "::float8 AS netted_amount FROM debt_nettings dn WHERE ", f.party,
                               "_id = $1 AND netting_date >= $2 AND netting_date <= $3"})),
                 party_id, from, to)) {
        const std::string no = row_string(r, "netting_no");
        entries.push_back(plain_entry(row_i64(r, "netting_date"), 3, no, reports::netting_label(no), "netting",
                                      -row_f64(r, "netted_amount")));
    }
    // Only returns whose order column is NULL are read, so none of them can also appear among the
    // returns loaded through an order. With no order to join, the party is found on the return
    // itself.
    for (const auto& r :
         c.query(db::NamedStatement::shaped(
                     "debt_statements.orderless_returns",
                     side_sql({"SELECT return_no, return_date::int8 AS return_date, total::float8 AS total"
                               " FROM ",
                               f.returns, " WHERE ", f.party, "_id = $1 AND ", f.return_order,
                               " IS NULL AND return_date >= $2 AND return_date <= $3"})),
                 party_id, from, to))
        entries.push_back(plain_entry(row_i64(r, "return_date"), 4, row_string(r, "return_no"), f.orderless_label,
                                      "return_no_order", -row_f64(r, "total")));
}

// Turns the collected entries into the answer. The entries arrive source by source, not by date;
// statement_balance_rows takes them with the opening debt and gives back the rows and the closing
// debt.
http::Response statement_answer(std::vector<StatementEntry> entries, std::int64_t from, std::int64_t to, double opening,
                                const char* party_key, const std::string& id, const std::string& code,
                                const std::string& name) {
    auto [rows, closing] = reports::statement_balance_rows(std::move(entries), from, to, opening);
    boost::json::object party;
    party["code"] = code;
    party["id"] = id;
    party["name"] = name;
    boost::json::object data;
    data["closing_balance"] = statement_number(closing);
    data[party_key] = std::move(party);
    data["entries"] = std::move(rows);
    // The range is returned as it was applied, so a request without dates gets back 0 and the
    // largest 64-bit integer.
    data["from"] = from;
    data["opening_balance"] = statement_number(opening);
    data["to"] = to;
    boost::json::object o;
    o["data"] = std::move(data);
    // Rounding comes last, over the finished answer, so the balances are worked out from unrounded
    // amounts.
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace

// GET /api/reports/customer-statement?entity_id=&from_date=&to_date=
http::Response customer_statement_report(const state::AppState& st, http::Request& req) {
    // The caller is checked before the query is parsed or a connection is taken.
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::EntityDateRangeQuery>(req);
    // A missing start date becomes 0 and a missing end date the open end, so the queries below can
    // bind both bounds in any case.
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kStatementOpenEnd);
    const std::string& id = q.entity_id;
    auto c = st.pool->acquire();
    // The statement answers its own refusal, also for a customer that does
    // not exist, so that it tells a limited caller nothing about others.
    if (const auto scope = permissions::SalesScope::of(*st.pool, user.id()); scope.limited()) {
        // `!owner` is tested first, as the row may be read only if it exists. An unlimited caller
        // skips this block and gets the not-found answer below for an unknown id.
        auto owner = c.query_opt(kDebtStatementsCustomerSalesEmployee, id);
        if (!owner || !scope.covers(owner->get<std::optional<std::string>>(0)))
            throw core::AppError::forbidden("Bạn chỉ xem được sao kê công nợ của khách mình phụ trách");
    }
    // The opening debt counts what lies before `from`, while the entries start at `from` itself.
    // With from = 100, a document dated 99 is in the opening debt and one dated 100 is an entry,
    // so none is counted twice or lost between them.
    auto head = c.query_opt(db::NamedStatement::shaped("debt_statements.customer_head",
                                                       "SELECT c.code, c.name, (" +
                                                           debt::customer_debt_sql(debt::DebtDateBound::before("$2")) +
                                                           ")::float8 AS opening FROM customers c WHERE c.id = $1"),
                            id, from);
    if (!head) throw core::AppError::not_found("Khách hàng không tồn tại (có thể đã bị xoá)");
    std::vector<StatementEntry> entries;
    append_orders_and_returns(c, kSaleSide, id, from, to, entries);
    // Deposits are a customer matter only, so this step has no supplier counterpart. Each use
    // lowers the debt, as the order's own entry carries its gross total.
    for (const auto& r : c.query(kDebtStatementsCustomerDepositUses, id, from, to))
        entries.push_back(plain_entry(row_i64(r, "order_date"), 1, row_string(r, "deposit_no"),
                                      "Cọc đã áp vào đơn " + row_string(r, "order_no"), "deposit_applied",
                                      -row_f64(r, "amount")));
    append_vouchers_nettings_and_orderless_returns(c, kCustomerFlows, id, from, to, entries);
    return statement_answer(std::move(entries), from, to, row_f64(*head, "opening"), "customer", id,
                            row_string(*head, "code"), row_string(*head, "name"));
}

// GET /api/reports/supplier-statement?entity_id=&from_date=&to_date=
http::Response supplier_statement_report(const state::AppState& st, http::Request& req) {
    // Only the login is checked and the user is not kept: the route asks for the finance right,
    // and suppliers have no sales employee to limit by.
    auth::require_user(st, req);
    auto q = http::query_params<reports::EntityDateRangeQuery>(req);
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kStatementOpenEnd);
    const std::string& id = q.entity_id;
    auto c = st.pool->acquire();
    // Split at `from` like the customer's opening debt: earlier documents go into this figure,
    // later ones into the entries.
    auto head = c.query_opt(db::NamedStatement::shaped("debt_statements.supplier_head",
                                                       "SELECT s.code, s.name, (" +
                                                           debt::supplier_debt_sql(debt::DebtDateBound::before("$2")) +
                                                           ")::float8 AS opening FROM suppliers s WHERE s.id = $1"),
                            id, from);
    // Checked before the other reads, as the answer needs the head's code, name and opening debt.
    if (!head) throw core::AppError::not_found("Nhà cung cấp không tồn tại (có thể đã bị xoá)");
    std::vector<StatementEntry> entries;
    // Two steps fill the entries here: purchase orders with their returns, then payments, refunds,
    // nettings and returns without an order. A new source of supplier debt must be added here and
    // to the shared debt expression alike, or the closing debt will no longer match the next
    // period's opening debt.
    append_orders_and_returns(c, kPurchaseSide, id, from, to, entries);
    append_vouchers_nettings_and_orderless_returns(c, kSupplierFlows, id, from, to, entries);
    return statement_answer(std::move(entries), from, to, row_f64(*head, "opening"), "supplier", id,
                            row_string(*head, "code"), row_string(*head, "name"));
}

}  // namespace mervane::handlers::debt_reports_api
