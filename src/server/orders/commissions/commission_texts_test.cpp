/*
 * Checks the number, date and message texts against literal strings, mostly at the edges of their
 * ranges. The message cases combine both helpers, so a fault in a date or number shows up there as
 * well.
 */
#include "orders/commissions/commission_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mervane::commissions {
namespace {

TEST(CommissionTexts, PlainNumbers) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {5, "5"},
        {2.5, "2.5"},
        {5000, "5000"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {123456789.125, "123456789.125"},
        {0.000001, "0.000001"},
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_number_text(c.x), c.text) << c.x;
    // The largest double is about 1.8e308, which takes 309 digits written out. It has no fraction,
    // so neither a point nor an exponent may appear.
    const auto big = plain_number_text(std::numeric_limits<double>::max());
    EXPECT_EQ(big.size(), 309u);
    EXPECT_EQ(big.find_first_of("e."), std::string::npos);
}

TEST(CommissionTexts, BusinessDates) {
    struct Case {
        std::int64_t t;
        const char* text;
    };
    // The first two instants lie one second either side of midnight at UTC+7. That offset is 25200
    // seconds, so -25200 is the start of 1 January 1970 there and -25201 still belongs to 1969.
    // The two extremes lie outside the calendar and come back as plain seconds.
    const Case cases[] = {
        {1'704'128'400, "02/01/2024"},  // 17:00 UTC on 1 January 2024 is the 2nd at UTC+7
        {1'704'128'399, "01/01/2024"},
        {0, "01/01/1970"},
        {-25'201, "31/12/1969"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date_vn(c.t), c.text) << c.t;
}

TEST(CommissionTexts, OverlapMessages) {
    EXPECT_EQ(commission_overlap_message(false, "pct", 2.5, 1'704'128'400, std::nullopt),
              "Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của hàng này (2.5% từ 02/01/2024 đến "
              "không thời hạn). Hãy sửa ngày kết thúc của quy tắc cũ hoặc chọn khoảng thời gian khác.");
    EXPECT_EQ(commission_overlap_message(true, "fixed", 5000, 0, 1'704'128'399),
              "Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của nhóm hàng này (5000đ/đơn vị cơ sở từ "
              "01/01/1970 đến 01/01/2024). Hãy sửa ngày kết thúc của quy tắc cũ hoặc chọn khoảng thời gian khác.");
    // An end at the largest instant is still an end: it prints as seconds, and only an empty
    // valid_to reads "không thời hạn".
    EXPECT_EQ(kpi_overlap_message(5, 1'704'128'400, std::numeric_limits<std::int64_t>::max()),
              "Thời gian hiệu lực bị CHỒNG với bậc hoa hồng đang có của nhân viên này cùng ngưỡng doanh thu (5% từ "
              "02/01/2024 đến 9223372036854775807). Hãy sửa ngày kết thúc của bậc cũ hoặc chọn khoảng thời gian "
              "khác.");
}

}  // namespace
}  // namespace mervane::commissions
