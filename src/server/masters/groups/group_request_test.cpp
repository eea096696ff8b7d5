/*
 * Checks validate_group_request on its own, without a request or a database.
 */
#include "masters/groups/group_request.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"

namespace mervane::groups {
namespace {

TEST(GroupRequest, TrimsNameAndCodeAndTreatsABlankCodeAsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> code;
        const char* want_name;
        std::optional<std::string> want_code;
    };
    const Case cases[] = {
        {"  Đồ uống  ", std::nullopt, "Đồ uống", std::nullopt},
        {"Bánh", std::string(""), "Bánh", std::nullopt},
        {"Bánh", std::string(" \t\u00a0"), "Bánh", std::nullopt},
        {"Bánh kẹo", std::string("  nsp001 "), "Bánh kẹo", std::string("nsp001")},
        {"\u3000Kẹo\u00a0", std::string("A B"), "Kẹo", std::string("A B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = validate_group_request({c.name, c.code});
        EXPECT_EQ(in.name, c.want_name);
        EXPECT_EQ(in.code, c.want_code);
    }
}

TEST(GroupRequest, ABlankNameIsRefused) {
    // The code is a good one in each round, so only the name can cause the refusal.
    for (const char* name : {"", "   ", "\u00a0\u3000"}) {
        SCOPED_TRACE(name);
        try {
            validate_group_request({name, std::string("NSP001")});
            // Reached only when nothing was thrown; without it an accepted blank name would pass
            // the test unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.kind(), core::AppError::Kind::BadRequest);
            EXPECT_EQ(e.message(), "Vui lòng nhập tên");
        }
    }
}

}  // namespace
}  // namespace mervane::groups
