#pragma once
// The two kinds of cash vouchers that belong to a deposit, as the receipt and
// payment deletes see them: the deposit's own 'deposit' voucher (its
// description carries "#DEP:<deposit id>") lives and dies with the deposit,
// and a refund voucher (refund_deposit_id set) gives its money back to the
// deposit when it is deleted.
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::doc_tables {
struct DocTable;
}

namespace mervane::deposits {

// The deposit id a voucher description names: the first whitespace-separated
// word after the first "#DEP:" marker, up to the next marker; nothing when
// there is no marker or no word after it.
std::optional<std::string> deposit_id_in_description(std::string_view description);

// Refuses (Blocked, with one "deposit" reference) the deletion of a voucher of
// type exactly "deposit" whose description names a deposit that still exists;
// allows every other voucher. `is_receipt` picks the wording. Reads without
// locks. Throws core::AppError; database failures as db::Error.
void guard_deposit_voucher(db::Session& db, std::string_view voucher_type, std::optional<std::string_view> description,
                           bool is_receipt);

struct RestoredDeposit {
    std::string deposit_no;
    double remaining = 0;
};

// Gives the amount of the refund voucher `voucher_id` back to the deposit it
// names, locking that deposit row until the caller's commit: remaining grows
// by the amount and the deposit is 'active' again when more than 0.01 is
// left. Nothing when the voucher names no existing deposit (no row, no link,
// the legacy marker). `table` must be doc_tables::kReceipts or kPayments: the
// table name reaches SQL only from those constants. Throws db::Error (the
// caller's transaction is then lost, so nothing is half done).
std::optional<RestoredDeposit> undo_deposit_refund(db::Tx& tx, const doc_tables::DocTable& table,
                                                   std::string_view voucher_id);

}  // namespace mervane::deposits
