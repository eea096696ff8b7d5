/*
 * Reads a stored payment by calling the general voucher reader with the kind fixed to payment.
 */
#include "handlers/payments/payment_store.hpp"

namespace mervane::handlers::payments {

std::optional<StoredPayment> load_stored_payment(db::Session& s, std::string_view id) {
    return voucher_lines::load_stored_voucher(s, voucher_lines::VoucherKind::payment, id);
}

}  // namespace mervane::handlers::payments
