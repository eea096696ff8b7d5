/*
 * Inserts rows straight into the partner, order, return, deposit, voucher, netting and allocation
 * tables, so a test can build a debt history without going through the program's own write paths.
 * The functions share no state beyond the session they are given; rows are tied together by the
 * ids the caller passes and by the fixed ids 'tacc' and 'twh'. Partners and orders come before the
 * documents that name them, and add_deposit_app even reads its order back from the database.
 * Receipts and payments go through one common writer.
 */
#include "tests/support/partner_documents.hpp"

#include <algorithm>

#include "platform/db/session.hpp"

namespace mervane::test {
namespace {

// Writes the header first, then swaps its lines for the given ones. With no lines the header
// amount is 0 and the voucher ends up with no lines at all.
void add_voucher(db::Session& s, const VoucherRow& v, bool receipt) {
    double amount = 0;
    for (const auto& l : v.lines) amount += l.amount;
    const std::int64_t created = v.created_at.value_or(v.date);
    if (receipt)
        s.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount, "
               "description, created_at, is_opening_balance, refund_deposit_id, fee_affects_debt) "
               "VALUES ($1, $1, $2, $3, $4, 'tacc', $5, $6, $7, $8, $9, $10)",
               v.id, v.date, v.type, v.entity_id, amount, v.description, created, v.opening_balance,
               v.refund_deposit_id, v.fee_affects_debt);
    else
        s.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, amount, "
               "description, created_at, is_opening_balance, refund_deposit_id, fee_affects_debt) "
               "VALUES ($1, $1, $2, $3, $4, 'tacc', $5, $6, $7, $8, $9, $10)",
               v.id, v.date, v.type, v.entity_id, amount, v.description, created, v.opening_balance,
               v.refund_deposit_id, v.fee_affects_debt);
    // Both names come from these fixed literals, so joining them into the SQL is sound; the row's
    // values still go in as parameters.
    const std::string lines = receipt ? "receipt_lines" : "payment_lines";
    const std::string order_col = receipt ? "sale_order_id" : "purchase_order_id";
    // Must run after the header insert, whose trigger has by then written its own line, and before
    // the loop; otherwise that line would count on top of the given ones.
    s.exec("DELETE FROM " + lines + " WHERE voucher_id = $1", v.id);
    for (std::size_t i = 0; i < v.lines.size(); ++i) {
        const auto& l = v.lines[i];
        // Line numbers start at 1: the second line of voucher R1 gets id R1-L2 and line_no 2.
        // Tests can pass such an id to add_allocation as line_id.
        s.exec("INSERT INTO " + lines + " (id, voucher_id, line_no, line_kind, entity_id, amount, " + order_col +
                   ", affects_debt) VALUES ($1, $2, $3, 'debt', $4, $5, $6, $7)",
               v.id + "-L" + std::to_string(i + 1), v.id, static_cast<std::int32_t>(i + 1), v.entity_id, l.amount,
               l.order_id, l.affects_debt);
    }
}

}  // namespace

void add_document_masters(db::Session& s) {
    s.exec("INSERT INTO accounts (id, code, name, created_at, updated_at) VALUES ('tacc', 'T-ACC', 'Quỹ thử', 0, 0)");
    s.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('twh', 'T-WH', 'Kho thử', 0, 0)");
}

// The opening balance and what remains of it are stored as given; neither is derived from the
// other, so a caller wanting an unpaid opening debt sets both.
void add_customer(db::Session& s, const CustomerRow& c) {
    s.exec("INSERT INTO customers (id, code, name, opening_balance, opening_remaining, credit_days, created_at, "
           "updated_at) VALUES ($1, $1, $1, $2, $3, $4, 0, 0)",
           c.id, c.opening_balance, c.opening_remaining, c.credit_days);
}

void add_supplier(db::Session& s, const std::string& id, double opening_balance) {
    s.exec("INSERT INTO suppliers (id, code, name, opening_balance, created_at, updated_at) "
           "VALUES ($1, $1, $1, $2, 0, 0)",
           id, opening_balance);
}

void add_sale_order(db::Session& s, const OrderRow& o) {
    const double remaining = o.remaining.value_or(std::max(0.0, o.total - o.paid));
    // What remains decides first, with 0.01 of tolerance: total 100 and paid 30 leaves 70,
    // "partial"; paid 0 gives "pending". An explicit remaining of 0 gives "paid" even when nothing
    // was paid.
    const char* status = remaining <= 0.01 ? "paid" : o.paid > 0 ? "partial" : "pending";
    s.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, total, paid, remaining, "
           "status, created_at, updated_at) VALUES ($1, $1, $2, $3, 'twh', $4, $5, $6, $7, $8, $8)",
           o.id, o.date, o.partner_id, o.total, o.paid, remaining, status, o.created_at.value_or(o.date));
}

// Same default for the remaining amount as a sale order, so paying 120 on 100 leaves 0, but no
// status is written here.
void add_purchase_order(db::Session& s, const OrderRow& o) {
    const double remaining = o.remaining.value_or(std::max(0.0, o.total - o.paid));
    s.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, total, paid, "
           "remaining, created_at, updated_at) VALUES ($1, $1, $2, $3, 'twh', $4, $5, $6, $7, $7)",
           o.id, o.date, o.partner_id, o.total, o.paid, remaining, o.created_at.value_or(o.date));
}

void add_sale_return(db::Session& s, const ReturnRow& r) {
    s.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, total, "
           "ky_tra, created_at) VALUES ($1, $1, $2, $3, $4, 'twh', $5, $6, $2)",
           r.id, r.date, r.order_id, r.partner_id, r.total, r.ky_tra);
}

void add_purchase_return(db::Session& s, const ReturnRow& r) {
    s.exec("INSERT INTO purchase_returns (id, return_no, return_date, purchase_order_id, supplier_id, "
           "warehouse_id, total, ky_tra, created_at) VALUES ($1, $1, $2, $3, $4, 'twh', $5, $6, $2)",
           r.id, r.date, r.order_id, r.partner_id, r.total, r.ky_tra);
}

void add_deposit_app(db::Session& s, const std::string& sale_order_id, double amount) {
    // The id carries the amount in hundredths: 250.5 on order so1 gives dep-so1-25050. Repeating
    // the same amount on one order yields the same id again.
    const std::string deposit = "dep-" + sale_order_id + "-" + std::to_string(static_cast<long long>(amount * 100));
    // Customer and date are taken from the order, so it must exist already: for an unknown id the
    // SELECT finds no row and no deposit is inserted.
    s.exec("INSERT INTO deposits (id, deposit_no, deposit_date, entity_id, total_value, paid_amount, created_at) "
           "SELECT $1, $1, order_date, customer_id, $2, $2, order_date FROM sale_orders WHERE id = $3",
           deposit, amount, sale_order_id);
    s.exec("INSERT INTO sale_deposit_apps (id, sale_order_id, deposit_id, amount) VALUES ($1 || '-app', $2, $1, $3)",
           deposit, sale_order_id, amount);
}

void add_receipt(db::Session& s, const VoucherRow& v) { add_voucher(s, v, true); }
void add_payment(db::Session& s, const VoucherRow& v) { add_voucher(s, v, false); }

void add_netting(db::Session& s, const std::string& id, const std::optional<std::string>& customer_id,
                 const std::optional<std::string>& supplier_id, std::int64_t date, double amount) {
    // The entity is the customer when one is given, otherwise the supplier. Receivable, payable
    // and netted amounts are all the same figure.
    s.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount, "
           "netted_amount, created_at, customer_id, supplier_id) VALUES ($1, $1, $2, COALESCE($3, $4), $5, $5, $5, "
           "$2, $3, $4)",
           id, date, customer_id, supplier_id, amount);
}

void add_allocation(db::Session& s, const std::string& id, const std::string& receipt_id,
                    const std::string& sale_order_id, double amount, const std::optional<std::string>& line_id,
                    bool auto_credit) {
    s.exec("INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount, auto_credit, line_id) "
           "VALUES ($1, $2, $3, $4, $5, $6)",
           id, receipt_id, sale_order_id, amount, auto_credit, line_id);
}

}  // namespace mervane::test
