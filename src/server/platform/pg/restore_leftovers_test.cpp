// What a start does with the databases a restore cut short left behind: the
// shop's data always ends up under the program's name, and only databases
// nobody needs are dropped.
#include "platform/pg/restore_leftovers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/db/pool.hpp"
#include "platform/pg/pg_log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::pg {
namespace {

using spdlog::level::err;
using spdlog::level::warn;

struct Leftovers {
    db::Conn& admin;
    std::string live;

    // The oid of a new empty database `name`, marked as a whole load when asked.
    std::int64_t make(const std::string& name, bool marked) {
        admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        admin.exec("CREATE DATABASE " + name);
        if (marked) set_database_comment(admin, name, restore_mark("01JQ8Z3M5K7T9V2X4B6N8P0R1S"));
        return oid(name).value();
    }
    std::optional<std::int64_t> oid(const std::string& name) {
        auto rows = admin.query("SELECT oid::bigint FROM pg_database WHERE datname = $1", name);
        if (rows.empty()) return std::nullopt;
        return rows[0].get<std::int64_t>(0);
    }
};

TEST(RestoreLeftovers, TheShopsDataEndsUnderTheProgramsNameAndOnlyWhatNobodyNeedsGoes) {
    auto pool = test::superuser_pool("postgres", 1);
    auto admin = pool->acquire();
    enum class Under { live, old, fresh, none };
    struct Case {
        const char* what;
        bool live, live_marked, old, fresh, fresh_marked;
        Under target;     // which database holds the program's name afterwards
        bool old_kept;    // the old one still there under its own name
        const char* log;  // a line the start writes, when it must
    } cases[] = {
        {"the swap cut between its two renames", false, false, true, true, true, Under::old, false,
         "đã đặt lại CSDL trước khôi phục"},
        {"the swap cut with the old one gone: the whole load takes the name", false, false, false, true, true,
         Under::fresh, false, "đã đặt CSDL khôi phục đã nạp xong"},
        {"a load cut short, no database of the name: nothing to put back", false, false, false, true, false,
         Under::none, false, nullptr},
        {"killed after the swap, before the old one was dropped", true, true, true, false, false, Under::live, false,
         nullptr},
        {"killed while loading", true, false, false, true, false, Under::live, false, nullptr},
        {"killed after the load was marked whole, before the swap", true, false, false, true, true, Under::live, false,
         nullptr},
        {"an old one beside an unmarked database of the name: both kept", true, false, true, false, false, Under::live,
         true, "giữ nguyên cả hai"},
        {"nothing left behind", true, false, false, false, false, Under::live, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Leftovers db{admin, "rl_shop"};
        const std::string old = restore_old_name(db.live), fresh = restore_fresh_name(db.live);
        for (const auto& name : {db.live, old, fresh}) admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        std::optional<std::int64_t> live_oid, old_oid, fresh_oid;
        if (c.live) live_oid = db.make(db.live, c.live_marked);
        if (c.old) old_oid = db.make(old, false);
        if (c.fresh) fresh_oid = db.make(fresh, c.fresh_marked);

        test::LogCapture log(logger());
        EXPECT_EQ(recover_cut_restore(admin, db.live), c.old_kept);
        const auto expected = c.target == Under::live    ? live_oid
                              : c.target == Under::old   ? old_oid
                              : c.target == Under::fresh ? fresh_oid
                                                         : std::nullopt;
        EXPECT_EQ(db.oid(db.live), expected);
        EXPECT_EQ(db.oid(old), c.old_kept ? old_oid : std::nullopt);
        EXPECT_EQ(db.oid(fresh), std::nullopt);
        if (c.log) {
            EXPECT_TRUE(log.mentions(c.log));
        }
        if (c.old_kept) {
            EXPECT_TRUE(log.has(err, "CSDL rl_shop_restore_old còn lại bên cạnh rl_shop mà không rõ bản nào là dữ "
                                     "liệu của cửa hàng: giữ nguyên cả hai"));
        }
        if (c.target == Under::old) {
            EXPECT_TRUE(log.has(warn, "Thiếu CSDL rl_shop sau một lần khôi phục bị ngắt: đã đặt lại CSDL trước khôi "
                                      "phục (rl_shop_restore_old) vào tên rl_shop"));
        }
        for (const auto& name : {db.live, old, fresh}) admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
}

TEST(RestoreLeftovers, OnlyARestoresOwnMarkCounts) {
    struct Case {
        std::optional<std::string> comment;
        std::optional<std::string> id;
    } cases[] = {
        {restore_mark("01JQ8Z3M5K7T9V2X4B6N8P0R1S"), "01JQ8Z3M5K7T9V2X4B6N8P0R1S"},
        {std::nullopt, std::nullopt},
        {"mervane restore ", std::nullopt},
        {"the shop's own note", std::nullopt},
        {"Mervane restore 01JQ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(restore_mark_id(c.comment), c.id) << c.comment.value_or("(none)");
}

}  // namespace
}  // namespace mervane::pg
