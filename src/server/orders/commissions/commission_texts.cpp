/*
 * Builds the Vietnamese refusal texts for overlapping commission rules and KPI tiers. Both
 * messages draw on the same helpers for dates, numbers and the open end, so a change in one helper
 * alters both.
 */
#include "orders/commissions/commission_texts.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "documents/daily_lock/daily_lock.hpp"

namespace mervane::commissions {

std::string format_date_vn(std::int64_t instant) {
    auto text = mervane::daily_lock::business_date_text(instant);
    if (text.empty()) return std::to_string(instant);
    return text;
}

std::string plain_number_text(double x) {
    // to_chars would write words such as "inf" or "nan" here, which make no sense before a percent
    // sign.
    if (!std::isfinite(x)) return "0";
    if (x == 0) return "0";  // -0.0 too: a rate is never shown as "-0"
    // The largest double has 309 digits before the point; the smallest
    // subnormal needs 1074 after it.
    std::array<char, 1100> buf{};
    // Without a precision argument to_chars picks the shortest digits that read back exactly, and
    // the fixed format rules out an exponent. It writes no terminating NUL, so the string is cut
    // at end.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buf.data(), end);
}

namespace {

std::string commission_texts_end(std::optional<std::int64_t> valid_to) {
    return valid_to ? format_date_vn(*valid_to) : std::string("không thời hạn");
}

}  // namespace

std::string commission_overlap_message(bool group_target, const std::string& commission_type, double value,
                                       std::int64_t valid_from, std::optional<std::int64_t> valid_to) {
    // Any type other than "pct" is worded as an amount per base unit: 2.5 gives "2.5%", while 5000
    // gives "5000đ/đơn vị cơ sở".
    const std::string rate =
        commission_type == "pct" ? plain_number_text(value) + "%" : plain_number_text(value) + "đ/đơn vị cơ sở";
    return "Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của " +
           std::string(group_target ? "nhóm hàng này" : "hàng này") + " (" + rate + " từ " +
           format_date_vn(valid_from) + " đến " + commission_texts_end(valid_to) +
           "). Hãy sửa ngày kết thúc của quy tắc cũ hoặc chọn khoảng thời gian khác.";
}

std::string kpi_overlap_message(double pct, std::int64_t valid_from, std::optional<std::int64_t> valid_to) {
    return "Thời gian hiệu lực bị CHỒNG với bậc hoa hồng đang có của nhân viên này cùng ngưỡng doanh thu (" +
           plain_number_text(pct) + "% từ " + format_date_vn(valid_from) + " đến " + commission_texts_end(valid_to) +
           "). Hãy sửa ngày kết thúc của bậc cũ hoặc chọn khoảng thời gian khác.";
}

}  // namespace mervane::commissions
