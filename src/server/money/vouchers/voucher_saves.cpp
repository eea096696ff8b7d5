// Saving, editing and deleting a receipt or a payment: one create and one
// edit over the voucher's tables, each a short story: the checks before any
// lock, in the kind's order, and the lines; one transaction in the house lock
// order (cash-account keys, the party's money key, the voucher row, then the
// orders the allocation locks) that reads what the decision needs once
// (load_voucher_context), decides it without a statement (plan_voucher) and
// writes the plan; the answer. A receipt's body is read strictly; a
// payment's as a generic value, its confirmations beside it.
#include <cmath>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "engines/debt/debt_reads.hpp"
#include "money/voucher_lines/allocation.hpp"
#include "money/voucher_lines/line_writes.hpp"
#include "money/voucher_lines/voucher_guards.hpp"
#include "money/voucher_lines/voucher_plan.hpp"
#include "money/voucher_lines/voucher_reads.hpp"
#include "engines/voucher_kinds/voucher_tables.hpp"
#include "money/voucher_lines/voucher_writes.hpp"
#include "money/vouchers/dto.hpp"
#include "money/vouchers/handlers.hpp"
#include "money/vouchers/queries.hpp"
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

namespace mervane::handlers::vouchers_api {

using core::AppError;
namespace vl = voucher_lines;

namespace {

constexpr db::NamedStatement kVouchersActiveAccountCount{
    "vouchers.active_account_count", "SELECT COUNT(*) FROM accounts WHERE id = $1 AND is_active = TRUE"};

// A receipt or payment body as the writes read it.
struct VoucherInput {
    std::optional<std::int64_t> date;
    std::optional<std::string> type;
    std::optional<std::string> entity_id;
    std::string account_id;
    double amount = 0;
    std::optional<std::string> description;
    std::optional<std::string> order_id;
    std::optional<std::string> payee;
    std::optional<bool> is_opening_balance;
    std::optional<std::string> expense_code_id;
    std::optional<std::vector<std::string>> allocate_to_orders;
    std::optional<std::vector<vl::VoucherLineInput>> lines;
    bool confirm_negative = false;
    bool confirm_overpay = false;
    std::optional<std::int64_t> expected_updated_at;
};

VoucherInput receipt_input(CreateReceiptRequest b) {
    return {b.receipt_date,
            std::move(b.receipt_type),
            std::move(b.entity_id),
            std::move(b.account_id),
            b.amount,
            std::move(b.description),
            std::move(b.sale_order_id),
            std::move(b.payee),
            b.is_opening_balance,
            std::move(b.expense_code_id),
            std::move(b.allocate_to_orders),
            std::move(b.lines),
            b.confirm_negative_balance.value_or(false),
            false,
            b.expected_updated_at};
}

// BadRequest "Dữ liệu phiếu chi không hợp lệ: <reason>" for a body that does
// not fit the record; the confirmations and the stamp read leniently.
VoucherInput payment_input(const boost::json::value& value, bool with_stamp) {
    const auto [confirm_overpay, confirm_negative] = vl::payment_confirm_flags(value);
    std::optional<std::int64_t> expected;
    if (with_stamp) expected = doc_edit::expected_updated_at_from_body(value);
    auto b = http::decode_body_value<CreatePaymentRequest>(value, "Dữ liệu phiếu chi không hợp lệ: ");
    return {b.payment_date,
            std::move(b.payment_type),
            std::move(b.entity_id),
            std::move(b.account_id),
            b.amount,
            std::move(b.description),
            std::move(b.purchase_order_id),
            std::move(b.payee),
            b.is_opening_balance,
            std::move(b.expense_code_id),
            std::move(b.allocate_to_orders),
            std::move(b.lines),
            confirm_negative,
            confirm_overpay,
            expected};
}

bool has_voucher_lines(const VoucherInput& v) { return v.lines && !v.lines->empty(); }

vl::LineRequest voucher_line_request(const VoucherInput& v) {
    return {&v.lines, &v.expense_code_id, v.amount, &v.allocate_to_orders};
}

// The header's code, whose trimmed form then replaces the request's. A
// receipt with lines leaves its codes to the lines; a payment's type is
// checked on its own when it has lines, with the header code when not.
void check_header_code(db::Session& c, const voucher_kinds::VoucherTables& kind, std::string_view type,
                       VoucherInput& body, bool has_lines) {
    if (kind.kind == voucher_kinds::VoucherKind::receipt) {
        if (!has_lines) body.expense_code_id = vl::check_receipt_expense_code(c, body.expense_code_id);
    } else if (has_lines) {
        if (!vl::is_payment_type(type)) throw AppError::bad_request("Loại phiếu chi không hợp lệ");
    } else {
        body.expense_code_id = vl::check_payment_type(c, type, body.expense_code_id);
    }
}

// A salesperson takes money only for their own orders and customers (or
// customers nobody is in charge of): every order and customer a receipt
// names, in its header, its allocations and its lines.
void require_receipt_links(db::Session& s, const permissions::SalesScope* scope, std::string_view type,
                           const VoucherInput& body, const std::vector<vl::VoucherLine>& lines) {
    if (!scope || !scope->limited()) return;
    if (type != "supplier" && body.entity_id && !core::is_blank(*body.entity_id))
        scope->require_link(s, permissions::SalesRecord::customer, core::trimmed(*body.entity_id));
    auto order = [&](const std::optional<std::string>& o) {
        if (o && !core::is_blank(*o)) scope->require_link(s, permissions::SalesRecord::sale_order, core::trimmed(*o));
    };
    order(body.order_id);
    if (body.allocate_to_orders)
        for (const auto& o : *body.allocate_to_orders) order(o);
    for (const auto& l : lines) {
        order(l.order_id);
        if (l.allocate_to_orders)
            for (const auto& o : *l.allocate_to_orders) order(o);
    }
}

// The save as the plan takes it, once its lines are prepared.
vl::VoucherSaveRequest voucher_save_request(const voucher_kinds::VoucherTables& kind, std::string id, std::string type,
                                            const VoucherInput& body, std::vector<vl::VoucherLine> lines,
                                            std::int64_t now) {
    return {kind.kind,
            std::move(id),
            std::move(type),
            body.entity_id,
            body.account_id,
            body.description,
            body.is_opening_balance.value_or(false),
            std::move(lines),
            body.confirm_negative,
            body.confirm_overpay,
            now};
}

// The checks of a new voucher before any lock, in the kind's order: the
// account, the header code, the closed month (a receipt's before its lines,
// a payment's after), the salesperson's links, the lines and what they name.
// The closed-month check runs on the connection already held: a second one
// is never borrowed.
std::vector<vl::VoucherLine> check_new_voucher(db::Pool& pool, const voucher_kinds::VoucherTables& kind,
                                               const std::string& type, std::int64_t date, VoucherInput& body,
                                               const permissions::SalesScope* scope, bool fee_is_expense) {
    auto c = pool.acquire();
    if (c.query_one(kVouchersActiveAccountCount, body.account_id).get<std::int64_t>(0) == 0)
        throw AppError::not_found("Tài khoản quỹ không tồn tại hoặc đã ngừng dùng");
    check_header_code(c, kind, type, body, has_voucher_lines(body));
    if (kind.header_checks_first) mervane::period_lock::check_period_lock(c, date);
    require_receipt_links(c, scope, type, body, {});
    auto lines = vl::prepare_voucher_lines(c, kind.kind, type, body.order_id, voucher_line_request(body),
                                           !fee_is_expense, vl::DebtTag::none);
    vl::check_voucher_references(c, kind.kind, type, body.entity_id, lines);
    if (!kind.header_checks_first) mervane::period_lock::check_period_lock(c, date);
    return lines;
}

// Writes a new voucher by its plan: the number (only now, so a voucher
// waiting for the clerk's answer takes none from the series), the header,
// the lines, the allocation. Gives the number.
std::string write_new_voucher(write_kit::DocumentWrite& w, const voucher_kinds::VoucherTables& kind,
                              const std::string& user_id, vl::VoucherSaveRequest& r, const vl::VoucherPlan& plan,
                              const VoucherInput& body, std::int64_t date, bool fee_is_expense) {
    db::Tx& tx = w.tx();
    auto number = numbering::allocate_doc_number(tx, *kind.numbers, numbering::numbering_month(date, r.now));
    tx.exec(db::NamedStatement::shaped("vouchers.insert_voucher", queries::insert_voucher_sql(kind)), r.id, number,
            date, r.voucher_type, r.entity_id, r.account_id, plan.total, r.description, plan.header_order,
            r.is_opening_balance, plan.header_code, user_id, r.now, body.payee, !fee_is_expense);
    vl::save_voucher_lines(tx, r.id, r.entity_id, r.lines, kind.kind);
    vl::write_allocation(w, kind.kind, plan.allocation, r.lines, plan.steps, r.now);
    w.commit();
    return number;
}

boost::json::value create_voucher(db::Pool& pool, const std::string& user_id, const voucher_kinds::VoucherTables& kind,
                                  VoucherInput body, const permissions::SalesScope* scope = nullptr) {
    const auto now = auth::unix_now();
    if (!has_voucher_lines(body) && !(body.amount > 0)) throw AppError::bad_request("Số tiền phải lớn hơn 0");
    vl::refuse_debt_tag(std::nullopt, body.description);
    // The settings of the whole save, read once.
    const auto shop = mervane::shop_settings::ShopSettings::read(pool);
    const bool fee_is_expense = shop.on(mervane::shop_settings::Flag::supplier_fee_is_expense);
    const std::string type = body.type.value_or(std::string(kind.default_type));
    const std::int64_t date = body.date.value_or(now);
    auto lines = check_new_voucher(pool, kind, type, date, body, scope, fee_is_expense);
    static_cast<void>(vl::voucher_total(lines));  // a sum that is no number is refused before the daily lock
    const std::string id = core::new_ulid();
    daily_lock::check_daily_lock(pool, shop, user_id, kind.doc->doc_type, id, date);

    // The account the money moves in or out of, then the party's money key.
    write_kit::DocLocks locks;
    locks.accounts = {body.account_id};
    vl::add_voucher_parties(locks, kind.kind, {{type, body.entity_id}});
    auto w = write_kit::begin_document_write(pool, locks, {date},
                                             {user_id, std::string(kind.doc->doc_type), id, {date}, &shop});
    require_receipt_links(w.tx(), scope, type, body, lines);
    auto request = voucher_save_request(kind, id, type, body, std::move(lines), now);
    const auto plan = vl::plan_voucher(request, vl::load_voucher_context(w.tx(), request, std::nullopt, shop));
    const auto number = write_new_voucher(w, kind, user_id, request, plan, body, date, fee_is_expense);
    return vl::voucher_saved_answer(kind.kind, id, number);
}

// The closed months and daily locks of an edit's stored and new dates, and
// its cash account (a deactivated one may be kept, never chosen).
void check_edit_dates_and_account(db::Pool& pool, const mervane::shop_settings::ShopSettings& shop,
                                  const std::string& user_id, const voucher_kinds::VoucherTables& kind,
                                  const std::string& id, const vl::VoucherSnapshot& stored, std::int64_t date,
                                  const VoucherInput& body) {
    mervane::period_lock::check_period_lock(pool, stored.date);
    mervane::period_lock::check_period_lock(pool, date);
    daily_lock::check_daily_lock(pool, shop, user_id, kind.doc->doc_type, id, stored.date);
    if (date != stored.date) daily_lock::check_daily_lock(pool, shop, user_id, kind.doc->doc_type, id, date);
    auto c = pool.acquire();
    vl::check_voucher_account(c, body.account_id, stored.account_id);
}

// A deposit's voucher follows its deposit: only the date, the account and
// the payer's or payee's name may change here.
boost::json::value save_deposit_voucher(db::Pool& pool, const mervane::shop_settings::ShopSettings& shop,
                                        const std::string& user_id, const voucher_kinds::VoucherTables& kind,
                                        const std::string& id, const vl::VoucherSnapshot& stored, std::int64_t date,
                                        const VoucherInput& body) {
    double new_amount = body.amount;
    if (has_voucher_lines(body)) {
        new_amount = 0;
        for (const auto& l : *body.lines) new_amount += l.amount;
    }
    vl::refuse_deposit_amount_change(new_amount, stored.amount);
    if (!kind.header_checks_first) check_edit_dates_and_account(pool, shop, user_id, kind, id, stored, date, body);
    return vl::save_deposit_voucher_header(
        pool, shop, kind.kind, id, stored,
        {date, body.account_id, body.payee, body.expected_updated_at, body.confirm_negative, user_id});
}

// The lines of an edit before any lock: a header-only edit keeps the
// stored order link it does not name otherwise; then the salesperson's
// links, the lines and what they name.
std::vector<vl::VoucherLine> check_edit_lines(db::Pool& pool, const voucher_kinds::VoucherTables& kind,
                                              const std::string& type, const VoucherInput& body,
                                              const vl::VoucherSnapshot& stored, const permissions::SalesScope* scope,
                                              bool fee_is_expense) {
    const auto new_tag = vl::debt_tag(body.description);
    std::optional<std::string> header_order;
    if (!has_voucher_lines(body))
        header_order = vl::kept_order_link(kind.kind, {body.order_id, new_tag, fee_is_expense, body.expense_code_id,
                                                       body.is_opening_balance.value_or(false), type, body.entity_id,
                                                       body.allocate_to_orders, stored.entity_id, stored.order_id});
    auto c = pool.acquire();
    require_receipt_links(c, scope, type, body, {});
    auto lines = vl::prepare_voucher_lines(c, kind.kind, type, header_order, voucher_line_request(body),
                                           !fee_is_expense, new_tag);
    vl::check_voucher_references(c, kind.kind, type, body.entity_id, lines);
    return lines;
}

// Writes an edit by its plan: the stored version's allocation given back,
// the header, the lines, the new allocation.
void write_voucher_edit(write_kit::DocumentWrite& w, const voucher_kinds::VoucherTables& kind,
                        vl::VoucherSaveRequest& r, const vl::VoucherPlan& plan, const VoucherInput& body,
                        std::int64_t date) {
    db::Tx& tx = w.tx();
    vl::write_allocation_undo(w, kind.kind, r.id, *plan.undo, r.now);
    tx.exec(db::NamedStatement::shaped(
                "vouchers.update_voucher",
                fmt::format("UPDATE {} SET {} = $1, {} = $2, entity_id = $3, account_id = $4, amount = $5,"
                            " description = $6, {} = $7, is_opening_balance = $8, expense_code_id = $9, payee = $10,"
                            " updated_at = $11 WHERE id = $12",
                            kind.header, kind.doc->date_column, kind.type_col, kind.order_col)),
            date, r.voucher_type, r.entity_id, r.account_id, plan.total, r.description, plan.header_order,
            r.is_opening_balance, plan.header_code, body.payee, plan.updated_at, r.id);
    vl::save_voucher_lines(tx, r.id, r.entity_id, r.lines, kind.kind);
    vl::write_allocation(w, kind.kind, plan.allocation, r.lines, plan.steps, r.now, plan.auto_credit);
    w.commit();
}

boost::json::value update_voucher(db::Pool& pool, const std::string& user_id, const voucher_kinds::VoucherTables& kind,
                                  const std::string& id, VoucherInput body,
                                  const permissions::SalesScope* scope = nullptr) {
    const bool has_lines = has_voucher_lines(body);
    if (!has_lines && !(body.amount > 0)) throw AppError::bad_request("Số tiền phải lớn hơn 0");
    // Unlocked checks first; everything they read is compared again under
    // the row lock before it is relied on.
    if (kind.header_checks_first) {
        auto c = pool.acquire();
        check_header_code(c, kind, "", body, has_lines);
    }
    std::optional<vl::VoucherSnapshot> found;
    {
        auto c = pool.acquire();
        found = vl::load_stored_voucher(c, kind.kind, id);
    }
    if (!found) throw AppError::not_found("Không tìm thấy " + std::string(kind.noun));
    const vl::VoucherSnapshot stored = *found;
    // The settings of the whole save, read once.
    const auto shop = mervane::shop_settings::ShopSettings::read(pool);
    const auto now = auth::unix_now();
    const std::int64_t date = body.date.value_or(stored.date);
    auto checks = [&] {
        vl::refuse_debt_tag(std::optional<std::optional<std::string>>(stored.description), body.description);
        check_edit_dates_and_account(pool, shop, user_id, kind, id, stored, date, body);
    };
    if (kind.header_checks_first) checks();
    if (stored.voucher_type == "deposit")
        return save_deposit_voucher(pool, shop, user_id, kind, id, stored, date, body);

    std::optional<bool> stored_fee_is_expense;
    {
        auto c = pool.acquire();
        stored_fee_is_expense = mervane::debt::voucher_fee_is_expense(c, kind.header, id);
    }
    const bool fee_is_expense =
        stored_fee_is_expense ? *stored_fee_is_expense : shop.on(mervane::shop_settings::Flag::supplier_fee_is_expense);
    const std::string type = body.type.value_or(std::string(kind.default_type));
    if (!kind.header_checks_first) {
        {
            auto c = pool.acquire();
            check_header_code(c, kind, type, body, has_lines);
        }
        checks();
    }
    auto lines = check_edit_lines(pool, kind, type, body, stored, scope, fee_is_expense);
    static_cast<void>(vl::voucher_total(lines));  // a sum that is no number is refused before any lock

    write_kit::DocLocks locks;
    locks.accounts = {stored.account_id, body.account_id};
    vl::add_voucher_parties(locks, kind.kind, {{stored.voucher_type, stored.entity_id}, {type, body.entity_id}});
    locks.rows = [&](db::Tx& t) { vl::lock_voucher_row(t, kind.kind, id, stored); };
    write_kit::DailyLock daily{user_id, std::string(kind.doc->doc_type), id, {stored.date}, &shop};
    if (date != stored.date) daily.dates.push_back(date);
    auto w = write_kit::begin_document_write(pool, locks, {stored.date, date}, daily);
    // Whose receipt, and whose orders and customer it now names, under the row lock.
    if (scope) scope->require_sees(w.tx(), permissions::SalesRecord::receipt, id, "Không tìm thấy phiếu thu");
    require_receipt_links(w.tx(), scope, type, body, lines);
    mervane::doc_edit::check_document_version(w.tx(), *kind.doc, id, body.expected_updated_at, kind.label);
    auto request = voucher_save_request(kind, id, type, body, std::move(lines), now);
    const auto plan = vl::plan_voucher(request, vl::load_voucher_context(w.tx(), request, stored, shop));
    write_voucher_edit(w, kind, request, plan, body, date);
    return vl::voucher_saved_answer(kind.kind, id, stored.number);
}

}  // namespace

// POST /api/receipts
http::Response create_receipt(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<CreateReceiptRequest>(req);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return http::json_value_response(
        create_voucher(*st.pool, user.id(), voucher_kinds::kReceiptTables, receipt_input(std::move(body)), &scope));
}

// PUT /api/receipts/:id
http::Response update_receipt(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto body = http::json_body<CreateReceiptRequest>(req);
    require_receipt_in_sales_scope(st, user.id(), id);
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return http::json_value_response(
        update_voucher(*st.pool, user.id(), voucher_kinds::kReceiptTables, id, receipt_input(std::move(body)), &scope));
}

// DELETE /api/receipts/:id
http::Response delete_receipt(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<ReceiptConfirmQuery>(req);
    require_receipt_in_sales_scope(st, user.id(), req.param("id"));
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    return http::json_value_response(vl::delete_voucher(*st.pool, user.id(), voucher_kinds::VoucherKind::receipt,
                                                        std::string(req.param("id")),
                                                        q.confirm_negative_balance.value_or(false), &scope));
}

// POST /api/payments
http::Response create_payment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const boost::json::value value = http::json_value_body(req);
    return http::json_value_response(
        create_voucher(*st.pool, user.id(), voucher_kinds::kPaymentTables, payment_input(value, false)));
}

// PUT /api/payments/:id
http::Response update_payment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const boost::json::value value = http::json_value_body(req);
    return http::json_value_response(
        update_voucher(*st.pool, user.id(), voucher_kinds::kPaymentTables, id, payment_input(value, true)));
}

// DELETE /api/payments/:id: deleting a payment only raises its account.
http::Response delete_payment(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    return http::json_value_response(vl::delete_voucher(*st.pool, user.id(), voucher_kinds::VoucherKind::payment,
                                                        std::string(req.param("id")), false));
}

}  // namespace mervane::handlers::vouchers_api
