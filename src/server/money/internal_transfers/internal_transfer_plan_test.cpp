/*
 * Pins the planning rules of internal transfers without a database: which refusal wins when
 * several apply, and which accounts gain or lose. The first test runs a table of calls through a
 * helper that turns the outcome into text; the second reads the dates and amounts of the returned
 * plans. Both build on one stored transfer of 300 from A to B.
 */
#include "money/internal_transfers/internal_transfer_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::internal_transfers_api {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;
const std::string kFromGone = "404 Tài khoản chuyển đi không tồn tại hoặc đã ngừng sử dụng";
const std::string kToGone = "404 Tài khoản nhận không tồn tại hoặc đã ngừng sử dụng";
const std::string kMoved = "409 Phiếu chuyển tiền nội bộ vừa được người khác sửa — tải lại phiếu rồi thao tác lại.";

// Runs the call and gives "ok", or the status and message of the AppError it threw, so one string
// comparison covers both. An exception of another type passes through and fails the test.
template <class F> std::string transfer_plan_refusal(F&& f) {
    try {
        f();
        return "ok";
    } catch (const core::AppError& e) {
        return std::to_string(e.status()) + " " + e.message();
    }
}

CreateInternalTransferRequest planned_transfer(std::string from, std::string to, double amount,
                                               std::optional<std::int64_t> date = std::nullopt) {
    return {date, std::move(from), std::move(to), amount, std::nullopt};
}

// Dated 100 seconds before kNow, so a date kept from the row can be told from one taken from the
// clock.
const StoredInternalTransfer kStored{kNow - 100, "CT001", "A", "B", 300};

TEST(InternalTransferPlan, RefusalsComeInTheirOrder) {
    using Plan = std::function<void()>;
    const TransferAccounts both{true, true};
    const InternalTransferEditContext as_read{both, kStored};
    auto moved = kStored;
    // Half a unit off the stored 300: the comparison is exact, and a rounding or tolerance there
    // would let this row pass as unchanged.
    moved.amount = 300.5;
    struct Case {
        const char* what;
        Plan plan;
        std::string outcome;
    };
    // Several cases break more than one rule at once, and the expected text shows which check
    // comes first.
    const Case cases[] = {
        {"new", [&] { plan_create_internal_transfer(planned_transfer("A", "B", 1), both, kNow); }, "ok"},
        {"zero before same account",
         [&] {
             // Zero amount, equal accounts and inactive accounts together: the amount is refused
             // first.
             plan_create_internal_transfer(planned_transfer("A", "A", 0), {false, false}, kNow);
         },
         "400 Số tiền chuyển phải lớn hơn 0"},
        {"not a number",
         [&] {
             // Infinity is above 0, so only the finite test can refuse it.
             plan_create_internal_transfer(planned_transfer("A", "B", std::numeric_limits<double>::infinity()), both,
                                           kNow);
         },
         "400 Số tiền chuyển phải lớn hơn 0"},
        {"same account before the accounts",
         [&] {
             plan_create_internal_transfer(planned_transfer("A", "A", 5), {false, false}, kNow);
         },
         "400 Tài khoản chuyển đi và tài khoản nhận phải khác nhau"},
        {"paying account first",
         [&] {
             plan_create_internal_transfer(planned_transfer("A", "B", 5), {false, false}, kNow);
         },
         kFromGone},
        {"receiving account",
         [&] {
             plan_create_internal_transfer(planned_transfer("A", "B", 5), {true, false}, kNow);
         },
         kToGone},
        {"edit as read", [&] { plan_update_internal_transfer(planned_transfer("B", "C", 5), kStored, as_read); }, "ok"},
        {"edit: account before a vanished row",
         [&] {
             // The receiving account is inactive and the row is gone; the account is reported
             // because it is checked before the row.
             plan_update_internal_transfer(planned_transfer("B", "C", 5), kStored, {{true, false}, std::nullopt});
         },
         kToGone},
        {"edit of a vanished row",
         [&] {
             plan_update_internal_transfer(planned_transfer("B", "C", 5), kStored, {both, std::nullopt});
         },
         "404 Phiếu chuyển tiền nội bộ không còn (có thể vừa bị người khác xoá) — tải lại danh sách."},
        {"edit of a changed row",
         [&] {
             plan_update_internal_transfer(planned_transfer("B", "C", 5), kStored, {both, moved});
         },
         kMoved},
        {"delete as read", [&] { plan_delete_internal_transfer(kStored, kStored); }, "ok"},
        {"delete of a vanished row", [&] { plan_delete_internal_transfer(kStored, std::nullopt); },
         "404 Không tìm thấy phiếu chuyển tiền nội bộ"},
        {"delete of a changed row", [&] { plan_delete_internal_transfer(kStored, moved); }, kMoved},
    };
    // The case's label is printed on a mismatch, since all cases share this one assertion.
    for (const auto& c : cases) EXPECT_EQ(transfer_plan_refusal(c.plan), c.outcome) << c.what;
}

TEST(InternalTransferPlan, WhichAccountsGoDown) {
    const auto created = plan_create_internal_transfer(planned_transfer("A", "B", 40), {true, true}, kNow);
    EXPECT_EQ(created.date, kNow);
    EXPECT_EQ(created.outflow.account_id, "A");
    EXPECT_EQ(created.outflow.amount, 40);
    // A date in the request, here 7, wins over the clock.
    EXPECT_EQ(plan_create_internal_transfer(planned_transfer("A", "B", 40, 7), {true, true}, kNow).date, 7);

    const auto deleted = plan_delete_internal_transfer(kStored, kStored);
    // Deleting takes the 300 back from B, the account that had received it.
    EXPECT_EQ(deleted.outflow.account_id, "B");
    EXPECT_EQ(deleted.outflow.amount, 300);

    // The old transfer undone, the new one done: the guard nets them per account.
    const auto edited = plan_update_internal_transfer(planned_transfer("B", "C", 50), kStored, {{true, true}, kStored});
    EXPECT_EQ(edited.date, kStored.date);
    // Stops the test on a wrong size, so the loop below can't index past the end.
    ASSERT_EQ(edited.changes.size(), 4u);
    // B is listed twice, -300 from the undone transfer and -50 from the new one; the plan itself
    // doesn't merge them into -350. The order is part of what is checked.
    const std::pair<const char*, double> expected[] = {{"A", 300}, {"B", -300}, {"B", -50}, {"C", 50}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(edited.changes[i].account_id, std::optional<std::string>(expected[i].first)) << i;
        EXPECT_EQ(edited.changes[i].amount, expected[i].second) << i;
    }
    // The same edit with date 9 takes that date in place of the stored one.
    EXPECT_EQ(plan_update_internal_transfer(planned_transfer("B", "C", 50, 9), kStored, {{true, true}, kStored}).date,
              9);
}

}  // namespace
}  // namespace mervane::handlers::internal_transfers_api
