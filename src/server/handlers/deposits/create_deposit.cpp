// POST /api/deposits: a deposit with its lines and, when money changed hands,
// the receipt or payment that puts it into the cash book, in one transaction.
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cmath>

#include "accounts/account_rules.hpp"
#include "app_settings/shop_settings.hpp"
#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "core/json_codec.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "daily_lock/daily_lock.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "deposits/deposit_rules.hpp"
#include "doc_numbers/doc_numbers.hpp"
#include "documents/cash_vouchers.hpp"
#include "documents/document_write.hpp"
#include "handlers/deposits/deposit_checks.hpp"
#include "handlers/deposits/dto.hpp"
#include "handlers/deposits/handlers.hpp"
#include "http/json_io.hpp"
#include "period_lock/period_lock.hpp"
#include "permissions/sales_scope.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

// Null covers both a body that is not a JSON object and an absent key, so callers test once. A
// member present as JSON null still gives a non-null pointer.
const boost::json::value* create_deposit_member(const boost::json::value& body, std::string_view key) {
    const auto* o = body.if_object();
    return o ? o->if_contains(key) : nullptr;
}

// The `unit` text of each line, read from the body as sent.
std::vector<std::optional<std::string>> create_deposit_line_units(const boost::json::value& body, std::size_t n) {
    // Sized by the decoded line count, so index i here is line i of the request. A line whose unit
    // is absent or not a string stays empty and later takes the product's own unit.
    std::vector<std::optional<std::string>> out(n);
    const auto* items = create_deposit_member(body, "items");
    if (!items || !items->is_array()) return out;
    const auto& a = items->as_array();
    for (std::size_t i = 0; i < n && i < a.size(); ++i)
        if (const auto* o = a[i].if_object())
            if (const auto* u = o->if_contains("unit"); u && u->is_string()) out[i] = std::string(u->as_string());
    return out;
}

}  // namespace

// Input checks and lookups run first on short-lived pool connections; the write transaction opens
// only after they pass, which keeps its locks brief.
http::Response create_deposit(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    // The raw JSON is kept beside the decoded request because the confirmation flag, the price
    // hold members and the line units are read from it directly.
    const boost::json::value body = http::json_value_body(req);
    const auto* confirm = create_deposit_member(body, "confirm_negative_balance");
    // Only a JSON true confirms; the text "true" or the number 1 counts as no confirmation.
    const bool confirm_negative = confirm && confirm->is_bool() && confirm->as_bool();
    const auto given_until = whole_number_from_json(create_deposit_member(body, "price_hold_until"));
    const auto given_days = whole_number_from_json(create_deposit_member(body, "price_hold_days"));

    CreateDepositRequest r = http::decode_body_value<CreateDepositRequest>(body, "Dữ liệu phiếu cọc không hợp lệ: ");
    const auto units = create_deposit_line_units(body, r.items.size());
    if (r.items.empty()) throw AppError::bad_request("Phiếu cọc phải có ít nhất 1 dòng hàng");
    // The product is tested as well as its factors, since two finite numbers can overflow: 1e200 *
    // 1e200 is infinite. A unit price of zero is accepted, a quantity of zero is not.
    for (const auto& l : r.items)
        if (!std::isfinite(l.quantity) || !(l.quantity > 0) || !std::isfinite(l.unit_price) || l.unit_price < 0 ||
            !std::isfinite(l.quantity * l.unit_price))
            throw AppError::bad_request("Số lượng cọc phải > 0 và đơn giá không được âm");
    const double paid = r.paid_amount.value_or(0);
    if (!std::isfinite(paid)) throw AppError::bad_request("Tiền cọc không hợp lệ");
    if (paid < 0) throw AppError::bad_request("Tiền cọc không được âm");
    const bool has_account = r.account_id && !core::is_blank(*r.account_id);
    // Any amount above zero needs an account, even one too small to get a voucher below.
    if (paid > 0 && !has_account)
        throw AppError::bad_request(
            "Có tiền cọc thì phải chọn tài khoản nhận/chi tiền (tiền mặt hoặc ngân hàng) để ghi vào sổ quỹ");
    db::Pool& pool = *st.pool;
    // An account named without money is checked too, because its id is stored on the deposit
    // either way.
    if (has_account) {
        auto c = pool.acquire();
        if (c.query_one("SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE", *r.account_id)
                .get<std::int64_t>(0) == 0)
            throw AppError::bad_request("Tài khoản nhận tiền cọc không tồn tại hoặc đã ngừng sử dụng");
    }
    const std::int64_t now = auth::unix_now();
    // A missing date means now. This one value feeds the period lock, the daily lock, the price
    // hold, the deposit row and the voucher, so they agree.
    const std::int64_t deposit_date = r.deposit_date.value_or(now);
    period_lock::check_period_lock(pool, deposit_date);
    const std::string direction = deposit_direction(r.direction);
    const bool received = direction == "received";
    // The shop's settings, read once for the whole save.
    const auto shop = app_settings::ShopSettings::read(pool);
    // The shop's default hold length is looked up only when the request gives neither an end nor a
    // number of days.
    const std::int64_t hold_end = deposit_hold_end(
        deposit_date, given_until, given_days,
        given_until || given_days ? 0 : deposits::deposit_price_hold_days(shop));

    std::vector<std::string> line_units;
    {
        auto c = pool.acquire();
        // The product's own unit passes without a product_units row; any other unit must be listed
        // there for this product with a positive factor. With base "kg", a line sent as "bag" is
        // refused unless such a row exists.
        for (std::size_t i = 0; i < r.items.size(); ++i) {
            const auto& l = r.items[i];
            auto p = c.query_opt("SELECT unit, COALESCE(code, ''), name FROM products WHERE id = $1", l.product_id);
            if (!p) throw AppError::not_found("Hàng hoá của dòng cọc không tồn tại");
            const auto base = p->get<std::optional<std::string>>(0).value_or("");
            std::string unit = units[i] ? *units[i] : base;
            if (unit != base &&
                c.query_one("SELECT COUNT(*) FROM product_units WHERE product_id = $1 AND unit_name = $2"
                            " AND conversion_factor > 0",
                            l.product_id, unit)
                        .get<std::int64_t>(0) == 0)
                throw AppError::bad_request(fmt::format("Đơn vị '{}' không thuộc hàng '{} - {}'", unit,
                                                        p->get<std::string>(1), p->get<std::string>(2)));
            // Filled in request order, one per line, because the insert below pairs units with the
            // other columns by position.
            line_units.push_back(std::move(unit));
        }
        // The partner must exist on the side the direction names: a deposit of
        // nobody can never be applied, listed with a name or refunded right.
        const auto partner = c.query_opt(received ? "SELECT 1 FROM customers WHERE id = $1"
                                                  : "SELECT 1 FROM suppliers WHERE id = $1",
                                         r.entity_id);
        if (!partner)
            throw AppError::not_found(received ? "Khách hàng của phiếu cọc không tồn tại"
                                               : "Nhà cung cấp của phiếu cọc không tồn tại");
    }
    {
        // Databases older than the unit column get it before the first line needs it.
        auto c = pool.acquire();
        // Looking first spares the usual save the exclusive table lock that ALTER TABLE takes in
        // PostgreSQL. IF NOT EXISTS covers another request adding the column between the two
        // statements.
        if (!c.query_opt("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema()"
                         " AND table_name = 'deposit_items' AND column_name = 'unit'"))
            c.exec("ALTER TABLE deposit_items ADD COLUMN IF NOT EXISTS unit TEXT");
    }
    // Lines of 2 at 150000 and 1 at 50000 give 350000.
    double total_value = 0;
    for (const auto& l : r.items) total_value += l.quantity * l.unit_price;
    // The id is made before the transaction because the daily lock check, the write context and
    // the voucher text all carry it.
    const std::string id = core::new_ulid();
    daily_lock::check_daily_lock(pool, shop, user.id(), "deposit", id, deposit_date);

    // Amounts up to 0.01 book no voucher, so they also take no account lock and skip the balance
    // check.
    const bool voucher = paid > 0.01 && has_account;
    const auto month = doc_numbers::numbering_month(deposit_date, now);
    // The account's lock comes before every counter (the one lock order),
    // whichever way the money moves.
    documents::DocLocks locks;
    if (voucher) locks.accounts.push_back(*r.account_id);
    const auto scope = permissions::SalesScope::of(pool, user.id());
    auto w = documents::begin_document_write(pool, locks, {deposit_date}, {user.id(), "deposit", id, {deposit_date}, &shop});
    db::Tx& tx = w.tx();
    // Only the customer side is tied to the user's sales scope; a deposit placed with a supplier
    // skips this check.
    if (received) scope.require_link(tx, permissions::SalesRecord::customer, r.entity_id);
    // Only a placed deposit takes money out of the account. The check runs after the write has
    // begun with that account in its locks, so it belongs inside the transaction.
    if (voucher && !received) accounts::check_negative_balance(tx, *r.account_id, paid, confirm_negative, shop);
    const auto no = doc_numbers::allocate_doc_number(tx, doc_numbers::kDepositNumbers, month);
    // Nothing is used yet, so remaining starts equal to the paid amount: paying 500000 stores paid
    // 500000, used 0, remaining 500000. A blank account id is stored as NULL.
    tx.exec(
        "INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, account_id, total_value, paid_amount,"
        " used_amount, remaining, status, note, created_by, created_at, price_hold_until)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, $9, 'active', $10, $11, $12, $13)",
        id, no, deposit_date, direction, r.entity_id, has_account ? r.account_id : std::nullopt, total_value, paid, paid,
        r.note, user.id(), now, hold_end);
    std::vector<std::string> line_ids, products;
    std::vector<double> quantities, prices, amounts;
    for (const auto& l : r.items) {
        line_ids.push_back(core::new_ulid());
        products.push_back(l.product_id);
        quantities.push_back(l.quantity);
        prices.push_back(l.unit_price);
        amounts.push_back(l.quantity * l.unit_price);
    }
    // The parallel arrays are zipped into rows, so one statement inserts every line. They must
    // stay equal in length: PostgreSQL fills a shorter array with NULLs instead of failing.
    tx.exec(
        "INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount, unit)"
        " SELECT u.id, $1, u.p, u.q, u.price, u.a, u.unit"
        " FROM unnest($2::text[], $3::text[], $4::float8[], $5::float8[], $6::float8[], $7::text[])"
        " AS u(id, p, q, price, a, unit)",
        id, line_ids, products, quantities, prices, amounts, line_units);
    if (voucher) {
        // The "#DEP:" tag with the id is how delete_deposit finds this voucher again, by a LIKE on
        // the description. Changing the format here without changing the pattern there would leave
        // vouchers behind.
        const auto description = fmt::format("{} cọc {} #DEP:{}", received ? "Nhận" : "Đặt", no, id);
        // The last argument is where a refund passes the deposit id; it stays empty here, so this
        // voucher is not taken for a pay-back.
        w.book_cash({received ? documents::cash_vouchers::Direction::receipt
                              : documents::cash_vouchers::Direction::payment,
                     "deposit", r.entity_id, *r.account_id, paid, description, deposit_date, user.id(), now,
                     std::nullopt, std::nullopt});
    }
    // Header, lines and voucher are committed together; the answer is built only afterwards.
    w.commit();
    boost::json::object answer;
    answer["data"] = boost::json::object{{"id", id}, {"deposit_no", no}, {"price_hold_until", hold_end}};
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::deposits_api
