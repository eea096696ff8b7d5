#pragma once
// The small guards a receipt or payment runs before it is written: header
// codes and payment types, debt tags, the cash account of an edited voucher,
// the supplier-overpay question, and the row lock that catches a voucher
// changed or deleted by someone else since it was read.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "money/voucher_lines/voucher_lines.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Session;
}

namespace mervane::voucher_lines {

// Refuses a debt tag that the stored voucher did not already carry (a new
// voucher carries none). `stored_description` is nothing when there is no
// stored voucher; a stored voucher without description is passed as an
// engaged empty optional.
void refuse_debt_tag(const std::optional<std::optional<std::string>>& stored_description,
                     const std::optional<std::string>& request_description);

// The trimmed header code (nothing when blank) once expense_codes knows it.
std::optional<std::string> check_receipt_expense_code(db::Session& s, const std::optional<std::string>& code);
std::optional<std::string> check_payment_type(db::Session& s, std::string_view payment_type,
                                              const std::optional<std::string>& code);
// The four payment types, exactly.
bool is_payment_type(std::string_view payment_type) noexcept;

// An edited voucher may keep a deactivated account, never move to one.
void check_voucher_account(db::Session& s, const std::string& request_account, const std::string& stored_account);

// NeedsConfirm "supplier_overpay" when the payment's debt amount exceeds what
// is owed (the current debt plus what the stored version already settled,
// floored at 0) by more than 0.5, unless confirmed or switched off.
void check_supplier_overpay(db::Session& s, std::string_view supplier_id, double amount, double counted, bool confirmed,
                            const shop_settings::ShopSettings& shop);

// The same question once the supplier's current debt is read.
void refuse_supplier_overpay(double debt, double amount, double counted);

// (confirm_overpay, confirm_negative_balance): only the JSON value true counts.
std::pair<bool, bool> payment_confirm_flags(const boost::json::value& body);

// The header values of a voucher as read before its transaction; the row lock
// compares the locked row with them.
struct VoucherSnapshot {
    std::string number;
    double amount = 0;
    std::int64_t date = 0;
    std::string voucher_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> description;
    bool is_opening_balance = false;
    std::optional<std::string> expense_code_id;
    std::optional<std::string> order_id;
    std::string account_id;
    std::int64_t created_at = 0;
};

// The stored voucher by id, without a lock; nothing when there is none.
std::optional<VoucherSnapshot> load_stored_voucher(db::Session& s, voucher_kinds::VoucherKind kind,
                                                   std::string_view id);

// Locks the voucher row and refuses when it is gone (NotFound) or differs from
// the snapshot (Conflict). The lock holds until the transaction ends.
void lock_voucher_row(db::Session& tx, voucher_kinds::VoucherKind kind, std::string_view id,
                      const VoucherSnapshot& snapshot);

}  // namespace mervane::voucher_lines
