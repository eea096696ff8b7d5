#include "write_kit/cash_vouchers.hpp"

#include <fmt/format.h>

#include "documents/accounts/account_rules.hpp"
#include "documents/numbering/doc_numbers.hpp"
#include "engines/voucher_kinds/voucher_tables.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"

namespace mervane::write_kit::cash_vouchers {

Booked book_linked(db::Session& tx, const LinkedVoucher& v) {
    // Held already when the document named the account (a second take of a
    // transaction's own key returns at once). Money coming in decides
    // nothing about the balance: a receipt takes the key shared, as the sale
    // that books it did.
    if (v.direction == Direction::receipt)
        accounts::lock_account_shared(tx, v.account_id);
    else
        accounts::lock_account(tx, v.account_id);
    const auto& t = v.direction == Direction::receipt ? voucher_kinds::kReceiptTables : voucher_kinds::kPaymentTables;
    Booked out;
    out.id = core::new_ulid();
    // An id is never a number of the counters' form, so a voucher waiting
    // for its number neither takes one nor moves a counter.
    out.no = v.number_later
                 ? out.id
                 : numbering::allocate_doc_number(tx, *t.numbers, numbering::numbering_month(v.date, v.created_at));
    // Table and column names are the kind's constants, never request text.
    tx.exec(
        db::NamedStatement::shaped(
            "cash_vouchers.insert_linked_voucher",
            fmt::format("INSERT INTO {} (id, {}, {}, {}, entity_id, account_id, amount, description, {}, created_by,"
                        " created_at, refund_deposit_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                        t.header, t.doc->number_column, t.doc->date_column, t.type_col, t.order_col)),
        out.id, out.no, v.date, v.type, v.entity_id, v.account_id, v.amount, v.description, v.order_id, v.created_by,
        v.created_at, v.refund_deposit_id);
    if (v.order_id)
        tx.exec(db::NamedStatement::shaped("cash_vouchers.insert_linked_allocation",
                                           fmt::format("INSERT INTO {} (id, {}, {}, amount) VALUES ($1, $2, $3, $4)",
                                                       t.alloc, t.voucher_col, t.order_col)),
                core::new_ulid(), out.id, *v.order_id, v.amount);
    return out;
}

std::string number_linked(db::Session& tx, Direction direction, std::string_view voucher_id, std::int64_t date,
                          std::int64_t created_at, std::string_view description) {
    const auto& t = direction == Direction::receipt ? voucher_kinds::kReceiptTables : voucher_kinds::kPaymentTables;
    std::string no = numbering::allocate_doc_number(tx, *t.numbers, numbering::numbering_month(date, created_at));
    tx.exec(db::NamedStatement::shaped(
                "cash_vouchers.number_linked_voucher",
                fmt::format("UPDATE {} SET {} = $1, description = $2 WHERE id = $3", t.header, t.doc->number_column)),
            no, description, voucher_id);
    return no;
}

}  // namespace mervane::write_kit::cash_vouchers
