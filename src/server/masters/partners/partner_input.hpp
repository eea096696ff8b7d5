#pragma once
// The members every customer and supplier body shares, copied into a
// PartnerInput once for both kinds and both bodies. The resource folders add
// their own group key and kind-only members after it.
#include "masters/partners/partner_kind.hpp"
#include "platform/core/hidden_code_points.hpp"

namespace mervane::partners {

// Body is a create or an update body. A create body's name is required and its
// date a plain optional (absent: none); an update body's date is a patch (null
// clears). Either way an absent date leaves the input's date absent, and only
// an update body carries is_active.
template <class Body> PartnerInput shared_partner_input(const Body& b) {
    PartnerInput in;
    in.code = b.code;
    // Bidirectional controls would make the name show as another one in every
    // list and document; they never belong to it.
    if constexpr (requires { b.name.has_value(); }) {
        if (b.name) in.name = core::without_bidi_controls(*b.name);
    } else {
        in.name = core::without_bidi_controls(b.name);
    }
    in.address = b.address;
    in.phone = b.phone;
    in.email = b.email;
    in.tax_code = b.tax_code;
    in.credit_limit = b.credit_limit;
    in.credit_days = b.credit_days;
    in.opening_balance = b.opening_balance;
    if (b.opening_balance_date) in.opening_balance_date = b.opening_balance_date;
    in.note = b.note;
    if constexpr (requires { b.is_active; }) in.is_active = b.is_active;
    return in;
}

}  // namespace mervane::partners
