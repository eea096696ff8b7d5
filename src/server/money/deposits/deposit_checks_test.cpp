/*
 * Pins down the hold end, the JSON number conversion and the direction check through tables of
 * inputs and expected outcomes. Refusals are compared by status and full message as well, so a
 * reworded text fails here. No database or server is needed, since the functions under test work
 * on plain values.
 */
#include "money/deposits/deposit_checks.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <limits>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::deposits_api {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Covers each source of the hold end, the precedence between them, and both refusals.
TEST(DepositHoldEnd, FromTheDateTheDaysOrTheSetting) {
    const std::int64_t date = 1'741'582'800;
    const std::string after = "400 Hạn giữ giá phải sau ngày đặt cọc";
    const std::string too_far = "400 Hạn giữ giá quá xa — không lưu được, hãy nhập số ngày giữ giá nhỏ hơn";
    struct Case {
        std::optional<std::int64_t> until;
        std::optional<std::int64_t> days;
        std::int64_t setting_days;
        std::string outcome;
    };
    // 106'751'991'167'301 days times 86'400 is just past the 64-bit maximum, so the multiplication
    // itself overflows. The last row takes the largest whole day count that still fits after the
    // date is added, and must be accepted.
    const Case cases[] = {
        {date + 1, std::nullopt, 60, std::to_string(date + 1)},
        {date, std::nullopt, 60, after},
        {date + 1, -5, 60, std::to_string(date + 1)},  // a given end wins over days
        {kMax, std::nullopt, 60, std::to_string(kMax)},
        {std::nullopt, 1, 60, std::to_string(date + 86'400)},
        {std::nullopt, 0, 60, after},
        {std::nullopt, -3, 60, after},
        {std::nullopt, std::nullopt, 60, std::to_string(date + 60 * 86'400)},
        {std::nullopt, std::nullopt, 3650, std::to_string(date + 3650 * 86'400LL)},
        // Far past any real hold: refused instead of wrapping into the past.
        {std::nullopt, 106'751'991'167'301, 60, too_far},
        {std::nullopt, kMax, 60, too_far},
        {std::nullopt, kMin, 60, too_far},
        {std::nullopt, (kMax - date) / 86'400, 60, std::to_string(date + (kMax - date) / 86'400 * 86'400)},
    };
    // A result and a refusal are both turned into text, so one comparison covers either and an
    // unexpected refusal shows its message.
    for (const auto& c : cases) {
        std::string got;
        try {
            got = std::to_string(deposit_hold_end(date, c.until, c.days, c.setting_days));
        } catch (const core::AppError& e) {
            got = std::to_string(e.status()) + " " + e.message();
        }
        EXPECT_EQ(got, c.outcome) << c.until.value_or(0) << " " << c.days.value_or(0);
    }
}

TEST(DepositHoldEnd, JsonNumbersBecomeWholeUnits) {
    struct Case {
        std::string json;
        std::optional<std::int64_t> whole;
    };
    // The parser yields signed, unsigned or floating values depending on the literal:
    // 18446744073709551615 arrives unsigned and 1e30 as a double, so the rows reach each
    // conversion branch. Quoted digits stay text and give nothing.
    const Case cases[] = {
        {"7", 7},
        {"-7", -7},
        {"1.9", 1},
        {"-1.9", -1},
        {"1e30", kMax},
        {"-1e30", kMin},
        {"18446744073709551615", kMax},
        {"9223372036854775807", kMax},
        {"\"7\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = boost::json::parse(c.json);
        EXPECT_EQ(whole_number_from_json(&v), c.whole) << c.json;
    }
    // A null pointer is how an absent member arrives, and it must read like a non-number.
    EXPECT_EQ(whole_number_from_json(nullptr), std::nullopt);
}

TEST(DepositDirection, OnlyReceivedOrPaid) {
    EXPECT_EQ(deposit_direction(std::nullopt), "received");
    EXPECT_EQ(deposit_direction(std::string("received")), "received");
    EXPECT_EQ(deposit_direction(std::string("paid")), "paid");
    // Matching is exact: a capital letter, an empty text or a leading space is enough to be
    // refused.
    for (const char* bad : {"Paid", "", " paid", "refund"}) {
        try {
            deposit_direction(std::string(bad));
            // Reached only when nothing was thrown; it records the failing text and lets the loop
            // go on.
            ADD_FAILURE() << bad;
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_EQ(e.message(), "Chiều phiếu cọc không hợp lệ — chỉ nhận \"received\" (nhận cọc của khách) hoặc "
                                   "\"paid\" (đặt cọc cho NCC)");
        }
    }
}

}  // namespace
}  // namespace mervane::handlers::deposits_api
