/*
 * Checks how errors become HTTP answers and log text. A table of AppError values is run through
 * app_error_response and compared with exact statuses and JSON bodies; further tests look at the
 * log line, at the debug and chain texts, and at which exceptions answer_of converts or lets
 * through. FakeSqlError supplies bare SQLSTATE failures and failure_with_context wraps a failure
 * the way a failing step would, so that causes are also tested when they lie below another error.
 */
#include "platform/http/error_response.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "platform/core/failure.hpp"
#include "platform/db/unavailable.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/log_capture.hpp"

namespace mervane::http {
namespace {

using core::AppError;

// A database error as the client layer reports it: text plus SQLSTATE.
struct FakeSqlError : std::runtime_error, core::SqlStateSource {
    // Inherits the interface beside runtime_error and is not a db::Error, so the tests using it
    // show that a cause can be recognised by its SQLSTATE alone.
    FakeSqlError(const std::string& text, std::string code) : std::runtime_error(text), code_(std::move(code)) {}
    std::string_view sqlstate() const noexcept override { return code_; }
    std::string code_;
};

// The inner try rethrows the given failure so that rethrow_with_context runs while it is being
// handled; the outer catch then captures the wrapped exception as a pointer, ready to be passed to
// AppError::internal or wrapped once more.
std::exception_ptr failure_with_context(std::exception_ptr inner, const std::string& context) {
    try {
        try {
            std::rethrow_exception(std::move(inner));
        } catch (...) {
            core::rethrow_with_context(context);
        }
    } catch (...) {
        return std::current_exception();
    }
    // Reached only if nothing was thrown; it gives the function a return value on every path.
    return nullptr;
}

struct Case {
    const char* name;
    AppError error;
    int status;
    // Only a pointer: the shared texts must be strings that outlive the table, which is why the
    // test declares them before it.
    const char* body;
};

TEST(AppErrorResponse, StatusAndBodyOfEveryShape) {
    const std::string retry =
        R"({"error":"Có thao tác khác đang lưu cùng lúc, vui lòng thử lại","message":"Có thao tác khác đang lưu cùng lúc, vui lòng thử lại"})";
    const std::string internal =
        R"({"error":"Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật","message":"Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật"})";
    // These cases expect the fixed text, which app_error_response uses only while
    // db::database_down() returns nothing.
    const std::string restarting =
        R"({"error":"Cơ sở dữ liệu đang khởi động lại, vui lòng thử lại sau ít giây","message":"Cơ sở dữ liệu đang khởi động lại, vui lòng thử lại sau ít giây"})";
    const std::string timed_out =
        R"({"error":"Thao tác chạy quá lâu nên đã được dừng. Vui lòng thu hẹp điều kiện (khoảng ngày, bộ lọc) hoặc thử lại sau","message":"Thao tác chạy quá lâu nên đã được dừng. Vui lòng thu hẹp điều kiện (khoảng ngày, bộ lọc) hoặc thử lại sau"})";
    // One exception pointer serves both the bare and the wrapped deadlock case, since copying it
    // shares the same exception.
    auto deadlock = std::make_exception_ptr(FakeSqlError("deadlock detected", "40P01"));
    // The neighbouring codes mark the limits of each rule. 40P01 gives 409 with the retry text,
    // yet 40001, also a conflict between transactions, stays a 500 like 23505. 57P01, 57P03 and a
    // failed connection give 503 with the restarting text, while 57014 gives 503 with its own
    // text. The wrapped entries must give the same answer as bare ones.
    std::vector<Case> cases = {
        {"empty bad request", AppError::bad_request(""), 400, R"({"error":"","message":""})"},
        {"unauthorized", AppError::unauthorized("x"), 401, R"({"error":"x","message":"x"})"},
        {"unauthorized with its reason", AppError::unauthorized("Tắt", "account_disabled"), 401,
         R"({"code":"account_disabled","error":"Tắt","message":"Tắt"})"},
        {"forbidden", AppError::forbidden("Không có quyền"), 403,
         R"({"error":"Không có quyền","message":"Không có quyền"})"},
        {"not found with quote", AppError::not_found("a\"b\n"), 404, R"({"error":"a\"b\n","message":"a\"b\n"})"},
        {"conflict", AppError::conflict("c"), 409, R"({"error":"c","message":"c"})"},
        {"needs confirm", AppError::needs_confirm("negative_balance", "Âm quỹ"), 409,
         R"({"code":"negative_balance","error":"Âm quỹ","message":"Âm quỹ"})"},
        {"blocked two refs",
         AppError::blocked("Đã có chứng từ",
                           {core::new_doc_ref("sale", "01A", "BH001"), core::new_doc_ref("receipt", "01B", "PT002")}),
         409,
         R"({"code":"blocked_by_docs","error":"Đã có chứng từ","message":"Đã có chứng từ","refs":[{"doc_type":"sale","id":"01A","no":"BH001"},{"doc_type":"receipt","id":"01B","no":"PT002"}]})"},
        {"blocked no refs", AppError::blocked("m", {}), 409,
         R"({"code":"blocked_by_docs","error":"m","message":"m","refs":[]})"},
        {"deadlock", AppError::internal(deadlock), 409, retry.c_str()},
        {"wrapped deadlock", AppError::internal(failure_with_context(deadlock, "saving order")), 409, retry.c_str()},
        {"unique violation", AppError::internal(std::make_exception_ptr(FakeSqlError("duplicate key", "23505"))), 500,
         internal.c_str()},
        {"serialization failure",
         AppError::internal(std::make_exception_ptr(FakeSqlError("could not serialize", "40001"))), 500,
         internal.c_str()},
        {"text failure", AppError::internal(std::make_exception_ptr(core::Failure("disk full"))), 500,
         internal.c_str()},
        {"server unreachable, wrapped",
         AppError::internal(failure_with_context(std::make_exception_ptr(db::UnavailableError("could not connect")),
                                                 "period_anchors: đọc bản chụp kỳ khoá")),
         503, restarting.c_str()},
        {"server shutting down",
         AppError::internal(std::make_exception_ptr(db::Error("terminating connection", "57P01"))), 503,
         restarting.c_str()},
        {"server starting up",
         AppError::internal(std::make_exception_ptr(db::Error("the database system is starting up", "57P03"))), 503,
         restarting.c_str()},
        {"statement time-out",
         AppError::internal(failure_with_context(
             std::make_exception_ptr(db::Error("canceling statement due to statement timeout", "57014")), "report")),
         503, timed_out.c_str()},
    };
    for (auto& c : cases) {
        // Puts the case name into each failure message, as all cases share the same expectations
        // below.
        SCOPED_TRACE(c.name);
        Response r = app_error_response(c.error);
        EXPECT_EQ(r.status, c.status);
        // Compared byte for byte, so the order of the members and the escaping are part of what is
        // tested.
        EXPECT_EQ(r.body, c.body);
        // A missing header becomes an empty string and fails the comparison, instead of reading an
        // empty optional.
        EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
    }
}

// The log line of an internal error names the step and, on the same line,
// the database's own reason.
TEST(AppErrorResponse, TheInternalErrorLineCarriesEveryCause) {
    // Must be in place before the response is built, because the line is logged during that call;
    // the name must match the logger used there.
    test::LogCapture log(logging::logger("mervane_desktop::server::error"));
    auto failure = failure_with_context(
        std::make_exception_ptr(db::Error("relation \"period_locks\" does not exist [SQLSTATE 42P01]", "42P01")),
        "period_anchors: đọc bản chụp kỳ khoá");
    EXPECT_EQ(app_error_response(AppError::internal(failure)).status, 500);
    // The context comes first and the database's message after it, joined by ": " on one line.
    EXPECT_TRUE(log.has(spdlog::level::err, "Internal error: period_anchors: đọc bản chụp kỳ khoá: relation "
                                            "\"period_locks\" does not exist [SQLSTATE 42P01]"));
}

TEST(AppErrorResponse, InternalTextNeverReachesTheBody) {
    // A failure without a SQLSTATE matches none of the special causes, so its text may reach the
    // log but the body holds the general text.
    auto r = app_error_response(AppError::internal(std::make_exception_ptr(core::Failure("password=hunter2"))));
    EXPECT_EQ(r.body.find("hunter2"), std::string::npos);
}

TEST(AppErrorDebug, RendersVariantsForLogs) {
    // The input ends in a backslash and contains quotes; the expected text shows both escaped.
    EXPECT_EQ(AppError::bad_request("say \"hi\"\\").debug_string(), R"(BadRequest("say \"hi\"\\"))");
    EXPECT_EQ(AppError::needs_confirm("lot_expired", "Lô hết hạn").debug_string(),
              R"(NeedsConfirm { code: "lot_expired", message: "Lô hết hạn" })");
    EXPECT_EQ(
        AppError::blocked("m", {core::new_doc_ref("sale", "1", "BH1"), core::new_doc_ref("sale", "2", "BH2")})
            .debug_string(),
        R"(Blocked { message: "m", refs: [DocRef { doc_type: "sale", id: "1", no: "BH1" }, DocRef { doc_type: "sale", id: "2", no: "BH2" }] })");
    // One wrapped failure is rendered in two ways: debug_string spreads the causes over several
    // lines, while chain_text keeps them on one, outermost first, giving "outer: inner".
    auto wrapped = failure_with_context(std::make_exception_ptr(core::Failure("inner")), "outer");
    EXPECT_EQ(AppError::internal(wrapped).debug_string(), "InternalError(outer\n\nCaused by:\n    inner)");
    EXPECT_EQ(core::chain_text(wrapped), "outer: inner");
}

TEST(AnswerOf, FailureObjectsBecomeInternalOthersPropagate) {
    // Thrown bare, not as an AppError, so it passes through is_failure_object and
    // internal_current. Its code 23503 is none of the special causes, which leaves 500.
    auto db = answer_of([]() -> Response { throw FakeSqlError("boom", "23503"); });
    EXPECT_EQ(db.status, 500);
    auto io = answer_of([]() -> Response { throw std::system_error(std::make_error_code(std::errc::io_error)); });
    EXPECT_EQ(io.status, 500);
    // A Rejection keeps its own status and is answered as plain text, not as the JSON body used
    // for an AppError.
    auto rej =
        answer_of([]() -> Response { throw Rejection(415, "Expected request with `Content-Type: application/json`"); });
    EXPECT_EQ(rej.status, 415);
    EXPECT_EQ(rej.header("content-type").value_or(""), "text/plain; charset=utf-8");
    // out_of_range is a logic_error and matches none of the four failure types, so answer_of must
    // rethrow it unchanged.
    EXPECT_THROW(answer_of([]() -> Response { throw std::out_of_range("index"); }), std::out_of_range);
}

}  // namespace
}  // namespace mervane::http
