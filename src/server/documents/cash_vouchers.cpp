#include "documents/cash_vouchers.hpp"

#include <fmt/format.h>

#include "documents/accounts/account_rules.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "money/voucher_lines/voucher_tables.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"

namespace mervane::documents::cash_vouchers {

Booked book_linked(db::Session& tx, const LinkedVoucher& v) {
    // Held already when the document named the account (a second take of a
    // transaction's own key returns at once).
    accounts::lock_account(tx, v.account_id);
    const auto& t = v.direction == Direction::receipt ? voucher_lines::kReceiptTables : voucher_lines::kPaymentTables;
    Booked out;
    out.id = core::new_ulid();
    out.no = doc_numbers::allocate_doc_number(tx, *t.numbers, doc_numbers::numbering_month(v.date, v.created_at));
    // Table and column names are the kind's constants, never request text.
    tx.exec(fmt::format("INSERT INTO {} (id, {}, {}, {}, entity_id, account_id, amount, description, {}, created_by,"
                        " created_at, refund_deposit_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                        t.header, t.doc->number_column, t.doc->date_column, t.type_col, t.order_col),
            out.id, out.no, v.date, v.type, v.entity_id, v.account_id, v.amount, v.description, v.order_id,
            v.created_by, v.created_at, v.refund_deposit_id);
    if (v.order_id)
        tx.exec(fmt::format("INSERT INTO {} (id, {}, {}, amount) VALUES ($1, $2, $3, $4)", t.alloc, t.voucher_col,
                            t.order_col),
                core::new_ulid(), out.id, *v.order_id, v.amount);
    return out;
}

}  // namespace mervane::documents::cash_vouchers
