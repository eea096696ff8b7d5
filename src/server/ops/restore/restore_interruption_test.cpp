// What a failed restore step's own chain says of its cause: a full disk and
// a lost or interrupted database are the program's surroundings, anything
// else is left to the step's answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "ops/restore/restore_engine.hpp"
#include "ops/restore/restore_interruption.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/database_down.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/unavailable.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::restore {
namespace {

// Builds a two-level chain: a core::Failure with the context text outside, the cause nested
// inside. The inner throw has to be in flight when std::throw_with_nested runs, since that call
// captures the current exception as the nested one. The outer catch then takes the whole chain as
// a pointer. The cause is thrown as its static type E, so pass the concrete error and not a
// reference to a base, or its SQLSTATE part would be sliced off.
template <class E> std::exception_ptr nested_in(const std::string& context, const E& cause) {
    try {
        try {
            throw cause;
        } catch (...) {
            std::throw_with_nested(core::Failure(context));
        }
    } catch (...) {
        return std::current_exception();
    }
}

TEST(RestoreInterruption, TheChainTellsAFullDiskAndALostDatabaseFromTheFilesFaults) {
    struct Case {
        const char* what;
        std::exception_ptr failure;
        RestoreCut cut;
    };
    // The rows differ in how the cause is wrapped (nested under a Failure, or held by an internal
    // AppError) and in what gives it away: an SQLSTATE, an errno or only the message text. ENOSPC
    // and EIO arrive in the same wrapping and category, so that pair shows that the code value
    // decides.
    const Case cases[] = {
        {"the server could not extend a file",
         nested_in("Sprint1+2 migration block failed", db::Error("could not extend file", "53100")),
         RestoreCut::disk_full},
        {"a scratch file on a full disk",
         std::make_exception_ptr(core::AppError::internal(std::make_exception_ptr(
             std::system_error(ENOSPC, std::generic_category(), "Không ghi được tệp restore_1.sql")))),
         RestoreCut::disk_full},
        {"pg_dump's own words",
         std::make_exception_ptr(core::AppError::internal(
             std::make_exception_ptr(core::Failure("pg_dump: error: could not write: No space left on device")))),
         RestoreCut::disk_full},
        {"a statement stopped",
         nested_in("Sprint1+2 migration block failed", db::Error("canceling statement due to user request", "57014")),
         RestoreCut::cancelled},
        {"the connection lost",
         nested_in("Voucher lines migration failed", db::UnavailableError("server closed the connection unexpectedly")),
         RestoreCut::database_gone},
        {"the server shut down",
         std::make_exception_ptr(core::AppError::internal(
             std::make_exception_ptr(db::Error("terminating connection due to administrator command", "57P01")))),
         RestoreCut::database_gone},
        {"a row the keys refuse", nested_in("khoá ngoại", db::Error("violates foreign key constraint", "23503")),
         RestoreCut::none},
        {"a refusal of the file", std::make_exception_ptr(core::AppError::bad_request("File sao lưu bị lỗi")),
         RestoreCut::none},
        {"a read error",
         std::make_exception_ptr(core::AppError::internal(
             std::make_exception_ptr(std::system_error(EIO, std::generic_category(), "Không đọc được tệp")))),
         RestoreCut::none},
    };
    for (const auto& c : cases) {
        // Names the row in a failure report, as the loop shares one expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(restore_cut_of(c.failure), c.cut);
    }
}

// A full disk is answered as the disk: while the server is down for it, with
// what every other request is told then; a lost database as such.
TEST(RestoreInterruption, AFullDiskIsAnsweredWithTheTextOtherRequestsGive) {
    // Left at its defaults because neither failure below needs the server's start time:
    // same_server is asked only for a cut of none or cancelled. The lost connection does reach the
    // free-space check, where this data_dir must not count as a full disk.
    const RestoreServer server;
    const auto answer = [&](const std::exception_ptr& failure) {
        try {
            rethrow_if_interrupted(server, failure);
        } catch (const core::AppError& e) {
            return std::to_string(e.status()) + " " + e.message();
        }
        return std::string("the step's own");
    };
    const auto no_space = nested_in("nạp dòng", db::Error("could not extend file", "53100"));
    const auto lost = nested_in("nạp dòng", db::UnavailableError("server closed the connection unexpectedly"));
    EXPECT_EQ(answer(no_space), "503 " + std::string(kDiskFullMessage));
    EXPECT_EQ(answer(lost), "503 " + std::string(kDatabaseGoneMessage));
    // restore_cause gives null for a bad request, so the call returns before it looks at the
    // server or the disk.
    EXPECT_EQ(answer(std::make_exception_ptr(core::AppError::bad_request("File sao lưu bị lỗi"))), "the step's own");
    db::DatabaseDown down;
    down.disk_full = true;
    down.next_try = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // From here database_down() reports a full disk to the whole process, which changes the answer
    // for both failures.
    db::publish_database_down(down);
    const auto while_down = answer(no_space);
    // The chain still says database_gone; the published disk_full flag alone turns the answer into
    // the disk's.
    const auto lost_while_down = answer(lost);
    // Withdrawn before the checks. Left in place, it would turn the kDatabaseGoneMessage expected
    // by the next test into the disk text.
    db::publish_database_down(std::nullopt);
    const std::string head = "503 Cơ sở dữ liệu đã dừng vì ổ đĩa đầy. Hãy giải phóng dung lượng ổ đĩa; chương trình tự "
                             "khởi động lại sau ";
    // rfind from position 0 can match only at the start, so 0 means "begins with head". The
    // message runs on after it, so the whole text is not compared.
    EXPECT_EQ(while_down.rfind(head, 0), 0u) << while_down;
    EXPECT_EQ(lost_while_down.rfind(head, 0), 0u) << lost_while_down;
}

// A statement stopped (57014) is a cut only when the server is no longer the
// one the restore began on (a killed server's orphan backends); on the same
// server it is the statement's time-out, answered as such, never "send again".
TEST(RestoreInterruption, AStoppedStatementIsACutOnlyWhenTheServerChanged) {
    // A live database is needed, since same_server opens a pool of its own from these settings and
    // reads the start time again.
    auto pool = test::fresh_database("restore_interruption_same");
    RestoreServer same;
    {
        auto c = pool->acquire();
        same = restore_server(c, pool->settings(), {});
    }
    RestoreServer other = same;
    // Only the remembered start time differs. The connection still works, so the mismatch of the
    // two texts is what makes same_server false.
    other.started = "1999-01-01 00:00:00+00";
    const auto stopped = std::make_exception_ptr(core::AppError::internal(
        std::make_exception_ptr(db::Error("canceling statement due to statement timeout", "57014"))));
    const auto answer = [&](const RestoreServer& server) {
        try {
            rethrow_if_interrupted(server, stopped);
        } catch (const core::AppError& e) {
            return std::to_string(e.status()) + " " + e.message();
        }
        return std::string("the step's own");
    };
    // 57014 gives cancelled, the start times match, and the cut stays cancelled: the time-out
    // text.
    EXPECT_EQ(answer(same), "503 " + std::string(kRestoreTimedOutMessage));
    // The same failure with another start time becomes database_gone.
    EXPECT_EQ(answer(other), "503 " + std::string(kDatabaseGoneMessage));
    // Any other failure on the same server is the step's to answer.
    EXPECT_EQ(
        [&] {
            try {
                // SQLSTATE 23503 gives a cut of none, which also asks the server. It returns only
                // because the start time matches; with `other` it would throw
                // kDatabaseGoneMessage.
                rethrow_if_interrupted(same,
                                       nested_in("khoá ngoại", db::Error("violates foreign key constraint", "23503")));
            } catch (const core::AppError& e) {
                return std::to_string(e.status()) + " " + e.message();
            }
            return std::string("the step's own");
        }(),
        "the step's own");
}

}  // namespace
}  // namespace mervane::restore
