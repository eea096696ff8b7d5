/*
 * Embedded files must exist and ascend strictly by path, without duplicates.
 */
#include <gtest/gtest.h>
#include "http/embedded_files.hpp"
TEST(Embedded, TableIsSorted) {
    auto& t = mervane::http::embedded_files();
    ASSERT_FALSE(t.empty());
    for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].path, t[i].path);
}
