#include "documents/cash_vouchers.hpp"

#include "accounts/account_rules.hpp"
#include "core/ulid.hpp"
#include "db/session.hpp"
#include "doc_numbers/doc_numbers.hpp"

namespace mervane::documents::cash_vouchers {

Booked book_linked(db::Session& tx, const LinkedVoucher& v) {
    // Held already when the document named the account (a second take of a
    // transaction's own key returns at once).
    accounts::lock_account(tx, v.account_id);
    const bool receipt = v.direction == Direction::receipt;
    Booked out;
    out.id = core::new_ulid();
    out.no = doc_numbers::allocate_doc_number(tx, receipt ? doc_numbers::kReceiptNumbers : doc_numbers::kPaymentNumbers,
                                              doc_numbers::numbering_month(v.date, v.created_at));
    const std::optional<std::string_view> sale_order = receipt ? v.order_id : std::nullopt;
    const std::optional<std::string_view> purchase_order = receipt ? std::nullopt : v.order_id;
    if (receipt) {
        tx.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount,"
                " description, sale_order_id, created_by, created_at, refund_deposit_id)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                out.id, out.no, v.date, v.type, v.entity_id, v.account_id, v.amount, v.description, sale_order,
                v.created_by, v.created_at, v.refund_deposit_id);
        if (v.order_id)
            tx.exec("INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES ($1, $2, $3, $4)",
                    core::new_ulid(), out.id, *v.order_id, v.amount);
    } else {
        tx.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, amount,"
                " description, purchase_order_id, created_by, created_at, refund_deposit_id)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                out.id, out.no, v.date, v.type, v.entity_id, v.account_id, v.amount, v.description, purchase_order,
                v.created_by, v.created_at, v.refund_deposit_id);
        if (v.order_id)
            tx.exec("INSERT INTO payment_allocations (id, payment_id, purchase_order_id, amount) VALUES ($1, $2, $3, $4)",
                    core::new_ulid(), out.id, *v.order_id, v.amount);
    }
    return out;
}

}  // namespace mervane::documents::cash_vouchers
