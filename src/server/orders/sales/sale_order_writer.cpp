/*
 * Writes a planned sale into the database: the order, its fees and lines, stock movements, price
 * history, deposits, receipt, commissions and quotation link. All of it goes through one
 * DocumentWrite, whose transaction write_sale_plan commits at the very end, so an exception on the
 * way skips the commit. The order number is taken late, and what quotes it, the receipt's text and
 * the audit entry, comes after. Rows of one kind are gathered into parallel arrays and inserted by
 * a single statement through unnest.
 */
#include "orders/sales/sale_order_writer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "write_kit/cash_vouchers.hpp"
#include "write_kit/doc_edit/doc_edit.hpp"
#include "write_kit/document_write.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "documents/order_settlement.hpp"
#include "engines/debt/credit_limit.hpp"
#include "orders/commissions/sale_commissions.hpp"
#include "orders/sales/sale_reads.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::sales_api {

namespace {

// Each array is a column and index i of them all makes one row; unnest would fill a shorter array
// with NULL. Lots and deposit items travel as text and '' becomes NULL, whereas has_note keeps an
// empty note apart from no note. The cast of sort fails on a value beyond 32 bits.
constexpr db::NamedStatement kInsertSaleLines{
    "sales.insert_lines",
    "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, discount_pct,"
    " discount_amount, vat_pct, vat_amount, line_total, cost_price, lot_serial, note, sort_order, warehouse_id,"
    " deposit_item_id, deposit_base_qty)"
    " SELECT u.id, $1, u.product_id, u.unit, u.qty, u.price, u.dpct, u.damount, u.vpct, u.vamount, u.total,"
    " u.cost, NULLIF(u.lot, ''), CASE WHEN u.has_note = 1 THEN u.note END, u.sort::int, u.wh,"
    " NULLIF(u.dep, ''), u.dbase"
    " FROM unnest($2::text[], $3::text[], $4::text[], $5::float8[], $6::float8[], $7::float8[], $8::float8[],"
    " $9::float8[], $10::float8[], $11::float8[], $12::float8[], $13::text[], $14::text[], $15::int8[],"
    " $16::int8[], $17::text[], $18::text[], $19::float8[])"
    " AS u(id, product_id, unit, qty, price, dpct, damount, vpct, vamount, total, cost, lot, note, has_note,"
    " sort, wh, dep, dbase)"};
// Customer, date, order and time are the same for the whole statement; only product, unit and
// price vary by row.
constexpr db::NamedStatement kInsertSalePriceHistory{
    "sales.insert_price_history",
    "INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date, "
    "sale_order_id,"
    " created_at)"
    " SELECT u.id, u.p, $5, 'sale', u.unit, u.price, $6, $7, $8"
    " FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[]) AS u(id, p, unit, price)"};
// The in_pnl flag is sent as 0 or 1 and turned into a boolean here.
constexpr db::NamedStatement kInsertSaleFees{
    "sales.insert_fees",
    "INSERT INTO sale_order_fees (id, sale_order_id, label, amount, created_at, in_pnl)"
    " SELECT u.id, $1, u.label, u.amount, $2, u.in_pnl = 1"
    " FROM unnest($3::text[], $4::text[], $5::float8[], $6::int8[]) AS u(id, label, amount, in_pnl)"};
// SUM over no rows is NULL, so COALESCE makes an order without fees read as 0.
constexpr db::NamedStatement kWriterSaleFeeSum{
    "sales.fee_sum", "SELECT COALESCE(SUM(amount), 0)::float8 FROM sale_order_fees WHERE sale_order_id = $1"};
// Labels are compared in lower case and trimmed, the same shape save_sale_order_fees gives to the
// new ones.
constexpr db::NamedStatement kEarlierSaleFees{
    "sales.earlier_fees", "SELECT LOWER(TRIM(label)), in_pnl FROM sale_order_fees WHERE sale_order_id = $1"};
constexpr db::NamedStatement kDeleteSaleFees{"sales.delete_fees",
                                             "DELETE FROM sale_order_fees WHERE sale_order_id = $1"};
// The used amount grows by the sum spent, but remaining and status are set outright to the plan's
// values, so the plan must rest on the deposit's current balance.
constexpr db::NamedStatement kSpendSaleDeposit{
    "sales.spend_deposit",
    "UPDATE deposits SET used_amount = used_amount + $1, remaining = $2, status = $3 WHERE id = $4"};
constexpr db::NamedStatement kInsertSaleDepositApp{
    "sales.insert_deposit_app",
    "INSERT INTO sale_deposit_apps (id, sale_order_id, deposit_id, amount) VALUES ($1, $2, $3, $4)"};
constexpr db::NamedStatement kSetSaleDeposit{
    "sales.set_deposit", "UPDATE sale_orders SET deposit_id = $1, deposit_applied = $2 WHERE id = $3"};
// $1 fills both id and order_no until the real number is set. The order starts as pending with
// nothing paid and $10 as both total and remaining; deposits and payment are settled afterwards.
constexpr db::NamedStatement kInsertSaleOrder{
    "sales.insert",
    "INSERT INTO sale_orders (id, order_no, order_date, customer_id, employee_id, warehouse_id, subtotal,"
    " discount_total, revenue, vat_total, total, paid, remaining, status, note, created_by, updated_by,"
    " created_at, updated_at, extra_fee_1, extra_fee_2, extra_fee_3, extra_fee_1_in_pnl, extra_fee_2_in_pnl,"
    " extra_fee_3_in_pnl)"
    " VALUES ($1, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 0, $10, 'pending', $11, $12, $12, $13, $13, $14,"
    " $15, $16, $17, $18, $19)"};
// The conditions let a quotation be converted once only: if it already has a sale, no row is
// updated, and the caller reads that count.
constexpr db::NamedStatement kConvertSaleQuotation{
    "sales.convert_quotation", "UPDATE quotations SET status = 'converted', converted_sale_id = $1"
                               " WHERE id = $2 AND status <> 'converted' AND converted_sale_id IS NULL"};
constexpr db::NamedStatement kSetSaleOrderNo{"sales.set_order_no",
                                             "UPDATE sale_orders SET order_no = $1 WHERE id = $2"};

}  // namespace

using core::AppError;

// Inserts the prepared lines, posts their stock movements and records their prices, each with one
// call for all the lines. With no lines it returns before touching anything.
void write_sale_lines(write_kit::DocumentWrite& w, std::string_view order_id, std::string_view customer_id,
                      std::int64_t order_date, std::int64_t now, const std::vector<PreparedLine>& lines) {
    if (lines.empty()) return;
    db::Tx& tx = w.tx();
    std::vector<std::string> ids, products, units, lots, notes, warehouses, deposit_items;
    std::vector<double> qty, price, dpct, damount, vpct, vamount, total, cost, dbase;
    std::vector<std::int64_t> sort, has_note;
    std::vector<documents::stock_ledger::Movement> movements;
    std::vector<std::string> ph_ids, ph_products, ph_units;
    std::vector<double> ph_prices;
    // Each pass must push exactly one value to every array of the line insert, or the values of
    // different lines would end up in one row.
    for (const auto& p : lines) {
        ids.push_back(core::new_ulid());
        products.push_back(p.line.product_id);
        units.push_back(p.line.unit);
        qty.push_back(p.line.quantity);
        price.push_back(p.line.unit_price);
        dpct.push_back(p.money.discount.pct);
        damount.push_back(p.money.discount.amount);
        vpct.push_back(p.vat_pct);
        vamount.push_back(p.money.vat_amount);
        total.push_back(p.money.line_total);
        cost.push_back(p.cost_price);
        const std::string lot = core::lot_text(p.line.lot_serial);
        lots.push_back(lot);
        notes.push_back(p.line.note.value_or(""));
        // Marks whether a note was given, as the text array holds '' in both cases.
        has_note.push_back(p.line.note ? 1 : 0);
        sort.push_back(p.sort_order);
        warehouses.push_back(p.warehouse_id);
        deposit_items.push_back(p.deposit_item_id.value_or(""));
        dbase.push_back(p.deposit_base_qty);
        // The movement takes the quantity in the base unit while the row keeps the unit sold: 2
        // cartons of 12 are stored as 2 but move 24. Its lot goes through normalize_lot, not
        // through the lot_text used for the row.
        movements.push_back({p.line.product_id, p.warehouse_id, core::normalize_lot(p.line.lot_serial), false,
                             p.base_qty, p.cost_price, std::nullopt});
        // A line drawn from a deposit item leaves no price history, so these arrays can be shorter
        // than the others, or empty.
        if (!p.deposit_item_id) {
            ph_ids.push_back(core::new_ulid());
            ph_products.push_back(p.line.product_id);
            ph_units.push_back(p.line.unit);
            ph_prices.push_back(p.line.unit_price);
        }
    }
    // The arguments follow the numbers $1 to $19 of the statement, so a new column has to be added
    // at the same place in both.
    tx.exec(kInsertSaleLines, order_id, ids, products, units, qty, price, dpct, damount, vpct, vamount, total, cost,
            lots, notes, has_note, sort, warehouses, deposit_items, dbase);

    w.post_stock({"sale", order_id, now, std::nullopt}, movements);
    if (!ph_ids.empty())
        tx.exec(kInsertSalePriceHistory, ph_ids, ph_products, ph_units, ph_prices, customer_id, order_date, order_id,
                now);
}

namespace {

// Column arrays for the fee insert, filled side by side by the two functions below; sum adds up
// the amounts collected.
struct SaleFeeInsert {
    std::vector<std::string> ids, labels;
    std::vector<double> amounts;
    std::vector<std::int64_t> in_pnl;
    double sum = 0;
};

void sale_writer_insert_fees(db::Session& tx, std::string_view order_id, const SaleFeeInsert& f, std::int64_t now) {
    // Nothing to insert, so the statement is not sent.
    if (f.ids.empty()) return;
    tx.exec(kInsertSaleFees, order_id, now, f.ids, f.labels, f.amounts, f.in_pnl);
}

}  // namespace

// Replaces an order's fee lines and returns their new sum. No list keeps the stored fees and
// returns their sum; an empty list deletes them and returns 0.
double save_sale_order_fees(db::Session& tx, std::string_view order_id,
                            const std::optional<std::vector<CreateSaleFeeRequest>>& fees, std::int64_t now,
                            const FeeLabelConfig& config) {
    if (!fees) return tx.query_one(kWriterSaleFeeSum, order_id).get<double>(0);
    std::vector<std::pair<std::string, bool>> earlier;
    // The flags have to be read before the delete below removes their rows.
    for (const auto& r : tx.query(kEarlierSaleFees, order_id))
        earlier.emplace_back(lower_text(core::trimmed(r.get<std::string>(0))), r.get<bool>(1));
    tx.exec(kDeleteSaleFees, order_id);
    SaleFeeInsert f;
    // Lines with a blank label or without a positive amount are skipped: " Ship " 2,000, "  "
    // 7,000 and "Gói" -5 leave only "Ship" and a sum of 2,000.
    for (const auto& fee : *fees) {
        std::string label = core::trimmed(fee.label);
        // Written as a test for greater than zero so that NaN becomes 0 too and is skipped below.
        const double amount = fee.amount > 0 ? fee.amount : 0;
        if (label.empty() || !(amount > 0)) continue;
        const std::string key = lower_text(label);
        // The first earlier line with the same label wins if there are several.
        auto it = std::find_if(earlier.begin(), earlier.end(), [&](const auto& e) { return e.first == key; });
        // A label the order already had keeps its flag, even if the settings would now decide
        // otherwise; only a new label asks the settings. This must stay above the move of label.
        f.in_pnl.push_back((it != earlier.end() ? it->second : fee_label_in_pnl(config, label)) ? 1 : 0);
        f.ids.push_back(core::new_ulid());
        f.labels.push_back(std::move(label));
        f.amounts.push_back(amount);
        f.sum += amount;
    }
    sale_writer_insert_fees(tx, order_id, f, now);
    return f.sum;
}

// For lines whose labels and flags the plan has already settled: they are stored unfiltered, and
// earlier rows are not removed.
void insert_sale_fee_lines(db::Session& tx, std::string_view order_id, const std::vector<SaleFeeLine>& lines,
                           std::int64_t now) {
    SaleFeeInsert f;
    for (const auto& l : lines) {
        f.in_pnl.push_back(l.in_pnl ? 1 : 0);
        f.ids.push_back(core::new_ulid());
        f.labels.push_back(l.label);
        f.amounts.push_back(l.amount);
        f.sum += l.amount;
    }
    sale_writer_insert_fees(tx, order_id, f, now);
}

namespace {

// The deposits the plan spends, each with its application row; the order
// names the last one and its paid side takes the sum.
void sale_writer_spend_deposits(write_kit::DocumentWrite& w, std::string_view order_id, const SalePlan& plan,
                                std::int64_t now) {
    db::Tx& tx = w.tx();
    // Spending 24,000 of a deposit with 30,000 left writes a remaining of 6,000, keeps it active
    // and adds an application row of 24,000.
    for (const auto& a : plan.deposit_apps) {
        tx.exec(kSpendSaleDeposit, a.amount, a.new_remaining, a.completed ? "completed" : "active", a.deposit_id);
        tx.exec(kInsertSaleDepositApp, core::new_ulid(), order_id, a.deposit_id, a.amount);
    }
    // A sum of 0.01 or less counts as no deposit: the order names none and its paid side does not
    // move.
    if (!(plan.deposit_used > 0.01)) return;
    tx.exec(kSetSaleDeposit, plan.last_deposit, plan.deposit_used, order_id);
    w.settle(documents::OrderKind::sale, documents::SettleEvent::deposit_applied,
             {std::string(order_id), plan.deposit_used, 0, std::nullopt}, now);
}

}  // namespace

// Stores the whole sale and returns its id, its number and the answer for the client. The plan is
// taken as already checked; the steps below follow an order that later ones rely on.
CreatedSaleOrder write_sale_plan(write_kit::DocumentWrite& w, const CreateSaleOrderRequest& req,
                                 const SaleConfirmFlags& flags, const SaleContext& ctx, const SalePlan& plan,
                                 const NewSaleOrder& order) {
    db::Tx& tx = w.tx();
    const std::int64_t now = ctx.now;
    const std::string& order_id = order.id;
    // The order is written under its id until its number is taken, last of
    // all: the month's counter stays locked from the number to the commit,
    // so every other sale of the month waits only for those few statements.
    tx.exec(kInsertSaleOrder, order_id, ctx.order_date, req.customer_id, req.employee_id, plan.order_warehouse,
            plan.subtotal, plan.discount_total, plan.revenue, plan.vat_total, plan.total, req.note, order.user_id, now,
            plan.extra_fee[0], plan.extra_fee[1], plan.extra_fee[2], plan.extra_fee_in_pnl[0], plan.extra_fee_in_pnl[1],
            plan.extra_fee_in_pnl[2]);
    // The order row has to exist by now, since fees and lines point to it by id.
    insert_sale_fee_lines(tx, order_id, plan.fee_lines, now);
    write_sale_lines(w, order_id, req.customer_id, ctx.order_date, now, plan.parts);
    sale_writer_spend_deposits(w, order_id, plan, now);
    std::optional<write_kit::cash_vouchers::Booked> receipt;
    // The plan must name an account whenever something is paid, as pay_account is read without a
    // check. The receipt gets an empty description for now, because its text quotes the order
    // number.
    if (plan.paid > 0) {
        receipt = w.book_cash({write_kit::cash_vouchers::Direction::receipt, "customer", req.customer_id,
                               *plan.pay_account, plan.paid, "", ctx.order_date, order.user_id, now,
                               std::string_view(order_id), std::nullopt, true});
        w.settle(documents::OrderKind::sale, documents::SettleEvent::paid_at_sale_create,
                 {order_id, plan.paid, 0, std::nullopt}, now);
    }
    // Runs with the order, its deposits and its payment already written, and gets the debt from
    // before the sale. The note it returns goes into the audit entry.
    const auto note = mervane::debt::check_customer_credit_limit(tx, req.customer_id, order.user_id, ctx.debt_before,
                                                                 flags.over_limit_reason, flags.confirm_over_limit,
                                                                 ctx.settings.owner_override);
    mervane::commissions::rebuild_sale_commissions(tx, order_id, now, ctx.settings.commissions);
    // No row updated means that the quotation does not match or already has a sale, for example
    // from a second conversion at the same time. The throw comes before the commit.
    if (order.quotation_id && tx.exec(kConvertSaleQuotation, order_id, *order.quotation_id) == 0)
        throw AppError::conflict("Báo giá đã được chuyển thành đơn rồi");
    w.apply_customer_credit(req.customer_id, now, ctx.settings.shop);
    // The cost recompute and the credit application, before the numbers.
    w.flush();
    // The order date and the current time go into choosing the month whose counter is used.
    const std::string order_no = numbering::allocate_doc_number(tx, numbering::kSaleOrderNumbers,
                                                                numbering::numbering_month(ctx.order_date, now));
    // Replaces the id that stood in as the number since the insert.
    tx.exec(kSetSaleOrderNo, order_no, order_id);
    // Only a sale with a payment has a receipt to number; its description can now name the order.
    if (receipt)
        write_kit::cash_vouchers::number_linked(tx, write_kit::cash_vouchers::Direction::receipt, receipt->id,
                                                ctx.order_date, now, fmt::format("Thu tiền đơn bán {}", order_no));
    // A new order is recorded as the creation route's, also when a quotation's
    // conversion makes it.
    doc_edit::audit_document_write(w, order.user_id, std::string(kCreateSaleMethod), std::string(kCreateSalePath),
                                   "sale_orders", order_id, order_no, note);
    // The answer shows paid and remaining after the credit moved onto the order.
    w.flush();
    // Read inside the transaction, so it reflects what this call wrote and nothing can change it
    // before the commit.
    auto answer = saved_sale_answer(tx, order.with_costs, order_id);
    w.commit();
    return {order_id, order_no, std::move(answer)};
}

}  // namespace mervane::handlers::sales_api
