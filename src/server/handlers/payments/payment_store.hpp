#pragma once
// The stored state of a payment, read before it is changed or deleted, and
// the reader of a payment body that arrived as a generic value.
#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

#include "handlers/payments/dto.hpp"
#include "voucher_lines/voucher_guards.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::payments {

// number = payment_no; is_opening_balance NULL reads false, account_id NULL "".
using StoredPayment = voucher_lines::VoucherSnapshot;

// Without a lock; nothing when no payment has the id.
std::optional<StoredPayment> load_stored_payment(db::Session& s, std::string_view id);

// BadRequest "Dữ liệu phiếu chi không hợp lệ: <reason>" for a body that does
// not fit the record.
CreatePaymentRequest parse_payment_request(const boost::json::value& body);

}  // namespace mervane::handlers::payments
