/*
 * Turns loosely typed request values into checked ones: a JSON number into whole units, a hold
 * into its end instant, and a direction into the text that is stored. The functions share no
 * state; bad hold ends and directions are thrown as BadRequest, while a value that is no number
 * simply comes back as nothing.
 */
#include "money/deposits/deposit_checks.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::deposits_api {

std::optional<std::int64_t> whole_number_from_json(const boost::json::value* v) noexcept {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64())
        return v->as_uint64() > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v->as_uint64());
    if (v->is_double()) {
        const double d = std::trunc(v->as_double());
        // NaN fails both limit comparisons below and would reach the cast, where its conversion is
        // undefined.
        if (std::isnan(d)) return std::nullopt;
        // 2^63 is exactly representable; everything at or past it saturates.
        if (d >= 9223372036854775808.0) return kMax;
        // Both limits are tested before the cast because converting a double outside the 64-bit
        // range is undefined.
        if (d <= -9223372036854775808.0) return kMin;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::int64_t deposit_hold_end(std::int64_t deposit_date, std::optional<std::int64_t> given_until,
                              std::optional<std::int64_t> given_days, std::int64_t default_days) {
    std::int64_t end = 0;
    // A given end wins, and the day counts are then not looked at.
    if (given_until) {
        end = *given_until;
    } else {
        // Checked: a day count past the 64-bit range is refused, never wrapped
        // into a hold that ends in the past or far before it should.
        std::int64_t seconds = 0;
        if (__builtin_mul_overflow(given_days.value_or(default_days), std::int64_t{86'400}, &seconds) ||
            __builtin_add_overflow(deposit_date, seconds, &end))
            throw core::AppError::bad_request("Hạn giữ giá quá xa — không lưu được, hãy nhập số ngày giữ giá nhỏ hơn");
    }
    // Covers both branches: 0 days gives an end equal to the deposit date and is refused, just
    // like a negative count.
    if (end <= deposit_date) throw core::AppError::bad_request("Hạn giữ giá phải sau ngày đặt cọc");
    return end;
}

std::string deposit_direction(const std::optional<std::string>& direction) {
    if (!direction) return "received";
    if (*direction == "received" || *direction == "paid") return *direction;
    throw core::AppError::bad_request(
        "Chiều phiếu cọc không hợp lệ — chỉ nhận \"received\" (nhận cọc của khách) hoặc \"paid\" (đặt cọc cho NCC)");
}

}  // namespace mervane::handlers::deposits_api
