/*
 * Runs load_or_rotate_jwt_secret against PostgreSQL databases seeded with chosen flag and key
 * rows, then checks the returned bytes, the stored rows, the log and the remaining sessions. Every
 * database starts with one user and one session, so a session count of 1 means nothing was deleted
 * and 0 means the key replacement ended it. The failure tests also check that the rows are just as
 * they were before the call.
 */
#include "auth/jwt_secret.hpp"

#include <gtest/gtest.h>

#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::auth {
namespace {

using spdlog::level::info;
using spdlog::level::warn;

const std::string kGenerated = "Generated new JWT secret and stored in database";
// The flag's name is spelled out here, where the code under test inserts kJwtRotationFlag;
// renaming the flag means changing this text and the SQL literals below.
const std::string kRotated = "Rotated JWT secret once (jwt_secret_rotated_0164) — all sessions must log in again";

// An empty flag or key means that row is not inserted at all, which is how a case describes a
// database without it.
std::shared_ptr<db::Pool> database_with(const char* name, std::optional<std::string> flag,
                                        std::optional<std::string> key) {
    auto pool = test::fresh_database(name);
    auto c = pool->acquire();
    c.exec("INSERT INTO local_users(id, password_hash, full_name, created_at) VALUES ('u1', 'h', 'A', 1)");
    c.exec("INSERT INTO local_sessions(id, user_id, refresh_token_hash, expires_at, created_at) VALUES ('s1', 'u1', "
           "'x', 9, 1)");
    if (flag) c.exec("INSERT INTO app_config(key, value, updated_at) VALUES ('jwt_secret_rotated_0164', $1, 5)", *flag);
    if (key) c.exec("INSERT INTO app_config(key, value, updated_at) VALUES ('jwt_secret', $1, 5)", *key);
    return pool;
}

std::optional<std::string> config(db::Pool& pool, const char* key) {
    auto row = pool.acquire().query_opt("SELECT value FROM app_config WHERE key = $1", std::string(key));
    if (!row) return std::nullopt;
    return row->get<std::string>(0);
}

int64_t sessions(db::Pool& pool) {
    return pool.acquire().query_one("SELECT COUNT(*) FROM local_sessions").get<int64_t>(0);
}

// Must use the same logger name as jwt_secret.cpp, or the captures would listen to a different
// logger.
auto key_log() { return logging::logger("mervane_desktop::server::auth_service"); }

TEST(JwtSecret, OutcomesByWhatTheDatabaseHolds) {
    const std::string old_key(64, 'a');
    struct Case {
        const char* name;
        std::optional<std::string> flag, key;
        bool replaced;
        int64_t sessions_left;
        std::string log_text;
        spdlog::level::level_enum log_level;
    };
    // The four combinations of flag and key. Only a key without a flag loses its session: the flag
    // insert succeeds, so the old key is replaced. With a flag but no key, a key is generated, yet
    // there was no former key whose sessions had to end.
    const Case cases[] = {
        {"jwt_fresh", std::nullopt, std::nullopt, true, 1, kGenerated, info},
        {"jwt_key_no_flag", std::nullopt, old_key, true, 0, kRotated, warn},
        {"jwt_flag_no_key", "1", std::nullopt, true, 1, kGenerated, info},
        {"jwt_flag_and_key", "1", old_key, false, 1, "", info},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = database_with(c.name, c.flag, c.key);
        // Capture starts after seeding and before the call.
        test::LogCapture log(key_log());
        auto bytes = load_or_rotate_jwt_secret(*pool);
        ASSERT_EQ(bytes.size(), 32u);
        auto stored = config(*pool, "jwt_secret");
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, encode_hex_lower(bytes));
        EXPECT_EQ(stored->find_first_not_of("0123456789abcdef"), std::string::npos);
        // In the cases without an old key the random one also differs from 64 times 'a', so
        // replaced is true there as well.
        EXPECT_EQ(*stored != old_key, c.replaced);
        EXPECT_EQ(config(*pool, "jwt_secret_rotated_0164").value_or(""), "1");
        EXPECT_EQ(sessions(*pool), c.sessions_left);
        // An empty log_text stands for silence: reading an existing good key must log nothing.
        if (c.log_text.empty())
            EXPECT_TRUE(log.entries().empty());
        else
            EXPECT_TRUE(log.has(c.log_level, c.log_text));
        // The next start keeps the key and deletes nothing.
        EXPECT_EQ(load_or_rotate_jwt_secret(*pool), bytes);
    }
}

TEST(JwtSecret, UpperCaseHexReadsAsTheSameBytes) {
    const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    std::string upper = lower;
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The flag is already set, so the stored key is read instead of rotated away.
    auto pool = database_with("jwt_upper", "1", upper);
    EXPECT_EQ(encode_hex_lower(load_or_rotate_jwt_secret(*pool)), lower);
}

TEST(JwtSecret, UndecodableKeyFailsAndChangesNothing) {
    // One value for each way decoding fails: "abc" has an odd length, and the second has the full
    // 64 characters but a 'g' as its second one.
    for (const char* bad : {"abc", "0g112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(bad);
        auto pool = database_with("jwt_bad", "1", std::string(bad));
        try {
            load_or_rotate_jwt_secret(*pool);
            // FAIL records the failure and returns from the test, so an accepted key is not
            // mistaken for the expected exception.
            FAIL() << "accepted";
        } catch (const std::exception& e) {
            // The failure is thrown outside step(), so its own text is the outermost message, with
            // no context around it.
            EXPECT_STREQ(e.what(), "Failed to decode stored JWT secret");
        }
        EXPECT_EQ(config(*pool, "jwt_secret"), bad);
        EXPECT_EQ(sessions(*pool), 1);
    }
}

TEST(JwtSecret, AKeyOfAnotherLengthIsReplacedAndEndsSessions) {
    // With the flag set, only the length can cause the replacement here: 32 hex characters decode
    // cleanly to 16 bytes, not 32.
    auto pool = database_with("jwt_short", "1", std::string(32, 'b'));  // 16 bytes
    test::LogCapture log(key_log());
    auto bytes = load_or_rotate_jwt_secret(*pool);
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_EQ(config(*pool, "jwt_secret"), encode_hex_lower(bytes));
    EXPECT_EQ(sessions(*pool), 0);
    EXPECT_TRUE(log.has(warn, "Stored JWT secret has 16 bytes instead of 32 — replacing it"));
}

// Breaks the rotation at two points with a database trigger and checks that the flag, written
// first, is rolled back too. Were it to stay, the next start would take the rotation as done and
// keep the old key.
TEST(JwtSecret, AFailedStoreLeavesNeitherFlagNorKey) {
    struct Case {
        const char* refused_table_op;
        const char* context;
    };
    // The first trigger is limited to the jwt_secret row, so the flag insert still passes and the
    // key write is what fails. The second lets both writes through and refuses the delete; as a
    // row trigger it needs the seeded session in order to fire.
    const Case cases[] = {
        {"CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON app_config FOR EACH ROW WHEN (NEW.key = 'jwt_secret') "
         "EXECUTE FUNCTION refuse()",
         "Failed to store JWT secret"},
        {"CREATE TRIGGER refuse BEFORE DELETE ON local_sessions FOR EACH ROW EXECUTE FUNCTION refuse()",
         "Failed to clear sessions after JWT rotation"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.context);
        auto pool = database_with("jwt_store_fails", std::nullopt, std::string(64, 'c'));
        // The trigger is added after seeding, since the first one would otherwise refuse the
        // seeded key itself.
        pool->acquire().exec_script(std::string("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                                "'refused'; END $$ LANGUAGE plpgsql;") +
                                    c.refused_table_op);
        try {
            load_or_rotate_jwt_secret(*pool);
            FAIL() << "accepted";
        } catch (...) {
            auto chain = core::failure_chain(std::current_exception());
            // At least two entries: the step's context first, then the database error it wraps.
            ASSERT_GE(chain.size(), 2u);
            EXPECT_EQ(chain[0], c.context);
        }
        EXPECT_EQ(config(*pool, "jwt_secret_rotated_0164"), std::nullopt);
        EXPECT_EQ(config(*pool, "jwt_secret"), std::string(64, 'c'));
        EXPECT_EQ(sessions(*pool), 1);
    }
}

}  // namespace
}  // namespace mervane::auth
