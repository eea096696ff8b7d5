#pragma once
// The one writer of a receipt or payment that a document books for itself:
// a sale's or purchase's money paid at once or added on an edit, a deposit's
// money in or out, a deposit refund. The voucher moves an account balance, so
// it is written only under that account's key: the document names the
// account in its DocLocks (taken first, in the one order); should the account
// only be known late, it is locked here before the voucher is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::write_kit::cash_vouchers {

enum class Direction { receipt, payment };

struct LinkedVoucher {
    Direction direction = Direction::receipt;
    std::string_view type;  // receipt_type / payment_type: customer, supplier, deposit
    std::string_view entity_id;
    std::string_view account_id;
    double amount = 0;
    std::string_view description;
    std::int64_t date = 0;  // the voucher's date; it is numbered in that month
    std::string_view created_by;
    std::int64_t created_at = 0;  // also `now` for numbering a date outside the calendar
    // The order the voucher pays (one allocation row of the whole amount).
    std::optional<std::string_view> order_id;
    // The deposit a refund voucher pays back.
    std::optional<std::string_view> refund_deposit_id;
    // Stored under its id as its number until number_linked gives it one
    // just before the document commits: the month's counter is then held
    // only for the last statements of the save, not for all of it.
    bool number_later = false;
};

struct Booked {
    std::string id;
    std::string no;
};

Booked book_linked(db::Session& tx, const LinkedVoucher& v);

// The number of a voucher booked with number_later, from its month's counter
// (of `date`, or of `created_at` outside the calendar), with its description
// in its final words; gives the number. Throws as allocate_doc_number does.
std::string number_linked(db::Session& tx, Direction direction, std::string_view voucher_id, std::int64_t date,
                          std::int64_t created_at, std::string_view description);

}  // namespace mervane::write_kit::cash_vouchers
