/*
 * Builds the text of a CSV export: its head, its amount and date cells, and a download name that
 * carries the time. The functions share no state; input that cannot be written gets a fixed
 * fallback text instead of an error.
 */
#include "reports/sales_csv.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/core/report_values.hpp"

namespace mervane::reports {

std::string sales_csv_head() {
    return "\xEF\xBB\xBF"
           "Số ĐH,Ngày,Mã KH,Tên KH,NV Sales,Tiền hàng,Chiết khấu,Doanh thu,VAT,Tổng,Đã thu,Còn lại,Trạng thái\n";
}

std::string sales_csv_amount(double x) {
    if (!std::isfinite(x)) return "0";
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    const double whole = std::nearbyint(x);
    // A finite double has at most 309 digits before the point, so the fixed form fits here with
    // its sign.
    std::array<char, 400> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), whole, std::chars_format::fixed, 0);
    if (ec != std::errc{}) return "0";
    return std::string(buf.data(), end);
}

std::string sales_csv_date(std::int64_t instant) {
    auto d = core::civil_date_at(instant, 0);
    if (!d) return {};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04lld", d->day, d->month, static_cast<long long>(d->year));
    return buf;
}

std::string sales_csv_file_name(std::int64_t now) {
    auto d = core::civil_date_at(now, 0);
    if (!d) return "sales_by_employee.csv";
    const auto [start, end] = core::day_bounds(0, *d);
    (void)end;
    // Seconds since the UTC day began: 3725 is written as 010205.
    const std::int64_t s = now - start;
    char buf[96];
    std::snprintf(buf, sizeof buf, "sales_by_employee_%04lld%02d%02d_%02lld%02lld%02lld.csv",
                  static_cast<long long>(d->year), d->month, d->day, static_cast<long long>(s / 3600),
                  static_cast<long long>(s % 3600 / 60), static_cast<long long>(s % 60));
    return buf;
}

}  // namespace mervane::reports
