/*
 * Plays short scripts of flag changes and close requests, each against a new UpdateHandover, and
 * compares the action every close returns. A new object per script matters because a hand-over,
 * once given, is spent for that object's lifetime. Setting the flag again afterwards therefore
 * does not hold back another close, which the last script shows.
 */
#include "update_handover.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mervane::desktop {
namespace {

// A script of steps: "pending", "clear" or "close" (with the expected action).
struct Step {
    const char* op;
    // Read for "close" steps only; "pending" and "clear" leave it at its default.
    CloseAction expect = CloseAction::close;
};

TEST(UpdateHandover, CloseRequestsFollowThePendingFlagAndHandOverAtMostOnce) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"no update: closes", {{"close", CloseAction::close}}},
        {"pending: held back once, then closes at once",
         {{"pending"}, {"close", CloseAction::hand_over}, {"close", CloseAction::close}}},
        {"pending cleared before closing: closes", {{"pending"}, {"clear"}, {"close", CloseAction::close}}},
        {"cleared while handing over: stays handed over",
         {{"pending"}, {"close", CloseAction::hand_over}, {"clear"}, {"pending"}, {"close", CloseAction::close}}},
    };
    for (const auto& c : cases) {
        UpdateHandover h;
        for (const auto& s : c.steps) {
            std::string op = s.op;
            if (op == "pending")
                h.set_pending(true);
            else if (op == "clear")
                h.set_pending(false);
            else
                EXPECT_EQ(h.on_close_request(), s.expect) << c.what;
        }
    }
}

}  // namespace
}  // namespace mervane::desktop
