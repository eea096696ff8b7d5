// Debt statements of one customer or supplier over a range: the opening
// debt, every document that moved it with the balance after it, and the
// closing debt. Orders, their lines, their returns and the return lines are
// each read in one statement for the whole range, never one per order.
#include <boost/json/value.hpp>

#include <unordered_map>

#include "auth/current_user.hpp"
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
#include "reports/debt/queries.hpp"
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

constexpr std::int64_t kStatementOpenEnd = 9'223'372'036'854'775'807;

// One side of a statement: the party whose tables it reads, and how its
// orders are shown.
struct StatementSide {
    std::string_view kind;  // "sale" or "purchase"
    queries::StatementParty party;
    const char* header_type;
    const char* header_label;
    const char* item_type;
};

constexpr StatementSide kSaleSide{"sale", queries::StatementParty::customer, "sale_header", "Bán hàng", "sale_item"};
constexpr StatementSide kPurchaseSide{"purchase", queries::StatementParty::supplier, "purchase_header", "Mua hàng",
                                      "purchase_item"};

std::unordered_map<std::string, std::vector<reports::StatementReturnLine>>
load_return_lines(db::Session& c, const StatementSide& side, const std::vector<std::string>& return_ids) {
    std::unordered_map<std::string, std::vector<reports::StatementReturnLine>> lines;
    if (return_ids.empty()) return lines;
    for (const auto& r : queries::statement_return_lines(c, side.party, return_ids))
        lines[row_string(r, "return_id")].push_back({row_string(r, "product_code"), row_string(r, "product_name"),
                                                     row_f64(r, "quantity"), row_f64(r, "price"),
                                                     row_f64(r, "line_total")});
    return lines;
}

// The party's orders of the range, each with its lines and returns.
struct StatementOrder {
    std::string id, no;
    std::int64_t date;
    double total;
    std::vector<boost::json::object> details;
    std::vector<reports::StatementReturn> returns;
};

struct StatementOrders {
    std::vector<StatementOrder> orders;
    std::vector<double> fees;                            // three per order, sale side only
    std::unordered_map<std::string, std::size_t> index;  // order id -> its place in orders
};

StatementOrders load_statement_orders(db::Session& c, const StatementSide& side, const std::string& party_id,
                                      std::int64_t from, std::int64_t to) {
    StatementOrders got;
    for (const auto& r : queries::statement_orders(c, side.party, party_id, from, to)) {
        got.index[row_string(r, "id")] = got.orders.size();
        got.orders.push_back(
            {row_string(r, "id"), row_string(r, "order_no"), row_i64(r, "order_date"), row_f64(r, "total"), {}, {}});
        if (side.kind == "sale")
            for (const char* f : {"f1", "f2", "f3"}) got.fees.push_back(row_f64(r, f));
    }
    return got;
}

// Each order's lines (as detail rows) and its returns.
void load_order_lines_and_returns(db::Session& c, const StatementSide& side, StatementOrders& got) {
    std::vector<std::string> ids;
    for (const auto& o : got.orders) ids.push_back(o.id);
    if (ids.empty()) return;
    for (const auto& r : queries::statement_order_lines(c, side.party, ids)) {
        boost::json::object d;
        d["amount"] = statement_number(row_f64(r, "line_total"));
        d["label"] = row_string(r, "product_name");
        d["quantity"] = statement_number(row_f64(r, "quantity"));
        d["type"] = side.item_type;
        d["unit"] = row_string(r, "unit");
        d["unit_price"] = statement_number(row_f64(r, "unit_price"));
        d["voucher_no"] = row_string(r, "product_code");
        got.orders[got.index.at(row_string(r, "order_id"))].details.push_back(std::move(d));
    }
    for (const auto& r : queries::statement_order_returns(c, side.party, ids))
        got.orders[got.index.at(row_string(r, "order_id"))].returns.push_back(
            {row_string(r, "id"), row_string(r, "return_no"), row_i64(r, "return_date"), row_f64(r, "total"),
             r.get<std::optional<bool>>("ky_tra").value_or(false)});
}

// Flagged returns of orders outside the range, dated inside it, each with
// its order's number.
std::vector<std::pair<reports::StatementReturn, std::string>>
load_own_period_returns(db::Session& c, const StatementSide& side, const std::string& party_id, std::int64_t from,
                        std::int64_t to) {
    std::vector<std::pair<reports::StatementReturn, std::string>> own_period;
    for (const auto& r : queries::statement_own_period_returns(c, side.party, party_id, from, to))
        own_period.push_back(
            {{row_string(r, "id"), row_string(r, "return_no"), row_i64(r, "return_date"), row_f64(r, "total"), true},
             row_string(r, "order_no")});
    return own_period;
}

// The order's fees above nothing, as detail rows (sale side only).
void add_order_fee_details(const StatementOrders& got, std::size_t k, const std::optional<std::string>& fee_setting,
                           StatementOrder& o) {
    for (int i = 0; i < 3; ++i) {
        const double fee = got.fees.size() > k * 3 + i ? got.fees[k * 3 + i] : 0;
        if (!(fee > 0)) continue;
        boost::json::object d;
        d["amount"] = statement_number(fee);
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
    StatementOrders got = load_statement_orders(c, side, party_id, from, to);
    load_order_lines_and_returns(c, side, got);
    // An unreadable setting gives the default labels.
    std::optional<std::string> fee_setting;
    if (side.kind == "sale")
        fee_setting =
            mervane::shop_settings::ShopSettings::read(c).stored(mervane::shop_settings::Text::bh_extra_fee_labels);
    const auto own_period = load_own_period_returns(c, side, party_id, from, to);
    std::vector<std::string> return_ids;
    for (const auto& o : got.orders)
        for (const auto& ret : o.returns)
            if (!(ret.ky_tra && (ret.return_date < from || ret.return_date > to))) return_ids.push_back(ret.id);
    for (const auto& [ret, no] : own_period) return_ids.push_back(ret.id);
    const auto lines = load_return_lines(c, side, return_ids);

    for (std::size_t k = 0; k < got.orders.size(); ++k) {
        auto& o = got.orders[k];
        if (side.kind == "sale") add_order_fee_details(got, k, fee_setting, o);
        auto with_returns = reports::order_returns(side.kind, o.no, o.total, o.returns, lines, from, to);
        StatementEntry e;
        e.date = o.date;
        e.rank = 0;
        e.sort_key = o.no;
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
    static const std::vector<reports::StatementReturnLine> no_lines;
    for (const auto& [ret, no] : own_period) {
        auto it = lines.find(ret.id);
        entries.push_back(reports::return_entry(side.kind, ret, no, it == lines.end() ? no_lines : it->second));
    }
}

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
// both sides, shown under the labels the side names.
struct PartyFlows {
    queries::StatementParty party;
    const char* settle_type;
    const char* refund_blank_label;
    const char* orderless_label;
};

constexpr PartyFlows kCustomerFlows{queries::StatementParty::customer, "receipt", "Chi trả tiền cho khách",
                                    "Trả hàng (không theo đơn gốc)"};
constexpr PartyFlows kSupplierFlows{queries::StatementParty::supplier, "payment", "NCC hoàn tiền",
                                    "Trả hàng NCC (không theo đơn gốc)"};

void append_vouchers_nettings_and_orderless_returns(db::Session& c, const PartyFlows& f, const std::string& party_id,
                                                    std::int64_t from, std::int64_t to,
                                                    std::vector<StatementEntry>& entries) {
    for (const auto& r : queries::statement_settling_vouchers(c, f.party, party_id, from, to)) {
        const auto description = row_opt_string(r, "description");
        const double amount = row_f64(r, "amount");
        entries.push_back(plain_entry(row_i64(r, "doc_date"), 2, row_string(r, "doc_no"), description.value_or(""),
                                      f.settle_type, debt::has_tangno_tag(description) ? amount : -amount));
    }
    for (const auto& r : queries::statement_refund_vouchers(c, f.party, party_id, from, to)) {
        const auto description = row_opt_string(r, "description");
        const bool blank = !description || core::is_blank(*description);
        entries.push_back(plain_entry(row_i64(r, "doc_date"), 2, row_string(r, "doc_no"),
                                      blank ? std::string(f.refund_blank_label) : *description, "refund",
                                      row_f64(r, "amount") * reports::debt_tag_sign(description)));
    }
    for (const auto& r : queries::statement_nettings(c, f.party, party_id, from, to)) {
        const std::string no = row_string(r, "netting_no");
        entries.push_back(plain_entry(row_i64(r, "netting_date"), 3, no, reports::netting_label(no), "netting",
                                      -row_f64(r, "netted_amount")));
    }
    for (const auto& r : queries::statement_orderless_returns(c, f.party, party_id, from, to))
        entries.push_back(plain_entry(row_i64(r, "return_date"), 4, row_string(r, "return_no"), f.orderless_label,
                                      "return_no_order", -row_f64(r, "total")));
}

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
    data["from"] = from;
    data["opening_balance"] = statement_number(opening);
    data["to"] = to;
    boost::json::object o;
    o["data"] = std::move(data);
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace

// GET /api/reports/customer-statement?entity_id=&from_date=&to_date=
http::Response customer_statement_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::EntityDateRangeQuery>(req);
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kStatementOpenEnd);
    const std::string& id = q.entity_id;
    auto c = st.pool->acquire();
    // The statement answers its own refusal, also for a customer that does
    // not exist, so that it tells a limited caller nothing about others.
    if (const auto scope = permissions::SalesScope::of(*st.pool, user.id()); scope.limited()) {
        auto owner = queries::customer_sales_employee(c, id);
        if (!owner || !scope.covers(owner->get<std::optional<std::string>>(0)))
            throw core::AppError::forbidden("Bạn chỉ xem được sao kê công nợ của khách mình phụ trách");
    }
    auto head = queries::statement_head(c, queries::StatementParty::customer, id, from);
    if (!head) throw core::AppError::not_found("Khách hàng không tồn tại (có thể đã bị xoá)");
    std::vector<StatementEntry> entries;
    append_orders_and_returns(c, kSaleSide, id, from, to, entries);
    for (const auto& r : queries::customer_deposit_uses(c, id, from, to))
        entries.push_back(plain_entry(row_i64(r, "order_date"), 1, row_string(r, "deposit_no"),
                                      "Cọc đã áp vào đơn " + row_string(r, "order_no"), "deposit_applied",
                                      -row_f64(r, "amount")));
    append_vouchers_nettings_and_orderless_returns(c, kCustomerFlows, id, from, to, entries);
    return statement_answer(std::move(entries), from, to, row_f64(*head, "opening"), "customer", id,
                            row_string(*head, "code"), row_string(*head, "name"));
}

// GET /api/reports/supplier-statement?entity_id=&from_date=&to_date=
http::Response supplier_statement_report(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<reports::EntityDateRangeQuery>(req);
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kStatementOpenEnd);
    const std::string& id = q.entity_id;
    auto c = st.pool->acquire();
    auto head = queries::statement_head(c, queries::StatementParty::supplier, id, from);
    if (!head) throw core::AppError::not_found("Nhà cung cấp không tồn tại (có thể đã bị xoá)");
    std::vector<StatementEntry> entries;
    append_orders_and_returns(c, kPurchaseSide, id, from, to, entries);
    append_vouchers_nettings_and_orderless_returns(c, kSupplierFlows, id, from, to, entries);
    return statement_answer(std::move(entries), from, to, row_f64(*head, "opening"), "supplier", id,
                            row_string(*head, "code"), row_string(*head, "name"));
}

}  // namespace mervane::handlers::debt_reports_api
