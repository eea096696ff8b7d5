/*
 * Checks the starting pair, later stages and their JSON text on a local instance, then the free
 * functions on the process-wide one.
 */
#include "app/boot_progress.hpp"

#include <gtest/gtest.h>

namespace mervane::app {
namespace {

TEST(BootProgress, StartsPreparingThenFollowsTheStages) {
    BootProgress p;
    EXPECT_EQ(p.json(), "[0,\"Đang chuẩn bị…\"]");
    p.set(45, "Khởi động Postgres…");
    EXPECT_EQ(p.json(), "[45,\"Khởi động Postgres…\"]");
    p.set(100, "Sẵn sàng");
    EXPECT_EQ(p.get().percent, 100);
    EXPECT_EQ(p.json(), "[100,\"Sẵn sàng\"]");
}

TEST(BootProgress, TheProcessWideValueIsWhatTheWriterSets) {
    // Stage 60 outlives this test, so the starting state is checked on a local object.
    set_boot_progress(60, "Kết nối cơ sở dữ liệu…");
    EXPECT_EQ(boot_progress().message, "Kết nối cơ sở dữ liệu…");
    EXPECT_EQ(boot_progress_json(), "[60,\"Kết nối cơ sở dữ liệu…\"]");
}

}  // namespace
}  // namespace mervane::app
