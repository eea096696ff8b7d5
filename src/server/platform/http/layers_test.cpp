/*
 * Sends requests through a complete Service over a small fixed router, to pin what each layer adds
 * to an answer and which layer wraps which. Tracing surrounds the cross-origin layer, which
 * surrounds permission and the handlers, while panic containment sits outside them all; most
 * checks follow from that nesting. Each test builds its own Service, but the trace logger is
 * shared, so a sink added to it must be taken off again.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <regex>

#include "platform/core/app_error.hpp"
#include "platform/http/service.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/http_client.hpp"

namespace mervane::http {
namespace {

// Repeats the constant private to layers.cpp; the two must change together.
constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

// Slots left empty pass the request through. The Service lives on the heap because its chain's
// lambdas hold its `this`, so it must stay at one address.
std::unique_ptr<Service> make_service(LayerSlots slots = {}) {
    Router r;
    r.add("/api/ok", "GET", [](Request&) { return json_text_response(200, "{}"); });
    r.add("/api/unavailable", "GET", [](Request&) { return json_text_response(503, "{}"); });
    r.add("/api/missing", "GET", [](Request&) { return json_text_response(404, "{}"); });
    r.add("/api/panic-text", "GET", [](Request&) -> Response { throw std::logic_error("index out of bounds"); });
    // An int matches none of the typed catch clauses in Service::handle, so it exercises the last
    // one.
    r.add("/api/panic-value", "GET", [](Request&) -> Response { throw 42; });
    r.add("/api/refuse", "GET", [](Request&) -> Response { throw core::AppError::forbidden("Không có quyền"); });
    // Sets both headers the cross-origin layer also writes, to tell replacing from appending.
    r.add("/api/with-origin", "GET", [](Request&) {
        auto res = json_text_response(200, "{}");
        res.add_header("access-control-allow-origin", "http://x");
        res.add_header("vary", "accept-encoding");
        return res;
    });
    r.set_fallback([](Request&) { return plain_text_response(200, "fallback"); });
    return std::make_unique<Service>(std::move(r), std::move(slots));
}

// Gathers all values in order, so that a duplicated header shows up where a lookup of one value
// could hide it.
std::vector<std::string> headers_named(const Response& r, std::string_view name) {
    std::vector<std::string> out;
    for (auto& h : r.headers)
        if (iequals(h.name, name)) out.push_back(h.value);
    return out;
}

TEST(CorsLayer, AnswersEveryOptionsItself) {
    int reached = 0;
    LayerSlots slots;
    slots.permission = [&](Request& req, const Next& next) {
        ++reached;
        return next(req);
    };
    auto svc = make_service(slots);
    test::InProcessClient c(*svc);
    // Paths with and without a route get the same answer, since the layer replies before the
    // router's handler or fallback is called.
    for (auto path : {"/api/ok", "/api/health", "/api/nothing-here", "/sales/1", "/"}) {
        SCOPED_TRACE(path);
        auto r = c.send("OPTIONS", path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header("access-control-allow-origin").value_or(""), "*");
        EXPECT_EQ(r.header("access-control-allow-methods").value_or(""), "*");
        EXPECT_EQ(r.header("access-control-allow-headers").value_or(""), "*");
        EXPECT_EQ(headers_named(r, "vary"), std::vector<std::string>{kVary});
        EXPECT_FALSE(r.header("access-control-allow-credentials"));
    }
    // The cross-origin layer answers OPTIONS without calling next, so a preflight without
    // credentials is not refused by the permission layer.
    EXPECT_EQ(reached, 0);
}

TEST(CorsLayer, OtherAnswersGetOriginStarAndOneMoreVary) {
    auto svc = make_service();
    test::InProcessClient c(*svc);
    auto r = c.get("/api/with-origin");
    EXPECT_EQ(headers_named(r, "access-control-allow-origin"), std::vector<std::string>{"*"});
    EXPECT_EQ(headers_named(r, "vary"), (std::vector<std::string>{"accept-encoding", kVary}));
    auto refused = c.get("/api/refuse");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.header("access-control-allow-origin").value_or(""), "*");
}

TEST(PermissionSlot, ALayerRefusalIsAJsonErrorWithCors) {
    LayerSlots slots;
    slots.permission = [](Request& req, const Next& next) -> Response {
        // The throw is translated inside the cross-origin layer, so the 401 still gets its origin
        // header and a page can read the refusal.
        if (!req.header("authorization")) throw core::AppError::unauthorized("Thiếu token");
        return next(req);
    };
    auto svc = make_service(slots);
    test::InProcessClient c(*svc);
    auto r = c.get("/api/ok");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"Thiếu token","message":"Thiếu token"})");
    EXPECT_EQ(r.header("access-control-allow-origin").value_or(""), "*");
}

TEST(PanicLayer, ContainsPanicsWithoutCorsAndKeepsServing) {
    auto svc = make_service();
    test::InProcessClient c(*svc);
    auto text = c.get("/api/panic-text");
    EXPECT_EQ(text.status, 500);
    EXPECT_EQ(
        text.body,
        R"({"error":"Báo cáo lỗi dữ liệu — đã chặn để app không sập. Báo kỹ thuật.","message":"index out of bounds"})");
    EXPECT_EQ(text.header("content-type").value_or(""), "application/json");
    // The exception passes through the cross-origin layer before that can add its header, and the
    // answer is built outside it.
    EXPECT_FALSE(text.header("access-control-allow-origin"));
    auto value = c.get("/api/panic-value");
    EXPECT_NE(value.body.find(R"("message":"panic")"), std::string::npos);
    EXPECT_EQ(c.get("/api/ok").status, 200);
}

TEST(TraceLayer, FinishedForEveryAnswerFailedOnlyFor5xx) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    sink->set_pattern("%l %v");
    auto lg = logging::logger(logging::kTraceTarget);
    // The Service logs to this same logger. It must be at debug level, or trace_layer skips its
    // started and finished lines.
    lg->sinks().push_back(sink);
    auto svc = make_service();
    test::InProcessClient c(*svc);
    c.get("/api/unavailable");
    c.get("/api/missing");
    // Takes off the last sink, so nothing else may be added between the push and here.
    lg->sinks().pop_back();
    auto lines = sink->last_formatted();
    // The 503 logs started, finished and failed, the 404 only started and finished: 3 + 2 = 5. The
    // assertion also guards the indexing below.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(
        lines[0].find("debug request{method=GET uri=/api/unavailable version=HTTP/1.1}: started processing request"),
        std::string::npos);
    // The latency is whatever the machine took; only its shape is fixed.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("finished processing request latency=[0-9]+ ms status=503")))
        << lines[1];
    EXPECT_NE(lines[2].find("error "), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        lines[2], std::regex("response failed classification=Status code: 503 Service Unavailable latency=[0-9]+ ms")))
        << lines[2];
    EXPECT_NE(lines[4].find("status=404"), std::string::npos);
}

}  // namespace
}  // namespace mervane::http
