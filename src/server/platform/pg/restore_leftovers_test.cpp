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

using spdlog::level::warn;

// Builds and identifies databases by name over one borrowed connection, which must outlive this
// struct. Tests compare oids because a rename keeps a database's oid, so the oid tells which
// database ended up under a name.
struct Leftovers {
    db::Conn& admin;
    std::string live;

    // The oid of a new empty database `name`, marked as a whole load when asked.
    std::int64_t make(const std::string& name, bool marked) {
        // Clears what an earlier run may have left, since CREATE DATABASE fails on a name in use;
        // FORCE ends sessions still connected to it. The name goes in unquoted, so it must be a
        // plain lower-case identifier: PostgreSQL folds capitals, while oid() compares exactly.
        admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        admin.exec("CREATE DATABASE " + name);
        if (marked) set_database_comment(admin, name, restore_mark("01JQ8Z3M5K7T9V2X4B6N8P0R1S"));
        return oid(name).value();
    }
    std::optional<std::int64_t> oid(const std::string& name) {
        // No row means no such database, which the checks below rely on as a result of its own.
        // The cast gives the unsigned oid a type that reads as a signed 64-bit number.
        auto rows = admin.query("SELECT oid::bigint FROM pg_database WHERE datname = $1", name);
        if (rows.empty()) return std::nullopt;
        return rows[0].get<std::int64_t>(0);
    }
};

TEST(RestoreLeftovers, TheShopsDataEndsUnderTheProgramsNameAndOnlyWhatNobodyNeedsGoes) {
    // PostgreSQL refuses to drop or rename the database a session is connected to, so the work
    // runs from "postgres", none of the names under test.
    auto pool = test::superuser_pool("postgres", 1);
    auto admin = pool->acquire();
    enum class Under { live, old, fresh, none };
    // The longest name whose `_restore_old` still fits PostgreSQL's limit.
    const std::string longest(kMaxDatabaseNameBytes - restore_old_name("").size(), 'r');
    // The live name comes last with a default, so only the longest-name case has to give one.
    struct Case {
        const char* what;
        bool live, live_marked, old, fresh, fresh_marked;
        Under target;     // which database holds the program's name afterwards
        bool old_aside;   // the old one kept under a name of its own
        const char* log;  // a line the start writes, when it must
        std::string live_name = "rl_shop";
    } cases[] = {
        {"no database of the name, the old one beside a marked load: no swap leaves this (its two renames are one "
         "transaction), a hand rename does; the old one takes the name",
         false, false, true, true, true, Under::old, false, "đã đặt lại CSDL trước khôi phục"},
        {"no database of the name, a marked load and no old one: the whole load takes the name", false, false, false,
         true, true, Under::fresh, false, "đã đặt CSDL khôi phục đã nạp xong"},
        {"a load cut short, no database of the name: nothing to put back", false, false, false, true, false,
         Under::none, false, nullptr},
        {"killed after the swap, before the old one was dropped", true, true, true, false, false, Under::live, false,
         nullptr},
        {"killed while loading", true, false, false, true, false, Under::live, false, nullptr},
        {"killed after the load was marked whole, before the swap", true, false, false, true, true, Under::live, false,
         nullptr},
        {"an old one beside an unmarked database of the name (an earlier release's failed drop): kept aside", true,
         false, true, false, false, Under::live, true, "đã giữ nó lại dưới tên"},
        {"the same beside the longest name: the kept name still fits", true, false, true, false, false, Under::live,
         true, "đã giữ nó lại dưới tên", longest},
        {"nothing left behind", true, false, false, false, false, Under::live, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Leftovers db{admin, c.live_name};
        const std::string old = restore_old_name(db.live), fresh = restore_fresh_name(db.live);
        // All three names are cleared, including those this case does not create, so that a
        // leftover from an earlier run cannot be taken for part of the setup.
        for (const auto& name : {db.live, old, fresh}) admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        // An oid stays empty for a database the case does not create.
        std::optional<std::int64_t> live_oid, old_oid, fresh_oid;
        if (c.live) live_oid = db.make(db.live, c.live_marked);
        if (c.old) old_oid = db.make(old, false);
        if (c.fresh) fresh_oid = db.make(fresh, c.fresh_marked);

        // Has to exist before the recovery runs, or its lines would be missed.
        test::LogCapture log(logger());
        const auto aside = recover_cut_restore(admin, db.live);
        EXPECT_EQ(aside.has_value(), c.old_aside);
        // Under::none expects no oid at all, meaning that no database holds the program's name.
        const auto expected = c.target == Under::live    ? live_oid
                              : c.target == Under::old   ? old_oid
                              : c.target == Under::fresh ? fresh_oid
                                                         : std::nullopt;
        // Comparing oids proves that the original database was kept or renamed; one dropped and
        // created again under the same name would have a new oid.
        EXPECT_EQ(db.oid(db.live), expected);
        // Whatever the outcome, both leftover names must be free afterwards.
        EXPECT_EQ(db.oid(old), std::nullopt);
        EXPECT_EQ(db.oid(fresh), std::nullopt);
        // A null log only means that no line is required, not that the start must stay silent.
        if (c.log) {
            EXPECT_TRUE(log.mentions(c.log));
        }
        for (const auto& e : log.entries()) EXPECT_LT(e.level, spdlog::level::err) << e.text;
        if (aside) {
            // substr stops at the end of a short name, so "rl_shop" is expected whole. The 51-byte
            // name keeps 39 bytes: 39 + 14 for "_restore_kept_" + 10 digits = 63.
            EXPECT_TRUE(aside->starts_with(db.live.substr(0, 39) + "_restore_kept_")) << *aside;
            EXPECT_LE(aside->size(), kMaxDatabaseNameBytes);
            // The same oid shows that the old database itself was renamed, with its data.
            EXPECT_EQ(db.oid(*aside), old_oid);
            EXPECT_TRUE(log.has(warn, "CSDL " + old + " còn lại bên cạnh " + db.live +
                                          " mà không rõ bản nào là dữ liệu của cửa hàng: đã giữ nó lại dưới tên " +
                                          *aside + " (không xoá; xoá tay khi chắc không cần)"));
            EXPECT_FALSE(log.mentions("Đã xoá CSDL " + old));
            // The kept name is none of the three dropped at the end of the loop, so it has to go
            // here or it would stay on the server.
            admin.exec("DROP DATABASE " + *aside + " WITH (FORCE)");
        }
        // The expected text spells out rl_shop, so a case with this target must use the default
        // live name.
        if (c.target == Under::old) {
            EXPECT_TRUE(log.has(warn, "Thiếu CSDL rl_shop sau một lần khôi phục bị ngắt: đã đặt lại CSDL trước khôi "
                                      "phục (rl_shop_restore_old) vào tên rl_shop"));
        }
        for (const auto& name : {db.live, old, fresh}) admin.exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
}

// A kept database never shares its name with another kept one, and the name
// is never cut by PostgreSQL: the database's part gives way, whole characters.
TEST(RestoreLeftovers, AKeptNameIsItsOwnAndFitsTheLimit) {
    // With the 24-byte suffix 39 bytes are left for the database's part, and "ử" takes bytes 39 to
    // 41. The whole character goes, leaving 38 + 24 = 62 bytes.
    const std::string a38(38, 'a');
    // Copy 1 adds no number and later copies add "_" and theirs. For copy 12 that costs three more
    // bytes, so the database's part shrinks from 39 to 36.
    struct Case {
        std::string database;
        int copy;
        std::string name;
    } cases[] = {
        {"mervane", 1, "mervane_restore_kept_1767225600"},
        {"mervane", 2, "mervane_restore_kept_1767225600_2"},
        {std::string(51, 'r'), 1, std::string(39, 'r') + "_restore_kept_1767225600"},
        {std::string(51, 'r'), 12, std::string(36, 'r') + "_restore_kept_1767225600_12"},
        // "ử" is three bytes; the limit falls in its second.
        {a38 + "ử" + "bbbb", 1, a38 + "_restore_kept_1767225600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restore_kept_name(c.database, 1767225600, c.copy), c.name) << c.database;
        EXPECT_LE(c.name.size(), kMaxDatabaseNameBytes);
    }
}

// A mark must give back the id it was made from. No comment, a foreign note, the prefix without an
// id and a capital "M" all give none, so such a database does not pass for a whole load.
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
