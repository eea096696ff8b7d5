// POST /api/deposits: a deposit with its lines and, when money changed hands,
// the receipt or payment that puts it into the cash book, in one transaction.
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <cmath>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "write_kit/cash_vouchers.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "money/deposits/deposit_checks.hpp"
#include "money/deposits/deposit_plan.hpp"
#include "money/deposits/deposit_reads.hpp"
#include "money/deposits/deposit_rules.hpp"
#include "money/deposits/dto.hpp"
#include "money/deposits/handlers.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

// Asked first so that ALTER TABLE, which needs an exclusive lock on the table, runs only where the
// column is missing.
constexpr db::NamedStatement kDepositsUnitColumnExists{
    "deposits.unit_column_exists", "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema()"
                                   " AND table_name = 'deposit_items' AND column_name = 'unit'"};
// IF NOT EXISTS covers two requests that both found the column missing: the second ALTER then does
// nothing instead of failing.
constexpr db::NamedStatement kDepositsAddUnitColumn{"deposits.add_unit_column",
                                                    "ALTER TABLE deposit_items ADD COLUMN IF NOT EXISTS unit TEXT"};
// A new deposit starts active with nothing used, so remaining ($9) must be given the same figure
// as paid_amount ($8).
constexpr db::NamedStatement kDepositsInsert{
    "deposits.insert",
    "INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, account_id, total_value, "
    "paid_amount,"
    " used_amount, remaining, status, note, created_by, created_at, price_hold_until)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, $9, 'active', $10, $11, $12, $13)"};
// Inserts all lines in one statement. unnest pairs the arrays by position and fills a shorter one
// with NULL, so the six arrays must have the same length and order.
constexpr db::NamedStatement kDepositsInsertItems{
    "deposits.insert_items",
    "INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount, unit)"
    " SELECT u.id, $1, u.p, u.q, u.price, u.a, u.unit"
    " FROM unnest($2::text[], $3::text[], $4::float8[], $5::float8[], $6::float8[], $7::text[])"
    " AS u(id, p, q, price, a, unit)"};

// Gives null for a body that is not an object as well as for an absent key. The pointer refers
// into body and is valid only as long as body is.
const boost::json::value* create_deposit_member(const boost::json::value& body, std::string_view key) {
    const auto* o = body.if_object();
    return o ? o->if_contains(key) : nullptr;
}

// The body as sent: the record, and beside it each line's `unit` text, the
// hold fields and the confirmation.
CreateDepositInput read_create_deposit_input(const boost::json::value& body) {
    CreateDepositInput in;
    const auto* confirm = create_deposit_member(body, "confirm_negative_balance");
    // Only a JSON true confirms; the text "true", the number 1 or an absent key leaves it false.
    in.confirm_negative = confirm && confirm->is_bool() && confirm->as_bool();
    in.hold_until = whole_number_from_json(create_deposit_member(body, "price_hold_until"));
    in.hold_days = whole_number_from_json(create_deposit_member(body, "price_hold_days"));
    in.request = http::decode_body_value<CreateDepositRequest>(body, "Dữ liệu phiếu cọc không hợp lệ: ");
    // One entry per decoded line, so units[i] belongs to request.items[i]. A line whose unit is
    // absent or not a string keeps an empty text.
    in.units.resize(in.request.items.size());
    const auto* items = create_deposit_member(body, "items");
    if (!items || !items->is_array()) return in;
    const auto& a = items->as_array();
    for (std::size_t i = 0; i < in.units.size() && i < a.size(); ++i)
        if (const auto* o = a[i].if_object())
            if (const auto* u = o->if_contains("unit"); u && u->is_string()) in.units[i] = std::string(u->as_string());
    return in;
}

// Databases older than the unit column get it before the first line needs it.
void ensure_deposit_item_unit_column(db::Pool& pool) {
    // Runs before the document write begins, so the schema change is not part of the deposit's
    // transaction and stays even if the save is refused later.
    auto c = pool.acquire();
    if (!c.query_opt(kDepositsUnitColumnExists)) c.exec(kDepositsAddUnitColumn);
}

// What is fixed before the transaction opens. The id is made that early because the daily lock
// check and the start of the write already need it.
struct NewDeposit {
    std::string id;
    std::string user_id;
    std::int64_t now = 0;
    bool confirm_negative = false;
};

// The deposit, its lines and its voucher, on the write that holds the locks.
std::string write_create_deposit(write_kit::DocumentWrite& w, const CreateDepositPlan& plan, const NewDeposit& d,
                                 const permissions::SalesScope& scope, const shop_settings::ShopSettings& shop) {
    db::Tx& tx = w.tx();
    // The link to the partner is required only for money received, where the partner is a
    // customer; a deposit paid out skips the check.
    if (plan.received) scope.require_link(tx, permissions::SalesRecord::customer, plan.entity_id);
    // Comes before the payment is booked, so the balance is measured without it and plan.paid is
    // passed separately. The plan must carry an account whenever guard_outflow is set, since
    // account_id is dereferenced unchecked.
    if (plan.guard_outflow) accounts::check_negative_balance(tx, *plan.account_id, plan.paid, d.confirm_negative, shop);
    const auto no = numbering::allocate_doc_number(tx, numbering::kDepositNumbers,
                                                   numbering::numbering_month(plan.deposit_date, d.now));
    // plan.paid appears twice on purpose, once as paid_amount and once as remaining.
    tx.exec(kDepositsInsert, d.id, no, plan.deposit_date, plan.direction, plan.entity_id, plan.account_id,
            plan.total_value, plan.paid, plan.paid, plan.note, d.user_id, d.now, plan.hold_end);
    // Parallel arrays for the unnest insert: each line adds exactly one entry to every array.
    std::vector<std::string> line_ids, products, units;
    std::vector<double> quantities, prices, amounts;
    for (const auto& l : plan.lines) {
        line_ids.push_back(core::new_ulid());
        products.push_back(l.product_id);
        quantities.push_back(l.quantity);
        prices.push_back(l.unit_price);
        amounts.push_back(l.amount);
        units.push_back(l.unit);
    }
    tx.exec(kDepositsInsertItems, d.id, line_ids, products, quantities, prices, amounts, units);
    // A deposit without a voucher leaves the cash book untouched. With one, the text names the
    // number and the id, as in "Nhận cọc", the number, then "#DEP:" and the id.
    if (plan.voucher) {
        const auto description = fmt::format("{} cọc {} #DEP:{}", plan.received ? "Nhận" : "Đặt", no, d.id);
        w.book_cash({plan.received ? write_kit::cash_vouchers::Direction::receipt
                                   : write_kit::cash_vouchers::Direction::payment,
                     "deposit", plan.entity_id, *plan.account_id, plan.paid, description, plan.deposit_date, d.user_id,
                     d.now, std::nullopt, std::nullopt});
    }
    // The deposit, its lines and its voucher take effect together here; an exception thrown
    // earlier skips this call.
    w.commit();
    return no;
}

}  // namespace

// Checks and plans first, then writes: the user, the body, the settings and the plan are settled
// before the locks are taken, so a request refused by the plan has written nothing. The locks are
// derived from the plan, which is why it must be complete before begin_document_write.
http::Response create_deposit(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto in = read_create_deposit_input(http::json_value_body(req));
    db::Pool& pool = *st.pool;
    // One clock reading serves as the default deposit date, the creation time and the time given
    // to the numbering.
    const std::int64_t now = auth::unix_now();
    // The shop's settings, read once for the whole save.
    const auto shop = shop_settings::ShopSettings::read(pool);
    // The lambda limits the connection to this read, so it is not held while the later steps go to
    // the pool themselves.
    const auto ctx = [&] {
        auto c = pool.acquire();
        return load_create_deposit_context(c, in, in.request.deposit_date.value_or(now), shop);
    }();
    const auto plan = plan_create_deposit(in, ctx, now);
    ensure_deposit_item_unit_column(pool);
    const NewDeposit d{core::new_ulid(), user.id(), now, in.confirm_negative};
    daily_lock::check_daily_lock(pool, shop, user.id(), "deposit", d.id, plan.deposit_date);
    // The account's lock comes before every counter (the one lock order),
    // whichever way the money moves.
    write_kit::DocLocks locks;
    // Follows the voucher rather than guard_outflow, so money received locks its account too.
    if (plan.voucher) locks.accounts.push_back(*plan.account_id);
    for (const auto& l : plan.lines) locks.products.push_back(l.product_id);
    // Loaded before the write starts, because it goes to the pool; the check itself runs later,
    // inside the transaction.
    const auto scope = permissions::SalesScope::of(pool, user.id());
    auto w = write_kit::begin_document_write(pool, locks, {plan.deposit_date},
                                             {user.id(), "deposit", d.id, {plan.deposit_date}, &shop});
    const auto no = write_create_deposit(w, plan, d, scope, shop);
    boost::json::object answer;
    // The hold date is the one the plan settled on and stored, not the field as sent.
    answer["data"] = boost::json::object{{"id", d.id}, {"deposit_no", no}, {"price_hold_until", plan.hold_end}};
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::deposits_api
