// PUT /api/sales/:id: a header edit or a full rewrite of the lines, then the
// money side (an added payment, cash-only, credit limit), the audit entry, a
// fresh updated_at and the customer's free credit, all in one transaction.
#include <algorithm>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/accounts/account_rules.hpp"
#include "documents/named_refs/named_refs.hpp"
#include "write_kit/cash_vouchers.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/order_settlement.hpp"
#include "documents/period_lock/period_lock.hpp"
#include "engines/debt/credit_application.hpp"
#include "engines/debt/credit_limit.hpp"
#include "engines/debt/debt_reads.hpp"
#include "money/deposits/customer_deposits.hpp"
#include "orders/commissions/sale_commissions.hpp"
#include "orders/sales/handlers.hpp"
#include "orders/sales/sale_body.hpp"
#include "orders/sales/sale_order_writer.hpp"
#include "orders/sales/sale_plan.hpp"
#include "orders/sales/sale_reads.hpp"
#include "people/permissions/permission_checks.hpp"
#include "people/permissions/sales_scope.hpp"
#include "people/route_table/route_call.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kSaleMoneyTies{"sales.money_ties",
                                            "SELECT (SELECT COUNT(*) FROM receipts WHERE sale_order_id = $1)"
                                            " + (SELECT COUNT(*) FROM receipt_allocations WHERE sale_order_id = $1)"
                                            " + (SELECT COUNT(*) FROM sale_deposit_apps WHERE sale_order_id = $1)"};
constexpr db::NamedStatement kUpdateSaleHeader{
    "sales.update_header",
    "UPDATE sale_orders SET customer_id = COALESCE($1, customer_id), employee_id = COALESCE($2, employee_id),"
    " order_date = COALESCE($3, order_date), note = COALESCE($4, note), updated_by = $5, updated_at = $6"
    " WHERE id = $7"};
constexpr db::NamedStatement kDeleteSaleLines{"sales.delete_lines",
                                              "DELETE FROM sale_order_items WHERE sale_order_id = $1"};
constexpr db::NamedStatement kUpdateSaleWithLines{
    "sales.update_with_lines",
    "UPDATE sale_orders SET customer_id = COALESCE($1, customer_id), employee_id = COALESCE($2, employee_id),"
    " warehouse_id = $3, order_date = COALESCE($4, order_date), subtotal = $5, discount_total = $6,"
    " revenue = $7, vat_total = $8, note = COALESCE($9, note), updated_by = $10, updated_at = $11"
    " WHERE id = $12"};
constexpr db::NamedStatement kSalePaymentHead{
    "sales.payment_head", "SELECT total, paid, order_no, customer_id FROM sale_orders WHERE id = $1"};
constexpr db::NamedStatement kSaleCustomerCredit{
    "sales.customer_credit", "SELECT COALESCE(so.remaining, 0), COALESCE(c.no_credit, FALSE), COALESCE(c.name, '')"
                             " FROM sale_orders so JOIN customers c ON c.id = so.customer_id WHERE so.id = $1"};
constexpr db::NamedStatement kSetSaleUpdatedAt{"sales.set_updated_at",
                                               "UPDATE sale_orders SET updated_at = $1 WHERE id = $2"};
constexpr db::NamedStatement kSaleNewCustomerActive{
    "sales.new_customer_active", "SELECT COUNT(*) FROM customers WHERE id = $1 AND is_active = TRUE"};
constexpr db::NamedStatement kSaleConsignmentSource{
    "sales.consignment_source", "SELECT sale_no FROM consignment_sales WHERE generated_sale_order_id = $1"
                                " LIMIT 1"};
constexpr db::NamedStatement kLockSaleOrder{"sales.lock_order",
                                            "SELECT updated_at, order_no FROM sale_orders WHERE id = $1 FOR UPDATE"};

constexpr std::string_view kSaleUpdateConfirmed =
    "Đơn đã được thủ kho xác nhận xuất kho — không thể sửa. Hàng đã đi khỏi kho.";

std::optional<std::string> sale_edit_changed_customer(const std::optional<std::string>& requested,
                                                      const std::string& current) {
    if (!requested || core::is_blank(*requested) || *requested == current) return std::nullopt;
    return requested;
}

// Money already tied to the old customer keeps the order with it.
void sale_edit_check_customer_change(db::Session& s, std::string_view id, const SaleEditHead& head) {
    const auto tied = s.query_one(kSaleMoneyTies, id).get<std::int64_t>(0);
    if (tied < 1 && !(head.deposit_applied > 0.01) && !(head.paid > 0.01)) return;
    const auto receipts = blockers::receipts_of_sale_order(s, id);
    if (!receipts.refs.empty())
        throw AppError::blocked(
            fmt::format("Không đổi được khách hàng của đơn đã có phiếu thu {} (tiền đã gắn khách cũ). Hãy xoá phiếu "
                        "thu/huỷ cọc trước, hoặc xoá đơn và tạo lại.",
                        blockers::join_doc_numbers(receipts.refs, receipts.total)),
            receipts.refs);
    throw AppError::bad_request(
        "Không đổi được khách hàng của đơn đã có phiếu thu hoặc đã trừ cọc (tiền đã gắn khách cũ). Hãy xoá phiếu "
        "thu/huỷ cọc trước, hoặc xoá đơn và tạo lại.");
}

// Everything one edit carries from its checks to its writes.
struct SaleEdit {
    std::string id;
    std::string user_id;
    route_table::RouteCall route;  // what the audit entry names
    UpdateSaleOrderRequest request;
    SaleConfirmFlags flags;
    // The settings, now, the order's warehouse after the edit, the masters
    // of the new lines, and the head as read under the row lock.
    SaleEditContext ctx;
    std::set<core::StockKey> locked_keys;
    std::optional<std::string> pay_account;  // of a receipt the edit may add, locked first
    std::string order_no;
    std::int64_t new_updated_at = 0;
    std::string customer;
    std::int64_t order_date = 0;
    double debt_before = 0;
    std::vector<SaleStoredLine> stored_lines;  // a rewrite: the old lines, read under the row lock
};

// The old lines give their goods back first: the new lines are priced and
// checked against the stock as it stands without them.
SaleEditPlan decide_sale_edit(write_kit::DocumentWrite& w, SaleEdit& e) {
    if (!e.request.items) return plan_sale_edit(e.request, e.flags, e.ctx);
    w.reverse_stock("sale", e.id);
    load_sale_edit_context(w.tx(), e.request, e.id, e.customer, e.order_date, e.stored_lines, e.ctx);
    return plan_sale_edit(e.request, e.flags, e.ctx);
}

void write_sale_edit(write_kit::DocumentWrite& w, const SaleEdit& e, const SaleEditPlan& plan) {
    db::Tx& tx = w.tx();
    const auto& r = e.request;
    const std::int64_t now = e.ctx.now;
    std::optional<std::string> customer;
    if (r.customer_id && !core::is_blank(*r.customer_id)) customer = r.customer_id;
    if (!r.items) {
        tx.exec(kUpdateSaleHeader, customer, r.employee_id, r.order_date, r.note, e.user_id, now, e.id);
        if (!r.fees) return;
        save_sale_order_fees(tx, e.id, r.fees, now, e.ctx.settings.fee_labels);
        w.settle(documents::OrderKind::sale, documents::SettleEvent::sale_lines_rewritten, {e.id, 0, 0, plan.total},
                 now);
        return;
    }
    tx.exec(kDeleteSaleLines, e.id);
    save_sale_order_fees(tx, e.id, r.fees, now, e.ctx.settings.fee_labels);
    if (plan.undo_auto_credit) debt::undo_auto_credit_allocations(tx, e.id, now);
    tx.exec(kUpdateSaleWithLines, customer, r.employee_id, e.ctx.order_warehouse, r.order_date, plan.subtotal,
            plan.discount_total, plan.revenue, plan.vat_total, r.note, e.user_id, now, e.id);
    w.settle(documents::OrderKind::sale, documents::SettleEvent::sale_lines_rewritten, {e.id, 0, 0, plan.total}, now);
    write_sale_lines(w, e.id, e.customer, e.order_date, now, plan.parts);
    mervane::commissions::rebuild_sale_commissions(tx, e.id, now, e.ctx.settings.commissions);
}

boost::json::value complete_sale_update(write_kit::DocumentWrite& w, const SaleEdit& e, bool with_costs) {
    db::Tx& tx = w.tx();
    if (e.request.paid) {
        auto row = tx.query_one(kSalePaymentHead, e.id);
        const double delta = added_payment(*e.request.paid, row.get<double>(1), row.get<double>(0));
        if (delta > 0) {
            const std::string account =
                accounts::resolve_payment_account(tx, e.request.payment_account_id, e.ctx.settings.shop);
            // The added receipt is dated today: a closed current month refuses it.
            period_lock::check_period_lock(tx, e.ctx.now);
            const std::string customer = row.get<std::string>(3);
            const std::string description = fmt::format("Thu bổ sung khi sửa đơn bán {}", row.get<std::string>(2));
            w.book_cash({write_kit::cash_vouchers::Direction::receipt, "customer", customer, account, delta,
                         description, e.ctx.now, e.user_id, e.ctx.now, std::string_view(e.id), std::nullopt});
            w.settle(documents::OrderKind::sale, documents::SettleEvent::paid_topped_up, {e.id, delta, 0, std::nullopt},
                     e.ctx.now);
        }
    }
    auto c = tx.query_one(kSaleCustomerCredit, e.id);
    if (c.get<double>(0) > 0.01 && c.get<bool>(1))
        throw AppError::bad_request(
            fmt::format("Khách '{}' chỉ bán tiền mặt (không cho nợ) — phải thu đủ.", c.get<std::string>(2)));
    const auto note =
        mervane::debt::check_customer_credit_limit(tx, e.customer, e.user_id, e.debt_before, e.flags.over_limit_reason,
                                                   e.flags.confirm_over_limit, e.ctx.settings.owner_override);
    doc_edit::audit_document_write(w, e.user_id, e.route.method, e.route.path, "sale_orders", e.id, e.order_no, note);
    tx.exec(kSetSaleUpdatedAt, e.new_updated_at, e.id);
    w.apply_customer_credit(e.customer, e.ctx.now, e.ctx.settings.shop);
    // The answer shows paid and remaining after the credit moved onto the order.
    w.flush();
    auto answer = saved_sale_answer(tx, with_costs, e.id);
    w.commit();
    return answer;
}

// What the edit saw before its locks: the order as it stood, the new
// customer it names, and the stored lines whose stock keys it locks.
struct SaleEditStart {
    SaleEditHead before;
    std::optional<std::string> new_customer;
    std::vector<SaleStoredLine> first_lines;
};

// The order as it stands, the settings of the whole save (read once before
// its first decision), and the closed-month and daily-lock checks of its dates.
SaleEditHead read_sale_edit_start(db::Pool& pool, SaleEdit& e, const permissions::SalesScope& scope) {
    const auto& r = e.request;
    SaleEditHead before;
    {
        auto c = pool.acquire();
        auto head = read_sale_edit_head(c, e.id);
        if (!head) throw AppError::not_found(std::string(kSaleOrderGone));
        before = *head;
        // The scope answers before any rule of the order: a refusal about the
        // money tied to it must not tell a salesperson of a colleague's customer.
        if (auto named = sale_edit_changed_customer(r.customer_id, before.customer_id))
            scope.require_link(c, permissions::SalesRecord::customer, *named);
        if (before.confirmed) throw AppError::bad_request(std::string(kSaleUpdateConfirmed));
    }
    e.ctx.settings = read_sale_settings(pool);
    period_lock::check_period_lock(pool, before.order_date);
    daily_lock::check_daily_lock(pool, e.ctx.settings.shop, e.user_id, "sale", e.id, before.order_date);
    if (r.order_date && *r.order_date != before.order_date) {
        period_lock::check_period_lock(pool, *r.order_date);
        daily_lock::check_daily_lock(pool, e.ctx.settings.shop, e.user_id, "sale", e.id, *r.order_date);
    }
    return before;
}

// The refusals of what the edit changes, before its locks: a new customer,
// lines of an order with returns or made by a consignment sale; then the
// masters of the new lines and the receipt account to lock.
void check_sale_edit_changes(db::Pool& pool, SaleEdit& e, SaleEditStart& start) {
    const auto& r = e.request;
    auto c = pool.acquire();
    start.new_customer = sale_edit_changed_customer(r.customer_id, start.before.customer_id);
    if (start.new_customer) {
        sale_edit_check_customer_change(c, e.id, start.before);
        if (c.query_one(kSaleNewCustomerActive, *start.new_customer).get<std::int64_t>(0) == 0)
            throw AppError::not_found("Khách hàng mới không tồn tại hoặc đã ngừng giao dịch");
    }
    if (r.items) {
        const auto returns = blockers::sale_returns_of_order(c, e.id);
        if (returns.total > 0)
            throw AppError::blocked(
                fmt::format("Đơn đã có {} phiếu trả hàng ({}) — không sửa được dòng hàng. Xoá các phiếu trả hàng "
                            "trước rồi mới sửa đơn.",
                            returns.total, blockers::join_doc_numbers(returns.refs, returns.total)),
                returns.refs);
        if (auto cs = c.query_opt(kSaleConsignmentSource, e.id))
            throw AppError::conflict(fmt::format(
                "Đơn này sinh từ phiếu báo bán ký gửi {} (hàng đã xuất kho lúc gửi) — không sửa được dòng hàng, "
                "chỉ sửa được ghi chú/ngày/khách. Muốn đổi hàng hãy xoá đơn rồi lập đơn mới.",
                cs->get<std::optional<std::string>>(0).value_or("")));
        std::vector<std::string> product_ids;
        for (const auto& l : *r.items) product_ids.push_back(l.product_id);
        e.ctx.masters = load_sale_masters(c, product_ids);
        // The stored lines name the stock keys to lock; they are read again
        // under the row lock, and a line moved meanwhile is a conflict.
        start.first_lines = read_sale_edit_lines(c, e.id);
    }
    // A refusal of the account is given where the receipt is written.
    if (r.paid && *r.paid > start.before.paid) try {
            e.pay_account = accounts::resolve_payment_account(c, r.payment_account_id, e.ctx.settings.shop);
        } catch (const AppError&) {}
}

// The one lock order of every document: the added receipt's account,
// the stock keys of the old lines and the new ones, the money keys of the
// customers (the order's and, on a change, the old one: the credit
// application of any other sale of these customers locks this row while
// holding them), the customer's deposit rows, then the order row.
write_kit::DocumentWrite begin_sale_edit_write(db::Pool& pool, SaleEdit& e, const SaleEditStart& start) {
    const auto& r = e.request;
    write_kit::DocLocks locks;
    if (e.pay_account) locks.accounts.push_back(*e.pay_account);
    if (r.items) {
        for (const auto& l : start.first_lines)
            e.locked_keys.insert(core::stock_key_of(l.product_id, l.warehouse_id, start.before.warehouse_id));
        for (const auto& l : *r.items)
            e.locked_keys.insert(core::stock_key_of(l.product_id, l.warehouse_id, e.ctx.order_warehouse));
        locks.stock = e.locked_keys;
        locks.rows = [&](db::Tx& t) { deposits::lock_customer_deposits(t, e.customer); };
    }
    locks.customers = {e.customer, start.before.customer_id};
    write_kit::DocDates dates{start.before.order_date};
    if (r.order_date) dates.push_back(*r.order_date);
    return write_kit::begin_document_write(pool, locks, dates, {e.user_id, "sale", e.id, dates, &e.ctx.settings.shop});
}

// Lock, then read: what the checks before the locks saw may have changed
// before the row lock; every value decided on after is the one read under it.
void recheck_sale_edit(db::Tx& tx, SaleEdit& e, const SaleEditStart& start, std::optional<std::int64_t> expected,
                       const permissions::SalesScope& scope) {
    auto locked = tx.query_opt(kLockSaleOrder, e.id);
    if (!locked) throw AppError::not_found(std::string(kSaleOrderGone));
    // Whose order and whose new customer, decided again under the row lock:
    // an order handed to a colleague meanwhile is no longer the caller's.
    scope.require_sees(tx, permissions::SalesRecord::sale_order, e.id, kSaleOrderGone);
    if (start.new_customer) scope.require_link(tx, permissions::SalesRecord::customer, *start.new_customer);
    named_refs::require_named_employee(tx, e.request.employee_id);
    const auto updated_at = locked->get<std::int64_t>(0);
    e.order_no = locked->get<std::string>(1);
    if (expected && *expected != updated_at)
        throw AppError::conflict(fmt::format("Đơn {} đã được người khác sửa lúc {} — tải lại đơn rồi sửa lại.",
                                             e.order_no, fmt_datetime_vn(updated_at)));
    e.new_updated_at = std::max(e.ctx.now, updated_at + 1);
    const std::string moved = fmt::format("Đơn {} vừa được người khác sửa — tải lại đơn rồi sửa lại.", e.order_no);
    auto head = read_sale_edit_head(tx, e.id);
    if (!head) throw AppError::not_found(std::string(kSaleOrderGone));
    if (head->confirmed) throw AppError::bad_request(std::string(kSaleUpdateConfirmed));
    const auto& before = start.before;
    if (head->customer_id != before.customer_id || head->warehouse_id != before.warehouse_id ||
        head->order_date != before.order_date)
        throw AppError::conflict(moved);
    e.ctx.head = *head;
    if (start.new_customer) sale_edit_check_customer_change(tx, e.id, e.ctx.head);
    if (e.request.items) {
        e.stored_lines = read_sale_edit_lines(tx, e.id);
        for (const auto& l : e.stored_lines)
            if (!e.locked_keys.contains(core::stock_key_of(l.product_id, l.warehouse_id, e.ctx.head.warehouse_id)))
                throw AppError::conflict(moved);
    }
    e.debt_before = mervane::debt::customer_debt_before_for_limit(tx, e.customer);
}

}  // namespace

http::Response update_sale(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    db::Pool& pool = *st.pool;
    SaleEdit e;
    e.id = std::string(req.param("id"));
    e.user_id = user.id();
    e.route = route_table::route_call(req, {e.id});
    const bool with_costs = permissions::can_view_finance(pool, e.user_id);
    const boost::json::value body = http::json_value_body(req);
    const auto expected = doc_edit::expected_updated_at_from_body(body);
    e.flags = read_sale_confirm_flags(body);
    e.request = decode_sale_body<UpdateSaleOrderRequest>(body);
    auto& r = e.request;
    permissions::require_sales_owner_write(pool, e.user_id, permissions::SalesRecord::sale_order, e.id,
                                           {r.employee_id.has_value(), r.employee_id}, kSaleOrderGone);
    if (r.items) {
        normalize_sale_lines(*r.items);
        validate_sale_lines(*r.items);
    }
    validate_sale_fees({}, r.fees);

    const auto scope = permissions::SalesScope::of(pool, e.user_id);
    SaleEditStart start;
    start.before = read_sale_edit_start(pool, e, scope);
    check_sale_edit_changes(pool, e, start);
    const SaleEditHead& before = start.before;
    if (r.items) check_rounding_units(e.ctx.masters, *r.items);
    e.ctx.now = auth::unix_now();
    e.ctx.order_warehouse = before.warehouse_id;
    if (r.items)
        e.ctx.order_warehouse =
            resolve_sale_warehouse(r.warehouse_id, *r.items, before.warehouse_id).value_or(before.warehouse_id);
    e.customer = start.new_customer.value_or(before.customer_id);
    e.order_date = r.order_date.value_or(before.order_date);

    auto w = begin_sale_edit_write(pool, e, start);
    recheck_sale_edit(w.tx(), e, start, expected, scope);
    const SaleEditPlan plan = decide_sale_edit(w, e);
    write_sale_edit(w, e, plan);
    return http::json_value_response(complete_sale_update(w, e, with_costs));
}

}  // namespace mervane::handlers::sales_api
