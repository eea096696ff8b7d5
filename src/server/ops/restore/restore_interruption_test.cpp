// What a failed restore step's own chain says of its cause: a full disk and
// a lost or interrupted database are the program's surroundings, anything
// else is left to the step's answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "ops/restore/restore_interruption.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/error.hpp"
#include "platform/db/unavailable.hpp"

namespace mervane::restore {
namespace {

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
    const Case cases[] = {
        {"the server could not extend a file",
         nested_in("Sprint1+2 migration block failed", db::Error("could not extend file", "53100")), RestoreCut::disk_full},
        {"a scratch file on a full disk",
         std::make_exception_ptr(core::AppError::internal(std::make_exception_ptr(
             std::system_error(ENOSPC, std::generic_category(), "Không ghi được tệp restore_1.sql")))),
         RestoreCut::disk_full},
        {"pg_dump's own words", std::make_exception_ptr(core::AppError::internal(std::make_exception_ptr(
                                    core::Failure("pg_dump: error: could not write: No space left on device")))),
         RestoreCut::disk_full},
        {"an orphan backend interrupted",
         nested_in("Sprint1+2 migration block failed",
                   db::Error("canceling statement due to user request", "57014")),
         RestoreCut::database_gone},
        {"the connection lost", nested_in("Voucher lines migration failed",
                                          db::UnavailableError("server closed the connection unexpectedly")),
         RestoreCut::database_gone},
        {"the server shut down", std::make_exception_ptr(core::AppError::internal(std::make_exception_ptr(
                                     db::Error("terminating connection due to administrator command", "57P01")))),
         RestoreCut::database_gone},
        {"a row the keys refuse", nested_in("khoá ngoại", db::Error("violates foreign key constraint", "23503")),
         RestoreCut::none},
        {"a refusal of the file", std::make_exception_ptr(core::AppError::bad_request("File sao lưu bị lỗi")),
         RestoreCut::none},
        {"a read error", std::make_exception_ptr(core::AppError::internal(std::make_exception_ptr(
                             std::system_error(EIO, std::generic_category(), "Không đọc được tệp")))),
         RestoreCut::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(restore_cut_of(c.failure), c.cut);
    }
}

}  // namespace
}  // namespace mervane::restore
